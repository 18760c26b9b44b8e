/*
 * Carries a configuration call from its public form to a storage slot such as DoWriteString. Plain
 * and path-text calls narrow to one list form, which checks the names, takes the store lock and
 * copies its arguments into a TWorking. Under Guarded it then fires the before event, runs the
 * slot and fires the after-read or change event, so a std::exception from these steps leaves as an
 * EConfiguratorException. The path parser, the subscriptions and the global store support this
 * route. A store must pass through Initialize before use, and FinalizeStorage runs before it is
 * deleted.
 */
#include "uBaseConfigurator.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include "uNumberTextForms.h"
#include "uPlatform.h"
#include "uTextRules.h"

using namespace Configurator::Detail;

// ---------------------------------------------------------------------------------------------
// Exceptions

std::string Configurator::ExceptionClassName(const std::exception& AException) {
  // The library's own errors name themselves. For others the run-time type's name is asked of
  // typeid, which sees the derived class because std::exception is polymorphic, and is then made
  // readable by the platform layer.
  if (const auto* LOwn = dynamic_cast<const EBaseError*>(&AException)) return LOwn->ClassName();
  return Platform::ReadableTypeName(typeid(AException).name());
}

// Has a pointer as its result type but never returns one: it throws, so it can stand in an
// expression that needs a text pointer. The error is a std::invalid_argument rather than an
// EConfiguratorException.
const char* Configurator::TTextArgument::RefuseNull() {
  throw std::invalid_argument("A null pointer is no text.");
}

// ---------------------------------------------------------------------------------------------
// Path texts

namespace {

// Opens and closes a quoted path element; doubled inside one, it stands for a single quote
// character.
constexpr char Quote = '"';

// Blanks separate path elements; blank names are empty or hold nothing but codes 0 to 32.
using Configurator::Detail::IsBlankText;
using Configurator::Detail::IsPathBlank;

}  // namespace

// Splits a path at ADelimiter and at blanks outside quotes. With ',' as the delimiter, the text a,
// "b c",,d gives four elements: a, then b c, then an empty one, then d. An empty or blank path
// gives an empty list, which stands for the top level. The loop always advances, because a pass
// either consumes characters of an element or stands on a delimiter that is stepped over at its
// end.
TSectionList Configurator::SectionPathToList(std::string_view APath, char ADelimiter) {
  TSectionList LList;
  size_t LPos = 0;
  const size_t LEnd = APath.size();
  auto SkipBlanks = [&] {
    while (LPos < LEnd && IsPathBlank(APath[LPos])) ++LPos;
  };
  SkipBlanks();
  while (LPos < LEnd) {
    std::string LElement;
    // A quoted element may hold blanks and delimiters. Without a closing quote it runs to the end
    // of the text, and no error is raised.
    if (APath[LPos] == Quote) {
      ++LPos;
      while (LPos < LEnd) {
        if (APath[LPos] == Quote) {
          // The look-ahead has to come before the closing-quote case, or the first half of a
          // doubled quote would end the element. Both characters are consumed and one is kept.
          if (LPos + 1 < LEnd && APath[LPos + 1] == Quote) {
            LElement += Quote;
            LPos += 2;
            continue;
          }
          ++LPos;  // the closing quote
          break;
        }
        LElement += APath[LPos++];
      }
    } else {
      // The run may be empty when the text stands on a delimiter; that is how two delimiters in a
      // row yield an empty element between them.
      const size_t LStart = LPos;
      while (LPos < LEnd && !IsPathBlank(APath[LPos]) && APath[LPos] != ADelimiter) ++LPos;
      LElement.assign(APath.substr(LStart, LPos - LStart));
    }
    LList.push_back(std::move(LElement));
    SkipBlanks();
    if (LPos < LEnd && APath[LPos] == ADelimiter) {
      // A delimiter as the very last character opens one more, empty element, so "a," gives a and
      // an empty one. The loop would end before adding it, hence the test here, before LPos moves
      // on. With a blank after the delimiter, as in "a, ", the test does not hold and the list is
      // just a.
      if (LPos + 1 == LEnd) LList.emplace_back();
      ++LPos;
      SkipBlanks();
    }
  }
  return LList;
}

// The inverse of SectionPathToList for a comma delimiter: elements are joined by ',' whatever
// delimiter a store uses, so the text has to be read back with ','. Elements holding a blank, a
// quote or a comma are quoted and their quotes doubled: the element say "hi" becomes "say ""hi""".
std::string Configurator::ListToSectionPath(const TSectionList& AList) {
  // A single empty element would otherwise give an empty text, which reads back as a list without
  // elements. In longer lists the commas already mark empty elements: two empty ones give "," and
  // come back as two.
  if (AList.size() == 1 && AList.front().empty()) return "\"\"";
  std::string LText;
  for (size_t LIndex = 0; LIndex < AList.size(); ++LIndex) {
    if (LIndex > 0) LText += ',';
    const std::string& LElement = AList[LIndex];
    bool LNeedsQuotes = false;
    for (char LChar : LElement)
      if (IsPathBlank(LChar) || LChar == Quote || LChar == ',') {
        LNeedsQuotes = true;
        break;
      }
    if (!LNeedsQuotes) {
      LText += LElement;
      continue;
    }
    LText += Quote;
    for (char LChar : LElement) {
      if (LChar == Quote) LText += Quote;
      LText += LChar;
    }
    LText += Quote;
  }
  return LText;
}

// ---------------------------------------------------------------------------------------------
// Name normalisation

