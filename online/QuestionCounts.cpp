#include "online/QuestionCounts.h"

#include <string>
#include <thread>

#include "app/Program.h"
#include "http/HttpRequest.h"
#include "online/ProgramAccess.h"
#include "text/GbkCodec.h"
#include "text/TextRules.h"

void ShowCounts(Program& program, bool online) {
  const Text local = Utf8ToGbk("本地:") + std::to_string(program.LocalQuestionCount);
  program.ui.SetText(Control::透明标签1, online ? local + Utf8ToGbk("条/网络:") +
                                                      program.ServerCountText + Utf8ToGbk("条")
                                                : local + Utf8ToGbk("条/无网络状态"));
}

void CountWorker(const std::shared_ptr<ProgramAccess>& access) {
  Text address;
  {
    const auto program = access->Hold();
    if (!program) return;
    RecordSet records;
    BindRecordSet(records, program->数据库连接1);
    OpenQuery(records, "select * from study");
    MoveFirst(records);
    while (!AtEnd(records)) {
      ++program->LocalQuestionCount;
      MoveNext(records);
    }
    Close(records);
    if (program->OnlineFlag != 1) {
      ShowCounts(*program, false);
      return;
    }
    address = program->ServerBase + "/DataBase/";
  }

  // The request runs without holding the program, so a closing window never
  // waits for the server.
  const Text reply = HttpRequest(address);

  const auto program = access->Hold();
  if (!program) return;
  program->ServerCountText = reply;
  ShowCounts(*program, true);
  if (program->LocalQuestionCount < text::ToInteger(reply))
    program->ui.SetVisible(Control::图形按钮3, true);
}

void StartCountWorker(Program& program) {
  // A count started before (a second connect) finishes first: a running
  // thread's handle cannot be replaced.
  if (program.CountThreadHandle.joinable()) program.CountThreadHandle.join();
  program.CountThreadHandle = std::thread(CountWorker, program.access);
}
