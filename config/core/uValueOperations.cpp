// The operations on one value: writing and reading it in each kind, the 64-bit integers, testing
// for it, reading it when it is there, and deleting it.
#include <optional>
#include <type_traits>

#include "uBaseConfigurator.h"
#include "uNumberTextForms.h"
#include "uOperationForms.h"
#include "uOperationPattern.h"
#include "uTextRules.h"

using namespace Configurator::Detail;

namespace {

// What differs between the value kinds: head texts, event slots and storage slots.
template <class K>
struct TKind;

// AName is pasted onto the slot names, so Integer reaches OnBeforeWriteInteger,
// OnBeforeReadInteger and OnAfterReadInteger. AWords has to be a string literal, as it is joined
// with its neighbours at compile time. The accessors return references to the slots; Fire makes
// the copy that runs. A kind without a line below has no definition of TKind and fails to compile.
#define CONFIGURATOR_KIND(AType, AName, AWords)                                                                    \
  template <>                                                                                                      \
  struct TKind<AType> {                                                                                            \
    static constexpr const char* WriteHead = "While trying to write the " AWords " value the following happened:"; \
    static constexpr const char* ReadHead = "While trying to read the " AWords " value the following happened:";   \
    static const TBeforeWriteEvent<AType>& BeforeWrite(const TConfigurator& A) { return A.OnBeforeWrite##AName; }  \
    static const TBeforeReadEvent<AType>& BeforeRead(const TConfigurator& A) { return A.OnBeforeRead##AName; }     \
    static const TAfterReadEvent<AType>& AfterRead(const TConfigurator& A) { return A.OnAfterRead##AName; }        \
  }

CONFIGURATOR_KIND(std::string, String, "string");
CONFIGURATOR_KIND(int32_t, Integer, "integer");
CONFIGURATOR_KIND(bool, Boolean, "boolean");
CONFIGURATOR_KIND(double, Real, "real");

#undef CONFIGURATOR_KIND

constexpr const char* HasValueHead = "While trying to check the value the following happened:";
constexpr const char* DeleteValueHead = "While trying to delete the value the following happened:";
constexpr const char* WriteInt64Head = "While trying to write the 64-bit integer value the following happened:";
constexpr const char* ReadInt64Head = "While trying to read the 64-bit integer value the following happened:";

// A stored text as a number of kind K, or nothing when it is none: a text that is a number gives
// its value whatever the default, so one that gives both of two defaults is none.
template <class K, class TParse>
std::optional<K> NumberOf(const std::string& AText, TParse AParse) {
  // The text "7" returns here at once. "0" gives 0 for both defaults and so is a real zero. "x"
  // gives 0 and then 1, just echoing the defaults, and yields nothing.
  const K LFirst = AParse(AText, K(0));
  if (LFirst != K(0)) return LFirst;
  if (AParse(AText, K(1)) == K(1)) return std::nullopt;
  return LFirst;
}

// A 64-bit integer on its way to the store: written as its text, through the string events and
// slot, under its own head. The text is made inside the guarded steps, as a string's copy is.
struct TInt64Text {
  int64_t Value;
  // Explicit, so that only a direct construction such as K LValue(AValue) in WriteValue turns the
  // number into text.
  explicit operator std::string() const { return Int64ToText(Value); }
};

}  // namespace

// K is the kind that is stored and picks the events and the slot; TIn is what the caller's form
// hands in and can differ, as a string_view does for a string or TInt64Text for a 64-bit integer.
// The names are validated before the lock and the guarded steps, so their errors carry no head
// text. Inside, the order is event, PrepareChange, slot, NotifyChange. The template is defined in
// this source file, so the forms that use it have to be here as well.
template <class K, class TIn>
void TConfigurator::WriteValue(TSectionList& AParentSections, std::string_view ASectionName,
                               std::string_view AValueName, const TIn& AValue) {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  const auto LHead = [] {
    if constexpr (std::is_same_v<TIn, TInt64Text>)
      return WriteInt64Head;
    else
      return TKind<K>::WriteHead;
  };
  Guarded(LHead, [&] {
    TWorking W(AParentSections, ASectionName, AValueName);
    // The conversion to the stored kind happens inside the guarded steps, so a failure in it is
    // reported under the head text. The event and then the slot get this same variable.
    K LValue(AValue);
    Fire(TKind<K>::BeforeWrite(*this), *this, W.Parents, W.SectionName, W.ValueName, LValue);
    // Taken before the slot, which may change the list it works on.
    const auto LChange = PrepareChange(TChangeKind::Written, W.Parents, W.SectionName, W.ValueName);
    // The branches have to be chosen at compile time: with a plain if, each kind would have to
    // compile against all four slots, and a string doesn't fit DoWriteInteger.
    if constexpr (std::is_same_v<K, std::string>)
      DoWriteString(W.Parents, W.SectionName, W.ValueName, LValue);
    else if constexpr (std::is_same_v<K, int32_t>)
      DoWriteInteger(W.Parents, W.SectionName, W.ValueName, LValue);
    else if constexpr (std::is_same_v<K, bool>)
      DoWriteBoolean(W.Parents, W.SectionName, W.ValueName, LValue);
    else
      DoWriteReal(W.Parents, W.SectionName, W.ValueName, LValue);
    // Reached only when the slot returned normally; a failed write announces nothing.
    NotifyChange(LChange);
  });
}

// K can't be deduced from the result, so callers name it. The default travels as a value of its
// own: the before-event gets it first, the slot receives it as the event left it, and the
// after-event sees it next to the result.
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
    // LResult itself is passed and then returned, so a handler that takes it by reference decides
    // what the caller gets.
    Fire(TKind<K>::AfterRead(*this), *this, LResult, LDefault);
    return LResult;
  });
}

