/// @file
/// The configuration store: exceptions, the global accessor, path texts, name checks,
/// events and the public section and value operations around the storage interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "uConfiguratorExport.h"
#include "uConfiguratorVersion.h"

// The store's classic interface (TConfigurator and its back-ends, their errors, the event types
// and the global accessor) stays global; the library's other public names live in namespace
// Configurator, and the using-declarations beside them keep them reachable unqualified. Whatever
// is internal to the library lives in Configurator::Detail.

namespace Configurator {

// ---------------------------------------------------------------------------------------------
// Exceptions

/// Base of every error that the store and its back-ends raise themselves. ClassName() is what a
/// wrapping operation quotes in its message, so every derived class reports its own name. The
/// message is shared and never changed, so copying an error (as throwing and catching do) cannot
/// fail. An error that a public operation raised in place of another carries that one as a
/// std::nested_exception: std::rethrow_if_nested reaches it.
class CONFIGURATOR_EXCEPTION_API EBaseError : public std::exception {
public:
  /// An error about no file.
  explicit EBaseError(std::string AMessage) : EBaseError(std::move(AMessage), std::string()) {}
  /// An error about a file: AFileName is the file's full path, which FileName() gives.
  EBaseError(std::string AMessage, std::string AFileName)
      : FTexts(std::make_shared<const TTexts>(TTexts{std::move(AMessage), std::move(AFileName)})) {}
  /// Copies share the message. Declared so that a move copies too: a moved-from error keeps its
  /// message.
  EBaseError(const EBaseError&) noexcept = default;
  /// Shares the other error's message, as the copy does.
  EBaseError& operator=(const EBaseError&) noexcept = default;
  ~EBaseError() override = default;

  /// The message, as Message() gives it.
  const char* what() const noexcept override { return FTexts->Message.c_str(); }
  /// The message that the error was raised with.
  const std::string& Message() const noexcept { return FTexts->Message; }
  /// The full path of the file that the error is about: the store's file for every error of a
  /// back-end that reading, writing or creating it raised, and for the error of a public
  /// operation that replaced one of those. Empty for an error about no file (a refused name, a
  /// text that IndentXMLText could not parse).
  const std::string& FileName() const noexcept { return FTexts->FileName; }
  /// The class's own name ("EBaseError", "EDOMParseError", ...), which a wrapping operation's
  /// message quotes.
  virtual const char* ClassName() const noexcept { return "EBaseError"; }

private:
  struct TTexts {
    std::string Message;
    std::string FileName;
  };
  std::shared_ptr<const TTexts> FTexts;
};

}  // namespace Configurator

using Configurator::EBaseError;

