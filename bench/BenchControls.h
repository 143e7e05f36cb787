#pragma once
// The window's controls held in memory, as lean as the benchmarks need: a
// search or an update pays for setting a text, not for keeping a log of it.
// A watcher may be told of every text the status line is given.
#include <functional>
#include <map>
#include <mutex>

#include "controls/Controls.h"

struct QuestionBank;

namespace bench {

class BenchControls final : public Controls {
 public:
  BenchControls();

  Text GetText(Control control) override;
  void SetText(Control control, const Text& text) override;
  void SetTextColour(Control, Colour) override {}
  bool Visible(Control control) override;
  void SetVisible(Control control, bool visible) override;
  bool Disabled(Control control) override;
  void SetDisabled(Control control, bool disabled) override;
  int Place(Control control, Edge edge) override;
  void SetPlace(Control control, Edge edge, int value) override;
  void SetAddress(Control, const std::filesystem::path&) override {}
  bool Checked(Control) override { return false; }
  void SetPeriod(Control, int) override {}
  void SetPicture(Control, const Bytes&) override {}

  // Runs on the setting thread each time 透明标签1 is given a text.
  std::function<void(const Text&)> onStatus;

 private:
  struct State {
    Text text;
    bool visible = true;
    bool disabled = false;
    int place[4] = {0, 0, 0, 0};
  };
  std::mutex mutex_;
  std::map<Control, State> states_;
};

// Types `typed` into the search box and runs the search as Enter does; the
// milliseconds it took. The status line then says what it found.
double TimedSearch(BenchControls& ui, QuestionBank& bank, const Text& typed);

}  // namespace bench
