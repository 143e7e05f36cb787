#pragma once
// Question banks for tests that need more than the fixture bank: copies of it
// with rows added or taken away, through the program's own database component.
#include <filesystem>
#include <string>
#include <vector>

#include "bank/Database.h"

struct BankRow {
  std::string id, subject, problemOption, answer, type;  // UTF-8
};

// Copies the fixture bank to `file`, removes the rows with the IDs in `drop`
// and adds `rows`. False when any step fails.
bool MakeBank(const std::filesystem::path& file, const std::vector<BankRow>& rows = {},
              const std::vector<int>& drop = {});

// Adds the questions `first` to `last` in one statement (numbered subjects).
bool AddNumberedRows(const std::filesystem::path& file, int first, int last);

// Every question of the bank, in ID order.
std::vector<BankRow> ReadQuestions(const std::filesystem::path& file);

// The rows of the bank in ID order, as "ID|subject|ProblemOption|Answer|type", UTF-8.
std::vector<std::string> BankRows(const std::filesystem::path& file);

// A record set of its own over the connection, as the count takes to its thread.
RecordSet RecordsOf(Connection& connection);
