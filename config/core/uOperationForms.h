// The public forms of an operation, written once. The plain form is the path-text form with an
// empty path; the path-text form parses into a list of its own and runs the list form with it; a
// const or braced list is copied into a list of the call's own. Each macro takes the list form's
// body: the forms of an operation on a section, on a value, and on a value with one argument more
// (AArgument). Internal to the core: not installed.
#pragma once

// All five forms meet in the one on TSectionList&, the only one holding ABody. LList is a named,
// non-const list, so the call inside the const and braced forms picks that overload; handed the
// const list itself, the const form would call itself without end. A body may rewrite
// AParentSections in place: the caller sees that only when passing a mutable list, since the other
// forms work on LList. ABody is a macro argument, so a comma in it has to stand inside round
// brackets; braces and square brackets don't protect it and would split the argument.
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

// With three texts the first is the path: with ',' as FDelimiter, HasValue("A,B", "S", "V") runs
// the body with the parents A and B, section S and value V. With two texts the path is empty,
// parses into an empty list and leaves the section without parents. ABody is placed bare after the
// parameter list, so it has to bring its own braces, and the next definition starts right behind
// it. Bodies refer to AParentSections, ASectionName and AValueName by these names, so renaming a
// parameter here breaks the bodies that use it.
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

// The argument comes last and is handed on unchanged until ABody uses it as AArgument. AParam is
// the full parameter type and is repeated in each signature, so it has to suit passing along from
// form to form. The plain form is told apart by having one argument fewer, the other four by the
// type of their first. The path is parsed, and a const or braced list copied, before ABody runs,
// thus ahead of the checks, the lock and the guarded steps that a body starts with: a failure
// there reaches the caller as it was thrown, without the operation's head text.
#define CONFIGURATOR_VALUE_ARGUMENT_FORMS(AResult, AName, AParam, ABody)                                              \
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