namespace {

void ReplaceSpaces(std::string& AText) noexcept {
  for (char& LChar : AText)
    if (LChar == ' ') LChar = '_';
}

// Rewrites a parents list in place: the elements joined, each followed by CR LF, spaces turned
// into underscores, and the text split again at every line break (CR LF, CR or LF). An element
// holding a line break therefore comes back as several elements.
void NormalizeParents(TSectionList& AParentSections) {
  // Without line breaks every element comes back as itself, its spaces replaced: the usual list,
  // which every operation rewrites, is not joined and split again.
  const bool LBreaks = std::any_of(AParentSections.begin(), AParentSections.end(), [](const std::string& AElement) {
    // CR and LF both count, since the split below breaks at either one.
    return std::any_of(AElement.begin(), AElement.end(), [](char C) { return C == '\r' || C == '\n'; });
  });
  // With no breaks the elements keep their number and places, so changing the spaces in place
  // gives the same list as the long way round.
  if (!LBreaks) {
    for (std::string& LElement : AParentSections) ReplaceSpaces(LElement);
    return;
  }
  // The whole list goes into one text first, because the list is cleared and refilled from it. An
  // empty element contributes just its CR LF and therefore comes back as an empty element.
  std::string LText;
  for (const std::string& LElement : AParentSections) {
    LText += LElement;
    LText += "\r\n";
  }
  ReplaceSpaces(LText);
  AParentSections.clear();
  size_t LPos = 0;
  while (LPos < LText.size()) {
    // Finds the nearest CR or LF. For the single element "a\nb" the text is "a\nb\r\n": the first
    // pass takes a and steps over the LF, the second takes b and steps over the CR LF, which ends
    // the loop with two elements.
    const size_t LBreak = LText.find_first_of("\r\n", LPos);
    if (LBreak == std::string::npos) {
      AParentSections.push_back(LText.substr(LPos));
      break;
    }
    AParentSections.push_back(LText.substr(LPos, LBreak - LPos));
    // CR LF is stepped over as one break; taken as two, it would add an empty element after each
    // one. An element that itself ends in a break, such as "a\n", does come back as a and an empty
    // element.
    LPos = LBreak + (LText[LBreak] == '\r' && LBreak + 1 < LText.size() && LText[LBreak + 1] == '\n' ? 2 : 1);
  }
}

// Runs the guarded steps of a public operation: any member of the std::exception family that
// leaves them becomes an EConfiguratorException whose message is AHead and a tail quoting the
// class and message of what it replaced. Other thrown objects pass through untouched.
// The replaced error stays reachable as the new one's nested exception, and the file that it
// was about is the new one's too. AHead makes the head text, only when it is needed.
template <class THead, class TBody>
auto Guarded(const THead& AHead, TBody&& ABody) -> decltype(ABody()) {
  // The result of ABody is passed through unchanged, void included. AHead is called in the
  // handler, so a successful operation never builds a head text, and whatever AHead captured by
  // reference must outlive this call.
  try {
    return ABody();
  } catch (const std::exception& E) {
    // The file name exists just on the library's own errors, so for a foreign exception the new
    // error gets an empty one. std::throw_with_nested has to run inside this handler, because it
    // captures the exception being handled.
    const auto* LError = dynamic_cast<const EBaseError*>(&E);
    std::throw_with_nested(EConfiguratorException(
        std::string(AHead()) + "\n\r\tException: [" + ExceptionClassName(E) + "]\n\r\tMessage: [" + E.what() + "]",
        LError != nullptr ? LError->FileName() : std::string()));
  }
}

// Calls an event slot unless it is empty. The handler runs from a copy, so that a handler which
// reassigns its own slot does not destroy the callable that is running.
template <class TEvent, class... TArgs>
void Fire(const TEvent& AEvent, TArgs&&... AArgs) {
  // The emptiness test comes before the copy, so an unused slot costs no copy, and calling an
  // empty std::function would throw std::bad_function_call.
  if (!AEvent) return;
  TEvent LHandler = AEvent;
  LHandler(std::forward<TArgs>(AArgs)...);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction

namespace {

// What the deleter does with an error it cannot raise. Nothing here may throw.
void ReportLostFinalizeError(const TConfigurator& AConfigurator, const std::exception* AException) noexcept {
  // Building the class name or printing the file name may itself throw, for instance when memory
  // runs out. The outer handler then falls back to a fixed text that needs no allocation.
  // AException is null for a thrown object outside the std::exception family.
  try {
    const std::string LClass = AException != nullptr ? ExceptionClassName(*AException) : "unknown exception";
    std::fprintf(stderr, "Configurator: releasing the store of %s failed: [%s] %s\n", AConfigurator.FileName().c_str(),
                 LClass.c_str(), AException != nullptr ? AException->what() : "");
  } catch (...) {
    std::fputs("Configurator: releasing a store failed\n", stderr);
  }
}

}  // namespace

// Ends a store held by a TConfiguratorPtr. It is noexcept, so a failure of FinalizeStorage is
// reported on stderr and the object is deleted all the same; Destroy is the way to end a store and
// receive that error.
void TConfiguratorDeleter::operator()(TConfigurator* AConfigurator) const noexcept {
  if (AConfigurator == nullptr) return;
  try {
    // The lock lives in the try block, so it is released before the handlers run and before the
    // delete below destroys the object it belongs to.
    const auto LLock = AConfigurator->LockStore();
    AConfigurator->FinalizeStorage();
  } catch (const std::exception& E) {
    ReportLostFinalizeError(*AConfigurator, &E);
  } catch (...) {
    ReportLostFinalizeError(*AConfigurator, nullptr);
  }
  delete AConfigurator;
}

// Works out the store's file from the program's own or a given module file name. An empty
// AModuleFileName means the running executable; if its path cannot be had, the constructor throws
// std::system_error with the platform's code and reason. The storage is not touched here:
// Initialize does that once the object is complete.
TConfigurator::TConfigurator(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName)
    : FDelimiter(ADelimiter), FFileExtension(AFileExtension) {
  FModuleFileName = AModuleFileName;
  if (FModuleFileName.empty()) {
    TResultOf<std::string> LExecutable = Platform::ExecutableFileName();
    if (!LExecutable)
      throw std::system_error(LExecutable.Result.Code, Platform::NativeErrorCategory(), LExecutable.Result.Reason);
    FModuleFileName = std::move(LExecutable.Value);
  }
  // The folder ends where the platform says, which reads the path's characters rather than its
  // bytes; the name is split from its extension as SplitModuleFileName does.
  const size_t LNameStart = Platform::FileNameStart(FModuleFileName);
  // The folder is cut off first and no separators are passed, so the split looks just at the name.
  // For demo.exe and the extension config it gives the application name demo and the file name
  // demo.config, and the folder is put back in front below.
  TModuleFileNameParts LParts =
      SplitModuleFileName(std::string_view(FModuleFileName).substr(LNameStart), FFileExtension, std::string_view());
  FFilePath = FModuleFileName.substr(0, LNameStart);
  FApplicationName = std::move(LParts.ApplicationName);
  FFileName = FFilePath + LParts.FileName;
}

// The storage is not released here, since the derived part of the object is already gone when this
// destructor runs. That is why the deleter and Destroy call FinalizeStorage before they delete; a
// plain delete would leave that call out.
TConfigurator::~TConfigurator() = default;

// Ends a store and lets an error of FinalizeStorage reach the caller, unlike the deleter. The
// object is freed on both ways out, so the pointer is dead after the call even when it throws.
// Null does nothing.
void TConfigurator::Destroy(TConfigurator* AConfigurator) {
  if (AConfigurator == nullptr) return;
  // Frees the object from a destructor, which also runs while an exception passes through. Locals
  // are destroyed in reverse order, which is what puts the unlocking before the delete.
  struct TFree {
    TConfigurator* FObject;
    ~TFree() { delete FObject; }
  } LFree{AConfigurator};
  // Declared after LFree, so the lock is released before the object (and its mutex) goes.
  const auto LLock = AConfigurator->LockStore();
  AConfigurator->FinalizeStorage();
}

// Second half of construction: it takes the store over, prepares its storage and hands it back. If
// InitializeStorage throws, the pointer's deleter still runs FinalizeStorage and deletes the
// object, so a back-end's FinalizeStorage has to cope with a storage that was prepared in part or
// not at all.
TConfiguratorPtr TConfigurator::Initialize(TConfiguratorPtr AConfigurator) {
  {
    // Released before a failure unwinds into the deleter, which takes it again.
    const auto LLock = AConfigurator->LockStore();
    AConfigurator->InitializeStorage();
  }
  return AConfigurator;
}

// ---------------------------------------------------------------------------------------------
// Checks

void TConfigurator::ValidateNames(TText ASectionName, TText AValueName) {
  // The section is tested first, so with both names blank the error speaks of the section. The
  // operations call this before they enter Guarded, and the message therefore reaches the caller
  // without a head text around it.
  if (IsBlankText(ASectionName.View())) throw EConfiguratorException("You must provide a section name.");
  if (IsBlankText(AValueName.View())) throw EConfiguratorException("You must provide a value name.");
}

// ---------------------------------------------------------------------------------------------
// The common pattern of the public operations

namespace {

// The working copies of a guarded operation, made in its order: the names, the caller's list
// rewritten in place, the spaces of the names replaced, and the copy of the list that the events
// and the storage slot work on.
struct TWorking {
  // The names are copied in the initialiser list, before NormalizeParents rewrites the caller's
  // list, so a name that views an element of that list is still intact when it is copied. The
  // rewriting stays visible to the caller even if the operation fails later, for example "My App"
  // as "My_App".
  TWorking(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName = {})
      : SectionName(ASectionName), ValueName(AValueName) {
    NormalizeParents(AParentSections);
    ReplaceSpaces(SectionName);
    ReplaceSpaces(ValueName);
    // A separate copy, taken after the rewriting: handlers and storage slots may change it without
    // touching the caller's list.
    Parents = AParentSections;
  }
  // Line breaks in the two names stay as they are; just the elements of the parents list are split
  // at them. ValueName is empty for an operation on a section.
  std::string SectionName;
  std::string ValueName;
  TSectionList Parents;
};

// What differs between the value kinds: head texts, event slots and storage slots.
template <class K>
struct TKind;

// Ties a value type to its texts and slots at compile time; AName is pasted into the slot names.
// The slots are returned by reference, so Fire looks at the handler set at that moment and an
// unused slot is not copied.
#define CONFIGURATOR_KIND(AType, AName, AWords)                                                                    \
  template <>                                                                                                      \
  struct TKind<AType> {                                                                                            \
    static constexpr const char* WriteHead = "While trying to write the " AWords " value the following happened:"; \
    static constexpr const char* ReadHead = "While trying to read the " AWords " value the following happened:";   \
    static const TBeforeWriteEvent<AType>& BeforeWrite(const TConfigurator& A) { return A.OnBeforeWrite##AName; }  \
    static const TBeforeReadEvent<AType>& BeforeRead(const TConfigurator& A) { return A.OnBeforeRead##AName; }     \
    static const TAfterReadEvent<AType>& AfterRead(const TConfigurator& A) { return A.OnAfterRead##AName; }        \
  }

// Gives std::string the slots OnBeforeWriteString, OnBeforeReadString and OnAfterReadString. The
// type named here selects the texts and events in WriteValue and ReadValue, so it has to match the
// type those templates are instantiated with.
CONFIGURATOR_KIND(std::string, String, "string");
CONFIGURATOR_KIND(int32_t, Integer, "integer");
CONFIGURATOR_KIND(bool, Boolean, "boolean");
CONFIGURATOR_KIND(double, Real, "real");

#undef CONFIGURATOR_KIND

}  // namespace

// Shared body of AddSection and HasSection. A blank name is refused before the lock and outside
// Guarded, so that message arrives as it stands. Adding returns true once the slot has returned,
// whether or not the section was there before, and sends no change notice from here.
bool TConfigurator::SectionOperation(bool AIsAdd, TSectionList& AParentSections, std::string_view ASectionName) {
  if (IsBlankText(ASectionName)) throw EConfiguratorException("Section name cannot be blank.");
  // Held until the operation is over, so the event handlers run under the store lock as well, and
  // other threads wait for them.
  const auto LLock = LockStore();
  const auto LHead = [&] {
    return (AIsAdd ? "While trying to add the section [" : "While trying to check the section [") +
           std::string(ASectionName) + "] this happened:";
  };
  return Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName);
    if (AIsAdd) {
      Fire(OnBeforeAddSection, *this, W.Parents, W.SectionName);
      DoAddSection(W.Parents, W.SectionName);
      return true;
    }
    Fire(OnBeforeHasSection, *this, W.Parents, W.SectionName);
    return DoHasSection(W.Parents, W.SectionName);
  });
}

// Shared body of the four classic kinds of write. The order matters: the before event may still
// alter names and value, the change record is taken from what it left, and the notice goes out
// after the slot has returned. A write that fails in the slot is therefore not announced.
template <class K, class TIn>
void TConfigurator::WriteValue(TSectionList& AParentSections, std::string_view ASectionName,
                               std::string_view AValueName, const TIn& AValue) {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  const auto LHead = [] { return TKind<K>::WriteHead; };
  Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName, AValueName);
    K LValue(AValue);
    Fire(TKind<K>::BeforeWrite(*this), *this, W.Parents, W.SectionName, W.ValueName, LValue);
    // Taken before the slot, which may change the list it works on.
    const auto LChange = PrepareChange(TChangeKind::Written, W.Parents, W.SectionName, W.ValueName);
    // The branch is chosen at compile time, so just the slot for this type is called and the value
    // is not converted on the way.
    if constexpr (std::is_same_v<K, std::string>)
      DoWriteString(W.Parents, W.SectionName, W.ValueName, LValue);
    else if constexpr (std::is_same_v<K, int32_t>)
      DoWriteInteger(W.Parents, W.SectionName, W.ValueName, LValue);
    else if constexpr (std::is_same_v<K, bool>)
      DoWriteBoolean(W.Parents, W.SectionName, W.ValueName, LValue);
    else
      DoWriteReal(W.Parents, W.SectionName, W.ValueName, LValue);
    // Still inside Guarded: if an observer throws, the caller gets an exception although the slot
    // has already done its write.
    NotifyChange(LChange);
  });
}

