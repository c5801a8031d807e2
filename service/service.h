#pragma once
// The HTTP face of the vendor service: binds 127.0.0.1 only, answers the
// till's API under "/sapi" and the web site's release feed under "/assets",
// and, when started for tests, takes faults to inject and a clock to shift.

#include "service/vendor.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace svc {

// One injected fault, for the next `times` requests to `path` ("/sync", or
// "*" for any). Modes: "delay" (answer late), "drop" (apply the request, then
// close the connection without an answer), "status" (answer `status` with
// {"ok": false, "code": code} or `body`), "malformed" (answer `status` with a
// body that is not JSON); for the installer (path "/assets/downloads/installer")
// also "stall" (half the body, a pause of delay_ms, the rest) and "cut" (half
// the body, then the connection closes). `apply` makes "status" and "malformed" apply the
// request first; "drop" always applies it.
struct Fault {
  std::string path = "*";
  std::string mode;
  int status = 0;  // 0: 500 for "status", 200 for "malformed"
  std::string code = "server_error";
  Json body;  // replaces the {"ok": false, "code": code} answer when set
  int delayMs = 0;
  int times = 1;  // below 1: every request until cleared
  bool apply = false;

  static std::optional<Fault> fromJson(const Json& j);
};

struct ServiceOptions {
  VendorOptions vendor;
  int port = 0;           // 0: any free port
  bool testMode = false;  // enables the "/_test" endpoints
};

class Service {
 public:
  explicit Service(ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  bool start(std::string* error);
  void stop();

  int port() const { return port_; }
  std::string address() const;  // "http://127.0.0.1:<port>"
  std::string apiBase() const;  // address() + "/sapi"

  // For in-process tests and the start-up banner.
  void addFault(const Fault& f);
  void clearFaults();
  // Ends the pause of every "stall" under way now, before its delay_ms: a
  // test lets the rest of an installer come once it has seen the first half.
  void releaseStalls();
  void shiftClock(int64_t ms);
  // Offers another release, or none (anything but an object); see Vendor::setRelease.
  void setRelease(const Json& release);
  std::optional<std::string> lastCode(const std::string& phone);
  std::vector<std::string> signInHints();
  int64_t nowMs();

  std::function<void(const std::string&)> log;

 private:
  using Handler = std::function<Reply(const httplib::Request&, const Json& body, const Session* session)>;
  void routes();
  void api(const char* method, const std::string& path, bool auth, Handler h);
  void serve(const std::string& path, bool auth, Handler& h, const httplib::Request& req, httplib::Response& res);
  std::optional<Fault> takeFault(const std::string& path);
  void testRoutes();

  ServiceOptions opt_;
  Vendor vendor_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex stateMutex_;
  std::mutex faultMutex_;
  std::mutex stallMutex_;
  std::condition_variable stallCv_;
  uint64_t stallsReleased_ = 0;  // how many times releaseStalls was called
  std::vector<Fault> faults_;
};

}  // namespace svc
