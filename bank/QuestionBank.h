#pragma once
// The question bank as the window's thread holds it: where its files are and
// the connection and record set the searches use.
//
// Thread rule: the start-up writes the paths and opens the connection before
// anything else reads them; after that only the window's thread uses 记录集1.
// A worker that needs the bank takes a record set of its own on the same
// connection (the connection serialises its calls) or opens a connection of
// its own; it never touches 记录集1.
#include <filesystem>

#include "bank/Database.h"

struct QuestionBank {
  std::filesystem::path ResultPagePath;  // index.html
  std::filesystem::path DatabasePath;    // study.mdb

  Connection 数据库连接1;
  RecordSet 记录集1;
};
