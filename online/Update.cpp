#include "online/Update.h"

#include <algorithm>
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
    // Every element takes at least one byte of the reply: a `study` claiming a
    // greater length than that would only keep the window busy with nothing.
    const int count = static_cast<int>(
        std::min<long long>(json.GetCount("study"), static_cast<long long>(reply.size())));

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
    for (int k = 0; k < count; ++k) {
      const Text element = "study[" + std::to_string(k) + "]";
      const Text id = json.GetText(element + ".id");
      const Text subject = json.GetText(element + ".subject");
      const Text answer = json.GetText(element + ".Answer");
      const Text problemOption = json.GetText(element + ".ProblemOption");
      const Text type = json.GetText(element + ".type");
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