/// Declares an error class that derives from ABase, takes its constructors and reports AName as
/// its class name.
// A base class cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define CONFIGURATOR_DECLARE_ERROR(AName, ABase)                       \
  class CONFIGURATOR_EXCEPTION_API AName : public ABase {              \
  public:                                                              \
    using ABase::ABase;                                                \
    const char* ClassName() const noexcept override { return #AName; } \
  }
// NOLINTEND(bugprone-macro-parentheses)

/// The error of every public section and value operation of the store. It refuses a blank name
/// ("Section name cannot be blank.", "You must provide a section name.", "You must provide a
/// value name.") and replaces any failure beneath, whose class and message its own message
/// quotes after the operation's head text; the error it replaced is its std::nested_exception,
/// and its FileName() is that error's.
CONFIGURATOR_DECLARE_ERROR(EConfiguratorException, EBaseError);

namespace Configurator {

/// The class name that a wrapped message shows for any member of the std::exception family:
/// the store's own name for its errors, the readable C++ name for the others.
CONFIGURATOR_CORE_API std::string ExceptionClassName(const std::exception& AException);

// ---------------------------------------------------------------------------------------------
// Parents lists and path texts

/// Parent sections of a section, outermost first; empty for a section at the top level.
using TSectionList = std::vector<std::string>;

/// Splits a path text into its elements. Blanks (codes 1 to 32) separate elements as ADelimiter
/// does, unless the element is quoted with double quotes (a doubled quote inside stands for one).
/// A quoted element without its closing quote takes the rest of the text.
CONFIGURATOR_CORE_API TSectionList SectionPathToList(std::string_view APath, char ADelimiter);

/// Writes a parents list as a comma-separated path text that SectionPathToList(_, ',') reads back
/// as the same list.
CONFIGURATOR_CORE_API std::string ListToSectionPath(const TSectionList& AList);

}  // namespace Configurator

using Configurator::ExceptionClassName;
using Configurator::ListToSectionPath;
using Configurator::SectionPathToList;
using Configurator::TSectionList;

// ---------------------------------------------------------------------------------------------
// The store

class TConfigurator;

namespace Configurator {

/// A name, path text or text value as a caller passes it: a std::string, a std::string_view or a
/// text literal, looked at only during the call. A braced list converts to none of them, and a
/// null pointer is refused: at compile time when it is a literal, with std::invalid_argument at
/// the call otherwise (a std::string could not be built from it either).
class CONFIGURATOR_CORE_API TTextArgument {
public:
  /// The text of a std::string, which must outlive the call.
  TTextArgument(const std::string& AText) noexcept : FText(AText) {}
  /// The text that AText views, which must outlive the call.
  TTextArgument(std::string_view AText) noexcept : FText(AText) {}
  /// A text ended by NUL; null raises std::invalid_argument ("A null pointer is no text.").
  TTextArgument(const char* AText) : FText(AText != nullptr ? AText : RefuseNull()) {}
  TTextArgument(std::nullptr_t) = delete;

  /// The text, valid during the call.
  std::string_view View() const noexcept { return FText; }

private:
  [[noreturn]] static const char* RefuseNull();
  std::string_view FText;
};

/// Whether every value of TFrom has the same value as a TTo: no rounding, no cut range, and no
/// Boolean made from a number or a pointer.
template <class TFrom, class TTo>
constexpr bool IsLosslessTo() noexcept {
  using LFrom = std::numeric_limits<TFrom>;
  using LTo = std::numeric_limits<TTo>;
  if constexpr (std::is_same_v<TFrom, TTo>) {
    return true;
    // Each refusal below stays a case of its own, with its own reason.
    // NOLINTNEXTLINE(bugprone-branch-clone)
  } else if constexpr (std::is_same_v<TTo, bool> || !std::is_arithmetic_v<TTo>) {
    return false;
  } else if constexpr (std::is_enum_v<TFrom>) {
    // An unscoped enumeration counts as the type it promotes to; a scoped one does not convert.
    if constexpr (std::is_convertible_v<TFrom, std::underlying_type_t<TFrom>>)
      return IsLosslessTo<decltype(+std::declval<TFrom>()), TTo>();
    else
      return false;
  } else if constexpr (!std::is_arithmetic_v<TFrom>) {
    return false;
  } else if constexpr (LTo::is_integer) {
    return LFrom::is_integer && LFrom::digits <= LTo::digits && (LTo::is_signed || !LFrom::is_signed);
  } else if constexpr (LFrom::is_integer) {
    return LFrom::digits <= LTo::digits;
  } else {
    return LFrom::digits <= LTo::digits && LFrom::max_exponent <= LTo::max_exponent &&
           LFrom::min_exponent >= LTo::min_exponent;
  }
}

/// A value or default of kind K: only arguments that IsLosslessTo K convert, so that a call such
/// as WriteInteger("S", "V", 2.75) does not compile instead of storing 2.
template <class K>
class TValueArgument {
public:
  /// AValue as a K, when no information is lost on the way.
  // A constraint in the template's parameters, so that the headers stay usable from C++17.
  template <class T, std::enable_if_t<IsLosslessTo<T, K>(), int> = 0>
  TValueArgument(T AValue) noexcept : FValue(static_cast<K>(AValue)) {}

  /// The value.
  K Value() const noexcept { return FValue; }

private:
  K FValue;
};

}  // namespace Configurator

// Event types. A reference parameter is the operation's own working value: what the handler
// assigns is what the operation goes on with.

/// Fired by AddSection and HasSection before the storage runs: the parents list (the
/// operation's own copy, its spaces already underscores) and the section name, both changeable.
using TConfiguratorSectionEvent =
    std::function<void(TConfigurator& Sender, TSectionList& AParentSections, std::string& ASectionName)>;

/// Fired by a write before the storage runs, with the parents, names and value the write goes on
/// with; the handler may change any of them.
template <class K>
using TBeforeWriteEvent = std::function<void(TConfigurator& Sender, TSectionList& AParentSections,
                                             std::string& ASectionName, std::string& AValueName, K& AValue)>;
/// Fired by a read before the storage runs, with the parents, names and default the read goes on
/// with; the handler may change any of them.
template <class K>
using TBeforeReadEvent = std::function<void(TConfigurator& Sender, TSectionList& AParentSections,
                                            std::string& ASectionName, std::string& AValueName, K& ADefaultValue)>;
/// Fired by a read after the storage returned: the value that the read returns, changeable, and
/// the default it was given.
template <class K>
using TAfterReadEvent = std::function<void(TConfigurator& Sender, K& AReadValue, K ADefaultValue)>;

/// @name Event types of each kind of value
/// TBeforeWriteEvent, TBeforeReadEvent and TAfterReadEvent for texts, integers, Booleans and
/// reals.
///@{

/// An event of that kind and value.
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
///@}

// ---------------------------------------------------------------------------------------------
// Listing, deleting, testing and observing: the types of the operations beside the classic ones

namespace Configurator {

/// What DeleteValue does with the sections that the deletion leaves empty.
enum class TPrune {
  None,          ///< keeps them
  EmptySections  ///< removes the value's section, then each parent up to the top, while empty
};

/// What a change did.
enum class TChangeKind {
  Written,        ///< wrote a value, or a whole string list
  DeletedValue,   ///< deleted a value
  DeletedSection  ///< deleted a section with everything under it
};

/// One change, as OnAfterChange and the subscribers see it once it is in the file.
struct TConfiguratorChange {
  /// The path of the section: its parents, then the section itself (the list's own section for a
  /// string list).
  TSectionList Path;
  /// The value's name; empty for a deleted section and for a string list, which is written as a
  /// whole.
  std::string ValueName;
  /// The kind of change.
  TChangeKind Kind = TChangeKind::Written;
};

namespace Detail {
struct TChangeObservers;
}  // namespace Detail

/// A subscription to a store's changes, as TConfigurator::Subscribe makes it: the handler is
/// called until the subscription is destroyed or reset. Movable, not copyable; it may outlive its
/// store, and then ends nothing.
class CONFIGURATOR_CORE_API TSubscription {
public:
  /// A subscription to nothing, as Subscribe gives for an empty handler.
  TSubscription() noexcept = default;
  /// Takes over AOther's subscription; AOther is left subscribed to nothing.
  TSubscription(TSubscription&& AOther) noexcept;
  /// Ends this subscription, then takes over AOther's; AOther is left subscribed to nothing.
  TSubscription& operator=(TSubscription&& AOther) noexcept;
  TSubscription(const TSubscription&) = delete;
  TSubscription& operator=(const TSubscription&) = delete;
  /// Ends the subscription, as Reset does.
  ~TSubscription();

  /// Ends the subscription now; the handler is not called again once this returns (unless it is
  /// running on another thread at that moment). A subscription to nothing is left as it is.
  void Reset() noexcept;
  /// Whether the subscription holds a handler: true from Subscribe with one until Reset or a move
  /// takes it, also once the store has gone; false for one made for an empty handler.
  explicit operator bool() const noexcept { return FId != 0; }

private:
  friend class ::TConfigurator;
  TSubscription(std::weak_ptr<Detail::TChangeObservers> AObservers, uint64_t AId) noexcept
      : FObservers(std::move(AObservers)), FId(AId) {}

  std::weak_ptr<Detail::TChangeObservers> FObservers;
  uint64_t FId = 0;
};

class TConfiguratorSection;

}  // namespace Configurator

using Configurator::TChangeKind;
using Configurator::TConfiguratorChange;
using Configurator::TConfiguratorSection;
using Configurator::TPrune;
using Configurator::TSubscription;

/// Fired by DeleteValue, HasValue and the TryRead operations before the storage runs: the parents
/// list (the operation's own copy, its spaces already underscores), the section name and the
/// value name, all changeable.
using TConfiguratorValueEvent = std::function<void(TConfigurator& Sender, TSectionList& AParentSections,
                                                   std::string& ASectionName, std::string& AValueName)>;
/// An observer of the store's changes, called once each change is in the file, with that change.
using TAfterChangeEvent = std::function<void(TConfigurator& Sender, const Configurator::TConfiguratorChange& AChange)>;

namespace Configurator {

/// The ordinary owner of a store: destroys it through its explicit destruction path, so that
/// FinalizeStorage reaches the back-end's override before any part of the object is torn down.
/// A destructor cannot raise, so an error of FinalizeStorage is reported on stderr instead of
/// being lost; the store is freed all the same.
struct CONFIGURATOR_CORE_API TConfiguratorDeleter {
  /// Destroys the store as TConfigurator::Destroy does, reporting an error on stderr instead.
  void operator()(TConfigurator* AConfigurator) const noexcept;
};
/// A store and its ownership, as the back-ends' factories hand it over.
using TConfiguratorPtr = std::unique_ptr<TConfigurator, TConfiguratorDeleter>;

/// A "class reference": creates a fully set-up store of one back-end class.
using TConfiguratorClass = TConfiguratorPtr (*)(const std::string& AFileExtension, char ADelimiter);

}  // namespace Configurator

using Configurator::TConfiguratorClass;
using Configurator::TConfiguratorDeleter;
using Configurator::TConfiguratorPtr;

/// The configuration store: typed values (text, 32-bit integer, Boolean, real) under value names
/// in nested sections, kept in one file beside the executable by a back-end (TXMLConfigurator,
/// TINIConfigurator). Every public operation checks its names, replaces their spaces by
/// underscores, fires its events and calls one storage operation of the back-end; any failure
/// after the name checks comes back as an EConfiguratorException that names the operation.
/// A back-end implements the protected storage interface.
///
/// Each section and value operation has a plain form (a section at the top level), a path-text
/// form (the parents as one text, "MainWindow,Toolbar") and list forms. The form with a
/// TSectionList& rewrites the caller's list in place (spaces become underscores, line breaks split
/// elements); a const list or a braced list is copied first and stays as it was. A braced list {"a", "b"} as the first
/// argument is a parents list, never a path text, and is refused at compile time where a section name is due. A value
/// or default converts only when no information is lost: 2.75 for an integer, "false" for a Boolean or nullptr for a
/// text do not compile.
// Only Destroy deletes a store, after FinalizeStorage: so the destructor is protected, and virtual
// since Destroy deletes a back-end's store through this class.
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class CONFIGURATOR_CORE_API TConfigurator {
public:
  TConfigurator(const TConfigurator&) = delete;
  TConfigurator& operator=(const TConfigurator&) = delete;

  /// Runs FinalizeStorage (the back-end's override) under the store's lock, then frees the
  /// object, also when FinalizeStorage fails; its error goes on to the caller. Null is ignored.
  static void Destroy(TConfigurator* AConfigurator);

  /// A name, path text or text value: a std::string, a std::string_view or a text literal.
  using TText = Configurator::TTextArgument;
  /// A value or default of kind K that converts without loss.
  template <class K>
  using TValue = Configurator::TValueArgument<K>;
  /// A parents list written in braces, {"MainWindow", "Toolbar"}.
  using TBracedList = std::initializer_list<std::string>;

  // Section operations: plain form (top level), path-text form and list forms. The form with a
  // TSectionList& rewrites the caller's list in place (spaces become underscores, line breaks
  // split elements); a const list or a braced list is copied first and stays as it was. Each
  // group of overloads shares the comment of its first.
  /// @name AddSection
  ///@{

  /// Makes sure that the section exists below its parents. OnBeforeAddSection may change the
  /// parents and the name first.
  void AddSection(TText ASectionName);
  void AddSection(TText APath, TText ASectionName);
  void AddSection(TSectionList& AParentSections, TText ASectionName);
  void AddSection(const TSectionList& AParentSections, TText ASectionName);
  void AddSection(TBracedList AParentSections, TText ASectionName);
  ///@}
  // A braced list alone has no section name: AddSection({"a", "b"}) is refused at compile time.
  void AddSection(TBracedList) = delete;
  /// @name HasSection
  ///@{

  /// Whether the section exists below its parents. OnBeforeHasSection may change the parents and
  /// the name first.
  bool HasSection(TSectionList& AParentSections, TText ASectionName);
  bool HasSection(const TSectionList& AParentSections, TText ASectionName);
  bool HasSection(TBracedList AParentSections, TText ASectionName);
  ///@}

  // Value operations, each in the same forms. A braced list {"a", "b"} as the first argument is
  // a parents list, never a path text, and is refused where a section name is due. A value or
  // default converts only when no information is lost: 2.75 for an integer, "false" for a
  // Boolean or nullptr for a text do not compile.
  /// @name WriteString
  ///@{

  /// Stores a text under the value name in the section. OnBeforeWriteString may change the
  /// parents, the names and the value first.
  void WriteString(TText ASectionName, TText AValueName, TText AValue);
  void WriteString(TText APath, TText ASectionName, TText AValueName, TText AValue);
  void WriteString(TSectionList& AParentSections, TText ASectionName, TText AValueName, TText AValue);
  void WriteString(const TSectionList& AParentSections, TText ASectionName, TText AValueName, TText AValue);
  void WriteString(TBracedList AParentSections, TText ASectionName, TText AValueName, TText AValue);
  ///@}
  void WriteString(TBracedList, TText, TText) = delete;

  /// @name WriteInteger
  ///@{

  /// Stores a 32-bit integer under the value name in the section. OnBeforeWriteInteger may change
  /// the parents, the names and the value first.
  void WriteInteger(TText ASectionName, TText AValueName, TValue<int32_t> AValue);
  void WriteInteger(TText APath, TText ASectionName, TText AValueName, TValue<int32_t> AValue);
  void WriteInteger(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<int32_t> AValue);
  void WriteInteger(const TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<int32_t> AValue);
  void WriteInteger(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<int32_t> AValue);
  ///@}
  void WriteInteger(TBracedList, TText, TValue<int32_t>) = delete;

  /// @name WriteBoolean
  ///@{

  /// Stores a Boolean under the value name in the section. OnBeforeWriteBoolean may change the
  /// parents, the names and the value first.
  void WriteBoolean(TText ASectionName, TText AValueName, TValue<bool> AValue);
  void WriteBoolean(TText APath, TText ASectionName, TText AValueName, TValue<bool> AValue);
  void WriteBoolean(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<bool> AValue);
  void WriteBoolean(const TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<bool> AValue);
  void WriteBoolean(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<bool> AValue);
  ///@}
  void WriteBoolean(TBracedList, TText, TValue<bool>) = delete;

  /// @name WriteReal
  ///@{

  /// Stores a real under the value name in the section. OnBeforeWriteReal may change the parents,
  /// the names and the value first.
  void WriteReal(TText ASectionName, TText AValueName, TValue<double> AValue);
  void WriteReal(TText APath, TText ASectionName, TText AValueName, TValue<double> AValue);
  void WriteReal(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<double> AValue);
  void WriteReal(const TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<double> AValue);
  void WriteReal(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<double> AValue);
  ///@}
  void WriteReal(TBracedList, TText, TValue<double>) = delete;

  /// @name ReadString
  ///@{

  /// The text stored under the value name in the section, or the default when there is none.
  /// OnBeforeReadString may change the parents, the names and the default first, and
  /// OnAfterReadString the result.
  std::string ReadString(TText ASectionName, TText AValueName, TText ADefaultValue);
  std::string ReadString(TText APath, TText ASectionName, TText AValueName, TText ADefaultValue);
  std::string ReadString(TSectionList& AParentSections, TText ASectionName, TText AValueName, TText ADefaultValue);
  std::string ReadString(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                         TText ADefaultValue);
  std::string ReadString(TBracedList AParentSections, TText ASectionName, TText AValueName, TText ADefaultValue);
  ///@}
  std::string ReadString(TBracedList, TText, TText) = delete;

  /// @name ReadInteger
  ///@{

  /// The integer stored under the value name in the section, or the default when there is none or
  /// its text is no 32-bit integer (TextToInteger). OnBeforeReadInteger may change the parents,
  /// the names and the default first, and OnAfterReadInteger the result.
  int32_t ReadInteger(TText ASectionName, TText AValueName, TValue<int32_t> ADefaultValue);
  int32_t ReadInteger(TText APath, TText ASectionName, TText AValueName, TValue<int32_t> ADefaultValue);
  int32_t ReadInteger(TSectionList& AParentSections, TText ASectionName, TText AValueName,
                      TValue<int32_t> ADefaultValue);
  int32_t ReadInteger(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                      TValue<int32_t> ADefaultValue);
  int32_t ReadInteger(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<int32_t> ADefaultValue);
  ///@}
  int32_t ReadInteger(TBracedList, TText, TValue<int32_t>) = delete;

  /// @name ReadBoolean
  ///@{

  /// The Boolean stored under the value name in the section, or the default when there is none or
  /// its text is no Boolean. OnBeforeReadBoolean may change the parents, the names and the
  /// default first, and OnAfterReadBoolean the result.
  bool ReadBoolean(TText ASectionName, TText AValueName, TValue<bool> ADefaultValue);
  bool ReadBoolean(TText APath, TText ASectionName, TText AValueName, TValue<bool> ADefaultValue);
  bool ReadBoolean(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<bool> ADefaultValue);
  bool ReadBoolean(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                   TValue<bool> ADefaultValue);
  bool ReadBoolean(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<bool> ADefaultValue);
  ///@}
  bool ReadBoolean(TBracedList, TText, TValue<bool>) = delete;

  /// @name ReadReal
  ///@{

  /// The real stored under the value name in the section, or the default when there is none or
  /// its text is no number (TextToReal). OnBeforeReadReal may change the parents, the names and
  /// the default first, and OnAfterReadReal the result.
  double ReadReal(TText ASectionName, TText AValueName, TValue<double> ADefaultValue);
  double ReadReal(TText APath, TText ASectionName, TText AValueName, TValue<double> ADefaultValue);
  double ReadReal(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<double> ADefaultValue);
  double ReadReal(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                  TValue<double> ADefaultValue);
  double ReadReal(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<double> ADefaultValue);
  ///@}
  double ReadReal(TBracedList, TText, TValue<double>) = delete;

  /// Slot 13: the whole stored configuration as text. Called directly: no checks, no events and
  /// no wrapping of failures.
  virtual std::string GetConfigurationText() = 0;

  /// Checks a section name and a value name as every value operation does, raising the
  /// operation's own short message for a blank one.
  static void ValidateNames(TText ASectionName, TText AValueName);

  /// The configuration file's full path: the executable's with its extension replaced.
  const std::string& FileName() const noexcept { return FFileName; }
  /// The folder of the configuration file, ending with its separator.
  const std::string& FilePath() const noexcept { return FFilePath; }
  /// The executable's full path, or the module that the store was created for.
  const std::string& ModuleFileName() const noexcept { return FModuleFileName; }
  /// The delimiter of path texts, as the store was created with.
  char Delimiter() const noexcept { return FDelimiter; }
  /// The configuration file's extension, without its dot ("config").
  const std::string& FileExtension() const noexcept { return FFileExtension; }
  /// The executable's file name without folder and extension.
  const std::string& ApplicationName() const noexcept { return FApplicationName; }
  /// The class name of the back-end, as the demonstration logs it ("TXMLConfigurator", ...).
  virtual const char* ClassName() const noexcept = 0;

  /// @name Events
  /// Event slots; an empty slot is skipped. A handler runs on the thread of the operation, under
  /// the store's lock, and may call the store again.
  ///@{

  /// Fired by AddSection before the storage runs.
  TConfiguratorSectionEvent OnBeforeAddSection;
  /// Fired by HasSection before the storage runs.
  TConfiguratorSectionEvent OnBeforeHasSection;
  /// Fired by ReadBoolean with its result.
  TAfterReadBooleanEvent OnAfterReadBoolean;
  /// Fired by ReadInteger with its result.
  TAfterReadIntegerEvent OnAfterReadInteger;
  /// Fired by ReadReal with its result.
  TAfterReadRealEvent OnAfterReadReal;
  /// Fired by ReadString with its result.
  TAfterReadStringEvent OnAfterReadString;
  /// Fired by WriteBoolean before the storage runs.
  TBeforeWriteBooleanEvent OnBeforeWriteBoolean;
  /// Fired by WriteInteger before the storage runs.
  TBeforeWriteIntegerEvent OnBeforeWriteInteger;
  /// Fired by WriteReal before the storage runs.
  TBeforeWriteRealEvent OnBeforeWriteReal;
  /// Fired by WriteString before the storage runs.
  TBeforeWriteStringEvent OnBeforeWriteString;
  /// Fired by ReadBoolean before the storage runs.
  TBeforeReadBooleanEvent OnBeforeReadBoolean;
  /// Fired by ReadInteger before the storage runs.
  TBeforeReadIntegerEvent OnBeforeReadInteger;
  /// Fired by ReadReal before the storage runs.
  TBeforeReadRealEvent OnBeforeReadReal;
  /// Fired by ReadString before the storage runs.
  TBeforeReadStringEvent OnBeforeReadString;
  ///@}

  // Listing, deleting, testing, reads without a default, 64-bit integers, string lists and
  // scopes, in the same forms as the operations above. Those that take names refuse a blank one
  // and wrap any failure beneath as the operations above do; on a back-end that lacks their
  // storage slots they raise EConfiguratorException ("... is not supported by <class name>").
  /// @name ReadSectionNames
  ///@{

  /// The names of the sections directly under the section, in file order, each once; a missing
  /// section lists nothing, and ReadSectionNames() lists the top-level sections. OnBeforeReadNames
  /// may change the parents and the name first (an empty name for the top level).
  std::vector<std::string> ReadSectionNames();
  std::vector<std::string> ReadSectionNames(TText ASectionName);
  std::vector<std::string> ReadSectionNames(TText APath, TText ASectionName);
  std::vector<std::string> ReadSectionNames(TSectionList& AParentSections, TText ASectionName);
  std::vector<std::string> ReadSectionNames(const TSectionList& AParentSections, TText ASectionName);
  std::vector<std::string> ReadSectionNames(TBracedList AParentSections, TText ASectionName);
  ///@}
  std::vector<std::string> ReadSectionNames(TBracedList) = delete;

  /// @name ReadValueNames
  ///@{

  /// The names of the values in the section, in file order, each once; a missing section lists
  /// nothing. OnBeforeReadNames may change the parents and the name first.
  std::vector<std::string> ReadValueNames(TText ASectionName);
  std::vector<std::string> ReadValueNames(TText APath, TText ASectionName);
  std::vector<std::string> ReadValueNames(TSectionList& AParentSections, TText ASectionName);
  std::vector<std::string> ReadValueNames(const TSectionList& AParentSections, TText ASectionName);
  std::vector<std::string> ReadValueNames(TBracedList AParentSections, TText ASectionName);
  ///@}
  std::vector<std::string> ReadValueNames(TBracedList) = delete;

  /// @name HasSection at the top level and with a path text
  ///@{

  /// HasSection for a top-level section, and with the parents as a path text, as the list forms
  /// above.
  bool HasSection(TText ASectionName);
  bool HasSection(TText APath, TText ASectionName);
  ///@}

  /// @name HasValue
  ///@{

  /// Whether a value of that name is stored in the section; false when the section is missing.
  /// OnBeforeHasValue may change the parents and the names first.
  bool HasValue(TText ASectionName, TText AValueName);
  bool HasValue(TText APath, TText ASectionName, TText AValueName);
  bool HasValue(TSectionList& AParentSections, TText ASectionName, TText AValueName);
  bool HasValue(const TSectionList& AParentSections, TText ASectionName, TText AValueName);
  bool HasValue(TBracedList AParentSections, TText ASectionName, TText AValueName);
  ///@}
  bool HasValue(TBracedList, TText) = delete;

  /// @name DeleteValue
  ///@{

  /// Removes the value, if it is there; a missing value or section is no error. With
  /// TPrune::EmptySections it also removes the sections that the deletion leaves empty, up to the
  /// top. OnBeforeDeleteValue may change the parents and the names first; OnAfterChange and the
  /// subscribers see the deletion.
  void DeleteValue(TText ASectionName, TText AValueName, Configurator::TPrune APrune = Configurator::TPrune::None);
  void DeleteValue(TText APath, TText ASectionName, TText AValueName,
                   Configurator::TPrune APrune = Configurator::TPrune::None);
  void DeleteValue(TSectionList& AParentSections, TText ASectionName, TText AValueName,
                   Configurator::TPrune APrune = Configurator::TPrune::None);
  void DeleteValue(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                   Configurator::TPrune APrune = Configurator::TPrune::None);
  void DeleteValue(TBracedList AParentSections, TText ASectionName, TText AValueName,
                   Configurator::TPrune APrune = Configurator::TPrune::None);
  ///@}
  void DeleteValue(TBracedList, TText) = delete;

  /// @name DeleteSection
  ///@{

  /// Removes the section with everything under it, if it is there; a missing section is no
  /// error. OnBeforeDeleteSection may change the parents and the name first; OnAfterChange and
  /// the subscribers see the deletion.
  void DeleteSection(TText ASectionName);
  void DeleteSection(TText APath, TText ASectionName);
  void DeleteSection(TSectionList& AParentSections, TText ASectionName);
  void DeleteSection(const TSectionList& AParentSections, TText ASectionName);
  void DeleteSection(TBracedList AParentSections, TText ASectionName);
  ///@}
  void DeleteSection(TBracedList) = delete;

  // Reads without a default: nothing where the reads above would give their default. Each fires
  // OnBeforeHasValue, which may change the parents and the names first, and no read event.
  /// @name TryReadString
  ///@{

  /// The text stored under the value name in the section, as it is (an empty one included), or
  /// nothing when there is none.
  std::optional<std::string> TryReadString(TText ASectionName, TText AValueName);
  std::optional<std::string> TryReadString(TText APath, TText ASectionName, TText AValueName);
  std::optional<std::string> TryReadString(TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<std::string> TryReadString(const TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<std::string> TryReadString(TBracedList AParentSections, TText ASectionName, TText AValueName);
  ///@}
  std::optional<std::string> TryReadString(TBracedList, TText) = delete;

  /// @name TryReadInteger
  ///@{

  /// The integer stored under the value name in the section, or nothing when there is none or its
  /// text is no 32-bit integer (TextToInteger).
  std::optional<int32_t> TryReadInteger(TText ASectionName, TText AValueName);
  std::optional<int32_t> TryReadInteger(TText APath, TText ASectionName, TText AValueName);
  std::optional<int32_t> TryReadInteger(TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<int32_t> TryReadInteger(const TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<int32_t> TryReadInteger(TBracedList AParentSections, TText ASectionName, TText AValueName);
  ///@}
  std::optional<int32_t> TryReadInteger(TBracedList, TText) = delete;

  /// @name TryReadBoolean
  ///@{

  /// The Boolean stored under the value name in the section, or nothing when there is none or
  /// its text is no Boolean (TextToBoolean).
  std::optional<bool> TryReadBoolean(TText ASectionName, TText AValueName);
  std::optional<bool> TryReadBoolean(TText APath, TText ASectionName, TText AValueName);
  std::optional<bool> TryReadBoolean(TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<bool> TryReadBoolean(const TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<bool> TryReadBoolean(TBracedList AParentSections, TText ASectionName, TText AValueName);
  ///@}
  std::optional<bool> TryReadBoolean(TBracedList, TText) = delete;

  /// @name TryReadReal
  ///@{

  /// The real stored under the value name in the section, or nothing when there is none or its
  /// text is no number (TextToReal).
  std::optional<double> TryReadReal(TText ASectionName, TText AValueName);
  std::optional<double> TryReadReal(TText APath, TText ASectionName, TText AValueName);
  std::optional<double> TryReadReal(TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<double> TryReadReal(const TSectionList& AParentSections, TText ASectionName, TText AValueName);
  std::optional<double> TryReadReal(TBracedList AParentSections, TText ASectionName, TText AValueName);
  ///@}
  std::optional<double> TryReadReal(TBracedList, TText) = delete;

  /// @name WriteInt64
  ///@{

  /// Stores a 64-bit integer under the value name in the section, as a string value in the
  /// integer text form: DoWriteString stores it, and OnBeforeWriteString may change the parents,
  /// the names and the text first.
  void WriteInt64(TText ASectionName, TText AValueName, TValue<int64_t> AValue);
  void WriteInt64(TText APath, TText ASectionName, TText AValueName, TValue<int64_t> AValue);
  void WriteInt64(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<int64_t> AValue);
  void WriteInt64(const TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<int64_t> AValue);
  void WriteInt64(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<int64_t> AValue);
  ///@}
  void WriteInt64(TBracedList, TText, TValue<int64_t>) = delete;

  /// @name ReadInt64
  ///@{

  /// The 64-bit integer stored under the value name in the section, or the default when there is
  /// none or its text is no 64-bit integer. DoReadString reads it, and OnBeforeReadString may
  /// change the parents, the names and the default's text first, and OnAfterReadString the text.
  int64_t ReadInt64(TText ASectionName, TText AValueName, TValue<int64_t> ADefaultValue);
  int64_t ReadInt64(TText APath, TText ASectionName, TText AValueName, TValue<int64_t> ADefaultValue);
  int64_t ReadInt64(TSectionList& AParentSections, TText ASectionName, TText AValueName, TValue<int64_t> ADefaultValue);
  int64_t ReadInt64(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                    TValue<int64_t> ADefaultValue);
  int64_t ReadInt64(TBracedList AParentSections, TText ASectionName, TText AValueName, TValue<int64_t> ADefaultValue);
  ///@}
  int64_t ReadInt64(TBracedList, TText, TValue<int64_t>) = delete;

  // A list of texts as the section ASectionName: the value Count, then Item0 ... ItemN-1. Neither
  // operation fires a before-event.
  /// @name WriteStringList
  ///@{

  /// Stores the list as the section, replacing the whole list and removing the items beyond it,
  /// in one change of the file, which OnAfterChange and the subscribers see.
  void WriteStringList(TText ASectionName, const std::vector<std::string>& AItems);
  void WriteStringList(TText APath, TText ASectionName, const std::vector<std::string>& AItems);
  void WriteStringList(TSectionList& AParentSections, TText ASectionName, const std::vector<std::string>& AItems);
  void WriteStringList(const TSectionList& AParentSections, TText ASectionName, const std::vector<std::string>& AItems);
  void WriteStringList(TBracedList AParentSections, TText ASectionName, const std::vector<std::string>& AItems);
  ///@}

  /// @name ReadStringList
  ///@{

  /// The list stored as the section: its items up to Count or to the first missing item; a
  /// missing list is empty.
  std::vector<std::string> ReadStringList(TText ASectionName);
  std::vector<std::string> ReadStringList(TText APath, TText ASectionName);
  std::vector<std::string> ReadStringList(TSectionList& AParentSections, TText ASectionName);
  std::vector<std::string> ReadStringList(const TSectionList& AParentSections, TText ASectionName);
  std::vector<std::string> ReadStringList(TBracedList AParentSections, TText ASectionName);
  ///@}
  std::vector<std::string> ReadStringList(TBracedList) = delete;

  /// @name Section
  ///@{

  /// A scope for many operations under the section (see TConfiguratorSection). Nothing is
  /// checked, created or fired here; each call of the scope does that. The store must outlive it.
  Configurator::TConfiguratorSection Section(TText ASectionName);
  Configurator::TConfiguratorSection Section(TText APath, TText ASectionName);
  Configurator::TConfiguratorSection Section(const TSectionList& AParentSections, TText ASectionName);
  Configurator::TConfiguratorSection Section(TBracedList AParentSections, TText ASectionName);
  ///@}
  Configurator::TConfiguratorSection Section(TBracedList) = delete;

  /// @name Events of the listing, deleting and testing operations
  /// Event slots as the ones above: an empty slot is skipped, and a handler runs on the thread of
  /// the operation, under the store's lock.
  ///@{

  /// Fired by DeleteValue before the storage runs.
  TConfiguratorValueEvent OnBeforeDeleteValue;
  /// Fired by DeleteSection before the storage runs.
  TConfiguratorSectionEvent OnBeforeDeleteSection;
  /// Fired by ReadSectionNames and ReadValueNames before the storage runs, with an empty section
  /// name for the top level.
  TConfiguratorSectionEvent OnBeforeReadNames;
  /// Fired by HasValue and the TryRead operations before the storage runs.
  TConfiguratorValueEvent OnBeforeHasValue;
  /// Called after each change that a write, a deletion or a string list made is in the file; then
  /// the subscribers, in the order they subscribed. What they raise fails the operation (wrapped
  /// as its other failures are), though the change is made.
  TAfterChangeEvent OnAfterChange;
  ///@}

  /// Adds AHandler to the subscribers that OnAfterChange is followed by, until the subscription
  /// that it returns is destroyed or reset; an empty handler gives a subscription to nothing.
  [[nodiscard]] Configurator::TSubscription Subscribe(TAfterChangeEvent AHandler);

protected:
  /// Sets the six fields; storage set-up runs later, in Initialize, once the most derived object
  /// exists. An empty AModuleFileName stands for the running executable.
  TConfigurator(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName = {});
  /// Only Destroy deletes a store.
  virtual ~TConfigurator();

  /// Takes the store's lock, which every public operation holds for its whole run. It is
  /// re-entrant, so a handler or a back-end's slot may call the store again on the same thread.
  /// GetConfigurationText is called directly, so each back-end's override takes it itself.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> LockStore() const { return std::unique_lock(FLock); }

  /// Completes construction: runs InitializeStorage on the finished object and hands it over.
  /// When set-up fails, the object is destroyed (FinalizeStorage included) and the error goes on.
  static TConfiguratorPtr Initialize(TConfiguratorPtr AConfigurator);

  /// @name The storage interface
  /// What a back-end implements, in slot order. The public operations call slots 2 and 4 to 12
  /// with names already checked and events fired, and a parents list of their own that the slot
  /// may change; no public operation calls slot 3.
  ///@{

  /// Slot 0: sets up the storage once the store is complete; an error leaves the creation as it
  /// is.
  virtual void InitializeStorage() {}
  /// Slot 1: releases the storage before the store is freed.
  virtual void FinalizeStorage() {}
  /// Slot 2: creates the section below its parents unless it exists.
  virtual void DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) = 0;
  /// Slot 3: removes the section below its parents with all that it holds.
  virtual void DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) = 0;
  /// Slot 4: whether the section exists below its parents.
  virtual bool DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) = 0;
  /// Slot 5: stores a text under the value name in the section.
  virtual void DoWriteString(TSectionList& AParentSections, const std::string& ASectionName,
                             const std::string& AValueName, const std::string& AValue) = 0;
  /// Slot 6: stores an integer, as DoWriteString a text.
  virtual void DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName,
                              const std::string& AValueName, int32_t AValue) = 0;
  /// Slot 7: stores a Boolean, as DoWriteString a text.
  virtual void DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                              const std::string& AValueName, bool AValue) = 0;
  /// Slot 8: stores a real, as DoWriteString a text.
  virtual void DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName,
                           const std::string& AValueName, double AValue) = 0;
  /// Slot 9: the text stored under the value name in the section, or the default.
  virtual std::string DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                                   const std::string& AValueName, const std::string& ADefaultValue) = 0;
  /// Slot 10: the integer stored there, or the default, as DoReadString a text.
  virtual int32_t DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                const std::string& AValueName, int32_t ADefaultValue) = 0;
  /// Slot 11: the Boolean stored there, or the default, as DoReadString a text.
  virtual bool DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                             const std::string& AValueName, bool ADefaultValue) = 0;
  /// Slot 12: the real stored there, or the default, as DoReadString a text.
  virtual double DoReadReal(TSectionList& AParentSections, const std::string& ASectionName,
                            const std::string& AValueName, double ADefaultValue) = 0;
  ///@}

  /// @name The storage slots of the listing, deleting and testing operations
  /// Called as the slots above are, with names checked and events fired. Each has a default, so
  /// that a back-end written without them still works for everything else: the listings, the
  /// value test, the value deletion and the string lists raise EConfiguratorException ("... is
  /// not supported by <class name>").
  ///@{

  /// The names of the sections directly under the section, in file order; with no parents and an
  /// empty section name, the top-level sections. A missing section lists nothing.
  virtual std::vector<std::string> DoReadSectionNames(TSectionList& AParentSections, const std::string& ASectionName);
  /// The names of the values in the section, in file order; a missing section lists nothing.
  virtual std::vector<std::string> DoReadValueNames(TSectionList& AParentSections, const std::string& ASectionName);
  /// Whether the value is there; when it is and AText is not null, its stored text goes there.
  virtual bool DoHasValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                          std::string* AText);
  /// Removes the value, if it is there, and with TPrune::EmptySections the sections that this
  /// leaves empty, up to the top; in one change.
  virtual void DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName,
                             const std::string& AValueName, Configurator::TPrune APrune);
  /// Removes the section with everything under it, if it is there. By default DoDeleteSection,
  /// which does that in a store of nested sections; a back-end whose sections hold no sections
  /// overrides it.
  virtual void DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName);
  /// Writes the list as the section (Count, Item0 ...) and removes the items beyond it, in one
  /// change.
  virtual void DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                                 const std::vector<std::string>& AItems);
  /// The list stored as the section, up to Count or to the first missing item, read from one look
  /// at the storage; a missing list is empty.
  virtual std::vector<std::string> DoReadStringList(TSectionList& AParentSections, const std::string& ASectionName);
  /// How this back-end's DoReadBoolean reads a stored text: nothing where it gives its default.
  /// By default a number (true unless zero) or True or False in any letter case.
  virtual std::optional<bool> TextToBoolean(const std::string& AText) const;
  ///@}

