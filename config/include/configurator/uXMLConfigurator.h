/// @file
/// The XML storage back-end: the whole configuration as one XML document in memory, whose nested
/// elements mirror the nested sections, written back to the file after every operation.
#pragma once

#include <memory>
#include <string>

#include "uBaseConfigurator.h"
#include "uXMLErrors.h"

/// Re-indents the text of a whole XML document: every element on its own line, two spaces per
/// level below the root, a value's text on the line of its element, CR LF line ends. The text is
/// decoded as its byte order mark or declaration says and comes out in UTF-8; a declaration keeps
/// its version and standalone values and only a Unicode encoding. Raises EDOMParseError when the
/// text is not well-formed.
CONFIGURATOR_XML_API std::string IndentXMLText(const std::string& AXMLText);

/// The store of the XML back-end: the configuration as one XML document in memory, nested
/// elements for nested sections, written back to the file beside the executable after every
/// operation that changes it.
// Deleted only by TConfigurator::Destroy, through the base class (see there).
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor)
class CONFIGURATOR_XML_API TXMLConfigurator : public TConfigurator {
public:
  /// A store whose file lies beside the running executable (matches TConfiguratorClass).
  static TConfiguratorPtr Create(const std::string& AFileExtension, char ADelimiter);
  /// A store whose file lies beside AModuleFileName, as though that were the executable.
  static TConfiguratorPtr CreateForModule(const std::string& AFileExtension, char ADelimiter,
                                          const std::string& AModuleFileName);

  /// The whole document as indented text, in the store's code page. Changes and saves nothing.
  std::string GetConfigurationText() override;
  const char* ClassName() const noexcept override { return "TXMLConfigurator"; }

protected:
  /// The fields, as TConfigurator sets them; Create and CreateForModule then set up the storage.
  TXMLConfigurator(const std::string& AFileExtension, char ADelimiter, const std::string& AModuleFileName = {});
  ~TXMLConfigurator() override;

  void InitializeStorage() override;
  void FinalizeStorage() override;
  void DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) override;
  void DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) override;
  bool DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) override;
  void DoWriteString(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                     const std::string& AValue) override;
  void DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                      int32_t AValue) override;
  void DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                      bool AValue) override;
  void DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                   double AValue) override;
  std::string DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                           const std::string& AValueName, const std::string& ADefaultValue) override;
  int32_t DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                        int32_t ADefaultValue) override;
  bool DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                     bool ADefaultValue) override;
  double DoReadReal(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                    double ADefaultValue) override;

  /// @name Listing, testing and deleting
  /// An element that holds an element is a section, one that holds none a value, and an element
  /// without content is both (an empty section or an empty value). None of them creates an
  /// element; the deletions and the string list save once.
  ///@{

  std::vector<std::string> DoReadSectionNames(TSectionList& AParentSections, const std::string& ASectionName) override;
  std::vector<std::string> DoReadValueNames(TSectionList& AParentSections, const std::string& ASectionName) override;
  bool DoHasValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                  std::string* AText) override;
  void DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                     Configurator::TPrune APrune) override;
  void DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) override;
  void DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                         const std::vector<std::string>& AItems) override;
  std::vector<std::string> DoReadStringList(TSectionList& AParentSections, const std::string& ASectionName) override;
  ///@}

private:
  // The state of the store: its document, what it knows of the file, the watch over it.
  struct TImpl;

  // Makes the value's element through two nested AddSection calls (two saves) and appends the
  // section name and the value name to AParentSections, which then leads to it.
  void AddValuePath(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName);
  // Brings the tree into the form that a parse of its layout would give, and writes that layout
  // to the file. An unchanged document would give the text of the last save again: while the
  // file still holds exactly what that save wrote, nothing is done.
  void SaveDocument();

  void WriteText(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName,
                 const std::string& AText);
  std::string ReadText(TSectionList& AParentSections, const std::string& ASectionName, const std::string& AValueName);

  std::unique_ptr<TImpl> FImpl;
};
