// An update of 5,000 questions: UpdateFromServer against the real
// zhilan-server on loopback, from the request to the last row stored (the
// finished message; the two-second pause after it is not counted). The
// baseline is the sqlite3 program importing the same 5,000 rows as INSERT
// statements in one transaction. Both start from a fresh copy of the shipped
// bank each run.
#include <fstream>
#include <set>
#include <string>

#include "app/Program.h"
#include "bench/BankShape.h"
#include "bench/BenchControls.h"
#include "bench/Figures.h"
#include "bench/Measure.h"
#include "online/Update.h"
#include "text/GbkCodec.h"

namespace bench {

namespace {

constexpr int kNewQuestions = 5000;
// Far from the numbers of the generated banks, so these questions are others.
constexpr std::uint64_t kFirstGenerated = 1ULL << 40;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// The rows as the statements of one transaction, in the program's own
// statement form.
std::string ImportScript(const std::vector<Question>& rows) {
  std::string sql = "BEGIN;\n";
  for (const Question& q : rows) {
    sql += "insert into study(id,subject,ProblemOption,Answer,type) values (" +
           Quoted(std::to_string(q.id)) + "," + Quoted(q.subject) + "," + Quoted(q.problemOption) +
           "," + Quoted(q.answer) + "," + Quoted(q.type) + ");\n";
  }
  return sql + "COMMIT;\n";
}

}  // namespace

void UpdateFigures(const BenchFiles& files) {
  const std::string name = "update_" + std::to_string(kNewQuestions);
  const BankShape shape = BankShape::FromBank(files.shippedBank);
  const std::int64_t localCount = CountRows(files.shippedBank);
  if (shape.Empty() || localCount < 0) {
    PrintFailure(name, "cannot read " + files.shippedBank.string());
    return;
  }

  // The program asks for the questions from its row count + 1 on. The server
  // holds the local questions up to that number and 5,000 new ones after it,
  // at numbers the local bank does not use, so every row sent is new.
  std::set<std::int64_t> localIds;
  std::vector<Question> serverRows;
  for (const Question& q : shape.Sources()) {
    localIds.insert(q.id);
    if (q.id <= localCount) serverRows.push_back(q);
  }
  std::vector<Question> newRows;
  for (std::int64_t id = localCount + 1; newRows.size() < kNewQuestions; ++id) {
    if (localIds.count(id)) continue;
    newRows.push_back(shape.Generate(kFirstGenerated + newRows.size(), id));
  }
  serverRows.insert(serverRows.end(), newRows.begin(), newRows.end());
  const auto serverBank = files.work / "server.mdb";
  const auto script = files.work / "import.sql";
  if (!WriteBank(serverBank, shape, serverRows)) {
    PrintFailure(name, "cannot write the server's bank");
    return;
  }
  std::ofstream(script, std::ios::binary) << ImportScript(newRows);

  Child server({{files.server.string(), "--bank", serverBank.string(), "--port", "0"}, {}, {}, {}});
  const std::string listening = "listening on ";
  const auto line = server.ReadLine(std::chrono::seconds(20));
  if (!line || line->rfind(listening, 0) != 0) {
    PrintFailure(name, "zhilan-server did not start");
    return;
  }
  const Text base = line->substr(listening.size());
  const std::int64_t expected = localCount + kNewQuestions;
  // Compared as the program writes it, so that looking at the 5,000 reports
  // costs the timing next to nothing.
  const Text finishedText = Utf8ToGbk("更新完成" + std::to_string(kNewQuestions) + "条试题");

  const auto oursBank = files.work / "update-ours.mdb";
  const TimedRun ours = [&]() -> std::optional<double> {
    if (!FreshCopy(files.shippedBank, oursBank)) return std::nullopt;
    std::optional<double> ms;
    {
      BenchControls ui;
      Program program(ui);
      if (!Connect(program.bank.数据库连接1, oursBank)) return std::nullopt;
      BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
      // What the count at start-up leaves for the update.
      program.online.LocalQuestionCount = static_cast<std::int32_t>(localCount);
      program.online.ServerBase = base;
      const Clock::time_point start = Clock::now();
      ui.onStatus = [&](const Text& status) {
        if (!ms && status == finishedText) ms = MillisecondsSince(start);
      };
      UpdateFromServer(program.online.access, program.bank.数据库连接1);
    }
    if (CountRows(oursBank) != expected) return std::nullopt;
    return ms;
  };
  const auto baselineBank = files.work / "update-baseline.mdb";
  const TimedRun baseline = [&]() -> std::optional<double> {
    if (!FreshCopy(files.shippedBank, baselineBank)) return std::nullopt;
    const auto ms = TimeCommand({{"sqlite3", baselineBank.string()}, script.string(), {}, {}});
    if (CountRows(baselineBank) != expected) return std::nullopt;
    return ms;
  };
  Compare(name, ours, baseline);
}

}  // namespace bench
