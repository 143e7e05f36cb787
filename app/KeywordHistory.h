#pragma once
// The keywords searched in this run, for Up and Down in the keyword box, the
// newest first. It holds the box's own text, not the search's GBK keyword, so
// that a keyword comes back into the box exactly as it was typed.
#include <QString>
#include <deque>
#include <optional>

class KeywordHistory {
 public:
  static constexpr std::size_t kLimit = 100;

  // A keyword that is about to be searched. An empty one is not kept, nor one
  // equal to the newest; the oldest goes beyond the limit. Stepping starts
  // again from the newest.
  void Add(const QString& keyword);

  // Up: the next older keyword. Leaving the box's own text (`current`) for the
  // newest keyword keeps that text to come back to. Nothing when there is no
  // older keyword.
  std::optional<QString> Older(const QString& current);
  // Down: the next newer keyword, after the newest the text the box had before
  // stepping began; nothing when stepping has not begun.
  std::optional<QString> Newer();
  // The user edited the box: the next Up starts again from the newest.
  void Edited() { position_ = -1; }

  const std::deque<QString>& Keywords() const { return keywords_; }

 private:
  std::deque<QString> keywords_;
  int position_ = -1;  // index into keywords_, -1 while on the box's own text
  QString draft_;
};
