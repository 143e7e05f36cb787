/*
 * Draws one picture from a set at the button's top-left corner, chosen by its enabled, checked,
 * down and hovered states; enter and leave events track hovering and repaint.
 */
#include "app/PictureButton.h"

#include <QPainter>

PictureButton::PictureButton(Pictures pictures, bool toggleMode, QWidget* parent)
    : QAbstractButton(parent), pictures_(std::move(pictures)) {
  setCheckable(toggleMode);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

const QPixmap& PictureButton::CurrentPicture() const {
  if (!isEnabled() && !pictures_.disabled.isNull()) return pictures_.disabled;
  // A toggle button shows pressed while checked and normal otherwise, so hovering or holding it
  // down changes nothing.
  if (isCheckable()) return isChecked() ? pictures_.pressed : pictures_.normal;
  if (isDown() && !pictures_.pressed.isNull()) return pictures_.pressed;
  if (hovered_ && !pictures_.hover.isNull()) return pictures_.hover;
  return pictures_.normal;
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A twice-size picture on a screen that does not scale is made smaller.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(0, 0, CurrentPicture());
}

void PictureButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}
