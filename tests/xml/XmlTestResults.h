// The results of the document layer in the tests: Ok gives the value of an operation that must
// succeed, and ends the test with the layer's code and reason when it failed; Reason and Code
// tell what a failure reported.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "uResult.h"
#include "uXMLResults.h"

namespace XmlTestResults {

using Configurator::Detail::TResult;
using Configurator::Detail::TResultOf;
namespace XMLResults = Configurator::Detail::XMLResults;

// Thrown by Ok: the test ends there, as at any exception, with the failure in its message.
class TUnexpectedFailure : public std::runtime_error {
public:
  explicit TUnexpectedFailure(const TResult& AResult)
      : std::runtime_error([&] {
          std::ostringstream LText;
          LText << "failed with code 0x" << std::hex << AResult.Code << ": " << AResult.Reason << AResult.Refusal;
          return LText.str();
        }()) {}
};

inline void Ok(const TResult& AResult) {
  if (!AResult) throw TUnexpectedFailure(AResult);
}

template <typename TValue>
TValue Ok(TResultOf<TValue> AResult) {
  Ok(AResult.Result);
  return std::move(AResult.Value);
}

inline const TResult& Outcome(const TResult& AResult) {
  return AResult;
}
template <typename TValue>
const TResult& Outcome(const TResultOf<TValue>& AResult) {
  return AResult.Result;
}

// The code of a result; 0 for a success.
template <typename TAnyResult>
int Code(const TAnyResult& AResult) {
  return Outcome(AResult).Code;
}

// The whole message of a failure; "succeeded" for a success.
template <typename TAnyResult>
std::string Reason(const TAnyResult& AResult) {
  return Outcome(AResult).Succeeded() ? std::string("succeeded") : Outcome(AResult).Reason;
}

}  // namespace XmlTestResults
