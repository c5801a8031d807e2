// GoogleTest main of the host's tests. Output in binary mode: under wine a text
// mode stdout would end lines with "\r\n", which test discovery takes into the names.

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
