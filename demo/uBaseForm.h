// The common ancestor of the demonstration's windows: it restores a window's position and size
// from the store right after the window has been built and saves them right before it is torn
// down. Descendants extend LoadConfiguration and SaveConfiguration to persist further state.
#pragma once

#include <QMargins>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class TBaseForm : public QWidget {
  Q_OBJECT

public:
  // A virtual call from a constructor or destructor never reaches the derived class, so windows
  // are built and torn down through these two. Create builds a window of class T, applies its
  // design position and then runs its most derived LoadConfiguration; when that load fails, the
  // window is destroyed again without saving anything, and the error goes on.
  template <class T, class... TArgs>
  static T* Create(TArgs&&... AArgs) {
    std::unique_ptr<T> LForm(new T(std::forward<TArgs>(AArgs)...));
    LForm->AfterConstruction();
    return LForm.release();
  }
  // Hides the window and runs its most derived SaveConfiguration while all of it is intact, then
  // destroys the windows that it owns through this same path (their saves still reach an intact
  // owner), and then the window itself. Everything is destroyed even when a save fails; the first
  // failure goes on afterwards. Null is ignored.
  static void Destroy(TBaseForm* AForm);

  ~TBaseForm() override;

  virtual void LoadConfiguration();
  virtual void SaveConfiguration();

  // The window's component name, which is also its section name in the store.
  std::string Name() const;

  // Position and size of the outer frame, as the store keeps them, in Qt's pixels. Each setter
  // moves or resizes the window at once, so its minimum size applies to every single step, and
  // keeps all of its frame on a screen.
  int FormLeft() const;
  int FormTop() const;
  int FormWidth() const;
  int FormHeight() const;
  void SetFormLeft(int ALeft);
  void SetFormTop(int ATop);
  void SetFormWidth(int AWidth);
  void SetFormHeight(int AHeight);

protected:
  explicit TBaseForm(QWidget* AOwner = nullptr);

  bool event(QEvent* AEvent) override;

private:
  // An outer geometry as the store may hold it: wide enough that no stored value overflows.
  struct TFrameGeometry {
    int64_t Left;
    int64_t Top;
    int64_t Width;
    int64_t Height;
    bool operator==(const TFrameGeometry&) const = default;
  };

  void AfterConstruction();
  void BeforeDestruction();
  // The window frame's extent on each side: as the window system tells it, or for a hidden window
  // as it was when the window was last shown.
  QMargins FrameMargins() const;
  QMargins PlatformFrameMargins() const;
  TFrameGeometry CurrentFrame() const;
  // What a setter changes one value of: the geometry last asked for while the window still stands
  // where that put it, or else where the window is now.
  TFrameGeometry RequestedFrame() const;
  void SetFrameGeometry(TFrameGeometry AFrame);
  // The requested geometry with one of its values changed, set: what each of the setters does.
  void SetFrameValue(int64_t TFrameGeometry::*AMember, int AValue);
  // All of the window's frame on the available area of the screen that holds most of it (or the
  // nearest one), moved no further than needed; no window larger than that area, nor smaller than
  // its minimum size.
  TFrameGeometry Fitted(TFrameGeometry AFrame) const;
  void AdoptFrame();

  // Qt sizes and limits the client area; the design's size and minimum size, like the stored
  // geometry, are those of the outer frame, so the minimum is translated by the frame's extent.
  QSize FDesignMinimum;
  // The outer geometry last asked for, before it was fitted onto a screen, and the geometry that
  // the window took from it. A load sets one value at a time: its left edge, applied with the
  // design's width, may not fit where the stored width does; so while the window stands where the
  // request put it, the next value changes the request, not the fitted geometry.
  // A window manager tells the frame only once the window is on screen; the request is applied
  // once more when the frame becomes known, so that the frame is not added on top of the stored
  // geometry at every start.
  std::optional<TFrameGeometry> FRequested;
  TFrameGeometry FFitted{};
  bool FFrameKnown = false;
  QMargins FFrame;
};
