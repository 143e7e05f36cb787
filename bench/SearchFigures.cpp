// A search as the window runs it: the keyword in the box, StartSearch with
// its statement (both, when the first finds nothing), RenderResults and the
// page written. The browser's painting of the page is not part of it. The
// baseline is the sqlite3 program running the same statements with the same
// keyword on the same file, its output thrown away.
#include <string>
#include <vector>

#include "app/Program.h"
#include "bank/Search.h"
#include "bench/BenchControls.h"
#include "bench/Figures.h"
#include "bench/Measure.h"
#include "text/GbkCodec.h"

namespace bench {

namespace {

struct Keyword {
  const char* name;  // part of the figure's name
  const char* utf8;
};

// A character, a word and a phrase of the classical texts the bank is made
// of, and a word the bank cannot hold (its first character is in no question).
const Keyword kKeywords[] = {
    {"1char", "月"},
    {"2char", "明月"},
    {"4char", "明月几时"},
    {"nowhere", "互联网"},
};

struct Bank {
  const char* name;
  std::filesystem::path file;
};

const std::string kInQuestions = "SELECT * FROM study WHERE subject like '%";
const std::string kInOptions = "SELECT * FROM study WHERE ProblemOption like '%";

// The statements the program runs for the keyword, as the sqlite3 program
// is given them: the keyword written into the literal.
std::string BaselineSql(const Keyword& keyword, bool inOptionsToo) {
  std::string sql = kInQuestions + keyword.utf8 + "%';";
  if (inOptionsToo) sql += kInOptions + keyword.utf8 + "%';";
  return sql;
}

// Whether any question text holds the keyword, so the program stops after
// its first statement.
bool InQuestions(Program& program, const Text& keyword) {
  OpenQuery(program.bank.记录集1, "SELECT 1 FROM study WHERE subject like '%' || ? || '%' LIMIT 1",
            {keyword});
  MoveFirst(program.bank.记录集1);
  const bool found = !AtEnd(program.bank.记录集1);
  Close(program.bank.记录集1);
  return found;
}

// The number of questions in the status line, or -1 for "found nowhere".
long long ShownCount(const Text& status) {
  const std::string utf8 = GbkToUtf8(status);
  const std::string prefix = "共查到";
  if (utf8.rfind(prefix, 0) != 0) return -1;
  return std::stoll(utf8.substr(prefix.size()));
}

void SearchBank(const Bank& bank, const std::filesystem::path& work) {
  BenchControls ui;
  Program program(ui);
  program.bank.ResultPagePath = work / "index.html";
  if (!Connect(program.bank.数据库连接1, bank.file)) {
    PrintFailure(std::string("search_") + bank.name, "cannot open " + bank.file.string());
    return;
  }
  BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);

  for (const Keyword& keyword : kKeywords) {
    const std::string name = std::string("search_") + bank.name + "_" + keyword.name;
    if (!Wanted(name)) continue;
    const Text typed = Utf8ToGbk(keyword.utf8);
    const bool inOptionsToo = !InQuestions(program, typed);
    long long shown = 0;
    const TimedRun ours = [&]() -> std::optional<double> {
      ui.SetText(Control::编辑框1, typed);
      const Clock::time_point start = Clock::now();
      StartSearch(program.ui, program.bank);
      const double ms = MillisecondsSince(start);
      shown = ShownCount(ui.GetText(Control::透明标签1));
      return ms;
    };
    const Command sqlite{
        {"sqlite3", bank.file.string(), BaselineSql(keyword, inOptionsToo)}, {}, {}, {}};
    const TimedRun baseline = [&] { return TimeCommand(sqlite); };
    if (!Compare(name, ours, baseline)) continue;
    PrintCount(name + "_found", shown < 0 ? 0 : shown,
               inOptionsToo ? "questions (both statements run)" : "questions");
  }
  // The million-question bank has no target for the forgiving search, and
  // its index would take a while to build at every run.
  if (std::string(bank.name) != "1m") ForgivingFigures(bank.name, bank.file, work);
}

}  // namespace

void SearchFigures(const BenchFiles& files) {
  const Bank banks[] = {
      {"shipped", files.shippedBank},
      {"100k", files.bank100k},
      {"1m", files.bank1m},
  };
  for (const Bank& bank : banks) SearchBank(bank, files.work);
}

}  // namespace bench
