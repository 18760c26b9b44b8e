#include "uBaseForm.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QVariant>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <exception>

#include "uBaseConfigurator.h"
#include "ui_uBaseForm.h"

TBaseForm::TBaseForm(QWidget* AOwner) : QWidget(AOwner) {
  // The base design: caption, size, position and font that a descendant keeps unless its own
  // design sets them. The name is cleared again so that the descendant's design names the window.
  Ui::BaseForm LDesign;
  LDesign.setupUi(this);
  setObjectName(QString());
}

TBaseForm::~TBaseForm() = default;

void TBaseForm::AfterConstruction() {
  FDesignMinimum = minimumSize();
  const QSize LDesignSize = size();
  // The platform window is left to the first show: before a window is mapped, no window system
  // here tells its frame, and creating it early cost a hidden viewer more than the rest of its
  // building. A frame that becomes known later is adopted then, with the geometry set before it.
  AdoptFrame();
  // Qt's design descriptions size a top-level window but do not place it; the design position
  // travels as a property of the description.
  const QVariant LPosition = property("designPosition");
  const QPoint LDesignPosition = LPosition.isValid() ? LPosition.toPoint() : QPoint(FormLeft(), FormTop());
  SetFrameGeometry({LDesignPosition.x(), LDesignPosition.y(), LDesignSize.width(), LDesignSize.height()});
  LoadConfiguration();
}

void TBaseForm::BeforeDestruction() {
  hide();
  SaveConfiguration();
}

void TBaseForm::Destroy(TBaseForm* AForm) {
  if (AForm == nullptr) return;
  std::exception_ptr LFailure;
  try {
    AForm->BeforeDestruction();
  } catch (...) {
    LFailure = std::current_exception();
  }
  // Owned windows go last to first, like the components of an owner.
  QList<TBaseForm*> LOwned = AForm->findChildren<TBaseForm*>(Qt::FindDirectChildrenOnly);
  std::reverse(LOwned.begin(), LOwned.end());
  for (TBaseForm* LForm : LOwned) {
    try {
      Destroy(LForm);
    } catch (...) {
      if (!LFailure) LFailure = std::current_exception();
    }
  }
  delete AForm;
  if (LFailure) std::rethrow_exception(LFailure);
}

void TBaseForm::LoadConfiguration() {
  const std::string LName = Name();
  GetConfigurator().AddSection(LName);
  SetFormLeft(GetConfigurator().ReadInteger(LName, "Left", FormLeft()));
  SetFormTop(GetConfigurator().ReadInteger(LName, "Top", FormTop()));
  SetFormWidth(GetConfigurator().ReadInteger(LName, "Width", FormWidth()));
  SetFormHeight(GetConfigurator().ReadInteger(LName, "Height", FormHeight()));
}

void TBaseForm::SaveConfiguration() {
  const std::string LName = Name();
  GetConfigurator().AddSection(LName);
  GetConfigurator().WriteInteger(LName, "Left", FormLeft());
  GetConfigurator().WriteInteger(LName, "Top", FormTop());
  GetConfigurator().WriteInteger(LName, "Width", FormWidth());
  GetConfigurator().WriteInteger(LName, "Height", FormHeight());
}

std::string TBaseForm::Name() const {
  return objectName().toStdString();
}

QMargins TBaseForm::PlatformFrameMargins() const {
  const QWindow* LWindow = windowHandle();
  const QMargins LFrame = LWindow != nullptr ? LWindow->frameMargins() : QMargins();
  // Without a window manager, Qt on X11 measures the "frame" as the difference between the X
  // window's size and its own idea of it, which differ for a moment after someone else resized
  // the window. Such a difference lies on the right or bottom side only; a real frame has equal
  // sides and a top at least as high as its bottom.
  const bool LPlausible =
      LFrame.left() >= 0 && LFrame.left() == LFrame.right() && LFrame.bottom() >= 0 && LFrame.top() >= LFrame.bottom();
  return LPlausible ? LFrame : QMargins();
}

