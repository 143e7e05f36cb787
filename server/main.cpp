// zhilan-server: the question-bank server the program asks for newer
// questions and for its start-up pictures.
//
//   zhilan-server --bank FILE [--pictures DIR] [--host HOST] [--port PORT]
//
// FILE is a question bank in the program's own schema (study.mdb), opened
// read-only. DIR holds one folder per picture set, named by the set's name.
// The server listens on HOST (default 127.0.0.1) and PORT (default 8390; 0
// takes any free port), prints "listening on http://HOST:PORT" once it does,
// and logs one line per request on standard error.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "server/AddressText.h"
#include "server/BankRoutes.h"

namespace {

int Usage(const char* problem) {
  if (problem) std::fprintf(stderr, "zhilan-server: %s\n", problem);
  std::fprintf(stderr,
               "usage: zhilan-server --bank FILE [--pictures DIR] [--host HOST] [--port PORT]\n");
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

  std::string error;
  auto store = QuestionStore::Open(options["--bank"], &error);
  if (!store) {
    std::fprintf(stderr, "zhilan-server: %s: %s\n", options["--bank"].c_str(), error.c_str());
    return 1;
  }
  const std::string pictures = options["--pictures"];
  if (!pictures.empty() && !std::filesystem::is_directory(pictures))
    std::fprintf(stderr, "zhilan-server: %s is not a folder; no picture set will be found\n",
                 pictures.c_str());
  const PictureSets sets{std::filesystem::path(pictures)};

  httplib::Server server;
  const std::string& host = options["--host"];
  const int bound =
      port == 0 ? server.bind_to_any_port(host)
                : (server.bind_to_port(host, static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (bound < 0) {
    std::fprintf(stderr, "zhilan-server: cannot listen on %s:%ld\n", host.c_str(), port);
    return 1;
  }
  const std::string address =
      (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(bound);
  InstallRoutes(server, *store, sets, address);

  std::mutex logMutex;
  server.set_logger(
      [&logMutex](const httplib::Request& request, const httplib::Response& response) {
        const std::lock_guard lock(logMutex);
        std::fprintf(stderr, "%s \"%s %s\" %d %zu\n", request.remote_addr.c_str(),
                     Printable(request.method).c_str(), Printable(request.target).c_str(),
                     response.status, response.body.size());
        std::fflush(stderr);
      });

  std::printf("listening on http://%s\n", address.c_str());
  std::fflush(stdout);
  const long questions = static_cast<long>(store->Count());
  std::fprintf(stderr, "zhilan-server: %s holds %ld questions\n", options["--bank"].c_str(),
               questions);
  return server.listen_after_bind() ? 0 : 1;
}
