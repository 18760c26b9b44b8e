// The demonstration's main window: keeps a text, an integer, a date, a Boolean, a real and the
// grid's column widths in the store besides its own position and size, and writes a block of
// lines into the event viewer for each of the five store events that it hooks.
#pragma once

#include <cstdint>
#include <string>

#include "uBaseConfigurator.h"
#include "uBaseForm.h"
#include "ui_uMainForm.h"

class QCloseEvent;
class QShowEvent;

class TMainForm : public TBaseForm, public Ui::MainForm {
  Q_OBJECT

public:
  // Builds the window, creates the event viewer and hooks the store's events; the window's own
  // load runs after this, from TBaseForm::Create, and so is logged.
  explicit TMainForm(QWidget* AOwner = nullptr);
  ~TMainForm() override;

  void LoadConfiguration() override;
  void SaveConfiguration() override;

  void CheckBox1Click(QObject* Sender);
  void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);

  void ConfiguratorBeforeAddSection(TConfigurator& Sender, TSectionList& AParentSections, std::string& ASectionName);
  void ConfiguratorBeforeHasSection(TConfigurator& Sender, TSectionList& AParentSections, std::string& ASectionName);
  void ConfiguratorBeforeReadInteger(TConfigurator& Sender, TSectionList& AParentSections, std::string& ASectionName,
                                     std::string& AValueName, int32_t& ADefaultValue);
  void ConfiguratorBeforeWriteInteger(TConfigurator& Sender, TSectionList& AParentSections, std::string& ASectionName,
                                      std::string& AValueName, int32_t& AValue);
  void ConfiguratorAfterReadInteger(TConfigurator& Sender, int32_t& AReadValue, int32_t ADefaultValue);

protected:
  // Closing the main window ends the message loop.
  void closeEvent(QCloseEvent* AEvent) override;
  // Shown, restored from minimised or activated, the window brings its shown viewer back with it.
  void showEvent(QShowEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  // Watches the window's exposure: a window manager that minimises and restores the window
  // before the program has read either state change leaves no state change to see (the toolkit
  // reads the state as it is by then), but the window is still unmapped and mapped again.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  void PrepareGrid();
  void HookConfiguratorEvents();
  void UnhookConfiguratorEvents();
  // The path text under which the grid keeps its column widths: window name "," grid name.
  std::string GridPath() const;

  bool FExposed = false;
};

// The application's main window, set by the application when it has created the window.
extern TMainForm* MainForm;