// Shared body of the four classic kinds of read. LDefault is the operation's own copy and goes
// through the before event first, so a default replaced there is the one that the storage slot
// receives. The caller's default stays untouched.
template <class K, class TIn>
K TConfigurator::ReadValue(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName,
                           const TIn& ADefaultValue) {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  const auto LHead = [] { return TKind<K>::ReadHead; };
  return Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName, AValueName);
    K LDefault(ADefaultValue);
    Fire(TKind<K>::BeforeRead(*this), *this, W.Parents, W.SectionName, W.ValueName, LDefault);
    K LResult;
    if constexpr (std::is_same_v<K, std::string>)
      LResult = DoReadString(W.Parents, W.SectionName, W.ValueName, LDefault);
    else if constexpr (std::is_same_v<K, int32_t>)
      LResult = DoReadInteger(W.Parents, W.SectionName, W.ValueName, LDefault);
    else if constexpr (std::is_same_v<K, bool>)
      LResult = DoReadBoolean(W.Parents, W.SectionName, W.ValueName, LDefault);
    else
      LResult = DoReadReal(W.Parents, W.SectionName, W.ValueName, LDefault);
    // The after event gets the result and the default in use, and what it leaves in LResult is
    // returned. It fires too when the slot fell back on the default; nothing here tells the two
    // cases apart.
    Fire(TKind<K>::AfterRead(*this), *this, LResult, LDefault);
    return LResult;
  });
}

// ---------------------------------------------------------------------------------------------
// The public forms. The plain form is the path-text form with an empty path; the path-text
// form parses into a list of its own and runs the list form with it; a const or braced list is
// copied into a list of the call's own.

void TConfigurator::AddSection(TText ASectionName) {
  // The explicit TText selects the path form of the overloads. An empty path parses to an empty
  // list, so the section is looked for at the top level.
  AddSection(TText(std::string_view()), ASectionName);
}

void TConfigurator::AddSection(TText APath, TText ASectionName) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  AddSection(LList, ASectionName);
}

// The form that does the work. It normalises AParentSections in place, so a caller who passes a
// variable list finds spaces replaced and elements with line breaks split.
void TConfigurator::AddSection(TSectionList& AParentSections, TText ASectionName) {
  SectionOperation(true, AParentSections, ASectionName.View());
}

