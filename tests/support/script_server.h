#pragma once
// A scripted HTTP server on loopback for client tests: each test sets the
// answer (status, headers, body, delays) and reads what the client sent.
// It runs on its own thread; the application code under test never does.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds headDelay{0};  // before anything is sent
    std::chrono::milliseconds bodyDelay{0};  // after the head, before the body
    bool held = false;                       // not sent until release(): the test decides when it arrives
  };
  struct Seen {
    std::string method, path, body;
    httplib::Headers headers;
    std::multimap<std::string, std::string> params;
  };

  ScriptServer();
  ~ScriptServer();

  int port() const { return port_; }
  std::string base() const;  // http://127.0.0.1:<port>/sapi

  // The answer to every request without one of its own.
  void answer(Answer a);
  // Answers for one path ("/sapi/sync"), used once each in order; the last
  // one keeps answering.
  void answerPath(const std::string& path, std::vector<Answer> answers);
  static Answer json(int status, std::string body);
  // Chooses each answer from the request (the order of arrival, a body
  // field); replaces the fixed answer until cleared with an empty function.
  void answerBy(std::function<Answer(const Seen&)> pick);
  std::vector<Seen> seen();
  // Lets every held answer go, those waiting and those to come.
  void release();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable releasedCv_;
  bool released_ = false;
  Answer answer_;
  std::map<std::string, std::vector<Answer>> byPath_;
  std::function<Answer(const Seen&)> pick_;
  std::vector<Seen> seen_;
};
