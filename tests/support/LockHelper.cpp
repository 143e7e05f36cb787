// Holds an SQLite database locked from a process of its own, as another
// program would, until its standard input closes.
//
//   zhilan-lock-helper FILE exclusive|read
//
// "exclusive" takes the lock that keeps every other connection out, "read" a
// read transaction that lets others read but keeps them from committing. It
// prints "locked" once the lock is held, or "failed" when it cannot be had.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  sqlite3* db = nullptr;
  const bool exclusive = std::strcmp(argv[2], "exclusive") == 0;
  bool held = sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  if (held && exclusive) {
    held = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  } else if (held) {
    // A read transaction holds its lock only while a statement has read.
    sqlite3_stmt* statement = nullptr;
    held = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &statement, nullptr) ==
               SQLITE_OK &&
           sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
  }
  std::printf(held ? "locked\n" : "failed\n");
  std::fflush(stdout);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  sqlite3_close(db);
  return held ? 0 : 1;
}
