// Calls of the store that look right but would store or read something else: each one, chosen
// by the macro of its name, must fail to compile. CONTROL holds their right-hand twins (and the
// argument kinds that must keep working), which must compile, so that a failure of the others
// comes from the call itself and not from the set-up.
#include <cstdint>
#include <string>
#include <string_view>

#include "uBaseConfigurator.h"

namespace {

// Unscoped on purpose: it converts to an integer implicitly, which a scoped enumeration would not
// do.
enum TPlainEnum { PlainOne = 1 };

}  // namespace

// One macro picks the one branch that is compiled. Compiling is the whole test, so the values
// matter only through their types.
void Use(TConfigurator& S, const TSectionList& AConstList, TSectionList& AList) {
#if defined(CONTROL)
  const std::string LName = "Width";
  const std::string_view LView = "Toolbar";
  S.ReadInteger({"MainWindow", "Toolbar"}, "Layout", "Width", 640);
  S.AddSection({"MainWindow"}, "Toolbar");
  S.WriteBoolean("P", "S", "V", false);
  S.ReadBoolean("P", "S", "V", false);
  S.WriteBoolean("S", "V", true);
  S.ReadBoolean("S", "V", true);
  S.WriteString("S", "V", "");
  S.ReadString("S", "V", "");
  S.WriteInteger("S", "V", 2);
  S.ReadInteger("P", "S", "V", 2);
  S.WriteInteger(AList, "S", "V", int16_t{2});
  S.WriteInteger("S", "V", PlainOne);
  S.WriteReal("S", "V", 2.75f);
  // A double holds every 32-bit integer exactly, here 1073741824, so this conversion loses
  // nothing.
  S.WriteReal("S", "V", int32_t{1} << 30);
  S.ReadReal(AConstList, "S", "V", 1);
  S.WriteString(LView, LName, LView, LName);
  S.HasSection(AConstList, LView);
  S.HasSection("Toolbar");
  S.HasSection("MainWindow", "Toolbar");
  S.ReadSectionNames();
  S.ReadSectionNames({"MainWindow"}, "Toolbar");
  S.ReadValueNames("P", "S");
  S.HasValue({"P"}, "S", "V");
  S.DeleteValue("S", "V");
  S.DeleteValue(AList, "S", "V", Configurator::TPrune::EmptySections);
  S.DeleteSection({"P"}, "S");
  (void)S.TryReadInteger("P", "S", "V");
  // The shift needs the 64-bit operand: 2 to the 40th is beyond a 32-bit integer.
  S.WriteInt64("S", "V", int64_t{1} << 40);
  S.WriteInt64("S", "V", 2u);
  S.ReadInt64(AConstList, "S", "V", -1);
  S.WriteStringList({"MainWindow"}, "Recent", {"a", "b"});
  S.WriteStringList("Recent", {});
  S.Section({"MainWindow"}, "Toolbar").Section("Buttons").WriteInteger("Count", 3);
#elif defined(BRACED_LIST_AS_LISTED_SECTION)
  // Two literals in braces can also initialize a std::string, as the start and end pointers of one
  // character range, which unrelated literals are not.
  S.ReadSectionNames({"MainWindow", "Toolbar"});
#elif defined(BRACED_LIST_AS_TESTED_SECTION)
  // One literal in braces can initialize a string too, so the intended parent could pass for the
  // section, and "Width" for the value.
  S.HasValue({"MainWindow"}, "Width");
#elif defined(REAL_AS_INT64)
  S.WriteInt64("S", "V", 2.75);
#elif defined(UNSIGNED_64_AS_INT64)
  // The value 2 would fit; the type must be refused, since its upper half exceeds int64_t.
  S.ReadInt64("S", "V", uint64_t{2});
#elif defined(BRACED_LIST_AS_SECTION_NAME)
  S.ReadInteger({"MainWindow", "Toolbar"}, "Width", 640);
#elif defined(ONE_ELEMENT_BRACED_LIST_AS_SECTION_NAME)
  S.WriteString({"MainWindow"}, "Width", "");
#elif defined(BRACED_LIST_WITHOUT_SECTION_NAME)
  S.AddSection({"MainWindow", "Toolbar"});
#elif defined(TEXT_AS_BOOLEAN_VALUE)
  // A literal decays to a non-null pointer, which converts to true, so "false" would be stored as
  // true.
  S.WriteBoolean("P", "S", "V", "false");
#elif defined(TEXT_AS_BOOLEAN_DEFAULT)
  S.ReadBoolean("P", "S", "V", "false");
#elif defined(TEXT_AS_BOOLEAN_DEFAULT_PLAIN)
  S.ReadBoolean("S", "V", "false");
#elif defined(NUMBER_AS_BOOLEAN)
  S.WriteBoolean("S", "V", 1);
#elif defined(NULL_TEXT_VALUE)
  // A null pointer converts to const char*, but building a std::string from it is undefined
  // behaviour.
  S.WriteString("S", "V", nullptr);
#elif defined(NULL_TEXT_DEFAULT)
  S.ReadString("P", "S", "V", nullptr);
#elif defined(NULL_NAME)
  S.WriteInteger(nullptr, "V", 1);
#elif defined(REAL_AS_INTEGER)
  // Implicit conversion would drop the fraction and store 2.
  S.WriteInteger("S", "V", 2.75);
#elif defined(REAL_AS_INTEGER_DEFAULT)
  S.ReadInteger(AConstList, "S", "V", 2.75);
#elif defined(WIDE_INTEGER_AS_INTEGER)
  S.WriteInteger(AList, "S", "V", int64_t{2});
#elif defined(UNSIGNED_AS_INTEGER)
  S.ReadInteger("P", "S", "V", 2u);
#elif defined(WIDE_INTEGER_AS_REAL)
  // A double has 53 significant bits, so larger 64-bit integers may be rounded. This power of two
  // would survive; the type is what must be refused.
  S.WriteReal("S", "V", int64_t{1} << 60);
#elif defined(LONG_DOUBLE_AS_REAL)
  S.ReadReal("S", "V", 2.75L);
#else
#error "no case chosen"
#endif
}
