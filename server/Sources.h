#pragma once
// What the server answers from: its question bank, opened read-only, and its
// picture sets, with the replies made from them kept in memory. Before each
// reply the server calls Refresh(): when the bank file or the picture folder
// has changed, the bank is opened again and every kept reply forgotten, so an
// operator who updates either needs no restart.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "server/PictureSets.h"
#include "server/QuestionStore.h"
#include "server/ReplyCache.h"
#include "server/SourceWatch.h"

class Sources {
 public:
  // Null, with the reason in `error`, when the bank cannot be opened.
  static std::unique_ptr<Sources> Open(const std::filesystem::path& bank,
                                       const std::filesystem::path& pictures,
                                       std::size_t cacheBytes, std::string* error);

  void Refresh();
  // The bank as it is now; a reply made from it keeps it open while it reads.
  std::shared_ptr<QuestionStore> Store() const;
  const PictureSets& Sets() const { return sets_; }
  ReplyCache& Cache() { return cache_; }

 private:
  Sources(const std::filesystem::path& bank, const std::filesystem::path& pictures,
          std::size_t cacheBytes, std::shared_ptr<QuestionStore> store);

  const std::filesystem::path bank_;
  const PictureSets sets_;
  SourceWatch watch_;
  ReplyCache cache_;
  mutable std::mutex store_mutex_;
  std::shared_ptr<QuestionStore> store_;
};