QMargins TBaseForm::FrameMargins() const {
  if (!FFrameKnown) return PlatformFrameMargins();
  // A window manager takes its frame away when the window is hidden, and frames a window shown
  // again only a moment later: until then the window keeps the frame that it was last shown
  // with, so that its outer geometry stays as it was last seen and a geometry set meanwhile is
  // not taken for the client's.
  if (!isVisible()) return FFrame;
  const QMargins LFrame = PlatformFrameMargins();
  return LFrame.isNull() ? FFrame : LFrame;
}

int TBaseForm::FormLeft() const {
  return geometry().x() - FrameMargins().left();
}
int TBaseForm::FormTop() const {
  return geometry().y() - FrameMargins().top();
}
int TBaseForm::FormWidth() const {
  return width() + FrameMargins().left() + FrameMargins().right();
}
int TBaseForm::FormHeight() const {
  return height() + FrameMargins().top() + FrameMargins().bottom();
}

TBaseForm::TFrameGeometry TBaseForm::CurrentFrame() const {
  return {FormLeft(), FormTop(), FormWidth(), FormHeight()};
}

TBaseForm::TFrameGeometry TBaseForm::RequestedFrame() const {
  // Until the frame is known, the window stands wherever the window system put it for the moment.
  if (FRequested && (!FFrameKnown || CurrentFrame() == FFitted)) return *FRequested;
  return CurrentFrame();
}

void TBaseForm::SetFrameValue(int64_t TFrameGeometry::*AMember, int AValue) {
  TFrameGeometry LFrame = RequestedFrame();
  LFrame.*AMember = AValue;
  SetFrameGeometry(LFrame);
}
void TBaseForm::SetFormLeft(int ALeft) {
  SetFrameValue(&TFrameGeometry::Left, ALeft);
}
void TBaseForm::SetFormTop(int ATop) {
  SetFrameValue(&TFrameGeometry::Top, ATop);
}
void TBaseForm::SetFormWidth(int AWidth) {
  SetFrameValue(&TFrameGeometry::Width, AWidth);
}
void TBaseForm::SetFormHeight(int AHeight) {
  SetFrameValue(&TFrameGeometry::Height, AHeight);
}

namespace {

// How far off the screen's edges a window is kept where the scale rounds what Qt tells of it.
constexpr int KRoundingMargin = 2;

}  // namespace

TBaseForm::TFrameGeometry TBaseForm::Fitted(TFrameGeometry AFrame) const {
  const QMargins LFrame = FrameMargins();
  const int64_t LMinimumWidth = int64_t{minimumWidth()} + LFrame.left() + LFrame.right();
  const int64_t LMinimumHeight = int64_t{minimumHeight()} + LFrame.top() + LFrame.bottom();
  AFrame.Width = std::max(AFrame.Width, LMinimumWidth);
  AFrame.Height = std::max(AFrame.Height, LMinimumHeight);
  const QList<QScreen*> LScreens = QGuiApplication::screens();
  if (LScreens.isEmpty()) return AFrame;
  const QScreen* LChosen = nullptr;
  int64_t LLargestOverlap = 0;
  int64_t LNearest = INT64_MAX;
  for (const QScreen* LScreen : LScreens) {
    const QRect LScreenArea = LScreen->availableGeometry();
    const int64_t LAreaLeft = LScreenArea.x();
    const int64_t LAreaTop = LScreenArea.y();
    const int64_t LAreaRight = LAreaLeft + LScreenArea.width();
    const int64_t LAreaBottom = LAreaTop + LScreenArea.height();
    const int64_t LAcross = std::min(AFrame.Left + AFrame.Width, LAreaRight) - std::max(AFrame.Left, LAreaLeft);
    const int64_t LDown = std::min(AFrame.Top + AFrame.Height, LAreaBottom) - std::max(AFrame.Top, LAreaTop);
    if (LAcross > 0 && LDown > 0) {
      if (LAcross * LDown > LLargestOverlap) {
        LLargestOverlap = LAcross * LDown;
        LChosen = LScreen;
      }
      continue;
    }
    if (LLargestOverlap > 0) continue;
    // How far the window lies from the screen's area, across and down.
    const int64_t LDistance =
        std::max({int64_t{0}, LAreaLeft - (AFrame.Left + AFrame.Width), AFrame.Left - LAreaRight}) +
        std::max({int64_t{0}, LAreaTop - (AFrame.Top + AFrame.Height), AFrame.Top - LAreaBottom});
    if (LDistance < LNearest) {
      LNearest = LDistance;
      LChosen = LScreen;
    }
  }
  if (LChosen == nullptr) return AFrame;
  QRect LArea = LChosen->availableGeometry();
  // Qt measures the frame and the screen in whole pixels of its own. At a scale that does not
  // divide them evenly (any but 1 and 2, at which halves round up) each may fall short of the
  // window system's by up to half a pixel and a position by as much again: a window kept that
  // far off the edges still lies wholly on the screen.
  const qreal LScale = LChosen->devicePixelRatio();
  if (!qFuzzyCompare(LScale, qreal{1}) && !qFuzzyCompare(LScale, qreal{2}) && LArea.width() > 4 * KRoundingMargin &&
      LArea.height() > 4 * KRoundingMargin)
    LArea.adjust(KRoundingMargin, KRoundingMargin, -KRoundingMargin, -KRoundingMargin);
  AFrame.Width = std::max(std::min<int64_t>(AFrame.Width, LArea.width()), LMinimumWidth);
  AFrame.Height = std::max(std::min<int64_t>(AFrame.Height, LArea.height()), LMinimumHeight);
  // A window larger than the area, by its minimum size, keeps its top left corner and so its
  // title bar on it.
  AFrame.Left = std::max<int64_t>(LArea.x(), std::min(AFrame.Left, int64_t{LArea.x()} + LArea.width() - AFrame.Width));
  AFrame.Top = std::max<int64_t>(LArea.y(), std::min(AFrame.Top, int64_t{LArea.y()} + LArea.height() - AFrame.Height));
  return AFrame;
}

