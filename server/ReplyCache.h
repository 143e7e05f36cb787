#pragma once
// Replies made once and then served from memory. Every reply the server
// caches depends on nothing but the bank and the picture folder (and the
// request), so it stays good until one of them changes; Clear() is called
// then. Memory is bounded in bytes, least recently used first out, so a
// client asking for every question number in turn cannot grow it.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

struct CachedReply {
  std::string body;
  std::string contentType;
  // A validator a client can send back in If-None-Match; taken from the bytes
  // themselves, so it stays the same across restarts for the same reply.
  std::string etag;
};

// True when a request's If-None-Match value lists `etag` or is "*": the
// client has the reply already. Weak comparison, as that header asks.
bool MatchesEtag(const std::string& ifNoneMatch, const std::string& etag);

class ReplyCache {
 public:
  explicit ReplyCache(std::size_t budgetBytes) : budget_(budgetBytes) {}

  struct Made {
    std::string body;
    std::string contentType;
    // A weak validator, for a body the library may still compress.
    bool weak = false;
    // False for a reply made while the bank could not be read: handed out
    // once, made again for the next client.
    bool keep = true;
  };
  // The reply under `key`, made by `make` when it is not kept. Callers asking
  // for the same key while it is made wait for that one making. Nothing when
  // `make` gives nothing (that answer is not kept).
  std::shared_ptr<const CachedReply> Get(const std::string& key,
                                         const std::function<std::optional<Made>()>& make);

  // Whether the reply under `key` is kept now.
  bool Has(const std::string& key) const;

  // Forgets every reply; replies being made now are handed to their callers
  // but not kept.
  void Clear();

  std::size_t Bytes() const;

 private:
  using Reply = std::shared_ptr<const CachedReply>;
  struct Entry {
    std::string key;
    Reply reply;
    std::size_t cost = 0;
  };
  struct Making {
    bool done = false;
    Reply reply;
  };
  void Keep(const std::string& key, Reply reply);

  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable made_;
  std::uint64_t generation_ = 0;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> entries_;
  std::unordered_map<std::string, std::shared_ptr<Making>> making_;
  std::size_t bytes_ = 0;
};
