// zhilan-server under load: wrk asking for the count, a reply of 1,000
// questions and a banner picture, over 64 and 512 connections that keep
// their connections, against nginx serving the very same bytes as static
// files from the same paths. Both listen on loopback only; nginx is started
// here as a process of the bench's own, with a configuration, logs and
// files in the scratch folder, and stopped afterwards.
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Figures.h"
#include "bench/Measure.h"
#include "support/LoopbackServers.h"

namespace bench {

namespace {

constexpr int kReplyQuestions = 1000;
constexpr int kPictureBytes = 30 * 1024;  // the size of the demo set's pictures
constexpr const char* kSeconds = "2";     // per wrk run
const std::string kSet = "知岚启动图";
const std::string kSetInAddress = "%E7%9F%A5%E5%B2%9A%E5%90%AF%E5%8A%A8%E5%9B%BE";

struct Target {
  std::string name;  // of the figure
  std::string path;  // asked of both servers
  std::string file;  // where nginx finds the same bytes, under its root
};

// What one wrk run measured.
struct Load {
  double requestsPerSecond = 0;
  double p99Ms = 0;
  long errors = 0;  // socket errors and replies other than 2xx/3xx
};

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin";
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool Accepts(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (s >= 0) close(s);
  return ok;
}

// The ID from which on the bank holds exactly kReplyQuestions questions.
std::optional<std::int64_t> FirstOfLast(const std::filesystem::path& bank, int count) {
  sqlite3* db = nullptr;
  std::optional<std::int64_t> id;
  if (sqlite3_open_v2(bank.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ID FROM study ORDER BY ID DESC LIMIT 1 OFFSET ?1", -1,
                           &select, nullptr) == SQLITE_OK) {
      sqlite3_bind_int(select, 1, count - 1);
      if (sqlite3_step(select) == SQLITE_ROW) id = sqlite3_column_int64(select, 0);
    }
    sqlite3_finalize(select);
  }
  sqlite3_close_v2(db);
  return id;
}

double Milliseconds(const std::string& value) {
  const double number = std::atof(value.c_str());
  if (value.size() > 2 && value.compare(value.size() - 2, 2, "us") == 0) return number / 1000;
  if (value.size() > 2 && value.compare(value.size() - 2, 2, "ms") == 0) return number;
  if (value.size() > 1 && value.back() == 's') return number * 1000;
  if (value.size() > 1 && value.back() == 'm') return number * 60000;
  return number;
}

// One wrk run; nothing when wrk could not run or printed no rate.
std::optional<Load> RunWrk(const std::string& wrk, int port, const std::string& path,
                           int connections, const char* seconds) {
  Child run({{wrk, "-t1", "-c" + std::to_string(connections), "-d" + std::string(seconds),
              "--timeout", "5s", "--latency", "http://127.0.0.1:" + std::to_string(port) + path},
             {},
             {},
             {}});
  if (!run.Started()) return std::nullopt;
  Load load;
  bool rate = false;
  while (const auto line = run.ReadLine(std::chrono::seconds(60))) {
    std::istringstream words(*line);
    std::string first;
    words >> first;
    if (first == "99%") {
      std::string value;
      words >> value;
      load.p99Ms = Milliseconds(value);
    } else if (first == "Requests/sec:") {
      words >> load.requestsPerSecond;
      rate = true;
    } else if (first == "Socket") {
      // Socket errors: connect 0, read 0, write 0, timeout 0
      for (std::string word; words >> word;) load.errors += std::atol(word.c_str());
    } else if (first == "Non-2xx") {
      std::string word;
      while (words >> word) {
      }
      load.errors += std::atol(word.c_str());
    }
  }
  if (run.Wait(std::chrono::seconds(10)) != 0 || !rate) return std::nullopt;
  return load;
}

bool WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// nginx as an operator would run it (a master and a worker per core,
// sendfile), kept to the scratch folder: no path of the system's own
// installation is written to.
std::string NginxConfiguration(const std::filesystem::path& prefix, int port) {
  std::string conf = R"(daemon off;
worker_processes auto;
pid PREFIX/nginx.pid;
error_log PREFIX/error.log;
events { worker_connections 4096; }
http {
  access_log /dev/null;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path PREFIX/body;
  proxy_temp_path PREFIX/proxy;
  fastcgi_temp_path PREFIX/fastcgi;
  uwsgi_temp_path PREFIX/uwsgi;
  scgi_temp_path PREFIX/scgi;
  server {
    listen 127.0.0.1:PORT;
    root PREFIX/root;
  }
}
)";
  // Run as root, the workers would take another user, who cannot read the
  // scratch folder; they stay root then.
  if (geteuid() == 0) conf = "user root;\n" + conf;
  conf.replace(conf.find("PORT"), 4, std::to_string(port));
  for (std::size_t at = 0; (at = conf.find("PREFIX", at)) != std::string::npos;) {
    conf.replace(at, 6, prefix.string());
    at += prefix.string().size();
  }
  return conf;
}

void Stop(Child& child) {
  if (child.Pid() > 0) kill(child.Pid(), SIGTERM);
  child.Wait(std::chrono::seconds(10));
}

}  // namespace

