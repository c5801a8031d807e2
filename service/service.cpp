/*
 * Puts the vendor's methods behind HTTP. start opens the state, registers the routes, binds the
 * port and then runs the server on its own thread. A route added with api goes through serve,
 * which takes a matching fault, checks the session and runs the handler in one database
 * transaction under stateMutex_, then sends the reply or what the fault puts in its place. The
 * installer and the test routes are registered straight on the server. Three mutexes split the
 * shared state: stateMutex_ for the vendor, faultMutex_ for the fault list, stallMutex_ for the
 * counter that ends pauses.
 */
#include "service/service.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

namespace svc {

namespace {

constexpr const char* kApi = "/sapi";
constexpr size_t kMaxBody = 64u * 1024 * 1024;
constexpr size_t kWorkers = 32;
constexpr const char* kInstallerFault = "/assets/downloads/installer";

// Ports come in network byte order, so ntohs is needed before they compare equal to the library's
// numbers. Other address families give -1, which matches no real port.
int portOf(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
  return -1;
}

// Ends the connection a request came on without any answer, so the client
// sees exactly what a lost reply looks like: the request was applied, nothing
// came back. The HTTP library does not hand out the socket, so it is found
// among the process's descriptors by the two ports of the connection.
void dropConnection(const httplib::Request& req) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || fd == dirfd(dir)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t ll = sizeof local, pl = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
    if (portOf(local) == req.local_port && portOf(peer) == req.remote_port) {
      linger lg{1, 0};  // reset rather than a polite close: nothing may follow
      setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      // The descriptor is shut down but not closed: the HTTP library owns it and closes it later,
      // and a second close could hit a number already in use for something else.
      shutdown(static_cast<int>(fd), SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

void writeJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dumpJson(body), "application/json; charset=utf-8");
}

}  // namespace

// Only the mode is required: {"mode":"drop"} alone keeps the defaults, so it hits the next request
// to any path, once. An unknown mode gives nullopt, which the callers report as a bad fault.
std::optional<Fault> Fault::fromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Fault f;
  f.mode = textOf(member(j, "mode"));
  if (f.mode != "delay" && f.mode != "drop" && f.mode != "status" && f.mode != "malformed" && f.mode != "stall" &&
      f.mode != "cut")
    return std::nullopt;
  if (member(j, "path").is_string()) f.path = j["path"].get<std::string>();
  f.status = static_cast<int>(toI(member(j, "status")));
  if (member(j, "code").is_string()) f.code = j["code"].get<std::string>();
  if (j.contains("body")) f.body = j["body"];
  f.delayMs = static_cast<int>(toI(member(j, "delay_ms")));
  // Read only when given, since a missing value read as 0 would mean every request until cleared
  // rather than one.
  if (j.contains("times")) f.times = static_cast<int>(toI(j["times"]));
  f.apply = member(j, "apply") == true;
  return f;
}

// vendor_ is built from opt_, not from the moved argument, which works because opt_ is declared
// first in the class.
Service::Service(ServiceOptions options) : opt_(std::move(options)), vendor_(opt_.vendor) {}

Service::~Service() { stop(); }

std::string Service::address() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string Service::apiBase() const { return address() + kApi; }

bool Service::start(std::string* error) {
  std::signal(SIGPIPE, SIG_IGN);  // a till that hangs up must not end the service
  vendor_.log = [this](const std::string& line) {
    if (log) log(line);
  };
  if (!vendor_.open(error)) return false;
  server_ = std::make_unique<httplib::Server>();
  server_->set_payload_max_length(kMaxBody);
  // Each open connection holds a worker while it idles, and a till keeps up to
  // six; enough workers that several tills and a delayed answer never starve.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_->set_keep_alive_max_count(100);
  // Answers leave as soon as they are written: waiting for the client's
  // delayed acknowledgement (Nagle) added tens of milliseconds to each one.
  server_->set_tcp_nodelay(true);
  routes();
  if (opt_.testMode) testRoutes();
  // Loopback only: this is a development peer, never a public server.
  port_ = opt_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                         : (server_->bind_to_port("127.0.0.1", opt_.port) ? opt_.port : -1);
  if (port_ <= 0) {
    if (error) *error = "cannot listen on 127.0.0.1:" + std::to_string(opt_.port);
    return false;
  }
  // The port is known only after binding, so the default site address is filled in here, before
  // the thread can serve a request.
  if (opt_.vendor.siteBase.empty()) vendor_.setSiteBase(address());
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop that came before the accept loop began would be lost and leave the
  // thread running for ever, so start returns only once the loop runs.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    if (error) *error = "the server did not start";
    stop();
    return false;
  }
  return true;
}

