/*
 * Makes each reply once per key and keeps it in a list bounded by a byte budget, least recently
 * used at the back. Get looks in the kept entries first, then in the makings under way, and only
 * then runs make itself without the lock, so a slow making never blocks other keys. The result
 * goes to every caller waiting on that making. It is kept only when no Clear came in between.
 * MatchesEtag compares a client's If-None-Match list with a reply's tag.
 */
#include "server/ReplyCache.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <string_view>

namespace {

// What a kept reply costs beside its bytes: the list and map nodes, the
// strings' own parts. A rough figure, so many tiny replies count too.
constexpr std::size_t kEntryOverhead = 192;
// No single reply may take more than this share of the budget, so one large
// picture cannot push out everything else.
constexpr std::size_t kLargestShare = 8;

// Hashes the content type, a newline, then the body, so the same bytes under another type get
// another tag. The first 16 bytes of the SHA-256 give 32 hex digits, quoted, with W/ in front for
// a weak tag.
std::string Etag(const std::string& body, const std::string& contentType, bool weak) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView(contentType.data(), static_cast<qsizetype>(contentType.size())));
  hash.addData(QByteArrayView("\n", 1));
  hash.addData(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
  const QByteArray hex = hash.result().left(16).toHex();
  return (weak ? "W/\"" : "\"") + hex.toStdString() + "\"";
}

// Dropping W/ from both sides makes weak and strong tags with the same digits compare equal.
std::string_view Opaque(std::string_view tag) {
  if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
  return tag;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Walks the list one comma-separated piece at a time. Against "cd", the list W/"ab", "cd" fails on
// the first piece, then trims and matches the second. Empty pieces never match.
bool MatchesEtag(const std::string& ifNoneMatch, const std::string& etag) {
  std::string_view list = ifNoneMatch;
  const std::string_view ours = Opaque(etag);
  for (;;) {
    const std::size_t comma = list.find(',');
    const std::string_view tag = Trimmed(list.substr(0, comma));
    if (tag == "*" || (!tag.empty() && Opaque(tag) == ours)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

std::shared_ptr<const CachedReply> ReplyCache::Get(
    const std::string& key, const std::function<std::optional<Made>()>& make) {
  std::unique_lock lock(mutex_);
  if (const auto kept = entries_.find(key); kept != entries_.end()) {
    // Moving the node to the front marks it most recently used without copying it.
    order_.splice(order_.begin(), order_, kept->second);
    return kept->second->reply;
  }
  if (const auto other = making_.find(key); other != making_.end()) {
    const std::shared_ptr<Making> making = other->second;
    // The shared_ptr keeps this making alive even if Clear drops it from making_. done is set
    // under the lock before the notify, so this wait cannot miss it.
    made_.wait(lock, [&] { return making->done; });
    return making->reply;
  }
  const auto making = std::make_shared<Making>();
  making_[key] = making;
  // Clear raises the generation. A reply made across a Clear is handed out but not kept.
  const std::uint64_t generation = generation_;
  lock.unlock();

  Reply reply;
  bool keep = false;
  const auto finish = [&] {
    lock.lock();
    making->done = true;
    making->reply = reply;
    // Erases only its own record, since after a Clear another caller may have started a new making
    // under the same key.
    if (const auto it = making_.find(key); it != making_.end() && it->second == making)
      making_.erase(it);
    if (reply && keep && generation == generation_) Keep(key, reply);
    lock.unlock();
    made_.notify_all();
  };
  try {
    if (std::optional<Made> made = make()) {
      keep = made->keep;
      auto cached = std::make_shared<CachedReply>();
      cached->etag = Etag(made->body, made->contentType, made->weak);
      cached->body = std::move(made->body);
      cached->contentType = std::move(made->contentType);
      reply = std::move(cached);
    }
  } catch (...) {
    // The callers waiting for this making get nothing rather than wait forever.
    reply = nullptr;
    finish();
    throw;
  }
  finish();
  return reply;
}

void ReplyCache::Keep(const std::string& key, Reply reply) {
  const std::size_t cost = key.size() + reply->body.size() + reply->contentType.size() +
                           reply->etag.size() + kEntryOverhead;
  // With a budget of 8,000 bytes, no entry costing over 1,000 is kept. The new front entry
  // therefore never goes in the loop below.
  if (cost > budget_ / kLargestShare) return;
  // An entry already under the key is removed first, so its bytes are not counted twice.
  if (const auto old = entries_.find(key); old != entries_.end()) {
    bytes_ -= old->second->cost;
    order_.erase(old->second);
    entries_.erase(old);
  }
  order_.push_front({key, std::move(reply), cost});
  entries_[key] = order_.begin();
  bytes_ += cost;
  while (bytes_ > budget_ && !order_.empty()) {
    bytes_ -= order_.back().cost;
    entries_.erase(order_.back().key);
    order_.pop_back();
  }
}

bool ReplyCache::Has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return entries_.count(key) > 0;
}

void ReplyCache::Clear() {
  std::lock_guard lock(mutex_);
  ++generation_;
  order_.clear();
  entries_.clear();
  // Callers still waiting hold their Making themselves and are woken when it is done.
  making_.clear();
  bytes_ = 0;
}

std::size_t ReplyCache::Bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}
