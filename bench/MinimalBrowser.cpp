// The start-up baseline: the least a Qt WebEngine program does to show a page,
// a 740 x 400 view loading a local file.
//
//   zhilan-bench-browser PAGE
//
// prints "zhilan-bench started" once the page has loaded, and ends. Its
// browser engine gets the program's switches (PrepareBrowserEngine), so both
// start the same engine in the same way.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

#include "app/GuiSetup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zhilan-bench-browser PAGE\n");
    return 2;
  }
  const QUrl page = QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]));
  PrepareBrowserEngine();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  QWebEngineView view;
  view.resize(740, 400);
  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
    if (!ok) return;
    std::printf("zhilan-bench started\n");
    std::fflush(stdout);
    QApplication::quit();
  });
  view.load(page);
  view.show();
  return application.exec();
}
