#include "online/QuestionCounts.h"

#include <string>
#include <thread>
#include <utility>

#include "controls/Controls.h"
#include "http/HttpRequest.h"
#include "online/Online.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

void ShowCounts(Online& online, bool isOnline) {
  const Text local = Utf8ToGbk("本地:") + std::to_string(online.LocalQuestionCount);
  online.ui.SetText(Control::透明标签1, isOnline ? local + Utf8ToGbk("条/网络:") +
                                                       online.ServerCountText + Utf8ToGbk("条")
                                                 : local + Utf8ToGbk("条/无网络状态"));
}

void CountWorker(const std::shared_ptr<OnlineAccess>& access, RecordSet records) {
  // The rows are counted holding nothing: a million of them take a while, and
  // the record set is the worker's own.
  std::int32_t rows = 0;
  OpenQuery(records, "select * from study");
  for (MoveFirst(records); !AtEnd(records); MoveNext(records)) ++rows;
  Close(records);

  // Whether the program is online is settled by the check, which may still
  // wait for the server; the count waits with it, the window does not.
  std::shared_future<void> checked;
  {
    const auto online = access->Hold();
    if (!online) return;
    checked = online->checked;
  }
  if (checked.valid()) checked.wait();

  Text address;
  {
    const auto online = access->Hold();
    if (!online) return;
    online->LocalQuestionCount += rows;
    if (online->OnlineFlag != 1) {
      ShowCounts(*online, false);
      return;
    }
    address = online->ServerBase + "/DataBase/";
  }

  // The request runs without holding the service, so a closing window never
  // waits for the server.
  const Text reply = HttpRequest(address);

  const auto online = access->Hold();
  if (!online) return;
  online->ServerCountText = reply;
  ShowCounts(*online, true);
  if (online->LocalQuestionCount < text::ToInteger(reply))
    online->ui.SetVisible(Control::图形按钮3, true);
}

void StartCountWorker(Online& online, Connection& bank) {
  // A count started before (a second connect) finishes first: a running
  // thread's handle cannot be replaced.
  if (online.CountThreadHandle.joinable()) online.CountThreadHandle.join();
  RecordSet records;
  BindRecordSet(records, bank);
  online.CountThreadHandle = std::thread(CountWorker, online.access, std::move(records));
}
