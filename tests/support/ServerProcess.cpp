/*
 * Runs the server program with --port 0 and takes its port from the first line it writes to
 * standard output; standard error goes to a log file in the object's own temporary directory,
 * which LogLines reads back. The destructor kills a process still running.
 */
#include "support/ServerProcess.h"

#include <QDeadlineTimer>
#include <sstream>

#include "support/LoopbackServers.h"

ServerProcess::ServerProcess(const std::filesystem::path& bank,
                             const std::filesystem::path& pictures,
                             const std::vector<std::string>& extraArguments) {
  QStringList arguments{"--bank", QString::fromStdString(bank.string()), "--port", "0"};
  if (!pictures.empty()) arguments << "--pictures" << QString::fromStdString(pictures.string());
  for (const std::string& argument : extraArguments) arguments << QString::fromStdString(argument);
  // The log goes to a file: a pipe nobody reads would fill and stall the server.
  process_.setStandardErrorFile(QString::fromStdString((dir_ / "server.log").string()));
  process_.start(QStringLiteral(ZHILAN_SERVER_PROGRAM), arguments);
  // port_ stays 0 when the process never starts.
  if (!process_.waitForStarted(20000)) return;
  const std::string prefix = "listening on http://127.0.0.1:";
  for (QDeadlineTimer deadline(20000); !deadline.hasExpired();) {
    if (process_.canReadLine()) {
      const std::string line = process_.readLine().trimmed().toStdString();
      // Only the first line is read: if it does not start with the prefix, the constructor returns
      // with port_ still 0.
      if (line.rfind(prefix, 0) == 0) port_ = std::stoi(line.substr(prefix.size()));
      return;
    }
    // Waits in 50 ms steps, giving up early once the process has exited.
    if (!process_.waitForReadyRead(50) && process_.state() == QProcess::NotRunning) return;
  }
}

ServerProcess::~ServerProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(20000);
  }
}

std::vector<std::string> ServerProcess::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream log(ReadFile(dir_ / "server.log"));
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

std::string ClosedServerAddress() {
  return "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
}