void ServerFigures(const BenchFiles& files) {
  const std::vector<int> connectionCounts = {64, 512};
  const auto wanted = [&] {
    for (const std::string kind : {"server_count", "server_questions", "server_picture"})
      for (int c : connectionCounts)
        if (Wanted(kind + "_" + std::to_string(c))) return true;
    return false;
  };
  if (!wanted()) return;
  const std::string wrk = FindProgram("wrk");
  const std::string nginx = FindProgram("nginx");
  if (wrk.empty() || nginx.empty()) {
    PrintFailure("server", "wrk and nginx are needed (tools/install-deps.sh installs them)");
    return;
  }
  const auto first = FirstOfLast(files.shippedBank, kReplyQuestions);
  if (!first) {
    PrintFailure("server", "cannot read " + files.shippedBank.string());
    return;
  }

  // The picture set: one picture of a banner picture's size.
  const auto pictures = files.work / "server-pictures";
  std::string picture(kPictureBytes, '\0');
  std::mt19937 random(20);
  for (char& c : picture) c = static_cast<char>(random());
  if (!WriteBytes(pictures / kSet / "01.jpg", picture)) {
    PrintFailure("server", "cannot write the pictures");
    return;
  }

  Child ours({{files.server.string(), "--bank", files.shippedBank.string(), "--pictures",
               pictures.string(), "--port", "0"},
              {},
              {},
              {}});
  const std::string listening = "listening on http://127.0.0.1:";
  const auto line = ours.ReadLine(std::chrono::seconds(20));
  if (!line || line->rfind(listening, 0) != 0) {
    PrintFailure("server", "zhilan-server did not start");
    return;
  }
  const int oursPort = std::atoi(line->c_str() + listening.size());

  // nginx serves what zhilan-server answers, byte for byte, as files at the
  // same paths ("/DataBase/" is its folder's index, the query is ignored).
  const std::vector<Target> targets = {
      {"server_count", "/DataBase/", "DataBase/index.html"},
      {"server_questions", "/DataBase/id.php?id=" + std::to_string(*first), "DataBase/id.php"},
      {"server_picture", "/pictures/" + kSetInAddress + "/01.jpg", "pictures/" + kSet + "/01.jpg"},
  };
  const auto prefix = files.work / "nginx";
  httplib::Client client("127.0.0.1", oursPort);
  for (const Target& target : targets) {
    const auto reply = client.Get(target.path);
    if (!reply || reply->status != 200 || reply->body.empty()) {
      PrintFailure(target.name, "zhilan-server did not answer " + target.path);
      Stop(ours);
      return;
    }
    if (!WriteBytes(prefix / "root" / target.file, reply->body)) {
      PrintFailure(target.name, "cannot write the baseline's files");
      Stop(ours);
      return;
    }
  }
  const int nginxPort = UnusedLoopbackPort();
  std::ofstream(prefix / "nginx.conf") << NginxConfiguration(prefix, nginxPort);
  Child baseline({{nginx, "-p", prefix.string() + "/", "-e", (prefix / "error.log").string(), "-c",
                   (prefix / "nginx.conf").string()},
                  {},
                  {},
                  {}});
  for (int i = 0; i < 200 && !Accepts(nginxPort); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Accepts(nginxPort)) {
    PrintFailure("server", "nginx did not start (see " + (prefix / "error.log").string() + ")");
    Stop(ours);
    Stop(baseline);
    return;
  }

  for (const Target& target : targets) {
    for (const int connections : connectionCounts) {
      const std::string name = target.name + "_" + std::to_string(connections);
      if (!Wanted(name)) continue;
      // A warm-up of each, then rounds that alternate which goes first.
      RunWrk(wrk, oursPort, target.path, connections, "1");
      RunWrk(wrk, nginxPort, target.path, connections, "1");
      std::vector<double> oursRate, baseRate, oursP99, baseP99;
      long oursErrors = 0, baseErrors = 0;
      bool failed = false;
      for (int round = 0; round < Runs() && !failed; ++round) {
        for (int turn = 0; turn < 2 && !failed; ++turn) {
          const bool isOurs = (turn == 0) == (round % 2 == 0);
          const auto load =
              RunWrk(wrk, isOurs ? oursPort : nginxPort, target.path, connections, kSeconds);
          if (!load) {
            PrintFailure(name, isOurs ? "a run against ours went wrong"
                                      : "a run against the baseline went wrong");
            failed = true;
            break;
          }
          (isOurs ? oursRate : baseRate).push_back(load->requestsPerSecond);
          (isOurs ? oursP99 : baseP99).push_back(load->p99Ms);
          (isOurs ? oursErrors : baseErrors) += load->errors;
        }
      }
      if (failed) continue;
      PrintComparisonIn(name, Median(oursRate), Median(baseRate), "requests/s");
      PrintComparison(name + "_p99", Median(oursP99), Median(baseP99));
      PrintCount(name + "_errors", oursErrors, "(baseline " + std::to_string(baseErrors) + ")");
    }
  }
  Stop(baseline);
  Stop(ours);
}

}  // namespace bench
