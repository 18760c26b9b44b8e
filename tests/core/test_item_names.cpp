// The names of a string list's items beyond its count, under the two back-ends' rules for the
// case of the prefix: the items a rewritten list removes, and the names it leaves alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "uItemNames.h"

namespace {

using Configurator::Detail::IsSurplusItem;
using Configurator::Detail::TItemCase;

struct TItemCaseRow {
  const char* Name;
  size_t Count;
  bool Exact;    // as an XML element name
  bool Ignored;  // as an INI key
};

TEST(SurplusItem, UnderBothCaseRules) {
  const std::string LHuge = "Item" + std::string(30, '9');
  const std::string LHugeLower = "item" + std::string(30, '9');
  const std::string LHugeThenLetter = LHuge + "x";
  const TItemCaseRow LRows[] = {
      {"Item0", 0, true, true},
      {"Item0", 1, false, false},
      {"Item10", 10, true, true},
      {"Item10", 11, false, false},
      {"Item9", 10, false, false},
      {"item3", 3, false, true},
      {"ITEM3", 2, false, true},
      {"iTeM12", 5, false, true},
      {"item3", 4, false, false},
      // A list writes no leading zeros: such a name is none of its items, whatever the count.
      {"Item01", 0, false, false},
      {"Item00", 0, false, false},
      {"Item", 0, false, false},
      {"Item-1", 0, false, false},
      {"Item+1", 0, false, false},
      {"Item 1", 0, false, false},
      {"Item1x", 0, false, false},
      {"Items", 0, false, false},
      {"MyItem1", 0, false, false},
      {"Itm1", 0, false, false},
      {"", 0, false, false},
      {"Count", 0, false, false},
      {"count", 0, false, false},
      {"Item99999999999", 5, true, true},
      {"Item99999999999", 99999999999, true, true},
      {"Item99999999999", 100000000000, false, false},
      // Too large to hold: beyond any count.
      {LHuge.c_str(), SIZE_MAX, true, true},
      {LHugeLower.c_str(), SIZE_MAX, false, true},
      // A name that only begins like one is no item, however long its number.
      {LHugeThenLetter.c_str(), 0, false, false},
  };
  for (const TItemCaseRow& R : LRows) {
    EXPECT_EQ(IsSurplusItem(R.Name, R.Count, TItemCase::Exact), R.Exact) << R.Name << " of " << R.Count << ", exact";
    EXPECT_EQ(IsSurplusItem(R.Name, R.Count, TItemCase::Ignored), R.Ignored)
        << R.Name << " of " << R.Count << ", case ignored";
  }
}

}  // namespace