private:
  friend struct Configurator::TConfiguratorDeleter;

  // TIn is what the caller's argument gives: a std::string_view for a text, else K itself.
  template <class K, class TIn>
  void WriteValue(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName,
                  const TIn& AValue);
  template <class K, class TIn>
  K ReadValue(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName,
              const TIn& ADefaultValue);
  bool SectionOperation(bool AIsAdd, TSectionList& AParentSections, std::string_view ASectionName);
  // The operations added beside the classic ones.
  std::vector<std::string> ReadNames(bool ASections, TSectionList& AParentSections, std::string_view ASectionName,
                                     bool ATopLevel);
  bool ValueTest(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName,
                 std::string* AText, const char* AHead);
  template <class K>
  std::optional<K> TryReadValue(TSectionList& AParentSections, std::string_view ASectionName,
                                std::string_view AValueName);
  // The change to report once the slot has made it, taken before the slot, which may change its
  // list; nothing when no one observes the store.
  std::optional<Configurator::TConfiguratorChange> PrepareChange(Configurator::TChangeKind AKind,
                                                                 const TSectionList& AParentSections,
                                                                 const std::string& ASectionName,
                                                                 const std::string& AValueName) const;
  void NotifyChange(const std::optional<Configurator::TConfiguratorChange>& AChange);
  [[noreturn]] void RaiseNotSupported(const char* AOperation) const;

  std::string FFileName;
  std::string FFilePath;
  std::string FModuleFileName;
  char FDelimiter;
  std::string FFileExtension;
  std::string FApplicationName;
  mutable std::recursive_mutex FLock;
  // The subscribers of OnAfterChange's kind, shared with their subscriptions; null until the first.
  std::shared_ptr<Configurator::Detail::TChangeObservers> FObservers;
};

