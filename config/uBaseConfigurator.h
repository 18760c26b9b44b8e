// The configuration store: exceptions, the global accessor, path texts, name checks,
// events and the public section and value operations around the storage interface.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Exceptions

// Base of every error that the store and its back-ends raise themselves. ClassName() is what a
// wrapping operation quotes in its message, so every derived class reports its own name.
class EBaseError : public std::exception {
public:
  explicit EBaseError(std::string AMessage) : FMessage(std::move(AMessage)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  virtual const char* ClassName() const noexcept { return "EBaseError"; }

private:
  std::string FMessage;
};

// Declares an error class that derives from ABase and reports AName as its class name.
#define CONFIGURATOR_DECLARE_ERROR(AName, ABase)                                               \
  class AName : public ABase {                                                                 \
  public:                                                                                      \
    using ABase::ABase;                                                                        \
    const char* ClassName() const noexcept override { return #AName; }                         \
  }

CONFIGURATOR_DECLARE_ERROR(EConfiguratorException, EBaseError);

// The class name that a wrapped message shows for any member of the std::exception family:
// the store's own name for its errors, the readable C++ name for the others.
std::string ExceptionClassName(const std::exception& AException);

// ---------------------------------------------------------------------------------------------
// Parents lists and path texts

// Parent sections of a section, outermost first; empty for a section at the top level.
using TSectionList = std::vector<std::string>;

// Splits a path text into its elements. Blanks (codes 1 to 32) separate elements as ADelimiter
// does, unless the element is quoted with double quotes (a doubled quote inside stands for one).
// A quoted element without its closing quote takes the rest of the text.
TSectionList SectionPathToList(std::string_view APath, char ADelimiter);

// Writes a parents list as a comma-separated path text that SectionPathToList(_, ',') reads back
// as the same list.
std::string ListToSectionPath(const TSectionList& AList);

// ---------------------------------------------------------------------------------------------
// The store

class TConfigurator;

// Event types. A reference parameter is the operation's own working value: what the handler
// assigns is what the operation goes on with.
using TConfiguratorSectionEvent =
    std::function<void(TConfigurator& Sender, TSectionList& AParentSections, std::string& ASectionName)>;

template <class K>
using TBeforeWriteEvent = std::function<void(TConfigurator& Sender, TSectionList& AParentSections,
                                             std::string& ASectionName, std::string& AValueName, K& AValue)>;
template <class K>
using TBeforeReadEvent = std::function<void(TConfigurator& Sender, TSectionList& AParentSections,
                                            std::string& ASectionName, std::string& AValueName, K& ADefaultValue)>;
template <class K>
using TAfterReadEvent = std::function<void(TConfigurator& Sender, K& AReadValue, K ADefaultValue)>;

using TBeforeWriteStringEvent = TBeforeWriteEvent<std::string>;
using TBeforeWriteIntegerEvent = TBeforeWriteEvent<int32_t>;
using TBeforeWriteBooleanEvent = TBeforeWriteEvent<bool>;
using TBeforeWriteRealEvent = TBeforeWriteEvent<double>;
using TBeforeReadStringEvent = TBeforeReadEvent<std::string>;
using TBeforeReadIntegerEvent = TBeforeReadEvent<int32_t>;
using TBeforeReadBooleanEvent = TBeforeReadEvent<bool>;
using TBeforeReadRealEvent = TBeforeReadEvent<double>;
using TAfterReadStringEvent = TAfterReadEvent<std::string>;
using TAfterReadIntegerEvent = TAfterReadEvent<int32_t>;
using TAfterReadBooleanEvent = TAfterReadEvent<bool>;
using TAfterReadRealEvent = TAfterReadEvent<double>;

// The ordinary owner of a store: destroys it through its explicit destruction path, so that
// FinalizeStorage reaches the back-end's override before any part of the object is torn down.
// A destructor cannot raise, so an error of FinalizeStorage is reported on stderr instead of
// being lost; the store is freed all the same.
struct TConfiguratorDeleter {
  void operator()(TConfigurator* AConfigurator) const noexcept;
};
using TConfiguratorPtr = std::unique_ptr<TConfigurator, TConfiguratorDeleter>;

// A "class reference": creates a fully set-up store of one back-end class.
using TConfiguratorClass = TConfigurator* (*)(const std::string& AFileExtension, char ADelimiter);

class TConfigurator {
public:
  TConfigurator(const TConfigurator&) = delete;
  TConfigurator& operator=(const TConfigurator&) = delete;

  // Runs FinalizeStorage (the back-end's override) under the store's lock, then frees the
  // object, also when FinalizeStorage fails; its error goes on to the caller. Null is ignored.
  static void Destroy(TConfigurator* AConfigurator);

