// zhilan-server: the question-bank server the program asks for newer
// questions and for its start-up pictures.
//
//   zhilan-server --bank FILE [--pictures DIR] [--host HOST] [--port PORT]
//
// FILE is a question bank in the program's own schema (study.mdb), opened
// read-only. DIR holds one folder per picture set, named by the set's name.
// The server listens on HOST (default 127.0.0.1) and PORT (default 8390; 0
// takes any free port), prints "listening on http://HOST:PORT" once it does,
// and logs one line per request on standard error. SIGTERM or SIGINT stops
// it: it stops listening, finishes the requests under way and exits with 0.
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "server/BankRoutes.h"
#include "server/KeepAliveServer.h"

namespace {

// Replies kept in memory, all of them together. A 5,000-question reply of
// the shipped bank's kind is about 1.5 MB.
constexpr std::size_t kCacheBytes = std::size_t(256) << 20;

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zhilan-server: %s\n", problem);
  std::fprintf(stderr,
               "usage: zhilan-server --bank FILE [--pictures DIR] [--host HOST] [--port PORT]\n");
  return 2;
}

// The request target as it arrived may hold any bytes; the log shows the
// unprintable ones as %XX so a line stays one line of plain text.
void AppendPrintable(std::string& line, const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (c > 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
    } else {
      line += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
}

// One line per request, written in one call: lines written so do not mix,
// whether standard error is a file or a pipe, so requests answered at once
// on several threads need no lock between them, except for a line longer
// than a pipe writes in one piece.
void LogRequest(const httplib::Request& request, const httplib::Response& response) {
  static std::mutex longLines;
  // A kept reply is written from its kept copy, not from the body.
  const std::size_t size = response.body.empty() ? response.content_length_ : response.body.size();
  std::string line = request.remote_addr;
  line += " \"";
  AppendPrintable(line, request.method);
  line += ' ';
  AppendPrintable(line, request.target);
  line += "\" ";
  line += std::to_string(response.status);
  line += ' ';
  line += std::to_string(size);
  line += '\n';
  std::unique_lock lock(longLines, std::defer_lock);
  if (line.size() > PIPE_BUF) lock.lock();
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options{{"--host", "127.0.0.1"}, {"--port", "8390"}};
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
    if (name != "--bank" && name != "--pictures" && name != "--host" && name != "--port")
      return Usage(("unknown option " + name).c_str());
    options[name] = value;
  }
  if (options["--bank"].empty()) return Usage("--bank FILE is required");

  char* end = nullptr;
  const long port = std::strtol(options["--port"].c_str(), &end, 10);
  if (options["--port"].empty() || *end != '\0' || port < 0 || port > 65535)
    return Usage("--port takes a number from 0 to 65535");

  // The stop signals are taken by one thread of ours (below); every thread
  // started from here on inherits them blocked. A client gone mid-reply is a
  // failed write, not the end of the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Each client takes a descriptor; the usual soft limit of 1,024 would turn
  // clients away long before the server is busy.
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

  KeepAliveServer server;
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
  server.SetQuickCheck(
      [&sources, address](std::string_view head) { return ReplyAtHand(*sources, head, address); });

  server.set_logger(LogRequest);

  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    if (finished) return;
    std::fprintf(stderr, "zhilan-server: %s, stopping\n",
                 received == SIGTERM ? "SIGTERM" : "SIGINT");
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