// ---------------------------------------------------------------------------------------------
// A section as a scope

namespace Configurator {

/// One section of a store as a small value: its parents and its name. Every call is the list form
/// of the store's operation of the same name, with the section's parents and name in front, so the
/// events fire, the names are checked and the failures raised exactly as for that call; nothing is
/// kept but the names, which are normalised on each call as the direct call would. The store must
/// outlive the scope.
class TConfiguratorSection {
public:
  /// A name or text value, as TConfigurator::TText.
  using TText = Configurator::TTextArgument;
  /// A value or default of kind K, as TConfigurator::TValue.
  template <class K>
  using TValue = Configurator::TValueArgument<K>;

  /// The section ASectionName below AParentSections in AStore, as TConfigurator::Section makes it;
  /// nothing is checked or created.
  TConfiguratorSection(TConfigurator& AStore, TSectionList AParentSections, std::string ASectionName)
      : FStore(&AStore), FParents(std::move(AParentSections)), FName(std::move(ASectionName)) {}

  /// The store that the calls go to.
  TConfigurator& Store() const noexcept { return *FStore; }
  /// The section's parents, as given.
  const TSectionList& ParentSections() const noexcept { return FParents; }
  /// The section's name, as given.
  const std::string& SectionName() const noexcept { return FName; }
  /// The parents and the name: the parents list of the sections under this one.
  TSectionList Path() const {
    TSectionList LPath(FParents);
    LPath.push_back(FName);
    return LPath;
  }
  /// The section ASectionName under this one.
  TConfiguratorSection Section(TText ASectionName) const {
    return TConfiguratorSection(*FStore, Path(), std::string(ASectionName.View()));
  }

