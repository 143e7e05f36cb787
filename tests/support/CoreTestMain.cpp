// Tests that start processes or use Qt's event loop need a QCoreApplication.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "support/ServerProcess.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No test may reach a question-bank server a developer runs here; the tests
  // that want one start their own and say so.
  setenv("ZHILAN_SERVER", ClosedServerAddress().c_str(), 1);
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
