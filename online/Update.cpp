#include "online/Update.h"

#include <string>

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
  {
    JsonObject json;
    const long long next = static_cast<long long>(program.LocalQuestionCount) + 1;
    json.Parse(HttpRequest(program.ServerBase + "/DataBase/id.php?id=" + std::to_string(next)));
    const int count = json.GetCount("study");
    for (int k = 0; k < count; ++k) {
      const Text element = "study[" + std::to_string(k) + "]";
      const Text id = json.GetText(element + ".id");
      const Text subject = json.GetText(element + ".subject");
      const Text answer = json.GetText(element + ".Answer");
      const Text problemOption = json.GetText(element + ".ProblemOption");
      const Text type = json.GetText(element + ".type");
      const bool inserted =
          Execute(program.数据库连接1, kInsert, {id, subject, problemOption, answer, type});
      ui.SetText(Control::透明标签1,
                 Utf8ToGbk("正在更新第") + id + Utf8ToGbk(inserted ? "条成功！" : "条失败！"));
      ++program.LocalQuestionCount;
    }
    ui.SetText(Control::透明标签1,
               Utf8ToGbk("更新完成") + std::to_string(count) + Utf8ToGbk("条试题"));
  }
  ui.SetVisible(Control::图形按钮3, false);
  WaitProcessingEvents(kWaitMilliseconds);
  ShowCounts(program, true);
}