  /// TConfigurator::AddSection: makes sure that the section exists.
  void Add() const { FStore->AddSection(FParents, Text(FName)); }
  /// TConfigurator::HasSection: whether the section exists.
  bool Exists() const { return FStore->HasSection(FParents, Text(FName)); }
  /// TConfigurator::DeleteSection: removes the section with everything under it, if it is there.
  void Delete() const { FStore->DeleteSection(FParents, Text(FName)); }
  /// TConfigurator::ReadSectionNames: the sections directly under this one.
  std::vector<std::string> ReadSectionNames() const { return FStore->ReadSectionNames(FParents, Text(FName)); }
  /// TConfigurator::ReadValueNames: the values in this section.
  std::vector<std::string> ReadValueNames() const { return FStore->ReadValueNames(FParents, Text(FName)); }
  /// TConfigurator::HasValue: whether the value is stored in this section.
  bool HasValue(TText AValueName) const { return FStore->HasValue(FParents, Text(FName), AValueName); }
  /// TConfigurator::DeleteValue: removes the value, if it is there, pruning as APrune says.
  void DeleteValue(TText AValueName, TPrune APrune = TPrune::None) const {
    FStore->DeleteValue(FParents, Text(FName), AValueName, APrune);
  }

  /// @name Values of the section
  /// The store's value operations of the same names, for a value of this section.
  ///@{

