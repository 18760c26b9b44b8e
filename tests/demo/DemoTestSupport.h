// Helpers for the demonstration's GUI tests on Qt's offscreen platform.
#pragma once

#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uBaseConfigurator.h"
#include "uMainForm.h"

class TLogEventActionsForm;
class TMainForm;

namespace DemoTest {

// The parents under which the main window keeps its grid's column widths.
extern const TSectionList KGridPath;

// Drops the process's store, if any, so that the next GetConfigurator creates one of AClass.
void ReplaceStore(TConfiguratorClass AClass);

// The lines of a log text with their time stamps and " = " taken off; a line without a stamp
// (the further lines of a multi-line entry) stays as it is.
QStringList WithoutStamps(const QString& ALogText);
// The current lines of the viewer's log, without their time stamps.
QStringList LogLines();

// Records every line appended to a viewer's log from now on, also while the viewer and its owner
// are being torn down, when the log can no longer be read afterwards.
class TLogRecorder {
public:
  explicit TLogRecorder(TLogEventActionsForm& AViewer);
  ~TLogRecorder();
  TLogRecorder(const TLogRecorder&) = delete;
  TLogRecorder& operator=(const TLogRecorder&) = delete;
  // The recorded lines, without their time stamps.
  QStringList Lines() const;

private:
  QStringList FLines;
  int FRecorded = 0;  // lines of the box already recorded, or there before
  QMetaObject::Connection FConnection;
};

struct TErrorBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon;
};
// Runs ABody; every message box that opens meanwhile is recorded and closed with OK.
std::vector<TErrorBox> CaptureMessageBoxes(const std::function<void()>& ABody);

// The lines that the main window's handlers log for each event.
QStringList AddSectionBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection);
QStringList HasSectionBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection);
QStringList BeforeReadIntegerBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection,
                                   const std::string& AValueName, int ADefault);
QStringList BeforeWriteIntegerBlock(const std::string& AClass, const std::string& AParents, const std::string& ASection,
                                    const std::string& AValueName, int AValue);
QStringList AfterReadIntegerBlock(const std::string& AClass, int ARead, int ADefault);

// Builds the expected log of a sequence of store operations of the main window. In the XML
// deliverable every read and write also logs the section operations that the back-end performs
// itself; the INI back-end calls nothing back.
class TExpectedLog {
public:
  TExpectedLog(std::string AClass, bool ANestedSections);
  void AddSection(const TSectionList& AParents, const std::string& ASection);
  void ReadInteger(const TSectionList& AParents, const std::string& ASection, const std::string& AValueName,
                   int ADefault, int ARead);
  void WriteInteger(const TSectionList& AParents, const std::string& ASection, const std::string& AValueName,
                    int AValue);
  // A read or write of another kind: only the back-end's own section operations log.
  void OtherValue(const TSectionList& AParents, const std::string& ASection, const std::string& AValueName);
  const QStringList& Lines() const { return FLines; }

private:
  void NestedSections(const TSectionList& AParents, const std::string& ASection, const std::string& AValueName);
  std::string FClass;
  bool FNestedSections;
  QStringList FLines;
};

// The log of the main window's load at a first start, with the design values: the first block is
// the AddSection of "MainForm" without parents.
QStringList ExpectedFirstLoadLog(const std::string& AClass, bool ANestedSections);

// The main window of a test, built and torn down as the program does it.
class TMainFormHolder {
public:
  TMainForm* Start() {
    FForm = TBaseForm::Create<TMainForm>();
    return FForm;
  }
  void Stop() { TBaseForm::Destroy(std::exchange(FForm, nullptr)); }

protected:
  TMainForm* FForm = nullptr;
};

}  // namespace DemoTest
