#include "server/Sources.h"

#include <cstdio>

std::unique_ptr<Sources> Sources::Open(const std::filesystem::path& bank,
                                       const std::filesystem::path& pictures,
                                       std::size_t cacheBytes, std::string* error) {
  std::shared_ptr<QuestionStore> store = QuestionStore::Open(bank, error);
  if (!store) return nullptr;
  return std::unique_ptr<Sources>(new Sources(bank, pictures, cacheBytes, std::move(store)));
}

Sources::Sources(const std::filesystem::path& bank, const std::filesystem::path& pictures,
                 std::size_t cacheBytes, std::shared_ptr<QuestionStore> store)
    : bank_(bank),
      sets_(pictures),
      watch_(bank, pictures),
      cache_(cacheBytes),
      store_(std::move(store)) {}

void Sources::Refresh() {
  const SourceWatch::Changes changes = watch_.Look();
  if (changes.bank) {
    // A bank put in place of the old file is another file: only opening the
    // name again reaches it. One that cannot be opened (half copied, not a
    // bank) leaves the old one in service until the file changes again.
    std::string error;
    if (std::shared_ptr<QuestionStore> reopened = QuestionStore::Open(bank_, &error)) {
      const std::lock_guard lock(store_mutex_);
      store_ = std::move(reopened);
    } else {
      std::fprintf(stderr, "zhilan-server: %s: %s; still serving the bank as it was\n",
                   bank_.c_str(), error.c_str());
      std::fflush(stderr);
    }
  }
  if (changes.bank || changes.pictures) cache_.Clear();
}

std::shared_ptr<QuestionStore> Sources::Store() const {
  const std::lock_guard lock(store_mutex_);
  return store_;
}
