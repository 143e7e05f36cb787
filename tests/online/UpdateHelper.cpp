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

namespace {

// The in-memory controls, telling the status line's texts as they come.
class PrintingControls final : public Controls {
 public:
  Text GetText(Control control) override { return inner_.GetText(control); }
  void SetText(Control control, const Text& text) override {
    inner_.SetText(control, text);
    if (control != Control::透明标签1) return;
    std::printf("%s\n", GbkToUtf8(text).c_str());
    std::fflush(stdout);
  }
  void SetTextColour(Control control, Colour colour) override {
    inner_.SetTextColour(control, colour);
  }
  bool Visible(Control control) override { return inner_.Visible(control); }
  void SetVisible(Control control, bool visible) override { inner_.SetVisible(control, visible); }
  bool Disabled(Control control) override { return inner_.Disabled(control); }
  void SetDisabled(Control control, bool disabled) override {
    inner_.SetDisabled(control, disabled);
  }
  int Place(Control control, Edge edge) override { return inner_.Place(control, edge); }
  void SetPlace(Control control, Edge edge, int value) override {
    inner_.SetPlace(control, edge, value);
  }
  void SetAddress(Control browser, const std::filesystem::path& file) override {
    inner_.SetAddress(browser, file);
  }
  bool Checked(Control button) override { return inner_.Checked(button); }
  void SetPeriod(Control timer, int milliseconds) override {
    inner_.SetPeriod(timer, milliseconds);
  }
  void SetPicture(Control banner, const Bytes& picture) override {
    inner_.SetPicture(banner, picture);
  }

 private:
  MemoryControls inner_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zhilan-update-helper BANK SERVER_BASE LOCAL_COUNT\n");
    return 2;
  }
  QCoreApplication application(argc, argv);
  PrintingControls ui;
  Program program(ui);
  if (!Connect(program.bank.数据库连接1, argv[1])) return 1;
  BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
  program.online.ServerBase = argv[2];
  program.online.LocalQuestionCount = std::atoi(argv[3]);
  UpdateFromServer(program.online.access, program.bank.数据库连接1);
  return 0;
}
