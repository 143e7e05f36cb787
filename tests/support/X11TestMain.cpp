// The tests that need a real X11 desktop: their own X server and window
// manager, started before the application object, which then speaks to them.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "app/GuiSetup.h"
#include "support/ServerProcess.h"
#include "support/X11Session.h"

namespace {
std::unique_ptr<X11Session> session;
}

const X11Session& TheX11Session() { return *session; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  session = std::make_unique<X11Session>();
  // Without a session the tests skip or fail and say why; the application
  // still needs a platform.
  setenv("QT_QPA_PLATFORM", session->Runs() ? "xcb" : "offscreen", 1);
  setenv("ZHILAN_SERVER", ClosedServerAddress().c_str(), 1);
  PrepareBrowserEngine();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int result = 0;
  {
    QApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  }
  session.reset();
  return result;
}