  // Section operations: plain form (top level), path-text form and list form. The list form
  // rewrites the caller's list in place (spaces become underscores, line breaks split elements).
  void AddSection(const std::string& ASectionName);
  void AddSection(const std::string& APath, const std::string& ASectionName);
  void AddSection(TSectionList& AParentSections, const std::string& ASectionName);
  void AddSection(std::initializer_list<std::string> AParentSections, const std::string& ASectionName);
  bool HasSection(TSectionList& AParentSections, const std::string& ASectionName);
  bool HasSection(std::initializer_list<std::string> AParentSections, const std::string& ASectionName);

  // Value operations, each in the same three forms. A braced list {"a", "b"} as the first
  // argument is a parents list, never a path text.
  void WriteString(const std::string& ASectionName, const std::string& AValueName, const std::string& AValue);
  void WriteString(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                   const std::string& AValue);
  void WriteString(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                   const std::string& AValue);
  void WriteString(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                   const std::string& AValueName, const std::string& AValue);

  void WriteInteger(const std::string& ASectionName, const std::string& AValueName, int32_t AValue);
  void WriteInteger(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                    int32_t AValue);
  void WriteInteger(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                    int32_t AValue);
  void WriteInteger(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                    const std::string& AValueName, int32_t AValue);

  void WriteBoolean(const std::string& ASectionName, const std::string& AValueName, bool AValue);
  void WriteBoolean(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                    bool AValue);
  void WriteBoolean(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                    bool AValue);
  void WriteBoolean(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                    const std::string& AValueName, bool AValue);
  // A text literal would silently become true; refuse it at compile time.
  void WriteBoolean(const std::string&, const std::string&, const char*) = delete;

  void WriteReal(const std::string& ASectionName, const std::string& AValueName, double AValue);
  void WriteReal(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                 double AValue);
  void WriteReal(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                 double AValue);
  void WriteReal(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                 const std::string& AValueName, double AValue);

  std::string ReadString(const std::string& ASectionName, const std::string& AValueName,
                         const std::string& ADefaultValue);
  std::string ReadString(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                         const std::string& ADefaultValue);
  std::string ReadString(TSectionList& AParentSections, const std::string& ASectionName,
                         const std::string& AValueName, const std::string& ADefaultValue);
  std::string ReadString(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                         const std::string& AValueName, const std::string& ADefaultValue);

  int32_t ReadInteger(const std::string& ASectionName, const std::string& AValueName, int32_t ADefaultValue);
  int32_t ReadInteger(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                      int32_t ADefaultValue);
  int32_t ReadInteger(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                      int32_t ADefaultValue);
  int32_t ReadInteger(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                      const std::string& AValueName, int32_t ADefaultValue);

  bool ReadBoolean(const std::string& ASectionName, const std::string& AValueName, bool ADefaultValue);
  bool ReadBoolean(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                   bool ADefaultValue);
  bool ReadBoolean(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                   bool ADefaultValue);
  bool ReadBoolean(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                   const std::string& AValueName, bool ADefaultValue);
  bool ReadBoolean(const std::string&, const std::string&, const char*) = delete;

  double ReadReal(const std::string& ASectionName, const std::string& AValueName, double ADefaultValue);
  double ReadReal(const std::string& APath, const std::string& ASectionName, const std::string& AValueName,
                  double ADefaultValue);
  double ReadReal(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                  double ADefaultValue);
  double ReadReal(std::initializer_list<std::string> AParentSections, const std::string& ASectionName,
                  const std::string& AValueName, double ADefaultValue);

  // Slot 13: the whole stored configuration as text. Called directly: no checks, no events and
  // no wrapping of failures.
  virtual std::string GetConfigurationText() = 0;

  // Checks a section name and a value name as every value operation does, raising the
  // operation's own short message for a blank one.
  static void ValidateNames(const std::string& ASectionName, const std::string& AValueName);

  const std::string& FileName() const noexcept { return FFileName; }
  const std::string& FilePath() const noexcept { return FFilePath; }
  const std::string& ModuleFileName() const noexcept { return FModuleFileName; }
  char Delimiter() const noexcept { return FDelimiter; }
  const std::string& FileExtension() const noexcept { return FFileExtension; }
  const std::string& ApplicationName() const noexcept { return FApplicationName; }
  // The class name of the back-end, as the demonstration logs it ("TXMLConfigurator", ...).
  virtual const char* ClassName() const noexcept = 0;

