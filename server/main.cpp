// zhilan-server: the question-bank server the program asks for newer
// questions and for its start-up pictures.
//
//   zhilan-server --bank FILE [--pictures DIR] [--host HOST] [--port PORT] [--workers N]
//
// FILE is a question bank in the program's own schema (study.mdb), opened
// read-only. DIR holds one folder per picture set, named by the set's name.
// The server listens on HOST (default 127.0.0.1) and PORT (default 8390; 0
// takes any free port), prints "listening on http://HOST:PORT" once it does,
// and logs one line per request on standard error. At most N connections
// (default 1024) are served at once. SIGTERM or SIGINT stops it: it stops
// listening, finishes the replies under way and exits with 0.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "server/AddressText.h"
#include "server/BankRoutes.h"
#include "server/KeepAliveServer.h"

namespace {

// Replies kept in memory, all of them together. A 5,000-question reply of
// the shipped bank's kind is about 1.5 MB.
constexpr std::size_t kCacheBytes = std::size_t(256) << 20;

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zhilan-server: %s\n", problem);
  std::fprintf(stderr,
               "usage: zhilan-server --bank FILE [--pictures DIR] [--host HOST] [--port PORT] "
               "[--workers N]\n");
  return 2;
}

// The request target as it arrived may hold any bytes; the log shows the
// unprintable ones as %XX so a line stays one line of plain text.
std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F) {
      shown.push_back(static_cast<char>(c));
    } else {
      shown += PercentEncode(std::string(1, static_cast<char>(c)));
    }
  }
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options{
      {"--host", "127.0.0.1"}, {"--port", "8390"}, {"--workers", "1024"}};
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (name == "--help" || name == "-h") {
      Usage(nullptr);
      return 0;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return Usage(("missing value for " + name).c_str());
    }
    if (name != "--bank" && name != "--pictures" && name != "--host" && name != "--port" &&
        name != "--workers")
      return Usage(("unknown option " + name).c_str());
    options[name] = value;
  }
  if (options["--bank"].empty()) return Usage("--bank FILE is required");

  char* end = nullptr;
  const long port = std::strtol(options["--port"].c_str(), &end, 10);
  if (options["--port"].empty() || *end != '\0' || port < 0 || port > 65535)
    return Usage("--port takes a number from 0 to 65535");
  const long workers = std::strtol(options["--workers"].c_str(), &end, 10);
  if (options["--workers"].empty() || *end != '\0' || workers < 1 || workers > 65535)
    return Usage("--workers takes a number from 1 to 65535");

  // The stop signals are taken by one thread of ours (below); every thread
  // started from here on inherits them blocked. A client gone mid-reply is a
  // failed write, not the end of the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Each client takes a descriptor; the usual soft limit of 1,024 would stop
  // the server short of its workers.
  if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  const std::string pictures = options["--pictures"];
  if (!pictures.empty() && !std::filesystem::is_directory(pictures))
    std::fprintf(stderr, "zhilan-server: %s is not a folder; no picture set will be found\n",
                 pictures.c_str());
  std::string error;
  auto sources = Sources::Open(options["--bank"], pictures, kCacheBytes, &error);
  if (!sources) {
    std::fprintf(stderr, "zhilan-server: %s: %s\n", options["--bank"].c_str(), error.c_str());
    return 1;
  }

  KeepAliveServer server(static_cast<std::size_t>(workers));
  const std::string& host = options["--host"];
  const int bound =
      port == 0 ? server.bind_to_any_port(host)
                : (server.bind_to_port(host, static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (bound < 0) {
    std::fprintf(stderr, "zhilan-server: cannot listen on %s:%ld\n", host.c_str(), port);
    return 1;
  }
  server.WidenBacklog();
  const std::string address =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(bound);
  InstallRoutes(server, *sources, address);

  std::mutex logMutex;
  server.set_logger(
      [&logMutex](const httplib::Request& request, const httplib::Response& response) {
        // A kept reply is written from its kept copy, not from the body.
        const std::size_t size =
            response.body.empty() ? response.content_length_ : response.body.size();
        const std::lock_guard lock(logMutex);
        std::fprintf(stderr, "%s \"%s %s\" %d %zu\n", request.remote_addr.c_str(),
                     Printable(request.method).c_str(), Printable(request.target).c_str(),
                     response.status, size);
        std::fflush(stderr);
      });

  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    if (finished) return;
    std::fprintf(stderr, "zhilan-server: %s, stopping\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    std::fflush(stderr);
    // Stopping only ends a server that is listening; a signal that comes
    // while it starts waits for that.
    while (!finished && !server.is_running())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
  });

  std::printf("listening on http://%s\n", address.c_str());
  std::fflush(stdout);
  const long questions = static_cast<long>(sources->Store()->Count());
  std::fprintf(stderr, "zhilan-server: %s holds %ld questions\n", options["--bank"].c_str(),
               questions);
  const bool listened = server.listen_after_bind();
  finished = true;
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return listened ? 0 : 1;
}
