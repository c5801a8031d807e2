// A peer that never stops sending: whatever its answer announces, the till
// keeps no more than a bounded answer, gives the call up as offline, and its
// memory stays small.

#include "core/session/api.h"
#include "core/session/updater.h"
#include "tests/support/home_test.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Sends the prelude, then the filler again and again as fast as the client
// takes it, until the client hangs up. Runs on its own thread so that it
// outpaces the client's one event loop.
class FloodPeer {
 public:
  // The thread starts in the body, when all members are built, because serve() uses the listener
  // and both atomics at once.
  FloodPeer(std::string prelude, std::string filler) : prelude_(std::move(prelude)), filler_(std::move(filler)) {
    thread_ = std::thread([this] { serve(); });
  }
  // The flag goes up first, so that serve() finds it set when its blocking calls return. The
  // shutdown makes a recv or send on the client's socket return, and the join comes last because
  // the thread uses the members until it ends.
  ~FloodPeer() {
    stop_ = true;
    listener_.close();
    if (const int c = client_.load(); c >= 0) ::shutdown(c, SHUT_RDWR);
    thread_.join();
  }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(listener_.port()); }

 private:
  void serve() {
    while (!stop_) {
      const int c = listener_.accept();
      if (c < 0) return;
      // Published so that the destructor, on the other thread, can reach the socket of the client
      // being served.
      client_ = c;
      std::string got;
      char buf[4096];
      // A head may arrive in several pieces. They are gathered in one string, so a blank line
      // split between two reads is still found.
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t r = ::recv(c, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, size_t(r));
      }
      bool open = send(c, prelude_);
      while (open && !stop_) open = send(c, filler_);
      // Put back to -1 before the close, so that a later load does not pick up a descriptor number
      // the system may have given out again.
      client_ = -1;
      ::close(c);
    }
  }
  bool send(int c, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client's
      // hang-up into a plain error, where SIGPIPE would end the whole test process.
      const ssize_t w = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (w <= 0) return false;
      at += size_t(w);
    }
    return true;
  }

  std::string prelude_, filler_;
  LoopbackListener listener_;
  std::atomic<int> client_{-1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The process's peak resident memory in MB since the last reset.
double peakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The value follows the six characters of the label and is in kB: 307200 kB gives 300. stod
  // skips the blanks before the number and stops at the unit.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

void resetPeakRss() {
  // On Linux, writing 5 here sets the peak back to the present resident size, so a case is not
  // charged for memory an earlier test had used.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

constexpr double kMemoryLimitMb = 300;
const std::string kBlock(64 * 1024, 'x');

struct FloodCase {
  const char* name;
  std::string prelude;
  std::string filler;
};

// The blank line that ends the head is left to the caller. The endless_head case passes none, so
// its filler lines go on being read as headers.
std::string headOf(const std::string& lines) { return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + lines; }

// 10000 is hexadecimal for 65536, the size of kBlock, so each filler of endless_chunks is one
// well-formed chunk. The huge cases announce a length that the peer would take far too long to
// deliver.
const FloodCase kApiFloods[] = {
    {"endless_body_until_close", headOf("\r\n"), kBlock},
    {"endless_chunks", headOf("Transfer-Encoding: chunked\r\n\r\n"), "10000\r\n" + kBlock + "\r\n"},
    {"huge_chunk", headOf("Transfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF\r\n"), kBlock},
    {"huge_content_length", headOf("Content-Length: 999999999999999\r\n\r\n"), kBlock},
    {"endless_head", headOf(""), "X-Pad: " + std::string(1000, 'p') + "\r\n"},
};

class FloodApi : public HomeTest, public ::testing::WithParamInterface<FloodCase> {
 protected:
  void TearDown() override {
    // The peer is a local of the test body and already destroyed by now, so a connection still
    // held to it would be of no use to the next case.
    Api::dropConnections();
    HomeTest::TearDown();
  }
};

TEST_P(FloodApi, ends_offline_with_memory_bounded) {
  FloodPeer peer(GetParam().prelude, GetParam().filler);
  Api::setBase(peer.origin() + QStringLiteral("/sapi"));
  resetPeakRss();
  const ApiResult r = runTask(Api::get(QStringLiteral("/rev"), {}, async::ms(10000)), 15000ms);
  EXPECT_TRUE(r.offline);
  // The request did reach the peer, so the result must be offline without claiming that nothing
  // was sent.
  EXPECT_FALSE(r.unsent);
  EXPECT_LT(peakRssMb(), kMemoryLimitMb);
}

INSTANTIATE_TEST_SUITE_P(Api, FloodApi, ::testing::ValuesIn(kApiFloods),
                         [](const auto& info) { return std::string(info.param.name); });

const FloodCase kFeedFloods[] = {
    {"endless_body_until_close", headOf("\r\n"), kBlock},
    {"endless_chunks", headOf("Transfer-Encoding: chunked\r\n\r\n"), "10000\r\n" + kBlock + "\r\n"},
    {"huge_content_length", headOf("Content-Length: 999999999999999\r\n\r\n"), kBlock},
};

class FloodFeed : public ::testing::TestWithParam<FloodCase> {
 protected:
  void SetUp() override {
    qunsetenv("TARVELL_POS_FEED_FILE");
    Updater::I().resetForTests();
  }
  void TearDown() override {
    Updater::I().resetForTests();
    // The base is static and would otherwise go on pointing later tests at a peer that no longer
    // exists.
    Updater::setSiteBase(QStringLiteral("http://127.0.0.1:8787"));
  }
};

TEST_P(FloodFeed, ends_as_net_with_memory_bounded) {
  FloodPeer peer(GetParam().prelude, GetParam().filler);
  Updater::setSiteBase(peer.origin());
  resetPeakRss();
  // The outcome is read from the updater's own state afterwards: the error text is set and no
  // release is on offer.
  runTask(Updater::I().check(), 25000ms);
  EXPECT_EQ(Updater::I().error(), QStringLiteral("net"));
  EXPECT_FALSE(Updater::I().release());
  EXPECT_LT(peakRssMb(), kMemoryLimitMb);
}

INSTANTIATE_TEST_SUITE_P(Feed, FloodFeed, ::testing::ValuesIn(kFeedFloods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
