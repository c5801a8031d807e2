// tarvell-service: the local vendor service for running and testing the till.
#include "service/demo_seed.h"
#include "service/service.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

void usage() {
  std::cerr << "usage: tarvell-service [--port N] [--data FOLDER|FILE] [--seed FILE] [--test]\n"
               "                       [--site URL] [--page-size N] [--rev-every S] [--fault JSON]...\n"
               "       tarvell-service --write-seed FILE\n"
               "  --port 0 (the default) picks a free port; the address is printed at start.\n"
               "  --data keeps the state in that SQLite file (a folder gets service.db);\n"
               "         without it the state lives in memory for this run only.\n"
               "  --seed fills a new state from that file instead of the built-in demo shop.\n"
               "  --test enables the /_test endpoints (faults, clock shift, last sign-in code).\n"
               "  --fault adds a fault from the start, e.g. {\"path\":\"/sync\",\"mode\":\"delay\",\"delay_ms\":3000,\"times\":0}.\n";
}

// An existing folder, or a text that ends in "/", gets service.db inside it; another text is taken
// as the file itself, and only its parent folders are made. So "state/" gives "state/service.db"
// and "state/a.db" stays as it is. Folder errors go to ec without stopping the program, and a bad
// path shows when start opens the file.
std::string dataFile(const std::string& arg) {
  namespace fs = std::filesystem;
  fs::path p(arg);
  std::error_code ec;
  if (fs::is_directory(p, ec) || arg.back() == '/') {
    fs::create_directories(p, ec);
    return (p / "service.db").string();
  }
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  return arg;
}

}  // namespace

int main(int argc, char** argv) {
  svc::ServiceOptions opt;
  std::string seedFile;
  std::vector<svc::Fault> faults;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read an option's value as
    // an option. A last option without its value ends the program with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--port") {
      opt.port = std::atoi(value().c_str());
    } else if (a == "--data") {
      opt.vendor.dataPath = dataFile(value());
    } else if (a == "--seed") {
      seedFile = value();
    } else if (a == "--test") {
      opt.testMode = true;
    } else if (a == "--site") {
      opt.vendor.siteBase = value();
    } else if (a == "--page-size") {
      // A text that is not a number reads as 0, and the floor of 1 keeps a page from being empty.
      opt.vendor.pageSize = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--rev-every") {
      opt.vendor.revEvery = std::atoi(value().c_str());
    } else if (a == "--fault") {
      auto j = svc::parseJson(value());
      auto f = j ? svc::Fault::fromJson(*j) : std::nullopt;
      if (!f) {
        // value() has already moved i, so argv[i] is the refused text.
        std::cerr << "tarvell-service: not a fault: " << argv[i] << "\n";
        return 2;
      }
      faults.push_back(*f);
    } else if (a == "--write-seed") {
      // Writes the file and ends at once: options after this one are not read, and no service
      // starts.
      std::ofstream out(value(), std::ios::binary | std::ios::trunc);
      out << svc::demoSeed().dump(1) << "\n";
      return out.good() ? 0 : 1;
    } else {
      usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (!seedFile.empty()) {
    std::ifstream in(seedFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto seed = svc::parseJson(text.str());
    // A file that cannot be opened leaves the stream failed; a text that is not one JSON object is
    // refused too. The seed is used only when the state has not been seeded yet.
    if (!in || !seed || !seed->is_object()) {
      std::cerr << "tarvell-service: cannot read the seed " << seedFile << "\n";
      return 1;
    }
    opt.vendor.seed = *seed;
  }

  // Signals are taken by this thread only, so the server threads never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // New threads inherit this mask, so it must be set before start makes the server's threads;
  // sigwait below also needs both signals blocked.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  svc::Service service(opt);
  service.log = [](const std::string& line) { std::cout << "[service] " << line << std::endl; };
  std::string error;
  if (!service.start(&error)) {
    std::cerr << "tarvell-service: " << error << "\n";
    return 1;
  }
  std::cout << "Tarvell vendor service at " << service.address() << "\n"
            << "  API base: " << service.apiBase() << "\n"
            << "  state: " << (opt.vendor.dataPath == ":memory:" ? "in memory (this run only)" : opt.vendor.dataPath)
            << "\n";
  for (const auto& f : faults) service.addFault(f);
  if (opt.testMode) std::cout << "  test endpoints: on\n";
  if (!faults.empty()) std::cout << "  faults: " << faults.size() << " injected\n";
  std::cout << "Sign-in (dial code +992):\n";
  for (const auto& line : service.signInHints()) std::cout << "  " << line << "\n";
  std::cout << std::flush;

  int sig = 0;
  // The main thread sleeps here while the server's threads work, until SIGINT or SIGTERM arrives;
  // stop then joins the server thread before main returns.
  sigwait(&stopSignals, &sig);
  service.stop();
  return 0;
}
