#pragma once
// The browser box, 超文本浏览框1: a web view that only shows our pages. Its
// right-click menu holds copy and select all and nothing of a browser's own
// (back, reload, view source, save page have no place here), and its zoom is
// the user's for the whole run, whatever page a search puts in it.
#include <QWebEngineView>

class BrowserBox : public QWebEngineView {
  Q_OBJECT
 public:
  explicit BrowserBox(QWidget* parent);

  static constexpr double kSmallestZoom = 0.5;
  static constexpr double kLargestZoom = 3.0;
  // One step up or down the zoom levels, or back to 100 %.
  void ZoomIn();
  void ZoomOut();
  void ResetZoom();
  // The zoom the user chose; the page shows it once loaded.
  double Zoom() const { return zoom_; }

  // The selection, as plain text, onto the clipboard.
  void CopyAsPlainText();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetZoom(double zoom);

  double zoom_ = 1.0;
  int wheelTurn_ = 0;  // of the wheel with Ctrl held, not yet a whole step
};