  // Event slots; an empty slot is skipped.
  TConfiguratorSectionEvent OnBeforeAddSection;
  TConfiguratorSectionEvent OnBeforeHasSection;
  TAfterReadBooleanEvent OnAfterReadBoolean;
  TAfterReadIntegerEvent OnAfterReadInteger;
  TAfterReadRealEvent OnAfterReadReal;
  TAfterReadStringEvent OnAfterReadString;
  TBeforeWriteBooleanEvent OnBeforeWriteBoolean;
  TBeforeWriteIntegerEvent OnBeforeWriteInteger;
  TBeforeWriteRealEvent OnBeforeWriteReal;
  TBeforeWriteStringEvent OnBeforeWriteString;
  TBeforeReadBooleanEvent OnBeforeReadBoolean;
  TBeforeReadIntegerEvent OnBeforeReadInteger;
  TBeforeReadRealEvent OnBeforeReadReal;
  TBeforeReadStringEvent OnBeforeReadString;

protected:
  // Sets the six fields; storage set-up runs later, in Initialize, once the most derived object
  // exists. An empty AModuleFileName stands for the running executable.
  TConfigurator(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName = {});
  virtual ~TConfigurator();

  // Takes the store's lock, which every public operation holds for its whole run. It is
  // re-entrant, so a handler or a back-end's slot may call the store again on the same thread.
  // GetConfigurationText is called directly, so each back-end's override takes it itself.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> LockStore() const { return std::unique_lock(FLock); }

  // Completes construction: runs InitializeStorage on the finished object and hands it over.
  // When set-up fails, the object is destroyed (FinalizeStorage included) and the error goes on.
  static TConfigurator* Initialize(TConfiguratorPtr AConfigurator);

  // The storage interface, in slot order.
  virtual void InitializeStorage() {}
  virtual void FinalizeStorage() {}
  virtual void DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) = 0;
  virtual void DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) = 0;
  virtual bool DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) = 0;
  virtual void DoWriteString(TSectionList& AParentSections, const std::string& ASectionName,
                             const std::string& AValueName, const std::string& AValue) = 0;
  virtual void DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName,
                              const std::string& AValueName, int32_t AValue) = 0;
  virtual void DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                              const std::string& AValueName, bool AValue) = 0;
  virtual void DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName,
                           const std::string& AValueName, double AValue) = 0;
  virtual std::string DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                                   const std::string& AValueName, const std::string& ADefaultValue) = 0;
  virtual int32_t DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                const std::string& AValueName, int32_t ADefaultValue) = 0;
  virtual bool DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                             const std::string& AValueName, bool ADefaultValue) = 0;
  virtual double DoReadReal(TSectionList& AParentSections, const std::string& ASectionName,
                            const std::string& AValueName, double ADefaultValue) = 0;

private:
  friend struct TConfiguratorDeleter;

  template <class K>
  void WriteValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                  const K& AValue);
  template <class K>
  K ReadValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
              const K& ADefaultValue);
  bool SectionOperation(bool AIsAdd, TSectionList& AParentSections, const std::string& ASectionName);

  std::string FFileName;
  std::string FFilePath;
  std::string FModuleFileName;
  char FDelimiter;
  std::string FFileExtension;
  std::string FApplicationName;
  mutable std::recursive_mutex FLock;
};

// ---------------------------------------------------------------------------------------------
// The global accessor

// The back-end class that GetConfigurator creates; unset until the first call takes the one
// that the program selected at build time. A program may also set it itself before that call.
extern TConfiguratorClass ConfiguratorClass;
// The one store of the process; null until GetConfigurator has created it.
extern TConfigurator* GlobalConfigurator;

// Returns the one store, creating it on the first call with the extension "config" and the
// delimiter ",". However many threads make that first call at once, one store is created and the
// others wait for it. A failed creation leaves no store behind, and the next call tries again.
TConfigurator& GetConfigurator();

// Ends the global store through its destruction path (FinalizeStorage, then the object is freed)
// and leaves GlobalConfigurator null, so that the next GetConfigurator creates a fresh one. For
// tests and for programs that switch files; no other thread may be using the store meanwhile,
// and no handler of it may call this. An error of FinalizeStorage goes on to the caller, with the
// store freed all the same.
void ResetConfigurator();

// Selects the back-end class of a program at build time. Define exactly one, at namespace scope,
// in a source file of the program itself (not of a static library):
//   static const TConfiguratorSelection Selection(&TXMLConfigurator::Create);
struct TConfiguratorSelection {
  explicit TConfiguratorSelection(TConfiguratorClass AClass) noexcept;
};

// ---------------------------------------------------------------------------------------------
// Executable paths

struct TModuleFileNameParts {
  std::string FilePath;         // folder, ending with its separator; empty when there is none
  std::string ApplicationName;  // file name without folder and extension
  std::string FileName;         // the path with its extension replaced by "." + extension
};

// Splits an executable's full path; ASeparators are the characters that end a folder ("/" on
// POSIX, "\\:" on Windows).
TModuleFileNameParts SplitModuleFileName(std::string_view AModuleFileName, std::string_view AFileExtension,
                                         std::string_view ASeparators);