namespace {

// What an argument gives the operation, which makes its working copy from it.
std::string_view ValueOf(Configurator::TTextArgument AText) noexcept {
  // The view owns nothing; WriteValue and ReadValue make their string from it while the caller's
  // text still exists.
  return AText.View();
}
template <class K>
K ValueOf(Configurator::TValueArgument<K> AValue) noexcept {
  // K is deduced from the argument, so the form macros below can write ValueOf(AArgument) for each
  // kind alike.
  return AValue.Value();
}

}  // namespace

// The forms of the classic writes and reads of each kind, over their common pattern.
#define CONFIGURATOR_WRITE_FORMS(AName, AType, AParam)                                              \
  CONFIGURATOR_VALUE_ARGUMENT_FORMS(void, Write##AName, AParam, {                                   \
    WriteValue<AType>(AParentSections, ASectionName.View(), AValueName.View(), ValueOf(AArgument)); \
  })
// AType is both the result type and the kind handed to ReadValue, so the two can't drift apart.
// AParam is only the type by which the default is passed in.
#define CONFIGURATOR_READ_FORMS(AName, AType, AParam)                                                     \
  CONFIGURATOR_VALUE_ARGUMENT_FORMS(AType, Read##AName, AParam, {                                         \
    return ReadValue<AType>(AParentSections, ASectionName.View(), AValueName.View(), ValueOf(AArgument)); \
  })

// Each line defines the five forms of one operation, such as WriteString on a plain name, a path
// text, a mutable list, a const list and a braced list.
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

std::optional<bool> TConfigurator::TextToBoolean(const std::string& AText) const {
  // No text gives both defaults as a number: a text that does is none.
  const double LNumber = TextToReal(AText, 0);
  // "2" gives 2 and is true. "0" gives 0 for both defaults, so the second test lets it return
  // false. "True" gives 0 and then 1, which makes it no number, and goes on to the words. A text
  // that is neither, such as "maybe", ends as nothing instead of false.
  if (LNumber != 0 || TextToReal(AText, 1) != 1) return LNumber != 0;
  if (SameTextIgnoringCase(AText, "True")) return true;
  if (SameTextIgnoringCase(AText, "False")) return false;
  return std::nullopt;
}

// Serves both the plain test and the TryRead forms. AText is null when only the presence matters;
// otherwise it points to the string that is to receive the stored text. The caller chooses the
// head, so a failing TryRead is reported as a read and not as a check.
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

template <class K>
std::optional<K> TConfigurator::TryReadValue(TSectionList& AParentSections, std::string_view ASectionName,
                                             std::string_view AValueName) {
  std::string LText;
  // A value that isn't there gives nothing, and so does one whose text is no value of the kind;
  // for strings a text that is there counts even when empty. Only OnBeforeHasValue is fired on
  // this way, not the read events. The conversion below works on the local text, after ValueTest
  // has given up its lock and outside its guarded steps.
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

// The null pointer says that the text isn't wanted.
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

CONFIGURATOR_VALUE_ARGUMENT_FORMS(void, DeleteValue, TPrune, {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  Guarded([] { return DeleteValueHead; },
          [&] {
            TWorking W(AParentSections, ASectionName.View(), AValueName.View());
            Fire(OnBeforeDeleteValue, *this, W.Parents, W.SectionName, W.ValueName);
            // The event comes first, so the change is described with the names as they stand after
            // it, and before the slot, which may alter the list. AArgument, the TPrune choice,
            // isn't looked at here but passed to the slot as given.
            const auto LChange = PrepareChange(TChangeKind::DeletedValue, W.Parents, W.SectionName, W.ValueName);
            DoDeleteValue(W.Parents, W.SectionName, W.ValueName, AArgument);
            NotifyChange(LChange);
          });
})

CONFIGURATOR_VALUE_ARGUMENT_FORMS(void, WriteInt64, TValue<int64_t>, {
  WriteValue<std::string>(AParentSections, ASectionName.View(), AValueName.View(), TInt64Text{AArgument.Value()});
})

CONFIGURATOR_VALUE_ARGUMENT_FORMS(int64_t, ReadInt64, TValue<int64_t>, {
  ValidateNames(ASectionName, AValueName);
  const auto LLock = LockStore();
  return Guarded([] { return ReadInt64Head; },
                 [&] {
                   TWorking W(AParentSections, ASectionName.View(), AValueName.View());
                   // The string events and slot carry texts, so the default has to become one as
                   // well. With 5 as the caller's default it starts as "5". If a handler makes it
                   // "7" and the stored text is no number, the result is 7; if a handler makes it
                   // "x", the result falls back to 5.
                   std::string LDefault = Int64ToText(AArgument.Value());
                   Fire(OnBeforeReadString, *this, W.Parents, W.SectionName, W.ValueName, LDefault);
                   std::string LText = DoReadString(W.Parents, W.SectionName, W.ValueName, LDefault);
                   // Fired before the text is parsed, so the number is taken from LText as it
                   // stands after the handler.
                   Fire(OnAfterReadString, *this, LText, LDefault);
                   // The default as the handlers left it; its text, should they have made it none, gives the
                   // caller's.
                   return TextToInt64(LText, TextToInt64(LDefault, AArgument.Value()));
                 });
})

#undef CONFIGURATOR_VALUE_ARGUMENT_FORMS
