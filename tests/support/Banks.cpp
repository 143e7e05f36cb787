/*
 * Builds and reads test banks through the program's database calls. MakeBank starts from a fresh
 * copy of the fixture bank, takes out rows and then adds rows; the other functions each open a
 * connection of their own on an existing file.
 */
#include "support/Banks.h"

#include "bank/Database.h"
#include "support/Gbk.h"

bool MakeBank(const std::filesystem::path& file, const std::vector<BankRow>& rows,
              const std::vector<int>& drop) {
  std::error_code error;
  // Any old file goes first, since copy_file fails when the target exists; the error from a
  // missing file is ignored.
  std::filesystem::remove(file, error);
  if (!std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, file, error)) return false;
  Connection connection;
  if (!Connect(connection, file)) return false;
  // Rows are dropped before any are added, so a new row may take the ID of a fixture row that was
  // dropped.
  for (int id : drop)
    if (!Execute(connection, "DELETE FROM study WHERE ID = ?", {std::to_string(id)})) return false;
  for (const BankRow& row : rows) {
    if (!Execute(connection,
                 "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                 "VALUES (?, ?, ?, ?, ?)",
                 {G(row.id), G(row.subject), G(row.problemOption), G(row.answer), G(row.type)}))
      return false;
  }
  return true;
}

bool AddNumberedRows(const std::filesystem::path& file, int first, int last) {
  Connection connection;
  // The recursive query makes every ID from `first` to `last` in one insert, e.g. 26 and 30 give
  // IDs 26 to 30 with subjects "question 26" to "question 30". The first number comes before the
  // check, so `first` above `last` still adds the one row `first`.
  return Connect(connection, file) &&
         Execute(connection,
                 "INSERT INTO study (ID, subject, ProblemOption, Answer, type) "
                 "WITH RECURSIVE n(i) AS (SELECT CAST(? AS INTEGER) UNION ALL "
                 "SELECT i + 1 FROM n WHERE i < CAST(? AS INTEGER)) "
                 "SELECT i, 'question ' || i, 'A/pelox/B/pelox/', 'A', 'single' FROM n",
                 {std::to_string(first), std::to_string(last)});
}

std::vector<BankRow> ReadQuestions(const std::filesystem::path& file) {
  std::vector<BankRow> rows;
  Connection connection;
  RecordSet records;
  // A bank that cannot be opened or bound gives an empty list.
  if (!Connect(connection, file) || !BindRecordSet(records, connection)) return rows;
  OpenQuery(records, "SELECT * FROM study ORDER BY ID");
  for (; !AtEnd(records); MoveNext(records)) {
    BankRow row;
    Text value;
    ReadText(records, "ID", &value);
    row.id = U(value);
    ReadText(records, "subject", &value);
    row.subject = U(value);
    ReadText(records, "ProblemOption", &value);
    row.problemOption = U(value);
    ReadText(records, "Answer", &value);
    row.answer = U(value);
    ReadText(records, "type", &value);
    row.type = U(value);
    rows.push_back(std::move(row));
  }
  Close(records);
  return rows;
}

std::vector<std::string> BankRows(const std::filesystem::path& file) {
  std::vector<std::string> rows;
  for (const BankRow& row : ReadQuestions(file))
    rows.push_back(row.id + "|" + row.subject + "|" + row.problemOption + "|" + row.answer + "|" +
                   row.type);
  return rows;
}

RecordSet RecordsOf(Connection& connection) {
  RecordSet records;
  // The result of the bind is not checked; the record set is returned either way.
  BindRecordSet(records, connection);
  return records;
}
