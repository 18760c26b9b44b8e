// The event viewer's text box: read-only plain text that follows its newest line, as a terminal
// does, unless the user has scrolled away from the end to read.
#pragma once

#include <QPlainTextEdit>

class TLogBox : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit TLogBox(QWidget* AParent = nullptr);

private:
  void UserScrolled();
  void KeepEndInView();
  void ScrollToEnd();

  // Whether the view stays on the newest line as lines come, wrap anew or the box is resized.
  bool FFollowing = true;
  bool FScrollPending = false;
};
