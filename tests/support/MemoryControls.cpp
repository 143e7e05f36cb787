/*
 * Keeps the state of every control in memory in place of a window, starting from the control
 * table, and logs each change the program makes as "Name.what" lines. A mutex guards the states
 * and the log, as calls may come from more than one thread; tests read the state, the log or the
 * status label's texts, and can set text or checks without logging them.
 */
#include "support/MemoryControls.h"

#include "controls/ControlTable.h"
#include "text/GbkCodec.h"

MemoryControls::MemoryControls() {
  // place holds left, top, width and height at indexes 0 to 3, the order Place and SetPlace use
  // through the Edge value.
  for (const ControlLayout& layout : kControlTable) {
    State& state = states_[layout.control];
    state.visible = layout.visible;
    state.place[0] = layout.left;
    state.place[1] = layout.top;
    state.place[2] = layout.width;
    state.place[3] = layout.height;
  }
  states_[Control::透明标签1].text = Utf8ToGbk(kStatusLabelInitialText);
  states_[Control::透明标签1].colour = kLightGrey;
  states_[Control::透明标签2].colour = kSilver;
}

// Callers already hold mutex_; Note takes no lock of its own.
void MemoryControls::Note(Control control, const std::string& what) {
  log_.push_back(std::string(ControlName(control)) + "." + what);
}

Text MemoryControls::GetText(Control control) {
  std::lock_guard lock(mutex_);
  return states_[control].text;
}

void MemoryControls::SetText(Control control, const Text& text) {
  {
    std::lock_guard lock(mutex_);
    states_[control].text = text;
    Note(control, "text=" + GbkToUtf8(text));
  }
  // The status callback runs after the lock is released, so it may call back into these controls
  // without blocking on mutex_.
  if (control == Control::透明标签1 && onStatusText) onStatusText(text);
}

void MemoryControls::SetTextColour(Control control, Colour colour) {
  std::lock_guard lock(mutex_);
  states_[control].colour = colour;
  Note(control, "colour=" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
                    std::to_string(colour.blue));
}

bool MemoryControls::Visible(Control control) {
  std::lock_guard lock(mutex_);
  return states_[control].visible;
}

void MemoryControls::SetVisible(Control control, bool visible) {
  std::lock_guard lock(mutex_);
  states_[control].visible = visible;
  Note(control, visible ? "visible" : "hidden");
}

bool MemoryControls::Disabled(Control control) {
  std::lock_guard lock(mutex_);
  return states_[control].disabled;
}

void MemoryControls::SetDisabled(Control control, bool disabled) {
  std::lock_guard lock(mutex_);
  states_[control].disabled = disabled;
  Note(control, disabled ? "disabled" : "enabled");
}

int MemoryControls::Place(Control control, Edge edge) {
  std::lock_guard lock(mutex_);
  // The Edge value picks the index directly, so the four entries of kEdges below must follow the
  // same order.
  return states_[control].place[static_cast<int>(edge)];
}

void MemoryControls::SetPlace(Control control, Edge edge, int value) {
  std::lock_guard lock(mutex_);
  states_[control].place[static_cast<int>(edge)] = value;
  static const char* const kEdges[] = {"left", "top", "width", "height"};
  Note(control, std::string(kEdges[static_cast<int>(edge)]) + "=" + std::to_string(value));
}

void MemoryControls::SetAddress(Control browser, const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  states_[browser].address = file;
  // addressLoads counts every call, one that sets the same file again included.
  ++states_[browser].addressLoads;
  Note(browser, "address=" + file.string());
}

bool MemoryControls::Checked(Control button) {
  std::lock_guard lock(mutex_);
  return states_[button].checked;
}

void MemoryControls::SetPeriod(Control timer, int milliseconds) {
  std::lock_guard lock(mutex_);
  states_[timer].period = milliseconds;
  Note(timer, "period=" + std::to_string(milliseconds));
}

void MemoryControls::SetPicture(Control banner, const Bytes& picture) {
  std::lock_guard lock(mutex_);
  states_[banner].picture = picture;
  Note(banner, "picture=" + std::to_string(picture.size()) + " bytes");
}

// Type and SetChecked change the state without writing to the log, so neither shows in Log or
// StatusTexts.
void MemoryControls::Type(Control control, std::string_view utf8) {
  std::lock_guard lock(mutex_);
  states_[control].text = Utf8ToGbk(utf8);
}

void MemoryControls::SetChecked(Control control, bool checked) {
  std::lock_guard lock(mutex_);
  states_[control].checked = checked;
}

MemoryControls::State& MemoryControls::operator[](Control control) {
  std::lock_guard lock(mutex_);
  // The lock covers only the lookup; the returned reference is read and written outside it.
  return states_[control];
}

std::vector<std::string> MemoryControls::Log() {
  std::lock_guard lock(mutex_);
  return log_;
}

// Collects, in order, each text the status label was set to, as UTF-8 from its log lines, by
// stripping the "Name.text=" prefix.
std::vector<std::string> MemoryControls::StatusTexts() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  const std::string prefix = std::string(ControlName(Control::透明标签1)) + ".text=";
  for (const auto& line : log_)
    if (line.rfind(prefix, 0) == 0) texts.push_back(line.substr(prefix.size()));
  return texts;
}

void MemoryControls::ClearLog() {
  std::lock_guard lock(mutex_);
  // Only the log is cleared; the controls keep their state.
  log_.clear();
}