  /// The store's operation of the same name, with this section's parents and name in front.
  void WriteString(TText AValueName, TText AValue) const {
    FStore->WriteString(FParents, Text(FName), AValueName, AValue);
  }
  void WriteInteger(TText AValueName, TValue<int32_t> AValue) const {
    FStore->WriteInteger(FParents, Text(FName), AValueName, AValue);
  }
  void WriteBoolean(TText AValueName, TValue<bool> AValue) const {
    FStore->WriteBoolean(FParents, Text(FName), AValueName, AValue);
  }
  void WriteReal(TText AValueName, TValue<double> AValue) const {
    FStore->WriteReal(FParents, Text(FName), AValueName, AValue);
  }
  void WriteInt64(TText AValueName, TValue<int64_t> AValue) const {
    FStore->WriteInt64(FParents, Text(FName), AValueName, AValue);
  }
  std::string ReadString(TText AValueName, TText ADefaultValue) const {
    return FStore->ReadString(FParents, Text(FName), AValueName, ADefaultValue);
  }
  int32_t ReadInteger(TText AValueName, TValue<int32_t> ADefaultValue) const {
    return FStore->ReadInteger(FParents, Text(FName), AValueName, ADefaultValue);
  }
  bool ReadBoolean(TText AValueName, TValue<bool> ADefaultValue) const {
    return FStore->ReadBoolean(FParents, Text(FName), AValueName, ADefaultValue);
  }
  double ReadReal(TText AValueName, TValue<double> ADefaultValue) const {
    return FStore->ReadReal(FParents, Text(FName), AValueName, ADefaultValue);
  }
  int64_t ReadInt64(TText AValueName, TValue<int64_t> ADefaultValue) const {
    return FStore->ReadInt64(FParents, Text(FName), AValueName, ADefaultValue);
  }
  std::optional<std::string> TryReadString(TText AValueName) const {
    return FStore->TryReadString(FParents, Text(FName), AValueName);
  }
  std::optional<int32_t> TryReadInteger(TText AValueName) const {
    return FStore->TryReadInteger(FParents, Text(FName), AValueName);
  }
  std::optional<bool> TryReadBoolean(TText AValueName) const {
    return FStore->TryReadBoolean(FParents, Text(FName), AValueName);
  }
  std::optional<double> TryReadReal(TText AValueName) const {
    return FStore->TryReadReal(FParents, Text(FName), AValueName);
  }
  ///@}

