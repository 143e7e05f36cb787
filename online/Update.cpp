#include "online/Update.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bank/Database.h"
#include "bank/ForgivingIndex.h"
#include "bank/SearchIndex.h"
#include "controls/Controls.h"
#include "http/HttpRequest.h"
#include "online/Online.h"
#include "online/QuestionCounts.h"
#include "script/JsonObject.h"
#include "text/GbkCodec.h"

namespace {

constexpr std::chrono::milliseconds kWait{2000};

// The server's texts are bound as values: a quote in a question is stored as
// sent and can never change the statement.
const Text kInsert = "insert into study(id,subject,ProblemOption,Answer,type) values (?,?,?,?,?)";

// One question of the reply, its members as read.
struct Row {
  Text id, subject, answer, problemOption, type;
};

// The questions of the server's reply, in array order.
std::vector<Row> ReadReply(std::future<Text> request) {
  // The script helper that reads the reply starts while the server answers.
  JsonObject json;
  const Text reply = request.get();
  // A JSON reply is only read, never run: its members are plain data. Any
  // other reply is run as script, and what it left in `study` is taken over
  // once as plain data, so no getter or proxy of the reply runs again for each
  // of the thousands of member reads, every run allowed the script watchdog's
  // five seconds.
  if (!json.ParseJson(reply)) {
    json.Parse(reply);
    json.ParseJson("{\"study\":" + json.GetPropertyJson("study") + "}");
  }
  // Only an array holds questions; an object that merely has a length holds
  // none. (Plain data is an array exactly when it is an Array, which the
  // engine tells without writing the whole array out as text.) And every
  // element takes at least one byte of the reply: an array a script made
  // longer than that would only keep the update busy.
  const int count = json.GetText("study instanceof Array") != "true"
                        ? 0
                        : static_cast<int>(std::min<long long>(
                              json.GetCount("study"), static_cast<long long>(reply.size())));
  std::vector<Row> rows;
  rows.reserve(static_cast<std::size_t>(count));
  // The members are read a thousand questions at a time: one call to the
  // script engine for each batch rather than five for each question.
  constexpr int kBatch = 1000;
  static const char* const kMembers[] = {"id", "subject", "Answer", "ProblemOption", "type"};
  for (int first = 0; first < count; first += kBatch) {
    std::vector<Text> paths;
    const int end = std::min(count, first + kBatch);
    for (int e = first; e < end; ++e)
      for (const char* member : kMembers) paths.push_back("study[" + std::to_string(e) + "]." + member);
    std::vector<Text> texts = json.GetTexts(paths);
    texts.resize(paths.size());
    for (std::size_t at = 0; at < texts.size(); at += std::size(kMembers)) {
      rows.push_back({std::move(texts[at]), std::move(texts[at + 1]), std::move(texts[at + 2]),
                      std::move(texts[at + 3]), std::move(texts[at + 4])});
    }
  }
  return rows;
}

}  // namespace

void StartUpdate(Online& online, const Connection& bank) {
  if (online.UpdateStarted) return;
  online.UpdateStarted = true;
  online.ui.SetDisabled(Control::图形按钮3, true);
  online.UpdateThreadHandle =
      std::thread([access = online.access, bank = SharedConnection(bank)]() mutable {
        UpdateFromServer(access, bank);
      });
}

void UpdateFromServer(const std::shared_ptr<OnlineAccess>& access, Connection& bank) {
  Text address;
  {
    const auto online = access->Hold();
    if (!online) return;
    const long long next = static_cast<long long>(online->LocalQuestionCount) + 1;
    address = online->ServerBase + "/DataBase/id.php?id=" + std::to_string(next);
  }
  // The request and the reading of the reply hold nothing.
  const std::vector<Row> rows =
      ReadReply(std::async(std::launch::async, [&address] { return HttpRequest(address); }));

  bool storedAny = false;
  {
    const auto online = access->Hold();
    if (!online) return;
    Controls& ui = online->ui;
    auto report = [&ui](const Text& id, bool stored) {
      ui.SetText(Control::透明标签1,
                 Utf8ToGbk("正在更新第") + id + Utf8ToGbk(stored ? "条成功！" : "条失败！"));
    };
    // The rows go in within one transaction: one wait for the disk for the
    // whole reply instead of one per row. A row is reported only once the
    // transaction holding it is committed, so a program killed midway has
    // reported nothing it then loses. A bank that gives no transaction
    // (locked by another program, read-only) takes no row either: its rows
    // are reported as failed, without a try that would wait out the lock once
    // for every row.
    std::vector<std::pair<const Row*, bool>> pending;  // inserted; not yet committed
    auto settle = [&](bool committed) {
      for (const auto& [row, inserted] : pending) {
        report(row->id, inserted && committed);
        storedAny = storedAny || (inserted && committed);
      }
      pending.clear();
    };
    auto transaction = std::make_unique<Transaction>(bank);
    for (const Row& row : rows) {
      const bool open = transaction->Open();
      const bool inserted = open && Execute(bank, kInsert,
                                            {row.id, row.subject, row.problemOption, row.answer,
                                             row.type});
      if (!open) {
        report(row.id, false);
      } else if (transaction->Open()) {
        pending.emplace_back(&row, inserted);
      } else {
        // The engine gave the transaction up, and with it the rows before.
        settle(false);
        report(row.id, false);
        transaction.reset();
        transaction = std::make_unique<Transaction>(bank);
      }
      ++online->LocalQuestionCount;
    }
    settle(transaction->Commit());
    ui.SetText(Control::透明标签1,
               Utf8ToGbk("更新完成") + std::to_string(rows.size()) + Utf8ToGbk("条试题"));
    ui.SetVisible(Control::图形按钮3, false);
  }

  // The search indexes take in the rows just stored (the forgiving one also
  // any that other programs added) here, on the worker, within the wait
  // before the counts come back, rather than at the next search.
  const auto finished = std::chrono::steady_clock::now();
  if (storedAny) CatchUpSearchIndex(bank);
  forgiving::CatchUp(bank);

  // The counts come back 2 seconds after the finished text. The worker waits
  // holding nothing, so a window closed meanwhile ends at once and the wait is
  // cut short.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - finished);
  if (!access->Wait(kWait - spent)) return;
  if (const auto online = access->Hold()) ShowCounts(*online, true);
}
