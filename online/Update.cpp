#include "online/Update.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/Program.h"
#include "http/HttpRequest.h"
#include "online/QuestionCounts.h"
#include "online/WindowWait.h"
#include "script/JsonObject.h"
#include "text/GbkCodec.h"

namespace {

constexpr int kWaitMilliseconds = 2000;

// The server's texts are bound as values: a quote in a question is stored as
// sent and can never change the statement.
const Text kInsert = "insert into study(id,subject,ProblemOption,Answer,type) values (?,?,?,?,?)";

}  // namespace

void UpdateFromServer(Program& program) {
  Controls& ui = program.ui;
  Connection& bank = program.数据库连接1;
  auto report = [&ui](const Text& id, bool stored) {
    ui.SetText(Control::透明标签1,
               Utf8ToGbk("正在更新第") + id + Utf8ToGbk(stored ? "条成功！" : "条失败！"));
  };
  {
    JsonObject json;
    const long long next = static_cast<long long>(program.LocalQuestionCount) + 1;
    const Text reply =
        HttpRequest(program.ServerBase + "/DataBase/id.php?id=" + std::to_string(next));
    json.Parse(reply);
    // The reply is run as script. What it left in `study` is taken over once
    // as plain data, so no getter or proxy of the reply runs again for each of
    // the thousands of member reads, every run allowed the script watchdog's
    // five seconds while the window waits.
    const Text study = json.GetPropertyJson("study");
    json.Parse("{\"study\":" + study + "}");
    // Only an array holds questions; an object that merely has a length holds
    // none. And every element takes at least one byte of the reply: an array
    // a script made longer than that would only keep the window busy.
    const int count = json.GetType("study") != JsonType::Array
                          ? 0
                          : static_cast<int>(std::min<long long>(
                                json.GetCount("study"), static_cast<long long>(reply.size())));

    // The rows go in within one transaction: one wait for the disk for the
    // whole reply instead of one per row. A row is reported only once the
    // transaction holding it is committed, so a program killed midway has
    // reported nothing it then loses. The window shows none of the reports
    // before the loop ends anyway; they come in the same order as ever.
    std::vector<std::pair<Text, bool>> pending;  // id, inserted; not yet committed
    auto settle = [&](bool committed) {
      for (const auto& [id, inserted] : pending) report(id, inserted && committed);
      pending.clear();
    };
    // A bank that gives no transaction (locked by another program, read-only)
    // takes no row either: its rows are reported as failed, without a try
    // that would keep the window waiting out the lock once for every row.
    bool inTransaction = Execute(bank, "BEGIN IMMEDIATE");
    // The members are read a thousand questions at a time: one call to the
    // script engine for each batch rather than five for each question.
    constexpr int kBatch = 1000;
    static const char* const kMembers[] = {"id", "subject", "Answer", "ProblemOption", "type"};
    std::vector<Text> batch;
    for (int k = 0; k < count; ++k) {
      if (k % kBatch == 0) {
        std::vector<Text> paths;
        for (int e = k; e < std::min(count, k + kBatch); ++e)
          for (const char* member : kMembers)
            paths.push_back("study[" + std::to_string(e) + "]." + member);
        batch = json.GetTexts(paths);
      }
      const Text* read = &batch[static_cast<std::size_t>(k % kBatch) * std::size(kMembers)];
      const Text& id = read[0];
      const Text& subject = read[1];
      const Text& answer = read[2];
      const Text& problemOption = read[3];
      const Text& type = read[4];
      const bool inserted =
          inTransaction && Execute(bank, kInsert, {id, subject, problemOption, answer, type});
      if (!inTransaction) {
        report(id, false);
      } else if (InTransaction(bank)) {
        pending.emplace_back(id, inserted);
      } else {
        // The engine gave the transaction up, and with it the rows before.
        settle(false);
        report(id, false);
        inTransaction = Execute(bank, "BEGIN IMMEDIATE");
      }
      ++program.LocalQuestionCount;
    }
    if (inTransaction) {
      const bool committed = Execute(bank, "COMMIT");
      if (!committed) Execute(bank, "ROLLBACK");
      settle(committed);
    }
    ui.SetText(Control::透明标签1,
               Utf8ToGbk("更新完成") + std::to_string(count) + Utf8ToGbk("条试题"));
  }
  ui.SetVisible(Control::图形按钮3, false);
  WaitProcessingEvents(kWaitMilliseconds);
  ShowCounts(program, true);
}
