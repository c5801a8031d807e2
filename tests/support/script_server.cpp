/*
 * Serves requests on a thread of its own while the test sets answers and reads what arrived. Both
 * sides share the answers and the request log under mu_. handle() records and chooses under that
 * lock but sleeps and sends without it, so a slow answer does not block the test's calls.
 */
#include "tests/support/script_server.h"

ScriptServer::ScriptServer() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Delete(".*", handler);
  // One request per connection, so stopping never waits on an idle keep-alive.
  server_.set_keep_alive_max_count(1);
  port_ = server_.bind_to_any_port("127.0.0.1");
  // The port is bound before the thread starts, so port_ is known by the time the constructor
  // returns.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptServer::~ScriptServer() {
  // Must come before the stop: a handler still waiting for its release would keep the join below
  // from ending.
  release();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

std::string ScriptServer::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/sapi"; }

void ScriptServer::answer(Answer a) {
  std::lock_guard lock(mu_);
  answer_ = std::move(a);
}

void ScriptServer::answerPath(const std::string& path, std::vector<Answer> answers) {
  std::lock_guard lock(mu_);
  byPath_[path] = std::move(answers);
}

ScriptServer::Answer ScriptServer::json(int status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

void ScriptServer::answerBy(std::function<Answer(const Seen&)> pick) {
  std::lock_guard lock(mu_);
  pick_ = std::move(pick);
}

void ScriptServer::release() {
  {
    // Set under the lock, so a handler about to wait cannot miss the wake-up.
    std::lock_guard lock(mu_);
    released_ = true;
  }
  releasedCv_.notify_all();
}

std::vector<ScriptServer::Seen> ScriptServer::seen() {
  std::lock_guard lock(mu_);
  return seen_;
}

void ScriptServer::handle(const httplib::Request& req, httplib::Response& res) {
  Answer a;
  {
    std::lock_guard lock(mu_);
    seen_.push_back({req.method, req.path, req.body, req.headers, {req.params.begin(), req.params.end()}});
    auto it = byPath_.find(req.path);
    if (pick_) {
      // Runs with mu_ held, so pick_ must not call seen(), answer() or release(): they would
      // deadlock.
      a = pick_(seen_.back());
    } else if (it != byPath_.end() && !it->second.empty()) {
      // With answers A and B, three requests get A, B, B.
      a = it->second.front();
      if (it->second.size() > 1) it->second.erase(it->second.begin());
    } else {
      a = answer_;
    }
  }
  if (a.held) {
    std::unique_lock lock(mu_);
    releasedCv_.wait(lock, [this] { return released_; });
  }
  std::this_thread::sleep_for(a.headDelay);
  res.status = a.status;
  for (const auto& [k, v] : a.headers) res.set_header(k, v);
  if (a.bodyDelay.count() == 0) {
    if (!a.body.empty()) res.set_content(a.body, a.contentType);
    return;
  }
  // The head goes out before this provider runs, so the client waits for the body alone. The
  // answer is captured by copy because handle() has returned by then.
  res.set_chunked_content_provider(a.contentType, [a](size_t, httplib::DataSink& sink) {
    std::this_thread::sleep_for(a.bodyDelay);
    sink.write(a.body.data(), a.body.size());
    sink.done();
    return true;
  });
}
