// The real program under a Wayland compositor: weston with its headless
// backend, started by the test on a socket of its own. The program finds the
// compositor by WAYLAND_DISPLAY alone, as on a Wayland desktop with no X server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "app/SingleInstanceGuard.h"
#include "support/Processes.h"
#include "support/ScopedEnv.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace {

TEST(WaylandStart, TheProgramRunsUnderAWaylandCompositor) {
  const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
  if (weston.isEmpty())
    GTEST_SKIP() << "weston is not installed (tools/install-deps.sh installs it)";
  if (const int fd = ConnectToMarker(StartUpEventName()); fd >= 0) {
    close(fd);
    GTEST_SKIP() << "a copy of the program is already running for this user";
  }
  TempDir runtime, dir;
  chmod(runtime.path().c_str(), 0700);  // the compositor insists on a private runtime folder
  const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().c_str());
  Copy compositor(weston, {"--backend=headless-backend.so", "--socket=zhilan-test", "--idle-time=0",
                           "--no-config"});
  for (int i = 0; i < 200 && !std::filesystem::exists(runtime / "zhilan-test"); ++i)
    QThread::msleep(50);
  ASSERT_TRUE(std::filesystem::exists(runtime / "zhilan-test"))
      << compositor.process().readAllStandardError().toStdString();

  const ScopedEnv wayland("WAYLAND_DISPLAY", "zhilan-test");
  const ScopedEnv noX("DISPLAY", nullptr);
  const ScopedEnv noPlatform("QT_QPA_PLATFORM", nullptr);
  const ScopedEnv channel("ZHILAN_TEST_CHANNEL", "1");
  const ScopedEnv server("ZHILAN_SERVER", ClosedServerAddress().c_str());
  const auto program = dir / "zhilan";
  std::filesystem::copy_file(ZHILAN_PROGRAM, program);
  Copy copy(QString::fromStdString(program.string()), {}, QString::fromStdString(dir.path()));

  // The whole start-up runs and the window takes a click, then ends the program.
  EXPECT_EQ(copy.ReadLine(), "status:试题数据库写出成功！");
  EXPECT_EQ(copy.ReadLine(), "status:试题数据库连接成功！");
  EXPECT_EQ(copy.ReadLine().rfind("status:本地:", 0), 0u);
  // The title strip's switches: the compositor may ignore the keep-above wish,
  // but the window lives on and still answers.
  for (const char* name : {"置顶按钮", "剪贴板按钮", "置顶按钮"}) {
    copy.process().write("click " + QByteArray(name) + "\n");
    EXPECT_EQ(copy.ReadLine(), std::string("clicked:") + name);
  }
  copy.process().write("click 图形按钮1\n");
  EXPECT_EQ(copy.ReadLine(), "clicked:图形按钮1");
  ASSERT_TRUE(copy.Finished());
  EXPECT_EQ(copy.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(copy.process().exitCode(), 0) << copy.process().readAllStandardError().toStdString();
}

}  // namespace
