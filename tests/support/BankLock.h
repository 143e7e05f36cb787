#pragma once
// A question bank held locked by another process for as long as the object
// lives (zhilan-lock-helper).
#include <filesystem>
#include <memory>

class Copy;

class BankLock {
 public:
  enum class Kind {
    Exclusive,  // no other connection reads or writes
    Read,       // others read, but none can commit a change
  };
  BankLock(const std::filesystem::path& bank, Kind kind);
  ~BankLock();
  BankLock(const BankLock&) = delete;
  BankLock& operator=(const BankLock&) = delete;

  // False when the lock could not be taken.
  bool held() const { return held_; }
  // Lets the bank go now.
  void Release();

 private:
  std::unique_ptr<Copy> helper_;
  bool held_ = false;
};