// The copy keeps the caller's list unchanged. It also has to be a named, non-const list: that
// makes the call below choose the TSectionList& form, where a const list would choose this same
// form again without end.
void TConfigurator::AddSection(const TSectionList& AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  AddSection(LList, ASectionName);
}

void TConfigurator::AddSection(TBracedList AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  AddSection(LList, ASectionName);
}

bool TConfigurator::HasSection(TSectionList& AParentSections, TText ASectionName) {
  return SectionOperation(false, AParentSections, ASectionName.View());
}

bool TConfigurator::HasSection(const TSectionList& AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  return HasSection(LList, ASectionName);
}

bool TConfigurator::HasSection(TBracedList AParentSections, TText ASectionName) {
  TSectionList LList(AParentSections);
  return HasSection(LList, ASectionName);
}

namespace {

// What an argument gives the operation, which makes its working copy from it.
std::string_view ValueOf(Configurator::TTextArgument AText) noexcept {
  // Stays a view; the text is copied once, when the operation makes its working value. The
  // argument it views must therefore live until the call returns.
  return AText.View();
}
template <class K>
K ValueOf(Configurator::TValueArgument<K> AValue) noexcept {
  return AValue.Value();
}

}  // namespace

// Defines the five forms of one Write operation. Four of them only prepare a list and pass it on,
// and the third, with TSectionList&, is the one that calls WriteValue. A check or a step added to
// WriteValue thus reaches the five forms at once.
#define CONFIGURATOR_WRITE_FORMS(AName, AType, AParam)                                                                 \
  void TConfigurator::Write##AName(TText ASectionName, TText AValueName, AParam AValue) {                              \
    Write##AName(TText(std::string_view()), ASectionName, AValueName, AValue);                                         \
  }                                                                                                                    \
  void TConfigurator::Write##AName(TText APath, TText ASectionName, TText AValueName, AParam AValue) {                 \
    TSectionList LList = SectionPathToList(APath.View(), FDelimiter);                                                  \
    Write##AName(LList, ASectionName, AValueName, AValue);                                                             \
  }                                                                                                                    \
  void TConfigurator::Write##AName(TSectionList& AParentSections, TText ASectionName, TText AValueName,                \
                                   AParam AValue) {                                                                    \
    WriteValue<AType>(AParentSections, ASectionName.View(), AValueName.View(), ValueOf(AValue));                       \
  }                                                                                                                    \
  void TConfigurator::Write##AName(const TSectionList& AParentSections, TText ASectionName, TText AValueName,          \
                                   AParam AValue) {                                                                    \
    TSectionList LList(AParentSections);                                                                               \
    Write##AName(LList, ASectionName, AValueName, AValue);                                                             \
  }                                                                                                                    \
  void TConfigurator::Write##AName(TBracedList AParentSections, TText ASectionName, TText AValueName, AParam AValue) { \
    TSectionList LList(AParentSections);                                                                               \
    Write##AName(LList, ASectionName, AValueName, AValue);                                                             \
  }

// The Read counterpart, built the same way around ReadValue. The default takes the place of the
// value and goes along unchanged until ReadValue copies it.
#define CONFIGURATOR_READ_FORMS(AName, AType, AParam)                                                         \
  AType TConfigurator::Read##AName(TText ASectionName, TText AValueName, AParam ADefaultValue) {              \
    return Read##AName(TText(std::string_view()), ASectionName, AValueName, ADefaultValue);                   \
  }                                                                                                           \
  AType TConfigurator::Read##AName(TText APath, TText ASectionName, TText AValueName, AParam ADefaultValue) { \
    TSectionList LList = SectionPathToList(APath.View(), FDelimiter);                                         \
    return Read##AName(LList, ASectionName, AValueName, ADefaultValue);                                       \
  }                                                                                                           \
  AType TConfigurator::Read##AName(TSectionList& AParentSections, TText ASectionName, TText AValueName,       \
                                   AParam ADefaultValue) {                                                    \
    return ReadValue<AType>(AParentSections, ASectionName.View(), AValueName.View(), ValueOf(ADefaultValue)); \
  }                                                                                                           \
  AType TConfigurator::Read##AName(const TSectionList& AParentSections, TText ASectionName, TText AValueName, \
                                   AParam ADefaultValue) {                                                    \
    TSectionList LList(AParentSections);                                                                      \
    return Read##AName(LList, ASectionName, AValueName, ADefaultValue);                                       \
  }                                                                                                           \
  AType TConfigurator::Read##AName(TBracedList AParentSections, TText ASectionName, TText AValueName,         \
                                   AParam ADefaultValue) {                                                    \
    TSectionList LList(AParentSections);                                                                      \
    return Read##AName(LList, ASectionName, AValueName, ADefaultValue);                                       \
  }

// Four kinds with five forms each, for writing and for reading. AType picks the TKind entry and
// the storage slot, AParam is how the value is taken in the public signature.
CONFIGURATOR_WRITE_FORMS(String, std::string, TText)
CONFIGURATOR_WRITE_FORMS(Integer, int32_t, TValue<int32_t>)
CONFIGURATOR_WRITE_FORMS(Boolean, bool, TValue<bool>)
CONFIGURATOR_WRITE_FORMS(Real, double, TValue<double>)
CONFIGURATOR_READ_FORMS(String, std::string, TText)
CONFIGURATOR_READ_FORMS(Integer, int32_t, TValue<int32_t>)
CONFIGURATOR_READ_FORMS(Boolean, bool, TValue<bool>)
CONFIGURATOR_READ_FORMS(Real, double, TValue<double>)

#undef CONFIGURATOR_WRITE_FORMS
#undef CONFIGURATOR_READ_FORMS

// ---------------------------------------------------------------------------------------------
// Listing, deleting, testing and observing

struct Configurator::Detail::TChangeObservers {
  // Guards the two fields below and is separate from the store lock, so a subscription can end
  // without waiting for an operation in progress. Where both are held, the store lock is taken
  // first.
  std::mutex Lock;
  // Raised before use, so the first id is 1 and 0 is left to mean "no subscription". Ids are not
  // used again, hence an old one cannot remove a newer handler.
  uint64_t LastId = 0;
  // Shared, so that a change runs each handler from a copy of the list taken under the lock,
  // while a subscription may end meanwhile.
  std::vector<std::pair<uint64_t, std::shared_ptr<const TAfterChangeEvent>>> Handlers;
};

// The exchange leaves AOther with id 0, so its destructor does nothing and the handler is removed
// once, by the new owner.
Configurator::TSubscription::TSubscription(TSubscription&& AOther) noexcept
    : FObservers(std::move(AOther.FObservers)), FId(std::exchange(AOther.FId, 0)) {}

Configurator::TSubscription& Configurator::TSubscription::operator=(TSubscription&& AOther) noexcept {
  // Without this test a self-move would end the subscription by its own Reset. Otherwise the one
  // held so far is ended first, as its id would be lost by the assignment.
  if (this != &AOther) {
    Reset();
    FObservers = std::move(AOther.FObservers);
    FId = std::exchange(AOther.FId, 0);
  }
  return *this;
}

Configurator::TSubscription::~TSubscription() {
  Reset();
}

