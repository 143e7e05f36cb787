#include "app/BrowserBox.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QWheelEvent>
#include <algorithm>
#include <array>

namespace {

// The levels browsers step through, so that each step looks familiar.
constexpr std::array kZoomLevels{0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                 1.25, 1.5,  1.75, 2.0, 2.5, 3.0};

}  // namespace

// The engine keeps a zoom for all of our pages (they are all local files), so
// the zoom holds when a search loads its page; a test watches that it does.
BrowserBox::BrowserBox(QWidget* parent) : QWebEngineView(parent) {}

void BrowserBox::SetZoom(double zoom) {
  zoom_ = std::clamp(zoom, kSmallestZoom, kLargestZoom);
  setZoomFactor(zoom_);
}

void BrowserBox::ZoomIn() {
  const auto next = std::upper_bound(kZoomLevels.begin(), kZoomLevels.end(), zoom_ + 1e-6);
  SetZoom(next == kZoomLevels.end() ? kLargestZoom : *next);
}

void BrowserBox::ZoomOut() {
  const auto next = std::lower_bound(kZoomLevels.begin(), kZoomLevels.end(), zoom_ - 1e-6);
  SetZoom(next == kZoomLevels.begin() ? kSmallestZoom : *std::prev(next));
}

void BrowserBox::ResetZoom() { SetZoom(1.0); }

void BrowserBox::CopyAsPlainText() {
  // The engine's own copy also puts the page's markup on the clipboard, which
  // an answer field of a quiz would paste with the page's colours.
  const QString text = selectedText();
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void BrowserBox::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* copy = menu->addAction(QStringLiteral("复制"), this, &BrowserBox::CopyAsPlainText);
  copy->setEnabled(hasSelection());
  menu->addAction(QStringLiteral("全选"), this,
                  [this] { triggerPageAction(QWebEnginePage::SelectAll); });
  menu->popup(event->globalPos());
}

// The page is drawn and fed input by a widget the engine puts inside the view
// (and may replace); Ctrl with the wheel has to be caught there.
void BrowserBox::childEvent(QChildEvent* event) {
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  QWebEngineView::childEvent(event);
}

bool BrowserBox::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // A wheel's notch is 120; a touchpad sends many small parts of one.
      wheelTurn_ += wheel->angleDelta().y();
      for (; wheelTurn_ >= 120; wheelTurn_ -= 120) ZoomIn();
      for (; wheelTurn_ <= -120; wheelTurn_ += 120) ZoomOut();
      return true;
    }
  }
  return QWebEngineView::eventFilter(watched, event);
}
