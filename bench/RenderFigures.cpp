// The result page alone: RenderResults over 500 and over 5,000 questions of
// the generated bank, with a keyword to highlight. Ten times the questions
// should cost about ten times as much; a page that grows by copying what it
// already holds shows here as a ratio far above ten.
#include <string>

#include "app/Program.h"
#include "bank/ResultPage.h"
#include "bench/BenchControls.h"
#include "bench/Figures.h"
#include "bench/Measure.h"
#include "text/GbkCodec.h"

namespace bench {

void RenderFigures(const BenchFiles& files) {
  BenchControls ui;
  Program program(ui);
  program.bank.ResultPagePath = files.work / "index.html";
  if (!Connect(program.bank.数据库连接1, files.bank100k)) {
    PrintFailure("render_scaling", "cannot open " + files.bank100k.string());
    return;
  }
  BindRecordSet(program.bank.记录集1, program.bank.数据库连接1);
  const Text keyword = Utf8ToGbk("月");

  auto render = [&](int questions) -> TimedRun {
    return [&, questions]() -> std::optional<double> {
      ui.SetText(Control::编辑框1, keyword);
      OpenQuery(program.bank.记录集1, "SELECT * FROM study WHERE ID <= ? ORDER BY ID",
                {std::to_string(questions)});
      const Clock::time_point start = Clock::now();
      const int shown = RenderResults(program.ui, program.bank);
      const double ms = MillisecondsSince(start);
      if (shown != questions) return std::nullopt;
      return ms;
    };
  };
  const std::optional<Medians> medians = Compare("render_scaling", render(5000), render(500));
  if (!medians) return;
  PrintFigure("render_500", medians->baseline, "ms");
  PrintFigure("render_5000", medians->ours, "ms");
}

}  // namespace bench