// Ends the subscription; a second call finds id 0 and returns. A change that has already copied
// the handler list may still call this handler after Reset has returned on another thread, so what
// the handler uses must outlast such a call.
void Configurator::TSubscription::Reset() noexcept {
  if (FId == 0) return;
  // The weak reference yields nothing once the store is gone, and then there is no list to clean.
  // Otherwise LObservers keeps the list and its mutex alive until LGuard, which is destroyed
  // first, has let the mutex go.
  if (const std::shared_ptr<Detail::TChangeObservers> LObservers = FObservers.lock()) {
    const std::lock_guard LGuard(LObservers->Lock);
    auto& LHandlers = LObservers->Handlers;
    LHandlers.erase(std::remove_if(LHandlers.begin(), LHandlers.end(), [&](const auto& A) { return A.first == FId; }),
                    LHandlers.end());
  }
  FObservers.reset();
  FId = 0;
}

// Adds a handler for changes and returns the object that owns the subscription: dropping the
// result ends it at once. An empty handler gives an empty subscription and uses up no id, so
// NotifyChange can call the listed handlers without testing them.
TSubscription TConfigurator::Subscribe(TAfterChangeEvent AHandler) {
  if (!AHandler) return {};
  // Made at the first subscription: a store that no one observes holds none.
  const auto LLock = LockStore();
  if (!FObservers) FObservers = std::make_shared<Configurator::Detail::TChangeObservers>();
  const std::lock_guard LGuard(FObservers->Lock);
  const uint64_t LId = ++FObservers->LastId;
  FObservers->Handlers.emplace_back(LId, std::make_shared<const TAfterChangeEvent>(std::move(AHandler)));
  return TSubscription(FObservers, LId);
}

// Records what is about to change, or nothing when neither the OnAfterChange slot nor a subscriber
// would hear of it, which spares unobserved stores the copies. It reads FObservers itself without
// the inner lock, so it has to be called with the store lock held, as Subscribe sets that pointer
// under it.
std::optional<TConfiguratorChange> TConfigurator::PrepareChange(TChangeKind AKind, const TSectionList& AParentSections,
                                                                const std::string& ASectionName,
                                                                const std::string& AValueName) const {
  const bool LAny = static_cast<bool>(OnAfterChange) || [&] {
    if (!FObservers) return false;
    const std::lock_guard LGuard(FObservers->Lock);
    return !FObservers->Handlers.empty();
  }();
  if (!LAny) return std::nullopt;
  TConfiguratorChange LChange;
  // Room for the section name is reserved before the list is copied, so that adding it need not
  // move the elements. Parents A and B with section C give the path A, B, C.
  LChange.Path.reserve(AParentSections.size() + 1);
  LChange.Path = AParentSections;
  LChange.Path.push_back(ASectionName);
  LChange.ValueName = AValueName;
  LChange.Kind = AKind;
  return LChange;
}

// Tells the slot first, then the subscribers in the order in which they subscribed. An empty
// record means that no one was listening when the change was prepared, and nothing is called. An
// exception from one handler keeps the later ones from being called.
void TConfigurator::NotifyChange(const std::optional<TConfiguratorChange>& AChange) {
  if (!AChange) return;
  const TConfiguratorChange& LChange = *AChange;
  Fire(OnAfterChange, *this, LChange);
  std::vector<std::shared_ptr<const TAfterChangeEvent>> LHandlers;
  if (!FObservers) return;
  {
    // Covers the copying and no more. The handlers run after it is released, so one of them may
    // end its own subscription, which takes this same mutex. The shared pointers keep a handler
    // alive even if it is removed during the round.
    const std::lock_guard LGuard(FObservers->Lock);
    for (const auto& [LId, LHandler] : FObservers->Handlers) LHandlers.push_back(LHandler);
  }
  for (const auto& LHandler : LHandlers) (*LHandler)(*this, LChange);
}

// Throws with the class name of the actual store, so the message says which back-end lacks the
// operation. The default slots below end in this call and therefore return no value.
void TConfigurator::RaiseNotSupported(const char* AOperation) const {
  throw EConfiguratorException(std::string(AOperation) + " is not supported by " + ClassName() + ".");
}

// The default of an optional slot: a back-end that does not override it refuses the operation at
// run time. The error is raised inside Guarded, so the caller sees it with the operation's head
// text in front.
std::vector<std::string> TConfigurator::DoReadSectionNames(TSectionList&, const std::string&) {
  RaiseNotSupported("Listing sections");
}

std::vector<std::string> TConfigurator::DoReadValueNames(TSectionList&, const std::string&) {
  RaiseNotSupported("Listing values");
}

bool TConfigurator::DoHasValue(TSectionList&, const std::string&, const std::string&, std::string*) {
  RaiseNotSupported("Testing for a value");
}

void TConfigurator::DoDeleteValue(TSectionList&, const std::string&, const std::string&, TPrune) {
  RaiseNotSupported("Deleting a value");
}

// DeleteSection calls this slot. By default it hands over to DoDeleteSection, so a back-end
// overrides it when removing a whole tree needs more than that.
void TConfigurator::DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) {
  DoDeleteSection(AParentSections, ASectionName);
}

void TConfigurator::DoWriteStringList(TSectionList&, const std::string&, const std::vector<std::string>&) {
  RaiseNotSupported("Writing a string list");
}

std::vector<std::string> TConfigurator::DoReadStringList(TSectionList&, const std::string&) {
  RaiseNotSupported("Reading a string list");
}

std::optional<bool> TConfigurator::TextToBoolean(const std::string& AText) const {
  // No text gives both defaults as a number: a text that does is none.
  const double LNumber = TextToReal(AText, 0);
  // "2" gives 2 and is true. "0" gives 0 for the default 0, and for the default 1 still gives 0,
  // which shows it to be a number, so it is false. "yes" gives back both defaults, is no number,
  // and goes on to the two words below.
  if (LNumber != 0 || TextToReal(AText, 1) != 1) return LNumber != 0;
  if (SameTextIgnoringCase(AText, "True")) return true;
  if (SameTextIgnoringCase(AText, "False")) return false;
  return std::nullopt;
}

namespace {

// The head texts of the added operations, in the shape of the classic ones.
std::string SectionHead(const char* AWhat, std::string_view ASectionName) {
  return std::string("While trying to ") + AWhat + " [" + std::string(ASectionName) + "] this happened:";
}

constexpr const char* HasValueHead = "While trying to check the value the following happened:";
constexpr const char* DeleteValueHead = "While trying to delete the value the following happened:";
constexpr const char* WriteInt64Head = "While trying to write the 64-bit integer value the following happened:";
constexpr const char* ReadInt64Head = "While trying to read the 64-bit integer value the following happened:";
constexpr const char* WriteListHead = "While trying to write the string list the following happened:";
constexpr const char* ReadListHead = "While trying to read the string list the following happened:";

// Throws before the operation enters Guarded, so the message has no head text, as with the
// blank-name check in SectionOperation.
void CheckSectionName(std::string_view ASectionName) {
  if (IsBlankText(ASectionName)) throw EConfiguratorException("Section name cannot be blank.");
}

// The names once each, in their order.
std::vector<std::string> Distinct(std::vector<std::string> ANames) {
  // The set keeps its own copy of a name, so the original can be moved into the result. Names are
  // compared exactly: from a, b, a remain a and b, while a and A both stay.
  std::unordered_set<std::string> LSeen;
  std::vector<std::string> LNames;
  LNames.reserve(ANames.size());
  for (std::string& LName : ANames)
    if (LSeen.insert(LName).second) LNames.push_back(std::move(LName));
  return LNames;
}

// A stored text as a number of kind K, or nothing when it is none: a text that is a number gives
// its value whatever the default, so one that gives both of two defaults is none.
template <class K, class TParse>
std::optional<K> NumberOf(const std::string& AText, TParse AParse) {
  // "7" is settled by the first parse. "0" equals the first default, but the second parse gives 0
  // rather than 1, so 0 is returned. "abc" gives 0 and then 1, the two defaults, and so is no
  // number. The second parse is needed just when the first gives 0.
  const K LFirst = AParse(AText, K(0));
  if (LFirst != K(0)) return LFirst;
  if (AParse(AText, K(1)) == K(1)) return std::nullopt;
  return LFirst;
}

}  // namespace

