// The program as a user starts it, which also says on standard output when it
// has got somewhere, for the start-up and memory figures:
//
//   zhilan-bench-probe [KEYWORD]
//
// It runs the program's own start (RunDesktopProgram, the whole of main) and
// prints, once the default page has loaded in the browser box,
//
//   zhilan-bench started PEAK_KIB TREE_PEAK_KIB STATUS
//
// where STATUS is the status line's text as the start-up sequence left it.
// Without a keyword it then ends. With one, it types the keyword and searches
// as Enter does, and once the result page has loaded prints
//
//   zhilan-bench page PEAK_KIB TREE_PEAK_KIB STATUS
//
// and ends; just before that line it prints
//
//   zhilan-bench shown MS
//
// the milliseconds from Enter in the keyword box to the result page loaded in
// the browser box. The program itself is unchanged: nothing of this is in it.
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QWebEngineView>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "app/DesktopMain.h"
#include "app/DesktopProgram.h"
#include "bench/ProcessMemory.h"

namespace {

void Say(const char* what, const QString& status) {
  std::printf("zhilan-bench %s %ld %ld %s\n", what, bench::PeakResidentKib(getpid()),
              bench::TreePeakResidentKib(getpid()), status.toUtf8().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const QString keyword = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
  // The program is started without arguments, as a user starts it.
  return RunDesktopProgram(1, argv, [keyword](DesktopProgram& desktop) {
    MainWindow& window = desktop.window;
    const QUrl page =
        QUrl::fromLocalFile(QString::fromStdString(desktop.program.bank.ResultPagePath));
    // The start-up sequence has run; the status line is where it left it,
    // since nothing a worker sends reaches the window before the event loop.
    const QString startStatus = window.透明标签1->text();
    auto searched = std::make_shared<bool>(false);
    auto enter = std::make_shared<std::chrono::steady_clock::time_point>();
    QObject::connect(window.超文本浏览框1, &QWebEngineView::loadFinished, &window,
                     [&window, page, keyword, startStatus, searched, enter](bool ok) {
                       if (!ok || window.超文本浏览框1->url() != page) return;
                       if (!*searched) {
                         Say("started", startStatus);
                         if (keyword.isEmpty()) {
                           QApplication::quit();
                           return;
                         }
                         *searched = true;
                         window.编辑框1->setText(keyword);
                         // Enter, as the user presses it in the keyword box.
                         *enter = std::chrono::steady_clock::now();
                         QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                         QApplication::sendEvent(window.编辑框1, &press);
                         return;
                       }
                       const std::chrono::duration<double, std::milli> shown =
                           std::chrono::steady_clock::now() - *enter;
                       std::printf("zhilan-bench shown %.3f\n", shown.count());
                       Say("page", window.透明标签1->text());
                       QApplication::quit();
                     });
  });
}
