#include "app/DesktopProgram.h"

#include <QDesktopServices>
#include <QUrl>

#include "app/StartUp.h"
#include "app/TestChannel.h"
#include "bank/Search.h"
#include "online/Banner.h"
#include "online/Update.h"
#include "text/GbkCodec.h"

DesktopProgram::DesktopProgram() {
  window.onSearch = [this] { StartSearch(controls, program.bank); };
  window.onUpdate = [this] { StartUpdate(program.online, program.bank.数据库连接1); };
  window.onTimer = [this] { TurnBannerPicture(program.online); };
  window.onBannerClick = [this] { OpenBannerLink(program.online); };
  // Queued to the window, so a task from a worker runs on the window's thread
  // after the writes the worker made before it.
  program.online.OnWindowThread = [this](std::function<void()> task) {
    QMetaObject::invokeMethod(&window, std::move(task), Qt::QueuedConnection);
  };
  program.online.OpenLink = [](const Text& link) {
    QDesktopServices::openUrl(QUrl(GbkToQString(link), QUrl::TolerantMode));
  };
  // Owned by the window; only for a test that asks for it.
  if (TestChannelRequested()) new TestChannel(window, controls);
}

void DesktopProgram::Start(const std::filesystem::path& fileDirectory) {
  RunStartUp(program, fileDirectory);
  window.show();
}
