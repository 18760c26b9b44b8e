#include "uLogBox.h"

#include <QScrollBar>

TLogBox::TLogBox(QWidget* AParent) : QPlainTextEdit(AParent) {
  QScrollBar* LBar = verticalScrollBar();
  // Only the user's own scrolling (wheel, keys, the scroll bar) says whether to follow the end;
  // the box moves its view itself when it lays its lines out again, which says nothing.
  connect(LBar, &QScrollBar::actionTriggered, this, &TLogBox::UserScrolled);
  connect(LBar, &QScrollBar::rangeChanged, this, &TLogBox::KeepEndInView);
  connect(LBar, &QScrollBar::valueChanged, this, &TLogBox::KeepEndInView);
}

void TLogBox::UserScrolled() {
  // Emitted before the new position is applied; the position is already known.
  const QScrollBar* LBar = verticalScrollBar();
  FFollowing = LBar->sliderPosition() >= LBar->maximum();
}

void TLogBox::KeepEndInView() {
  const QScrollBar* LBar = verticalScrollBar();
  if (!FFollowing || LBar->value() >= LBar->maximum() || FScrollPending) return;
  // The box is in the middle of laying out (appending, wrapping anew, being shown or resized)
  // and sets its own position once it is done; the end is put in view after that.
  FScrollPending = true;
  QMetaObject::invokeMethod(this, &TLogBox::ScrollToEnd, Qt::QueuedConnection);
}

void TLogBox::ScrollToEnd() {
  FScrollPending = false;
  if (!FFollowing) return;
  QScrollBar* LBar = verticalScrollBar();
  LBar->setValue(LBar->maximum());
}