  /// @name String lists under the section
  ///@{

  /// TConfigurator::WriteStringList and ReadStringList for the list in the section AListName under
  /// this one.
  void WriteStringList(TText AListName, const std::vector<std::string>& AItems) const {
    FStore->WriteStringList(Path(), AListName, AItems);
  }
  std::vector<std::string> ReadStringList(TText AListName) const { return FStore->ReadStringList(Path(), AListName); }
  ///@}

private:
  static TText Text(const std::string& AText) noexcept { return TText(AText); }

  TConfigurator* FStore;
  TSectionList FParents;
  std::string FName;
};

}  // namespace Configurator

// ---------------------------------------------------------------------------------------------
// The global accessor

/// The back-end class that GetConfigurator creates; unset until the first call takes the one
/// that the program selected at build time. A program may also set it itself before that call.
extern CONFIGURATOR_CORE_API TConfiguratorClass ConfiguratorClass;
/// The one store of the process; null until GetConfigurator has created it.
extern CONFIGURATOR_CORE_API TConfigurator* GlobalConfigurator;

/// Returns the one store, creating it on the first call with the extension "config" and the
/// delimiter ",". However many threads make that first call at once, one store is created and the
/// others wait for it. A failed creation leaves no store behind, and the next call tries again.
CONFIGURATOR_CORE_API TConfigurator& GetConfigurator();

