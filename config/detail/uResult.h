// The outcome of an operation below the back-ends, as a value: every layer under the stores (the
// platform services, the INI profile functions, the XML document and its parser) reports through
// it, and only the back-ends and the core turn a failure into the exceptions that the library
// raises. Internal: not installed.
#pragma once

#include <string>
#include <utility>

namespace Configurator::Detail {

// Success, a failure or a refusal.
// - A failure carries its error code: a native one (errno on POSIX, GetLastError on Windows) or
//   one of the library's own codes beside them (the platform layer's from 0x10100, the XML
//   layer's from 0x10200), which ErrorDescription and the layers that define them tell.
// - Reason is the text that says what happened where the code alone does not (a parser's
//   message with its line, the system's description taken at the moment of the failure); empty
//   when the code's description says all.
// - A refusal is the text that says why a name or value was not taken (a format that cannot hold
//   it); a refusal has no error code of the system.
struct [[nodiscard]] TResult {
  int Code = 0;
  std::string Reason;
  std::string Refusal;

  bool Succeeded() const noexcept { return Code == 0 && Refusal.empty(); }
  bool Failed() const noexcept { return !Succeeded(); }
  explicit operator bool() const noexcept { return Succeeded(); }

  static TResult Success() { return {}; }
  static TResult Failure(int ACode, std::string AReason = {}) { return {ACode, std::move(AReason), {}}; }
  static TResult Refused(std::string ARefusal) { return {0, {}, std::move(ARefusal)}; }
};

// A value with its outcome: what was read or made when Result succeeded, a value-initialised
// TValue otherwise.
template <typename TValue>
struct [[nodiscard]] TResultOf {
  TValue Value{};
  TResult Result;

  bool Succeeded() const noexcept { return Result.Succeeded(); }
  explicit operator bool() const noexcept { return Result.Succeeded(); }
};

}  // namespace Configurator::Detail
