#include "app/StartUp.h"

#include "app/Program.h"
#include "bank/StartPage.h"
#include "online/OnlineCheck.h"
#include "online/QuestionCounts.h"
#include "text/GbkCodec.h"

void RunStartUp(Program& program, const std::filesystem::path& fileDirectory) {
  Controls& ui = program.ui;
  program.VersionText = "1.1";
  ui.SetText(Control::透明标签2, Utf8ToGbk("知岚试题搜索_版本号：") + program.VersionText);
  program.online.VersionText = program.VersionText;

  program.online.OnlineFlag = 0;

  program.bank.ResultPagePath = fileDirectory / "index.html";
  program.bank.DatabasePath = fileDirectory / "study.mdb";

  // The banner covers the browser box exactly, whatever its designed size.
  for (Edge edge : {Edge::Left, Edge::Top, Edge::Width, Edge::Height}) {
    ui.SetPlace(Control::超级按钮1, edge, ui.Place(Control::超文本浏览框1, edge));
  }

  // Online when the question-bank server answers. The check runs beside the
  // rest of the start, which never waits for the network; when the server
  // answers, it starts the banner's worker, and the count waits for it.
  StartOnlineCheck(program.online);

  WriteStartPage(ui, program.bank);
  ConnectAndCount(program);
}

void ConnectAndCount(Program& program) {
  if (ConnectDatabase(program.ui, program.bank))
    StartCountWorker(program.online, program.bank.数据库连接1);
}
