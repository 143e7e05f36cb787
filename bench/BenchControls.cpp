/*
 * Keeps every control's text, visibility, enabled flag and place in one map under a mutex, seeded
 * from the control table's layout. TimedSearch types into the keyword box and times StartSearch
 * alone.
 */
#include "bench/BenchControls.h"

#include "bank/Search.h"
#include "bench/Measure.h"
#include "controls/ControlTable.h"

namespace bench {

BenchControls::BenchControls() {
  for (const ControlLayout& layout : kControlTable) {
    // Gives each control of the table its layout's visibility and place. Any other control gets a
    // default state on first use, since operator[] creates it.
    State& state = states_[layout.control];
    state.visible = layout.visible;
    state.place[0] = layout.left;
    state.place[1] = layout.top;
    state.place[2] = layout.width;
    state.place[3] = layout.height;
  }
}

Text BenchControls::GetText(Control control) {
  std::lock_guard lock(mutex_);
  return states_[control].text;
}

void BenchControls::SetText(Control control, const Text& text) {
  {
    std::lock_guard lock(mutex_);
    states_[control].text = text;
  }
  // The watcher runs after the lock is released, so it may read or set controls itself without
  // blocking on mutex_.
  if (control == Control::透明标签1 && onStatus) onStatus(text);
}

bool BenchControls::Visible(Control control) {
  std::lock_guard lock(mutex_);
  return states_[control].visible;
}

void BenchControls::SetVisible(Control control, bool visible) {
  std::lock_guard lock(mutex_);
  states_[control].visible = visible;
}

bool BenchControls::Disabled(Control control) {
  std::lock_guard lock(mutex_);
  return states_[control].disabled;
}

void BenchControls::SetDisabled(Control control, bool disabled) {
  std::lock_guard lock(mutex_);
  states_[control].disabled = disabled;
}

int BenchControls::Place(Control control, Edge edge) {
  std::lock_guard lock(mutex_);
  return states_[control].place[static_cast<int>(edge)];
}

void BenchControls::SetPlace(Control control, Edge edge, int value) {
  std::lock_guard lock(mutex_);
  states_[control].place[static_cast<int>(edge)] = value;
}

double TimedSearch(BenchControls& ui, QuestionBank& bank, const Text& typed) {
  ui.SetText(Control::编辑框1, typed);
  // The clock starts after the text is typed, so only the search is timed.
  const Clock::time_point start = Clock::now();
  StartSearch(ui, bank);
  return MillisecondsSince(start);
}

}  // namespace bench
