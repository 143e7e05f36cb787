// The result page from a question bank row the fuzzer fills: question, type,
// options, answer and the keyword typed, with the challenge switch either way;
// and ReplacePairs / ReplaceOutsideTags with arbitrary pairs. A bank may come
// from a server, so none of its texts may break the page or the program.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>

#include "FuzzCheck.h"
#include "app/Program.h"
#include "bank/Database.h"
#include "bank/ResultPage.h"
#include "support/MemoryControls.h"
#include "support/TempDir.h"
#include "text/GbkCodec.h"

namespace {

Text NoNul(std::string s) { return s.substr(0, s.find('\0')); }

struct Bank {
  Bank() {
    std::filesystem::copy_file(ZHILAN_FIXTURE_BANK, dir / "study.mdb");
    program.bank.ResultPagePath = dir / "index.html";
    program.bank.DatabasePath = dir / "study.mdb";
    FUZZ_CHECK(Connect(program.bank.数据库连接1, program.bank.DatabasePath));
    BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
  }
  TempDir dir;
  MemoryControls ui;
  Program program{ui};
};

void Pairs(FuzzedDataProvider& input) {
  const Text text = NoNul(input.ConsumeRandomLengthString(300));
  const Text find1 = NoNul(input.ConsumeRandomLengthString(8));
  const Text with1 = NoNul(input.ConsumeRandomLengthString(16));
  const Text find2 = NoNul(input.ConsumeRandomLengthString(8));
  const Text with2 = NoNul(input.ConsumeRandomLengthString(16));
  const Text replaced = ReplacePairs(text, {{find1, with1}, {find2, with2}});
  if (find1.empty() && find2.empty()) FUZZ_CHECK(replaced == text);

  const Text outside = ReplaceOutsideTags(text, find1, with1);
  if (find1.empty()) FUZZ_CHECK(outside == text);
  // Without a tag in the text the whole of it is text.
  if (text.find('<') == Text::npos) FUZZ_CHECK(outside == ReplacePairs(text, {{find1, with1}}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bank bank;
  FuzzedDataProvider input(data, size);
  Pairs(input);

  const bool challenge = input.ConsumeBool();
  const Text keyword = NoNul(input.ConsumeRandomLengthString(16));
  // The bank's own limits on these two columns.
  const Text type =
      input.ConsumeBool() ? Utf8ToGbk("多选题") : NoNul(input.ConsumeRandomLengthString(20));
  const Text answer = NoNul(input.ConsumeRandomLengthString(40));
  const Text options = NoNul(input.ConsumeRandomLengthString(400));
  const Text question = NoNul(input.ConsumeRemainingBytesAsString());

  Program& program = bank.program;
  FUZZ_CHECK(Execute(program.bank.数据库连接1, "DELETE FROM study"));
  const bool stored = Execute(program.bank.数据库连接1,
                              "INSERT INTO study (ID, type, subject, ProblemOption, Answer) "
                              "VALUES (1, ?, ?, ?, ?)",
                              {type, question, options, answer});
  bank.ui.ClearLog();
  bank.ui.SetChecked(Control::图形按钮4, challenge);
  bank.ui.SetText(Control::编辑框1, keyword);
  FUZZ_CHECK(OpenQuery(program.bank.记录集1, "SELECT * FROM study"));

  const int count = RenderResults(program.ui, program.bank);
  const bool skipped = challenge && type == Utf8ToGbk("多选题");
  FUZZ_CHECK(count == (stored && !skipped ? 1 : 0));
  FUZZ_CHECK(bank.ui.GetText(Control::透明标签1) ==
             Utf8ToGbk("共查到") + std::to_string(count) + Utf8ToGbk("条试题"));
  FUZZ_CHECK(std::filesystem::exists(program.bank.ResultPagePath));
  return 0;
}