// Shared body of ReadSectionNames and ReadValueNames. ATopLevel lifts the ban on a blank section
// name, which then stands for the root of the store; without it a blank name is refused before the
// lock is taken.
std::vector<std::string> TConfigurator::ReadNames(bool ASections, TSectionList& AParentSections,
                                                  std::string_view ASectionName, bool ATopLevel) {
  if (!ATopLevel) CheckSectionName(ASectionName);
  const auto LLock = LockStore();
  const auto LHead = [&] {
    return SectionHead(ASections ? "read the section names of" : "read the value names of", ASectionName);
  };
  return Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName);
    Fire(OnBeforeReadNames, *this, W.Parents, W.SectionName);
    // Calls one of the two slots. Names that the storage lists more than once come back once, at
    // the place of their first appearance.
    return Distinct(ASections ? DoReadSectionNames(W.Parents, W.SectionName)
                              : DoReadValueNames(W.Parents, W.SectionName));
  });
}

// Shared body of HasValue and the TryRead operations. AText is null for a mere test; otherwise the
// slot receives it to fill in the stored text. Both uses fire OnBeforeHasValue, so a TryRead does
// not raise the before-read and after-read events.
bool TConfigurator::ValueTest(TSectionList& AParentSections, std::string_view ASectionName, std::string_view AValueName,
                              std::string* AText, const char* AHead) {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  return Guarded([AHead] { return AHead; },
                 [&] {
                   TWorking W(AParentSections, ASectionName, AValueName);
                   Fire(OnBeforeHasValue, *this, W.Parents, W.SectionName, W.ValueName);
                   return DoHasValue(W.Parents, W.SectionName, W.ValueName, AText);
                 });
}

// Gives nothing in two cases: the value is absent, or its text does not read as the kind asked
// for. No default is involved, which is how the caller can tell these from a stored value.
template <class K>
std::optional<K> TConfigurator::TryReadValue(TSectionList& AParentSections, std::string_view ASectionName,
                                             std::string_view AValueName) {
  std::string LText;
  // The read head is passed in place of the one for tests, so a failure is reported as a failed
  // read. ValueTest has released the store lock when it returns; the conversion below works on
  // LText alone, outside Guarded.
  if (!ValueTest(AParentSections, ASectionName, AValueName, &LText, TKind<K>::ReadHead)) return std::nullopt;
  if constexpr (std::is_same_v<K, std::string>)
    return LText;
  else if constexpr (std::is_same_v<K, int32_t>)
    return NumberOf<int32_t>(LText, [](const std::string& A, int32_t D) { return TextToInteger(A, D); });
  else if constexpr (std::is_same_v<K, bool>)
    return TextToBoolean(LText);
  else
    return NumberOf<double>(LText, [](const std::string& A, double D) { return TextToReal(A, D); });
}

// The plain form of each operation is its path-text form with an empty path, which runs its list
// form with the parsed list, as for the classic operations.

std::vector<std::string> TConfigurator::ReadSectionNames() {
  // The top level has no parents and no section name, hence the empty list, the empty name and the
  // flag that lets the name check be skipped.
  TSectionList LList;
  return ReadNames(true, LList, {}, true);
}

// ABody becomes the body of the TSectionList& form and uses its parameter names, AParentSections
// and ASectionName. Commas in a body must stand inside parentheses: braces and square brackets do
// not keep the preprocessor from splitting the argument there.
#define CONFIGURATOR_SECTION_FORMS(AResult, AName, ABody)                                                              \
  AResult TConfigurator::AName(TText ASectionName) {                                                                   \
    return AName(TText(std::string_view()), ASectionName);                                                             \
  }                                                                                                                    \
  AResult TConfigurator::AName(TText APath, TText ASectionName) {                                                      \
    TSectionList LList = SectionPathToList(APath.View(), FDelimiter);                                                  \
    return AName(LList, ASectionName);                                                                                 \
  }                                                                                                                    \
  AResult TConfigurator::AName(TSectionList& AParentSections, TText ASectionName){ABody} AResult TConfigurator::AName( \
      const TSectionList& AParentSections, TText ASectionName) {                                                       \
    TSectionList LList(AParentSections);                                                                               \
    return AName(LList, ASectionName);                                                                                 \
  }                                                                                                                    \
  AResult TConfigurator::AName(TBracedList AParentSections, TText ASectionName) {                                      \
    TSectionList LList(AParentSections);                                                                               \
    return AName(LList, ASectionName);                                                                                 \
  }

// The false at the end keeps the blank-name check in force, so the top level is listed through the
// form without arguments and not through an empty name.
CONFIGURATOR_SECTION_FORMS(std::vector<std::string>, ReadSectionNames,
                           { return ReadNames(true, AParentSections, ASectionName.View(), false); })
CONFIGURATOR_SECTION_FORMS(std::vector<std::string>, ReadValueNames,
                           { return ReadNames(false, AParentSections, ASectionName.View(), false); })

CONFIGURATOR_SECTION_FORMS(void, DeleteSection, {
  CheckSectionName(ASectionName.View());
  const auto LLock = LockStore();
  const auto LHead = [&] { return SectionHead("delete the section", ASectionName.View()); };
  Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName.View());
    Fire(OnBeforeDeleteSection, *this, W.Parents, W.SectionName);
    // The record has no value name, as it stands for the whole section. It is taken after the
    // before event and ahead of the slot, as for a write.
    const auto LChange = PrepareChange(TChangeKind::DeletedSection, W.Parents, W.SectionName, {});
    DoDeleteSectionTree(W.Parents, W.SectionName);
    NotifyChange(LChange);
  });
})

CONFIGURATOR_SECTION_FORMS(std::vector<std::string>, ReadStringList, {
  ValidateNames(ASectionName, "Count");
  const auto LLock = LockStore();
  return Guarded([] { return ReadListHead; },
                 [&] {
                   // Reading a string list fires no before or after event here; the slot gets the
                   // normalised names directly.
                   TWorking W(AParentSections, ASectionName.View());
                   return DoReadStringList(W.Parents, W.SectionName);
                 });
})

#undef CONFIGURATOR_SECTION_FORMS

bool TConfigurator::HasSection(TText ASectionName) {
  return HasSection(TText(std::string_view()), ASectionName);
}

bool TConfigurator::HasSection(TText APath, TText ASectionName) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  return HasSection(LList, ASectionName);
}

