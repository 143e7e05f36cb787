/*
 * Keeps keywords newest first, capped at kLimit, with a cursor that Older moves toward older
 * entries and Newer moves back toward -1, the box's saved text.
 */
#include "app/KeywordHistory.h"

void KeywordHistory::Add(const QString& keyword) {
  position_ = -1;
  if (keyword.isEmpty() || (!keywords_.empty() && keywords_.front() == keyword)) return;
  keywords_.push_front(keyword);
  if (keywords_.size() > kLimit) keywords_.pop_back();
}

std::optional<QString> KeywordHistory::Older(const QString& current) {
  if (position_ + 1 >= static_cast<int>(keywords_.size())) return std::nullopt;
  // Only the first step up saves the box's text.
  if (position_ < 0) draft_ = current;
  return keywords_[++position_];
}

std::optional<QString> KeywordHistory::Newer() {
  if (position_ < 0) return std::nullopt;
  --position_;
  return position_ < 0 ? draft_ : keywords_[position_];
}