namespace Configurator {

/// Ends the global store through its destruction path (FinalizeStorage, then the object is freed)
/// and leaves GlobalConfigurator null, so that the next GetConfigurator creates a fresh one. For
/// tests and for programs that switch files; no other thread may be using the store meanwhile,
/// and no handler of it may call this. An error of FinalizeStorage goes on to the caller, with the
/// store freed all the same.
CONFIGURATOR_CORE_API void ResetConfigurator();

/// Selects the back-end class of a program at build time. Define exactly one, at namespace scope,
/// in a source file of the program itself (not of a static library):
/// @code
///   static const TConfiguratorSelection Selection(&TXMLConfigurator::Create);
/// @endcode
struct CONFIGURATOR_CORE_API TConfiguratorSelection {
  /// Makes AClass the class that GetConfigurator creates.
  explicit TConfiguratorSelection(TConfiguratorClass AClass) noexcept;
};

}  // namespace Configurator

using Configurator::ResetConfigurator;
using Configurator::TConfiguratorSelection;

// ---------------------------------------------------------------------------------------------
// Executable paths

namespace Configurator {

/// The parts of an executable's full path that a store's fields take.
struct TModuleFileNameParts {
  std::string FilePath;         ///< folder, ending with its separator; empty when there is none
  std::string ApplicationName;  ///< file name without folder and extension
  std::string FileName;         ///< the path with its extension replaced by "." + extension
};

/// Splits an executable's full path; ASeparators are the characters that end a folder ("/" on
/// POSIX, "\\:" on Windows).
CONFIGURATOR_CORE_API TModuleFileNameParts SplitModuleFileName(std::string_view AModuleFileName,
                                                               std::string_view AFileExtension,
                                                               std::string_view ASeparators);

}  // namespace Configurator

using Configurator::SplitModuleFileName;
using Configurator::TModuleFileNameParts;
