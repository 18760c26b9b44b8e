// What an operation raised, as the suites compare it: the class and message of a store error, the
// message of any exception, and the text with which a public operation wraps the error of a slot
// or handler under its head.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "uBaseConfigurator.h"

namespace TestSupport {

// The head of a public operation's message, then the class and message of the error it replaced,
// each on a line of its own.
inline std::string Wrapped(const std::string& AHead, const std::string& AClass, const std::string& AMessage) {
  return AHead + "\n\r\tException: [" + AClass + "]\n\r\tMessage: [" + AMessage + "]";
}

// The heads of the public operations' messages.
inline const std::string WriteStringHead = "While trying to write the string value the following happened:";
inline const std::string WriteIntegerHead = "While trying to write the integer value the following happened:";
inline const std::string WriteBooleanHead = "While trying to write the boolean value the following happened:";
inline const std::string WriteRealHead = "While trying to write the real value the following happened:";
inline const std::string ReadStringHead = "While trying to read the string value the following happened:";
inline const std::string ReadIntegerHead = "While trying to read the integer value the following happened:";
inline const std::string ReadBooleanHead = "While trying to read the boolean value the following happened:";
inline std::string AddSectionHead(const std::string& AName) {
  return "While trying to add the section [" + AName + "] this happened:";
}

// "Class: message" of the store error that ABody raised, or "nothing raised".
inline std::string Raised(const std::function<void()>& ABody) {
  try {
    ABody();
  } catch (const EBaseError& E) {
    return std::string(E.ClassName()) + ": " + E.Message();
  }
  return "nothing raised";
}

// The message of whatever ABody raised, or "" when it raised nothing.
inline std::string RaisedBy(const std::function<void()>& ABody) {
  try {
    ABody();
  } catch (const std::exception& E) {
    return E.what();
  }
  return {};
}

// The message of the EConfiguratorException that ABody raised; a text that says there was none
// otherwise.
template <class TBody>
std::string MessageOf(TBody&& ABody) {
  try {
    ABody();
  } catch (const EConfiguratorException& E) {
    return E.what();
  }
  return "<no EConfiguratorException>";
}

}  // namespace TestSupport