void TBaseForm::SetFrameGeometry(TFrameGeometry AFrame) {
  FRequested = AFrame;
  AFrame = Fitted(AFrame);
  const QMargins LFrame = FrameMargins();
  // setGeometry() raises the client size to the minimum size at once.
  const auto LClamp = [](int64_t AValue, int64_t ALow, int64_t AHigh) {
    return static_cast<int>(std::clamp(AValue, ALow, AHigh));
  };
  const int LLeft = LClamp(AFrame.Left + LFrame.left(), INT32_MIN / 2, INT32_MAX / 2);
  const int LTop = LClamp(AFrame.Top + LFrame.top(), INT32_MIN / 2, INT32_MAX / 2);
  const QSize LMinimum = minimumSize();
  const int LWidth = LClamp(AFrame.Width - LFrame.left() - LFrame.right(), LMinimum.width(), QWIDGETSIZE_MAX);
  const int LHeight = LClamp(AFrame.Height - LFrame.top() - LFrame.bottom(), LMinimum.height(), QWIDGETSIZE_MAX);
  setGeometry(LLeft, LTop, LWidth, LHeight);
  FFitted = CurrentFrame();
}

void TBaseForm::AdoptFrame() {
  const QMargins LFrame = PlatformFrameMargins();
  // Without a frame (a bare X server) outer and client geometry are the same; the pending
  // geometry is kept in case a window manager still puts a frame around the window.
  if (LFrame.isNull() || (FFrameKnown && LFrame == FFrame)) return;
  FFrame = LFrame;
  if (!FDesignMinimum.isEmpty()) {
    setMinimumSize(std::max(0, FDesignMinimum.width() - LFrame.left() - LFrame.right()),
                   std::max(0, FDesignMinimum.height() - LFrame.top() - LFrame.bottom()));
  }
  if (FFrameKnown) return;
  FFrameKnown = true;
  if (FRequested) SetFrameGeometry(*FRequested);
}

bool TBaseForm::event(QEvent* AEvent) {
  const bool LResult = QWidget::event(AEvent);
  switch (AEvent->type()) {
    // Where the window system tells the frame at once, it is known as soon as the platform window
    // exists: at the first show, or earlier when a window that this one owns is shown.
    case QEvent::WinIdChange:
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::WindowActivate:
      if (isVisible() || !FFrameKnown) AdoptFrame();
      break;
    default:
      break;
  }
  return LResult;
}
