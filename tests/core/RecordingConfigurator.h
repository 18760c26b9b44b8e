// A storage back-end for testing the store core: every slot call is recorded with its arguments,
// reads return what a test arranged, and any slot can be made to fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uBaseConfigurator.h"
#include "uNumberTextForms.h"

CONFIGURATOR_DECLARE_ERROR(ETestStorageError, EBaseError);

// What the slots write to; tests inspect and set it.
struct TRecordingJournal {
  std::vector<std::string> Calls;                // one line per slot call
  std::vector<const TSectionList*> ListObjects;  // the list object each slot received
  std::map<std::string, std::string> Results;    // slot name -> text of the result to return
  std::function<void(const std::string& ASlot, TSectionList& AParents)> OnSlot;  // runs in every slot
  int Initialized = 0;
  int Finalized = 0;
  std::vector<std::string> FieldsAtInitialize;  // the six fields, as InitializeStorage saw them
  bool FailInitialize = false;
  bool FailFinalize = false;
};

class TRecordingConfigurator : public TConfigurator {
public:
  using TJournal = TRecordingJournal;
  inline static TJournal Journal;

  static TConfiguratorPtr Create(const std::string& AFileExtension, char ADelimiter) {
    return Initialize(TConfiguratorPtr(new TRecordingConfigurator(AFileExtension, ADelimiter, "/opt/app/Demo.exe")));
  }
  static TConfiguratorPtr CreateFor(const std::string& AModuleFileName) {
    return Initialize(TConfiguratorPtr(new TRecordingConfigurator("config", ',', AModuleFileName)));
  }

  const char* ClassName() const noexcept override { return "TRecordingConfigurator"; }
  std::string GetConfigurationText() override { return "text"; }

  using TConfigurator::DoDeleteSection;

protected:
  using TConfigurator::TConfigurator;

  void InitializeStorage() override {
    ++Journal.Initialized;
    Journal.FieldsAtInitialize = {FileName(),      FilePath(),       ModuleFileName(), std::string(1, Delimiter()),
                                  FileExtension(), ApplicationName()};
    if (Journal.FailInitialize) throw ETestStorageError("cannot open");
  }
  void FinalizeStorage() override {
    ++Journal.Finalized;
    if (Journal.FailFinalize) throw ETestStorageError("cannot close");
  }

  void DoAddSection(TSectionList& P, const std::string& S) override { Record("DoAddSection", P, {S}); }
  void DoDeleteSection(TSectionList& P, const std::string& S) override { Record("DoDeleteSection", P, {S}); }
  bool DoHasSection(TSectionList& P, const std::string& S) override { return Record("DoHasSection", P, {S}) == "true"; }
  void DoWriteString(TSectionList& P, const std::string& S, const std::string& V, const std::string& A) override {
    Record("DoWriteString", P, {S, V, A});
  }
  void DoWriteInteger(TSectionList& P, const std::string& S, const std::string& V, int32_t A) override {
    Record("DoWriteInteger", P, {S, V, IntegerToText(A)});
  }
  void DoWriteBoolean(TSectionList& P, const std::string& S, const std::string& V, bool A) override {
    Record("DoWriteBoolean", P, {S, V, A ? "true" : "false"});
  }
  void DoWriteReal(TSectionList& P, const std::string& S, const std::string& V, double A) override {
    Record("DoWriteReal", P, {S, V, RealToText(A)});
  }
  std::string DoReadString(TSectionList& P, const std::string& S, const std::string& V, const std::string& D) override {
    return Result(Record("DoReadString", P, {S, V, D}), D);
  }
  int32_t DoReadInteger(TSectionList& P, const std::string& S, const std::string& V, int32_t D) override {
    return TextToInteger(Record("DoReadInteger", P, {S, V, IntegerToText(D)}), D);
  }
  bool DoReadBoolean(TSectionList& P, const std::string& S, const std::string& V, bool D) override {
    const std::string LResult = Record("DoReadBoolean", P, {S, V, D ? "true" : "false"});
    return LResult.empty() ? D : LResult == "true";
  }
  double DoReadReal(TSectionList& P, const std::string& S, const std::string& V, double D) override {
    return TextToReal(Record("DoReadReal", P, {S, V, RealToText(D)}), D);
  }

  // Logs "Slot([parents],arg,...)" and returns the arranged result ("" when none), or throws
  // the arranged failure: a result text "throw:M" raises ETestStorageError M.
  std::string Record(const std::string& ASlot, TSectionList& AParents, const std::vector<std::string>& AArgs) {
    std::string LLine = ASlot + "([";
    for (size_t I = 0; I < AParents.size(); ++I) LLine += (I ? "|" : "") + AParents[I];
    LLine += "]";
    for (const std::string& LArg : AArgs) LLine += "," + LArg;
    LLine += ")";
    Journal.Calls.push_back(LLine);
    Journal.ListObjects.push_back(&AParents);
    if (Journal.OnSlot) Journal.OnSlot(ASlot, AParents);
    const auto LIt = Journal.Results.find(ASlot);
    if (LIt == Journal.Results.end()) return {};
    if (LIt->second.rfind("throw:", 0) == 0) throw ETestStorageError(LIt->second.substr(6));
    return LIt->second;
  }

private:
  static std::string Result(const std::string& AText, const std::string& ADefault) {
    return AText.empty() ? ADefault : AText;
  }
};
