// The API client's transport promises: the session token goes only where it
// cannot be read on the way, and a request known never to have left says so.

#include "core/session/api.h"

#include "tests/support/home_test.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/run_task.h"

#include <QUrl>
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A peer on loopback that reads each request whole and closes the
// connection without a word, as a server that dies mid-request would; once
// gone, its port refuses connections.
class DropPeer {
 public:
  // The thread starts in the constructor body, after the members are built, so serve() can use
  // listener_ and stop_ from its first step.
  DropPeer() { thread_ = std::thread([this] { serve(); }); }
  // The order matters: stop_ is set before the listener closes, so the loop ends once a current
  // connection is done. The join comes before the members go, because serve() still uses them and
  // a std::thread destroyed while joinable terminates the process.
  ~DropPeer() {
    stop_ = true;
    listener_.close();
    thread_.join();
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/sapi").arg(listener_.port()); }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      const int c = listener_.accept();
      if (c < 0) return;
      std::string got;
      char buf[4096];
      // npos means that the head is not complete yet. Once its blank line has arrived, this holds
      // the full size of the request, so the head is parsed once.
      size_t need = std::string::npos;
      while (true) {
        const ssize_t r = ::recv(c, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, size_t(r));
        const size_t head = got.find("\r\n\r\n");
        if (head == std::string::npos) continue;
        if (need == std::string::npos) {
          size_t length = 0;
          const size_t at = got.find("Content-Length: ");
          // The name, colon and space take 16 characters, and stoul stops at the CR after the
          // digits. A match beyond the head would be body text, so it does not count. Without the
          // header the body length stays 0.
          if (at != std::string::npos && at < head) length = std::stoul(got.substr(at + 16));
          need = head + 4 + length;
        }
        if (got.size() >= need) {
          ++requests_;
          break;
        }
      }
      ::close(c);
    }
  }
  LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class ApiSoundness : public HomeTest {
 protected:
  // The token is static state of Api, so one left set would reach the next test in this process.
  void TearDown() override {
    Api::setToken(std::nullopt);
    HomeTest::TearDown();
  }
};

struct BaseCase {
  const char* base;
  bool safe;
};

class TokenBase : public ApiSoundness, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(TokenBase, the_token_goes_only_encrypted_or_to_this_machine) {
  EXPECT_EQ(Api::_tokenSafeTo(QUrl(QString::fromLatin1(GetParam().base))), GetParam().safe) << GetParam().base;
}

// The whole 127.x.x.x range is loopback, hence 127.8.0.1. A name that merely starts with localhost
// is another host, and ftp fails by its scheme even on loopback.
INSTANTIATE_TEST_SUITE_P(Api, TokenBase,
                         ::testing::Values(BaseCase{"https://pos.example.com/sapi", true},
                                           BaseCase{"http://127.0.0.1:8787/sapi", true},
                                           BaseCase{"http://127.8.0.1/sapi", true},
                                           BaseCase{"http://localhost:8787/sapi", true},
                                           BaseCase{"http://[::1]:8787/sapi", true},
                                           BaseCase{"http://pos.example.com/sapi", false},
                                           BaseCase{"http://10.0.0.5:8787/sapi", false},
                                           BaseCase{"http://localhost.example.com/sapi", false},
                                           BaseCase{"ftp://127.0.0.1/sapi", false}));

TEST_F(ApiSoundness, a_signed_in_request_to_a_plain_http_host_is_refused_before_it_leaves) {
  // A private address is still another machine, so it gets no loopback exemption.
  Api::setBase(QStringLiteral("http://10.255.255.1:9/sapi"));
  Api::setToken(QStringLiteral("secret"));
  const ApiResult r = runTask(Api::get(QStringLiteral("/rev")));
  EXPECT_FALSE(r.isOk());
  EXPECT_TRUE(r.unsent);
  EXPECT_EQ(r.code(), QStringLiteral("insecure_base"));
}

TEST_F(ApiSoundness, a_refused_connection_is_known_never_to_have_left) {
  // It lives on the heap so that it can be destroyed in mid-test, and its address is read before
  // that.
  DropPeer* gone = new DropPeer;
  const QString base = gone->base();
  delete gone;  // nothing listens there now
  Api::setBase(base);
  const ApiResult r = runTask(Api::get(QStringLiteral("/rev")));
  EXPECT_TRUE(r.offline);
  EXPECT_TRUE(r.unsent);
}

}  // namespace
