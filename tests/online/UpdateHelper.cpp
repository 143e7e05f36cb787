// Runs one update the way the window does and prints every text the status
// line is given, one line each (UTF-8), as soon as it is given, so a test can
// kill the process in the middle and compare what it was told with the bank.
//
//   zhilan-update-helper BANK SERVER_BASE LOCAL_COUNT
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

#include "app/Program.h"
#include "online/Update.h"
#include "support/MemoryControls.h"
#include "text/GbkCodec.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zhilan-update-helper BANK SERVER_BASE LOCAL_COUNT\n");
    return 2;
  }
  QCoreApplication application(argc, argv);
  MemoryControls ui;
  ui.onStatusText = [](const Text& text) {
    std::printf("%s\n", GbkToUtf8(text).c_str());
    std::fflush(stdout);
  };
  Program program(ui);
  if (!Connect(program.bank.数据库连接1, argv[1])) return 1;
  BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
  program.online.ServerBase = argv[2];
  program.online.LocalQuestionCount = std::atoi(argv[3]);
  UpdateFromServer(program.online.access, program.bank.数据库连接1);
  return 0;
}
