#include "app/DesktopMain.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "app/DesktopProgram.h"
#include "app/GuiSetup.h"
#include "app/Paths.h"
#include "app/SingleInstanceGuard.h"

namespace {

// The application's id: the name of its desktop entry, its AppStream
// component and its icons (packaging/CMakeLists.txt installs them under it).
// Wayland compositors find the entry, and with it the icon, by this id.
constexpr const char* kApplicationId = "cn.zhilan.Search";

// The icon the window shows in task switchers under X11, at every size drawn
// for the icon theme.
QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/apps/%2.png").arg(size).arg(kApplicationId));
  return icon;
}

}  // namespace

int RunDesktopProgram(int argc, char** argv, const std::function<void(DesktopProgram&)>& started) {
  if (const std::string why = MissingDisplay(); !why.empty()) {
    std::fprintf(stderr, "zhilan: %s\n", why.c_str());
    return 1;
  }
  PrepareBrowserEngine();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
  QApplication application(argc, argv);
  QApplication::setWindowIcon(ApplicationIcon());
  // The guard comes first, before the window and its browser engine exist, so
  // a second copy ends at once and touches nothing.
  SetGuardMessageBox(ShowGuardMessage);
  Text eventName = StartUpEventName();
  SingleInstanceGuard(eventName);

  DesktopProgram desktop;
  SetActivationHandler([&desktop] { BringToFront(&desktop.window); });
  desktop.Start(FileDirectory(ProgramDirectory()));
  if (started) started(desktop);
  return application.exec();
}
