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

void TBaseForm::SetFormLeft(int ALeft) {
  SetFrameGeometry({ALeft, FormTop(), FormWidth(), FormHeight()});
}
void TBaseForm::SetFormTop(int ATop) {
  SetFrameGeometry({FormLeft(), ATop, FormWidth(), FormHeight()});
}
void TBaseForm::SetFormWidth(int AWidth) {
  SetFrameGeometry({FormLeft(), FormTop(), AWidth, FPendingFrame ? FPendingFrame->Height : FormHeight()});
}
void TBaseForm::SetFormHeight(int AHeight) {
  SetFrameGeometry({FormLeft(), FormTop(), FPendingFrame ? FPendingFrame->Width : FormWidth(), AHeight});
}

namespace {

// Where a window has no frame (yet), the height of the title bar that a window manager may still
// put on top of it.
constexpr int64_t KTitleBarFallback = 20;
// How much of a title bar must lie on a screen for the user to grab it.
constexpr int64_t KGripWidth = 48;

}  // namespace

TBaseForm::TFrameGeometry TBaseForm::WithinReach(TFrameGeometry AFrame) const {
  const QList<QScreen*> LScreens = QGuiApplication::screens();
  if (LScreens.isEmpty()) return AFrame;
  const int64_t LTitle = std::max<int64_t>(FrameMargins().top(), KTitleBarFallback);
  const int64_t LWidth = std::max<int64_t>(AFrame.Width, 1);
  QRect LArea;
  bool LReachable = false;
  int64_t LNearest = INT64_MAX;
  for (const QScreen* LScreen : LScreens) {
    const QRect LScreenArea = LScreen->availableGeometry();
    const int64_t LAreaLeft = LScreenArea.x();
    const int64_t LAreaTop = LScreenArea.y();
    const int64_t LAreaRight = LAreaLeft + LScreenArea.width();
    const int64_t LAreaBottom = LAreaTop + LScreenArea.height();
    const int64_t LOverlap = std::min(AFrame.Left + LWidth, LAreaRight) - std::max(AFrame.Left, LAreaLeft);
    if (AFrame.Top >= LAreaTop && AFrame.Top + LTitle <= LAreaBottom && LOverlap >= std::min(LWidth, KGripWidth)) {
      LArea = LScreenArea;
      LReachable = true;
      break;
    }
    // How far the title bar lies from the screen's area, across and down.
    const int64_t LDistance = std::max({int64_t{0}, LAreaLeft - (AFrame.Left + LWidth), AFrame.Left - LAreaRight}) +
                              std::max({int64_t{0}, LAreaTop - AFrame.Top, AFrame.Top + LTitle - LAreaBottom});
    if (LDistance < LNearest) {
      LNearest = LDistance;
      LArea = LScreenArea;
    }
  }
  AFrame.Width = std::min<int64_t>(AFrame.Width, LArea.width());
  AFrame.Height = std::min<int64_t>(AFrame.Height, LArea.height());
  if (!LReachable) {
    // All of the window onto the screen, as far as it fits.
    AFrame.Left = std::clamp<int64_t>(AFrame.Left, LArea.x(), int64_t{LArea.x()} + LArea.width() - AFrame.Width);
    AFrame.Top = std::clamp<int64_t>(AFrame.Top, LArea.y(), int64_t{LArea.y()} + LArea.height() - AFrame.Height);
  }
  return AFrame;
}

void TBaseForm::SetFrameGeometry(TFrameGeometry AFrame) {
  AFrame = WithinReach(AFrame);
  if (!FFrameKnown) FPendingFrame = AFrame;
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
  if (FPendingFrame) SetFrameGeometry(*std::exchange(FPendingFrame, std::nullopt));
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