// The same five forms for operations on a section and a value name. The bodies handed in may use
// AParentSections, ASectionName and AValueName.
#define CONFIGURATOR_VALUE_FORMS(AResult, AName, ABody)                                                           \
  AResult TConfigurator::AName(TText ASectionName, TText AValueName) {                                            \
    return AName(TText(std::string_view()), ASectionName, AValueName);                                            \
  }                                                                                                               \
  AResult TConfigurator::AName(TText APath, TText ASectionName, TText AValueName) {                               \
    TSectionList LList = SectionPathToList(APath.View(), FDelimiter);                                             \
    return AName(LList, ASectionName, AValueName);                                                                \
  }                                                                                                               \
  AResult TConfigurator::AName(TSectionList& AParentSections, TText ASectionName, TText AValueName) ABody AResult \
  TConfigurator::AName(const TSectionList& AParentSections, TText ASectionName, TText AValueName) {               \
    TSectionList LList(AParentSections);                                                                          \
    return AName(LList, ASectionName, AValueName);                                                                \
  }                                                                                                               \
  AResult TConfigurator::AName(TBracedList AParentSections, TText ASectionName, TText AValueName) {               \
    TSectionList LList(AParentSections);                                                                          \
    return AName(LList, ASectionName, AValueName);                                                                \
  }

// The null text pointer asks for the test alone, and the TryRead forms after it go through the
// same ValueTest with a text to fill.
CONFIGURATOR_VALUE_FORMS(bool, HasValue, {
  return ValueTest(AParentSections, ASectionName.View(), AValueName.View(), nullptr, HasValueHead);
})
CONFIGURATOR_VALUE_FORMS(std::optional<std::string>, TryReadString,
                         { return TryReadValue<std::string>(AParentSections, ASectionName.View(), AValueName.View()); })
CONFIGURATOR_VALUE_FORMS(std::optional<int32_t>, TryReadInteger,
                         { return TryReadValue<int32_t>(AParentSections, ASectionName.View(), AValueName.View()); })
CONFIGURATOR_VALUE_FORMS(std::optional<bool>, TryReadBoolean,
                         { return TryReadValue<bool>(AParentSections, ASectionName.View(), AValueName.View()); })
CONFIGURATOR_VALUE_FORMS(std::optional<double>, TryReadReal,
                         { return TryReadValue<double>(AParentSections, ASectionName.View(), AValueName.View()); })

#undef CONFIGURATOR_VALUE_FORMS

void TConfigurator::DeleteValue(TText ASectionName, TText AValueName, TPrune APrune) {
  DeleteValue(TText(std::string_view()), ASectionName, AValueName, APrune);
}

void TConfigurator::DeleteValue(TText APath, TText ASectionName, TText AValueName, TPrune APrune) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  DeleteValue(LList, ASectionName, AValueName, APrune);
}

// Works like a write without a value: check, lock, before event, change record, slot, notice.
// APrune goes to the storage slot untouched. The notice follows whenever the slot returns
// normally, so whether a missing value is announced depends on whether the slot throws for it.
void TConfigurator::DeleteValue(TSectionList& AParentSections, TText ASectionName, TText AValueName, TPrune APrune) {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  Guarded([] { return DeleteValueHead; },
          [&] {
            TWorking W(AParentSections, ASectionName.View(), AValueName.View());
            Fire(OnBeforeDeleteValue, *this, W.Parents, W.SectionName, W.ValueName);
            const auto LChange = PrepareChange(TChangeKind::DeletedValue, W.Parents, W.SectionName, W.ValueName);
            DoDeleteValue(W.Parents, W.SectionName, W.ValueName, APrune);
            NotifyChange(LChange);
          });
}

void TConfigurator::DeleteValue(const TSectionList& AParentSections, TText ASectionName, TText AValueName,
                                TPrune APrune) {
  TSectionList LList(AParentSections);
  DeleteValue(LList, ASectionName, AValueName, APrune);
}

void TConfigurator::DeleteValue(TBracedList AParentSections, TText ASectionName, TText AValueName, TPrune APrune) {
  TSectionList LList(AParentSections);
  DeleteValue(LList, ASectionName, AValueName, APrune);
}

// Adds one more argument to the five forms, a value or a default, which the body reaches as
// AArgument.
#define CONFIGURATOR_LIST_ARGUMENT_FORMS(AResult, AName, AParam, ABody)                                               \
  AResult TConfigurator::AName(TText ASectionName, TText AValueName, AParam AArgument) {                              \
    return AName(TText(std::string_view()), ASectionName, AValueName, AArgument);                                     \
  }                                                                                                                   \
  AResult TConfigurator::AName(TText APath, TText ASectionName, TText AValueName, AParam AArgument) {                 \
    TSectionList LList = SectionPathToList(APath.View(), FDelimiter);                                                 \
    return AName(LList, ASectionName, AValueName, AArgument);                                                         \
  }                                                                                                                   \
  AResult TConfigurator::AName(TSectionList& AParentSections, TText ASectionName, TText AValueName,                   \
                               AParam AArgument) ABody AResult                                                        \
  TConfigurator::AName(const TSectionList& AParentSections, TText ASectionName, TText AValueName, AParam AArgument) { \
    TSectionList LList(AParentSections);                                                                              \
    return AName(LList, ASectionName, AValueName, AArgument);                                                         \
  }                                                                                                                   \
  AResult TConfigurator::AName(TBracedList AParentSections, TText ASectionName, TText AValueName, AParam AArgument) { \
    TSectionList LList(AParentSections);                                                                              \
    return AName(LList, ASectionName, AValueName, AArgument);                                                         \
  }

// There is no storage slot for 64-bit integers: they travel as text through the string slot and
// the string events. Handlers of OnBeforeWriteString and OnBeforeReadString therefore see these
// operations as well.
CONFIGURATOR_LIST_ARGUMENT_FORMS(void, WriteInt64, TValue<int64_t>, {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  Guarded([] { return WriteInt64Head; },
          [&] {
            TWorking W(AParentSections, ASectionName.View(), AValueName.View());
            // A value such as 5000000000 does not fit int32_t, so the integer slot could not carry
            // it. The text is a local copy that the before event may still change.
            std::string LText = Int64ToText(AArgument.Value());
            Fire(OnBeforeWriteString, *this, W.Parents, W.SectionName, W.ValueName, LText);
            const auto LChange = PrepareChange(TChangeKind::Written, W.Parents, W.SectionName, W.ValueName);
            DoWriteString(W.Parents, W.SectionName, W.ValueName, LText);
            NotifyChange(LChange);
          });
})

CONFIGURATOR_LIST_ARGUMENT_FORMS(int64_t, ReadInt64, TValue<int64_t>, {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  return Guarded([] { return ReadInt64Head; },
                 [&] {
                   TWorking W(AParentSections, ASectionName.View(), AValueName.View());
                   // The default has to become a text too, because the string slot returns it as
                   // its result when it has nothing stored.
                   std::string LDefault = Int64ToText(AArgument.Value());
                   Fire(OnBeforeReadString, *this, W.Parents, W.SectionName, W.ValueName, LDefault);
                   std::string LText = DoReadString(W.Parents, W.SectionName, W.ValueName, LDefault);
                   Fire(OnAfterReadString, *this, LText, LDefault);
                   // The default as the handlers left it; its text, should they have made it none, gives the
                   // caller's.
                   return TextToInt64(LText, TextToInt64(LDefault, AArgument.Value()));
                 });
})

#undef CONFIGURATOR_LIST_ARGUMENT_FORMS

void TConfigurator::WriteStringList(TText ASectionName, const std::vector<std::string>& AItems) {
  WriteStringList(TText(std::string_view()), ASectionName, AItems);
}

