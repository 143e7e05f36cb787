/*
 * Holds a bank locked by running the lock helper on it with the chosen kind, and counts the lock
 * as held only when the helper's first line reads "locked".
 */
#include "support/BankLock.h"

#include "support/Processes.h"

BankLock::BankLock(const std::filesystem::path& bank, Kind kind)
    : helper_(std::make_unique<Copy>(
          QStringLiteral(ZHILAN_LOCK_HELPER),
          QStringList{QString::fromStdString(bank.string()), kind == Kind::Exclusive
                                                                 ? QStringLiteral("exclusive")
                                                                 : QStringLiteral("read")})) {
  held_ = helper_->ReadLine() == "locked";
}

BankLock::~BankLock() { Release(); }

void BankLock::Release() {
  // Release can run twice, by hand and then from the destructor; the second call finds no helper
  // and returns.
  if (!helper_) return;
  // The helper keeps its lock until its standard input closes, so closing this channel is what
  // lets the bank go.
  helper_->process().closeWriteChannel();
  helper_->Finished();
  helper_.reset();
  held_ = false;
}
