#pragma once
// zhilan-server run by a test: a real process on a free loopback port, its
// request log kept in a file the test can read.
#include <QProcess>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempDir.h"

class ServerProcess {
 public:
  // `extraArguments` come after --bank, --pictures and --port 0.
  explicit ServerProcess(const std::filesystem::path& bank,
                         const std::filesystem::path& pictures = {},
                         const std::vector<std::string>& extraArguments = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // 0 when the server did not come up.
  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Its standard error so far, one entry per line.
  std::vector<std::string> LogLines() const;
  QProcess& process() { return process_; }

 private:
  TempDir dir_;
  QProcess process_;
  int port_ = 0;
};

// An address on loopback where nothing listens.
std::string ClosedServerAddress();
