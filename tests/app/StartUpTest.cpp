/*
 * Runs the start-up sequence against in-memory controls and a temporary directory, with no
 * question-bank server answering, and checks what it leaves behind: the version text, the banner
 * placed over the browser box, the start page and bank written into the directory, the status
 * lines, and the order of every control change in the log. A second test checks where
 * FileDirectory puts the files when the program's own directory cannot be used.
 */
#include <gtest/gtest.h>

#include "app/Paths.h"
#include "app/Program.h"
#include "app/StartUp.h"
#include "bank/Templates.h"
#include "online/Online.h"
#include "support/Banks.h"
#include "support/Gbk.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"

namespace {

TEST(StartUp, RunsItsStepsInOrder) {
  TempDir dir;
  MemoryControls ui;
  // The banner follows the browser box wherever the box is.
  ui[Control::超文本浏览框1].place[0] = 12;
  Program program(ui);
  RunStartUp(program, dir.path());
  // The online check runs on workers; joining them first lets OnlineFlag and the status lines be
  // checked without a race.
  JoinWorkers(program.online);
  const std::string local = std::to_string(BankRows(dir / "study.mdb").size());

  EXPECT_EQ(program.VersionText, "1.1");
  EXPECT_EQ(U(ui[Control::透明标签2].text), "知岚试题搜索_版本号：1.1");
  EXPECT_EQ(program.online.OnlineFlag, 0) << "no server answers at " << program.online.ServerBase;
  EXPECT_FALSE(program.online.BannerThreadHandle.joinable()) << "offline, the banner is not asked for";
  EXPECT_EQ(program.bank.ResultPagePath, dir / "index.html");
  EXPECT_EQ(program.bank.DatabasePath, dir / "study.mdb");
  for (int edge = 0; edge < 4; ++edge)
    EXPECT_EQ(ui[Control::超级按钮1].place[edge], ui[Control::超文本浏览框1].place[edge]);
  EXPECT_EQ(ui[Control::超级按钮1].place[0], 12);
  EXPECT_EQ(ui[Control::超级按钮1].place[2], 740);
  EXPECT_EQ(ui[Control::超级按钮1].place[3], 400);
  EXPECT_TRUE(ui[Control::超级按钮1].visible);
  EXPECT_FALSE(ui[Control::图形按钮3].visible) << "offline, the update button stays hidden";

  EXPECT_EQ(ReadFile(dir / "index.html"), DefaultPage());
  EXPECT_EQ(ui.StatusTexts(),
            (std::vector<std::string>{"试题数据库写出成功！", "试题数据库连接成功！",
                                      "本地:" + local + "条/无网络状态"}));
  EXPECT_EQ(ui[Control::透明标签1].colour, kSilver);

  // Everything the user could see, in the order of the sequence: the version
  // line, the banner over the box, the start page, the bank written, then
  // connected, then counted.
  EXPECT_EQ(ui.Log(), (std::vector<std::string>{
                          "透明标签2.text=知岚试题搜索_版本号：1.1",
                          "超级按钮1.left=12",
                          "超级按钮1.top=137",
                          "超级按钮1.width=740",
                          "超级按钮1.height=400",
                          "超文本浏览框1.address=" + (dir / "index.html").string(),
                          "透明标签1.text=试题数据库写出成功！",
                          "透明标签1.colour=192,192,192",
                          "透明标签1.text=试题数据库连接成功！",
                          "透明标签1.text=本地:" + local + "条/无网络状态",
                      }));
}

TEST(StartUp, FilesGoToTheDataDirectoryWhenTheProgramsCannotBeWritten) {
  TempDir dir;
  // XDG_DATA_HOME points into the temporary directory, so the fallback for the unwritable
  // /nonexistent path lands at dir/zhilan and is created there.
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(FileDirectory(dir.path()), dir.path()) << "a writable program directory is used";
  const auto fallback = FileDirectory("/nonexistent/zhilan/bin");
  EXPECT_EQ(fallback, dir / "zhilan");
  EXPECT_TRUE(std::filesystem::is_directory(fallback));
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