// Pauses are ended first, because a worker waiting in a long stall would hold up the join until
// its delay_ms ran out. A second call finds no thread to join, so the destructor may follow an
// explicit stop.
void Service::stop() {
  releaseStalls();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void Service::releaseStalls() {
  {
    std::lock_guard<std::mutex> lock(stallMutex_);
    // A counter and not a flag: a waiting stall compares it with the number it noted when its
    // request came, so a later request notes the new number and pauses in full.
    ++stallsReleased_;
  }
  stallCv_.notify_all();
}

void Service::addFault(const Fault& f) {
  std::lock_guard<std::mutex> lock(faultMutex_);
  faults_.push_back(f);
}

void Service::clearFaults() {
  std::lock_guard<std::mutex> lock(faultMutex_);
  faults_.clear();
}

void Service::shiftClock(int64_t ms) { vendor_.shiftClock(ms); }

void Service::setRelease(const Json& release) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  vendor_.setRelease(release);
}

std::optional<std::string> Service::lastCode(const std::string& phone) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  auto c = vendor_.lastCode(phone);
  if (!c) return std::nullopt;
  return c->code;
}

std::vector<std::string> Service::signInHints() { return vendor_.signInHints(); }

int64_t Service::nowMs() { return vendor_.nowMs(); }

// Faults are tried in the order they were added, and the first match is used up by one: times 2
// leaves 1 and stays, then leaves 0 and is erased. With times 0 or below the count is not touched
// and the fault stays until cleared. The copy is made first because erase destroys the entry.
std::optional<Fault> Service::takeFault(const std::string& path) {
  std::lock_guard<std::mutex> lock(faultMutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->path != "*" && it->path != path) continue;
    Fault f = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

// Registers one route under "/sapi", so "/sync" answers at "/sapi/sync"; a path that begins with
// "/assets/" is kept as it is. serve gets the path without the prefix, and that is the form faults
// are matched by.
void Service::api(const char* method, const std::string& path, bool auth, Handler h) {
  auto handler = [this, path, auth, h = std::move(h)](const httplib::Request& req, httplib::Response& res) mutable {
    serve(path, auth, h, req, res);
  };
  const std::string full = path.rfind("/assets/", 0) == 0 ? path : kApi + path;
  if (std::string(method) == "GET")
    server_->Get(full, handler);
  else
    server_->Post(full, handler);
}

void Service::serve(const std::string& path, bool auth, Handler& h, const httplib::Request& req,
                    httplib::Response& res) {
  // Taken before the body or the session is looked at, so a request that is then refused uses up a
  // fault too.
  auto fault = takeFault(path);
  // The sleep comes before stateMutex_ is locked, so a late answer does not hold up other
  // requests.
  if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
  res.set_header("Date", httpDate(vendor_.nowMs()));  // lets the till check its clock

  const bool replaced = fault && (fault->mode == "status" || fault->mode == "malformed");
  if (!replaced || fault->apply) {
    Reply reply;
    std::optional<Json> body = req.body.empty() ? std::optional<Json>(Json::object()) : parseJson(req.body);
    if (!body || !body->is_object()) {
      reply = Reply::fail(400, "bad_json");
    } else {
      std::lock_guard<std::mutex> lock(stateMutex_);
      Db& db = vendor_.db();
      db.exec("BEGIN IMMEDIATE");
      try {
        std::optional<Session> session;
        if (auth) {
          auto found = vendor_.session(req.get_header_value("Authorization"));
          if (auto* r = std::get_if<Reply>(&found))
            reply = *r;
          else
            session = std::get<Session>(found);
        }
        if (!auth || session) reply = h(req, *body, session ? &*session : nullptr);
      } catch (const std::exception& e) {
        // An open transaction left behind would fail every later request.
        db.fail(std::string("handler: ") + e.what());
      }
      // The commit turns on db.failed(), not on the reply: a handler that returns a refusal still
      // keeps what it wrote, for example a failure counted by addFailure. An exception was turned
      // into a database failure above, so it rolls back here as well.
      if (db.failed()) {
        db.exec("ROLLBACK");
        const std::string what = db.takeError();
        if (log) log("database failure on " + path + ": " + what);
        reply = Reply::fail(500, "server_error");
      } else {
        db.exec("COMMIT");
        if (db.failed()) {
          db.exec("ROLLBACK");
          db.takeError();
          reply = Reply::fail(500, "server_error");
        }
      }
    }
    // These modes send the real reply; on a JSON route "stall" and "cut" only bring the delay
    // above.
    if (!fault || fault->mode == "delay" || fault->mode == "stall" || fault->mode == "cut") {
      if (reply.body.is_null()) reply.body = Json::object();
      writeJson(res, reply.status, reply.body);
      return;
    }
  }
  // A fault is present from here on, as requests without one returned above. For "drop" the
  // request has been through the handler step already, so the client loses only the answer.
  if (fault->mode == "drop") {
    dropConnection(req);
    res.status = 500;
    return;
  }
  if (fault->mode == "malformed") {
    res.status = fault->status ? fault->status : 200;
    res.set_content("{\"ok\": true, \"pull\": {\"products\": [", "application/json");
    return;
  }
  // For "status" the made-up answer goes out even when apply ran the handler, whose own reply is
  // dropped.
  writeJson(res, fault->status ? fault->status : 500,
            fault->body.is_null() ? Json{{"ok", false}, {"code", fault->code}} : fault->body);
}

void Service::routes() {
  using R = const httplib::Request&;
  using B = const Json&;
  using S = const Session*;
  // Handlers registered with true may use *s without a check, because serve runs them only with a
  // session; those registered with false get a null pointer.
  Vendor& v = vendor_;
  api("POST", "/auth/method", false, [&v](R, B b, S) { return v.authMethod(b); });
  api("POST", "/auth/request-code", false, [&v](R, B b, S) { return v.requestCode(b); });
  api("POST", "/auth/verify", false, [&v](R, B b, S) { return v.verifyCode(b); });
  api("POST", "/auth/password/login", false, [&v](R, B b, S) { return v.passwordLogin(b); });
  api("POST", "/auth/staff/pin", false, [&v](R, B b, S) { return v.staffPin(b); });
  api("POST", "/auth/logout", true, [&v](R, B b, S s) { return v.logout(*s, b); });
  api("GET", "/bootstrap", true, [&v](R r, B, S s) { return v.bootstrap(*s, r.get_header_value("X-App-Lang")); });
  api("POST", "/shops/switch", true, [&v](R, B b, S s) { return v.switchShop(*s, b); });
  api("POST", "/sync", true, [&v](R, B b, S s) { return v.sync(*s, b); });
  api("GET", "/rev", true, [&v](R r, B, S s) { return v.rev(*s, r.get_param_value("shop")); });
  api("GET", "/photo", true, [&v](R r, B, S s) { return v.photo(*s, r.get_param_value("id")); });
  api("GET", "/pos/settings-pin", true, [&v](R, B, S s) { return v.settingsPin(*s); });
  api("POST", "/pos/settings-pin/check", true, [&v](R, B b, S s) { return v.settingsPinCheck(*s, b); });
  api("POST", "/pos/settings-pin/save", true, [&v](R, B b, S s) { return v.settingsPinSave(*s, b); });
  api("GET", "/pos/bonuses", true, [&v](R, B, S s) { return v.bonuses(*s); });
  api("POST", "/pos/bonuses/save", true, [&v](R, B b, S s) { return v.bonusesSave(*s, b); });
  api("GET", "/pos/promos", true, [&v](R, B, S s) { return v.promos(*s); });
  api("POST", "/pos/promos/save", true, [&v](R, B b, S s) { return v.promosSave(*s, b); });
  api("POST", "/pos/promos/delete", true, [&v](R, B b, S s) { return v.promosDelete(*s, b); });
  api("POST", "/pos/promos/use", true, [&v](R, B b, S s) { return v.promosUse(*s, b); });
  api("POST", "/sms/send", true, [&v](R, B b, S s) { return v.smsSend(*s, b); });
  api("POST", "/shop/save", true, [&v](R, B b, S s) { return v.shopSave(*s, b); });
  api("GET", "/assets/downloads/pos-release.json", false, [this, &v](R req, B, S) {
    // What each feed request carried, so tests can see its query and headers.
    if (log) {
      std::string line = "release feed request: query " + (req.params.empty() ? std::string("-") : std::string());
      for (auto it = req.params.begin(); it != req.params.end(); ++it)
        line += (it == req.params.begin() ? "" : "&") + it->first + "=" + it->second;
      line += "; headers";
      for (const auto& [name, value] : req.headers) line += " [" + name + ": " + value + "]";
      log(line);
    }
    return v.releaseFeed();
  });

  // The installer is bytes, not JSON, so it bypasses the JSON wrapper. Its
  // faults go by the path kInstallerFault, whatever the installer's name.
  server_->Get(R"(/assets/downloads/([A-Za-z0-9._-]+\.exe))", [this](R req, httplib::Response& res) {
    auto fault = takeFault(kInstallerFault);
    // Both modes act inside the body, where "stall" uses delayMs as its pause, so the delay before
    // the answer is left out for them.
    const bool midBody = fault && (fault->mode == "stall" || fault->mode == "cut");
    if (fault && !midBody && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
    if (fault && fault->mode == "drop") return dropConnection(req);
    if (fault && (fault->mode == "status" || fault->mode == "malformed")) {
      res.status = fault->status ? fault->status : 500;
      return;
    }
    std::optional<std::string> bytes;
    {
      // The lock covers only fetching the bytes; a slow download would otherwise block the API
      // requests.
      std::lock_guard<std::mutex> lock(stateMutex_);
      bytes = vendor_.installer(req.matches[1]);
    }
    if (!bytes) {
      res.status = 404;
      return;
    }
    if (!midBody) return res.set_content(*bytes, "application/octet-stream");
    // Half the body, then a pause ("stall") or a closed connection ("cut").
    auto data = std::make_shared<std::string>(std::move(*bytes));
    // For 5 bytes half is 2: the first 2 go out, then "stall" waits and sends the other 3, while
    // "cut" stops. The shared pointer keeps the bytes alive, as the provider runs after this
    // handler has returned.
    const size_t half = data->size() / 2;
    const bool cut = fault->mode == "cut";
    const int pauseMs = fault->delayMs;
    uint64_t releasedBefore = 0;
    {
      std::lock_guard<std::mutex> lock(stallMutex_);
      // Noted before the body starts, so a release that comes while the first half is still being
      // sent ends the pause as well.
      releasedBefore = stallsReleased_;
    }
    res.set_content_provider(
        data->size(), "application/octet-stream",
        [this, data, half, cut, pauseMs, releasedBefore](size_t offset, size_t length, httplib::DataSink& sink) {
          if (offset < half) return sink.write(data->data() + offset, std::min(length, half - offset));
          // The full size was already announced, so the client sees a body that is too short.
          if (cut) return false;
          if (offset == half) {
            std::unique_lock<std::mutex> lock(stallMutex_);
            stallCv_.wait_for(lock, std::chrono::milliseconds(pauseMs),
                              [&] { return stallsReleased_ != releasedBefore; });
          }
          return sink.write(data->data() + offset, length);
        });
  });
}

// These routes do not pass through serve, so a "*" fault cannot block the request that clears it.
void Service::testRoutes() {
  server_->Post("/_test/fault", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = parseJson(req.body);
    auto f = j ? Fault::fromJson(*j) : std::nullopt;
    if (!f) return writeJson(res, 400, Json{{"ok", false}, {"code", "bad_fault"}});
    addFault(*f);
    writeJson(res, 200, Json{{"ok", true}});
  });
  server_->Post("/_test/faults/clear", [this](const httplib::Request&, httplib::Response& res) {
    clearFaults();
    writeJson(res, 200, Json{{"ok", true}});
  });
  server_->Post("/_test/clock", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = parseJson(req.body);
    // A body that cannot be read gives a shift of 0, and the answer shows the clock that results.
    shiftClock(j ? toI(member(*j, "shift_ms")) : 0);
    writeJson(res, 200, Json{{"ok", true}, {"now", isoMs(vendor_.nowMs())}});
  });
  // {"release": {"version", "build", "size_kb", "notes", "shape"}} offers that
  // release from now on; {"release": null} withdraws it.
  server_->Post("/_test/release", [this](const httplib::Request& req, httplib::Response& res) {
    auto j = parseJson(req.body);
    // null is a valid value here, so the key itself has to be present; a forgotten key would
    // otherwise withdraw the release.
    if (!j || !j->is_object() || !j->contains("release"))
      return writeJson(res, 400, Json{{"ok", false}, {"code", "bad_release"}});
    setRelease((*j)["release"]);
    writeJson(res, 200, Json{{"ok", true}});
  });
  server_->Get("/_test/code", [this](const httplib::Request& req, httplib::Response& res) {
    auto code = lastCode(req.get_param_value("phone"));
    if (!code) return writeJson(res, 404, Json{{"ok", false}, {"code", "not_found"}});
    writeJson(res, 200, Json{{"ok", true}, {"code", *code}});
  });
}

}  // namespace svc