void TConfigurator::WriteStringList(TText APath, TText ASectionName, const std::vector<std::string>& AItems) {
  TSectionList LList = SectionPathToList(APath.View(), FDelimiter);
  WriteStringList(LList, ASectionName, AItems);
}

void TConfigurator::WriteStringList(TSectionList& AParentSections, TText ASectionName,
                                    const std::vector<std::string>& AItems) {
  // "Count" merely fills the place of the value name with a text that is not blank, so the check
  // can fail for the section name alone.
  ValidateNames(ASectionName, "Count");
  const auto LLock = LockStore();
  Guarded([] { return WriteListHead; },
          [&] {
            TWorking W(AParentSections, ASectionName.View());
            // The list fills a section rather than one value, so a single notice without a value
            // name stands for all its items. No before event is fired for it.
            const auto LChange = PrepareChange(TChangeKind::Written, W.Parents, W.SectionName, {});
            DoWriteStringList(W.Parents, W.SectionName, AItems);
            NotifyChange(LChange);
          });
}

void TConfigurator::WriteStringList(const TSectionList& AParentSections, TText ASectionName,
                                    const std::vector<std::string>& AItems) {
  TSectionList LList(AParentSections);
  WriteStringList(LList, ASectionName, AItems);
}

void TConfigurator::WriteStringList(TBracedList AParentSections, TText ASectionName,
                                    const std::vector<std::string>& AItems) {
  TSectionList LList(AParentSections);
  WriteStringList(LList, ASectionName, AItems);
}

// Makes an object for working on one section through this store. This form takes no lock and
// checks nothing, so a blank name raises no error in it.
TConfiguratorSection TConfigurator::Section(TText ASectionName) {
  return TConfiguratorSection(*this, {}, std::string(ASectionName.View()));
}

// The path is parsed once, here, with the store's delimiter; the result is handed on as a list.
TConfiguratorSection TConfigurator::Section(TText APath, TText ASectionName) {
  return TConfiguratorSection(*this, SectionPathToList(APath.View(), FDelimiter), std::string(ASectionName.View()));
}

TConfiguratorSection TConfigurator::Section(const TSectionList& AParentSections, TText ASectionName) {
  return TConfiguratorSection(*this, AParentSections, std::string(ASectionName.View()));
}

TConfiguratorSection TConfigurator::Section(TBracedList AParentSections, TText ASectionName) {
  return TConfiguratorSection(*this, TSectionList(AParentSections), std::string(ASectionName.View()));
}

// ---------------------------------------------------------------------------------------------
// The global accessor

TConfiguratorClass ConfiguratorClass = nullptr;
// Null until the first successful GetConfigurator, and again after ResetConfigurator. It owns the
// store, although it is a plain pointer: the creation below releases it from its smart pointer,
// and ResetConfigurator destroys it.
TConfigurator* GlobalConfigurator = nullptr;

namespace {
// Set during static initialisation by the program's TConfiguratorSelection; constant-initialised
// to null first, so the order of initialisation between files does not matter.
TConfiguratorClass BuildSelectedClass = nullptr;
}  // namespace

// Just stores the class, so it may run during static initialisation without needing other objects
// to exist. If several such objects are built, the last one decides.
TConfiguratorSelection::TConfiguratorSelection(TConfiguratorClass AClass) noexcept {
  BuildSelectedClass = AClass;
}

namespace {

// Serialises the creation and the end of the global store. A function-local static, so that it
// exists before any static initialiser of another file may call GetConfigurator.
std::mutex& GlobalConfiguratorLock() {
  static std::mutex LLock;
  return LLock;
}

// GlobalConfigurator stays a plain pointer for its readers; the accessor reaches it atomically so
// that its lock-free first look does not race with the thread that sets it.
std::atomic_ref<TConfigurator*> GlobalConfiguratorRef() noexcept {
  return std::atomic_ref(GlobalConfigurator);
}

}  // namespace

// Returns the global store, creating it on first use. The class function runs with the global
// mutex held, and that mutex is not recursive, so creating a store must not call GetConfigurator
// or ResetConfigurator on the same thread. The reference is valid until ResetConfigurator is
// called.
TConfigurator& GetConfigurator() {
  // The acquire load pairs with the release store below: a thread that sees the pointer also sees
  // the finished store behind it. Once the store exists, calls end here without taking the mutex.
  if (TConfigurator* LStore = GlobalConfiguratorRef().load(std::memory_order_acquire)) return *LStore;
  const std::lock_guard LGuard(GlobalConfiguratorLock());
  // Another thread may have created it while this one waited.
  if (TConfigurator* LStore = GlobalConfiguratorRef().load(std::memory_order_relaxed)) return *LStore;
  // A class chosen by a TConfiguratorSelection overrides one assigned to ConfiguratorClass at run
  // time. If neither is set, the call throws, and a later call may succeed after a class has been
  // set.
  if (BuildSelectedClass != nullptr) ConfiguratorClass = BuildSelectedClass;
  if (ConfiguratorClass == nullptr)
    throw EConfiguratorException(
        "Cannot create configuration object without first setting up which configuration format you want to use!!");
  // Only a completely built store becomes the global one; a failure leaves it null for a retry.
  TConfigurator* LConfigurator = ConfiguratorClass("config", ',').release();
  GlobalConfiguratorRef().store(LConfigurator, std::memory_order_release);
  return *LConfigurator;
}

// The pointer is set to null before the store is released, so even if Destroy throws, the old
// store is gone and the next GetConfigurator builds a new one. Without a store it does nothing.
// References obtained earlier must no longer be used.
void Configurator::ResetConfigurator() {
  const std::lock_guard LGuard(GlobalConfiguratorLock());
  // Destroyed under the lock, so that a store created next never overlaps the old one's release.
  TConfigurator::Destroy(GlobalConfiguratorRef().exchange(nullptr, std::memory_order_acq_rel));
}

// ---------------------------------------------------------------------------------------------
// Executable paths

TModuleFileNameParts Configurator::SplitModuleFileName(std::string_view AModuleFileName,
                                                       std::string_view AFileExtension, std::string_view ASeparators) {
  // When no separator is found, the name starts at 0 and the path part stays empty. In
  // "/opt/v1.2/demo" the last separator is at 9, so the name starts at 10; the last dot, at 7,
  // lies in the folder and is not taken for an extension, which leaves the stem to run to the end
  // at 14.
  const size_t LSeparator = AModuleFileName.find_last_of(ASeparators);
  const size_t LNameStart = LSeparator == std::string_view::npos ? 0 : LSeparator + 1;
  const size_t LDot = AModuleFileName.rfind('.');
  // A dot counts as the start of the extension only within the file-name part.
  const size_t LStem = LDot != std::string_view::npos && LDot >= LNameStart ? LDot : AModuleFileName.size();

  TModuleFileNameParts LParts;
  LParts.FilePath.assign(AModuleFileName.substr(0, LNameStart));
  LParts.ApplicationName.assign(AModuleFileName.substr(LNameStart, LStem - LNameStart));
  // FileName keeps the folder in front, so the example gives "/opt/v1.2/demo.config" for the
  // extension config. Just the last extension is replaced: a.b.exe becomes a.b.config. The dot is
  // added here, so AFileExtension comes without one.
  LParts.FileName.assign(AModuleFileName.substr(0, LStem));
  LParts.FileName += '.';
  LParts.FileName.append(AFileExtension);
  return LParts;
}
