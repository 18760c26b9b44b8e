// The workload of the crash-safety test: an endless, deterministic sequence of store operations
// over a few hundred values, so that the state after any number of completed operations can be
// computed again by the test that killed the writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "StoreBackEnds.h"
#include "uBaseConfigurator.h"
#include "uNumberTextForms.h"

namespace CrashWorkload {

constexpr int64_t Keys = 300;

enum class TKind { String, Integer, Boolean, Real };

struct TOperation {
  bool Writes;  // false for a read or an AddSection, which leave every value as it was
  std::string Parents;
  std::string Section;
  std::string Key;
  TKind Kind;
  int64_t Index;
};

inline TOperation OperationAt(int64_t AIndex) {
  const int64_t LKey = AIndex % Keys;
  TOperation LOperation;
  LOperation.Index = AIndex;
  LOperation.Writes = AIndex % 7 != 6;
  LOperation.Parents = "Crash";
  LOperation.Section = "S" + std::to_string(LKey % 3);
  LOperation.Key = "K" + std::to_string(LKey);
  LOperation.Kind = static_cast<TKind>(LKey % 4);
  return LOperation;
}

// The text that a value written by operation AIndex is stored as, in the back-end's form.
inline std::string StoredText(int64_t AIndex, const TestSupport::TBackEnd& ABackEnd) {
  switch (OperationAt(AIndex).Kind) {
    case TKind::String:
      return "text of operation " + std::to_string(AIndex);
    case TKind::Integer:
      return IntegerToText(static_cast<int32_t>(AIndex));
    case TKind::Boolean:
      return (AIndex / Keys) % 2 == 0 ? ABackEnd.TrueText : ABackEnd.FalseText;
    case TKind::Real:
      return RealToText(static_cast<double>(AIndex) + 0.5);
  }
  return {};
}

inline void Run(TConfigurator& AStore, int64_t AIndex) {
  const TOperation LOp = OperationAt(AIndex);
  if (!LOp.Writes) {
    if (AIndex % 2 == 0) {
      AStore.AddSection(LOp.Parents, LOp.Section);
    } else {
      (void)AStore.ReadString(LOp.Parents, LOp.Section, LOp.Key, "");
    }
    return;
  }
  switch (LOp.Kind) {
    case TKind::String:
      AStore.WriteString(LOp.Parents, LOp.Section, LOp.Key, "text of operation " + std::to_string(AIndex));
      break;
    case TKind::Integer:
      AStore.WriteInteger(LOp.Parents, LOp.Section, LOp.Key, static_cast<int32_t>(AIndex));
      break;
    case TKind::Boolean:
      AStore.WriteBoolean(LOp.Parents, LOp.Section, LOp.Key, (AIndex / Keys) % 2 == 0);
      break;
    case TKind::Real:
      AStore.WriteReal(LOp.Parents, LOp.Section, LOp.Key, static_cast<double>(AIndex) + 0.5);
      break;
  }
}

// Key -> stored text after the operations 0 to ALast (none when ALast is negative).
inline std::map<std::string, std::string> StateAfter(int64_t ALast, const TestSupport::TBackEnd& ABackEnd) {
  std::map<std::string, std::string> LState;
  for (int64_t I = 0; I <= ALast; ++I) {
    const TOperation LOp = OperationAt(I);
    if (LOp.Writes) LState[LOp.Section + "/" + LOp.Key] = StoredText(I, ABackEnd);
  }
  return LState;
}

// The list workload: operation AIndex writes the string list "Crash/Recent" as ListAt(AIndex),
// whose length goes up and down between 0 and 60 items.
inline std::vector<std::string> ListAt(int64_t AIndex) {
  std::vector<std::string> LItems;
  const int64_t LSize = AIndex < 0 ? 0 : (AIndex * 37) % 61;
  for (int64_t I = 0; I < LSize; ++I)
    LItems.push_back("item " + std::to_string(I) + " of list " + std::to_string(AIndex));
  return LItems;
}

inline void RunList(TConfigurator& AStore, int64_t AIndex) {
  AStore.WriteStringList("Crash", "Recent", ListAt(AIndex));
}

}  // namespace CrashWorkload
