#include "uXMLConfigurator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include "uFileIdentity.h"
#include "uFileLock.h"
#include "uFileWatch.h"
#include "uItemNames.h"
#include "uNumberTextForms.h"
#include "uPlatform.h"
#include "uTextRules.h"
#include "uXMLDocument.h"

using namespace Configurator::Detail;

namespace {

using Configurator::Detail::IsBlankText;
using Configurator::Detail::SameTextIgnoringCase;

// A storage operation that saves, from its start to its end: what the outermost one saw of the
// file is forgotten when it ends.
class TOperation {
public:
  // The elements of paths are looked up anew by each operation: a change of the code page between
  // two may make the names find other elements.
  TOperation(int& ADepth, bool& AFileSeen, TXMLDocument& ADocument) : FDepth(ADepth), FFileSeen(AFileSeen) {
    if (FDepth++ == 0) {
      FFileSeen = false;
      ADocument.ForgetPaths();
    }
  }
  ~TOperation() {
    if (--FDepth == 0) FFileSeen = false;
  }
  TOperation(const TOperation&) = delete;
  TOperation& operator=(const TOperation&) = delete;

private:
  int& FDepth;
  bool& FFileSeen;
};

// Closing a change watch waits for the kernel's grace period, milliseconds at a time: a store that
// ends hands its watch on to the next store of the process instead. Never destroyed, so that a
// store that ends during the program's exit still finds it.
struct TIdleWatch {
  std::mutex Lock;
  std::unique_ptr<TFileWatch> Watch;
};

TIdleWatch& IdleWatch() {
  static TIdleWatch* const LIdle = new TIdleWatch;
  return *LIdle;
}

std::unique_ptr<TFileWatch> TakeWatch() {
  TIdleWatch& LIdle = IdleWatch();
  const std::lock_guard LLock(LIdle.Lock);
  return LIdle.Watch ? std::move(LIdle.Watch) : std::make_unique<TFileWatch>();
}

void GiveBackWatch(std::unique_ptr<TFileWatch> AWatch) noexcept {
  TIdleWatch& LIdle = IdleWatch();
  const std::lock_guard LLock(LIdle.Lock);
  if (!LIdle.Watch) LIdle.Watch = std::move(AWatch);
}

}  // namespace

std::string IndentXMLText(const std::string& AXMLText) {
  TXMLDocument LSource;
  LSource.LoadFromText(AXMLText);
  return LSource.SaveToIndentedText();
}

// ---------------------------------------------------------------------------------------------

TConfiguratorPtr TXMLConfigurator::Create(const std::string& AFileExtension, char ADelimiter) {
  return Initialize(TConfiguratorPtr(new TXMLConfigurator(AFileExtension, ADelimiter)));
}

TConfiguratorPtr TXMLConfigurator::CreateForModule(const std::string& AFileExtension, char ADelimiter,
                                                   const std::string& AModuleFileName) {
  return Initialize(TConfiguratorPtr(new TXMLConfigurator(AFileExtension, ADelimiter, AModuleFileName)));
}

TXMLConfigurator::TXMLConfigurator(const std::string& AFileExtension, char ADelimiter,
                                   const std::string& AModuleFileName)
    : TConfigurator(AFileExtension, ADelimiter, AModuleFileName),
      FWrittenFile(std::make_unique<TFileIdentity>()),
      FWatch(TakeWatch()) {}

TXMLConfigurator::~TXMLConfigurator() {
  GiveBackWatch(std::move(FWatch));
}

void TXMLConfigurator::InitializeStorage() {
  FXMLDocument = std::make_unique<TXMLDocument>();
  // Unless the file turns out to hold the layout of what it loads, the first save writes it.
  FDocumentChanged = true;
  *FWrittenFile = TFileIdentity();
  FWatchArmed = false;
  // Temporary files of a save that a killed process left behind.
  Platform::RemoveStaleTemporaryFiles(FileName());
  if (!Platform::IsFile(FileName())) {
    // A program's name that is no XML name ("My App", "notepad++", "1st-tool") still names the
    // root, in its reversible encoding.
    FXMLDocument->DocumentNode().AppendElement(
        DocumentToCodePage(RootElementName(CodePageToDocument(ApplicationName()))));
    WriteXMLFile(FileName(), FXMLDocument->SaveToText());
  }
  // The watch starts before the file is read, through the descriptor that it watches: a change
  // after the read shows in it. A file that cannot be read so is read as it comes, and fails as
  // any read does.
  TFileLock LFile;
  std::string LContents;
  bool LWatched = LFile.Lock(FileName(), TFileLock::TMode::Shared, false) == 0;
  if (LWatched) {
    FWatch->Arm(FileName(), LFile.Descriptor());
    LWatched = LFile.ReadAll(LContents) == 0;
  }
  LFile.Unlock();
  // The parser's message names no file: the path follows it on a line of its own.
  try {
    if (LWatched)
      FXMLDocument->LoadFromFileBytes(LContents);
    else
      FXMLDocument->LoadFromFile(FileName(), &LContents);
  } catch (const EDOMParseError& E) {
    throw EDOMParseError(E.Message() + "\r\n" + FileName(), FileName());
  }
  // A file that holds exactly the layout of the tree it gave (one that a store wrote, as a rule)
  // needs no first write: it counts as this store's own last write, so that saves of an unchanged
  // tree leave it alone from the start.
  if (FXMLDocument->LayoutMayFit(LContents.size()) && FXMLDocument->Layout() == LContents) {
    *FWrittenFile = FileIdentity::OfWrittenFile(FileName(), LContents);
    FDocumentChanged = !FWrittenFile->Valid;
    FWatchArmed = LWatched && FWrittenFile->Valid;
  }
}

void TXMLConfigurator::FinalizeStorage() {
  FXMLDocument.reset();
}

TXMLNode TXMLConfigurator::GetSectionNode(const TSectionList& AParentSections) {
  return FXMLDocument->PathElement(AParentSections, FDocumentChanged);
}

TXMLNode TXMLConfigurator::GetValueNode(TSectionList& AParentSections, const std::string& ASectionName,
                                        const std::string& AValueName) {
  AParentSections.reserve(AParentSections.size() + 2);
  GetSectionNode(AParentSections);
  AddSection(AParentSections, ASectionName);
  AParentSections.push_back(ASectionName);
  GetSectionNode(AParentSections);
  AddSection(AParentSections, AValueName);
  AParentSections.push_back(AValueName);
  return GetSectionNode(AParentSections);
}

bool TXMLConfigurator::FileStillHoldsLastWrite() {
  if (!FWrittenFile->Valid) return false;
  // Saves replace the file whole, by rename: what its name names is always a whole file, and the
  // watch can look at it by that name without opening it.
  if (FWatchArmed && !FWatch->MayHaveChangedAt(FileName())) return true;
  // The watch looks at the file through an open descriptor of it; a shared lock gives one.
  TFileLock LFile;
  if (LFile.Lock(FileName(), TFileLock::TMode::Shared, false) != 0) return false;
  if (FWatchArmed && !FWatch->MayHaveChanged(LFile)) return true;
  // Something may have happened to the file, or it was never watched: watch it from now on, and
  // compare what it holds.
  FWatch->Arm(FileName(), LFile.Descriptor());
  FWatchArmed = true;
  return FileIdentity::StillHolds(FileName(), *FWrittenFile);
}

void TXMLConfigurator::SaveDocument() {
  // An unchanged tree lays out as the text that the last save wrote; while the file still holds
  // exactly those bytes, this save would write what is there.
  if (!FDocumentChanged) {
    // The saves of one operation follow each other with nothing of this program in between
    // unless a section handler runs there: a file seen to be the store's own earlier in the
    // operation is taken as still being it. Should another program change it meanwhile, the
    // outcome is that of its change coming just after the operation, as it could have.
    if (FFileSeen && !OnBeforeAddSection && !OnBeforeHasSection) return;
    if (FileStillHoldsLastWrite()) {
      FFileSeen = FOperationDepth > 0;
      return;
    }
  }
  FFileSeen = false;
  // The tree becomes what a parse of its layout gives, so that it need not be parsed again; its
  // layout is made anew only where more than the texts of values changed.
  const std::string& LText = FXMLDocument->Layout();
  FDocumentChanged = false;
  // The tree holds the change even when writing fails; the next save writes it.
  std::string LTemporary;
  WriteXMLFile(FileName(), LText, FWrittenFile.get(), &LTemporary);
  FFileSeen = FOperationDepth > 0 && FWrittenFile->Valid;
  // The store's own rename is no change by another program; anything else that happened to the
  // name meanwhile still counts as one.
  if (FWatchArmed) FWatch->AcceptOwnReplace(FileName(), LTemporary);
}

void TXMLConfigurator::DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  GetSectionNode(AParentSections);
  const bool LExists = HasSection(AParentSections, ASectionName);
  // Looked up again: a handler inside HasSection may have saved, and a save rebuilds the tree.
  if (!LExists) {
    GetSectionNode(AParentSections).AppendElement(ASectionName);
    FDocumentChanged = true;
  }
  SaveDocument();
}

void TXMLConfigurator::DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  GetSectionNode(AParentSections);
  if (HasSection(AParentSections, ASectionName)) {
    TXMLNode LParent = GetSectionNode(AParentSections);
    if (TXMLNode LSection = LParent.FindChildElement(ASectionName)) {
      LParent.RemoveChild(LSection);
      FDocumentChanged = true;
    }
  }
  SaveDocument();
}

bool TXMLConfigurator::DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  GetSectionNode(AParentSections);
  return static_cast<bool>(FXMLDocument->PathChild(AParentSections, ASectionName));
}

void TXMLConfigurator::WriteText(TSectionList& AParentSections, const std::string& ASectionName,
                                 const std::string& AValueName, const std::string& AText) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  if (GetValueNode(AParentSections, ASectionName, AValueName).SetText(AText)) FDocumentChanged = true;
  SaveDocument();
}

std::string TXMLConfigurator::ReadText(TSectionList& AParentSections, const std::string& ASectionName,
                                       const std::string& AValueName) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  // An empty element that gets an empty text here lays out as before: the tree counts as unchanged.
  std::string LText = GetValueNode(AParentSections, ASectionName, AValueName).GetText();
  SaveDocument();
  return LText;
}

void TXMLConfigurator::DoWriteString(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, const std::string& AValue) {
  WriteText(AParentSections, ASectionName, AValueName, AValue);
}

void TXMLConfigurator::DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, int32_t AValue) {
  WriteText(AParentSections, ASectionName, AValueName, IntegerToText(AValue));
}

void TXMLConfigurator::DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, bool AValue) {
  WriteText(AParentSections, ASectionName, AValueName, AValue ? "True" : "False");
}

void TXMLConfigurator::DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName,
                                   const std::string& AValueName, double AValue) {
  WriteText(AParentSections, ASectionName, AValueName, RealToText(AValue));
}

std::string TXMLConfigurator::DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                                           const std::string& AValueName, const std::string& ADefaultValue) {
  const std::string LText = ReadText(AParentSections, ASectionName, AValueName);
  return IsBlankText(LText) ? ADefaultValue : LText;
}

int32_t TXMLConfigurator::DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                        const std::string& AValueName, int32_t ADefaultValue) {
  return TextToInteger(ReadText(AParentSections, ASectionName, AValueName), ADefaultValue);
}

bool TXMLConfigurator::DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, bool ADefaultValue) {
  const std::string LText = ReadText(AParentSections, ASectionName, AValueName);
  // No number reads as NaN, which no text gives as a number.
  const double LNumber = TextToReal(LText, std::numeric_limits<double>::quiet_NaN());
  if (!std::isnan(LNumber)) return LNumber != 0;
  if (SameTextIgnoringCase(LText, "True")) return true;
  if (SameTextIgnoringCase(LText, "False")) return false;
  return ADefaultValue;
}

double TXMLConfigurator::DoReadReal(TSectionList& AParentSections, const std::string& ASectionName,
                                    const std::string& AValueName, double ADefaultValue) {
  return TextToReal(ReadText(AParentSections, ASectionName, AValueName), ADefaultValue);
}

// ---------------------------------------------------------------------------------------------
// Listing, testing and deleting

namespace {

std::string ItemName(size_t AIndex) {
  return "Item" + std::to_string(AIndex);
}

}  // namespace

TXMLNode TXMLConfigurator::FindSectionNode(const TSectionList& AParentSections, const std::string& ASectionName) {
  const TXMLNode LParent = FXMLDocument->FindPathElement(AParentSections);
  return LParent ? LParent.FindChildElement(ASectionName) : TXMLNode();
}

std::vector<std::string> TXMLConfigurator::DoReadSectionNames(TSectionList& AParentSections,
                                                              const std::string& ASectionName) {
  const TXMLNode LSection = AParentSections.empty() && ASectionName.empty()
                                ? FXMLDocument->DocumentElement()
                                : FindSectionNode(AParentSections, ASectionName);
  std::vector<std::string> LNames;
  if (!LSection) return LNames;
  for (const TXMLNode LChild : LSection.ChildElements())
    if (LChild.HoldsElement() || LChild.IsBare()) LNames.push_back(LChild.Name());
  return LNames;
}

std::vector<std::string> TXMLConfigurator::DoReadValueNames(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  const TXMLNode LSection = FindSectionNode(AParentSections, ASectionName);
  std::vector<std::string> LNames;
  if (!LSection) return LNames;
  for (const TXMLNode LChild : LSection.ChildElements())
    if (!LChild.HoldsElement()) LNames.push_back(LChild.Name());
  return LNames;
}

bool TXMLConfigurator::DoHasValue(TSectionList& AParentSections, const std::string& ASectionName,
                                  const std::string& AValueName, std::string* AText) {
  const TXMLNode LSection = FindSectionNode(AParentSections, ASectionName);
  TXMLNode LValue = LSection ? LSection.FindChildElement(AValueName) : TXMLNode();
  if (!LValue || LValue.HoldsElement()) return false;
  // An element without content gets an empty text, which lays out as before.
  if (AText != nullptr) *AText = LValue.GetText();
  return true;
}

void TXMLConfigurator::DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, Configurator::TPrune APrune) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  TXMLNode LSection = FindSectionNode(AParentSections, ASectionName);
  if (LSection) {
    if (const TXMLNode LValue = LSection.FindChildElement(AValueName); LValue && !LValue.HoldsElement()) {
      LSection.RemoveChild(LValue);
      FDocumentChanged = true;
    }
    // The root is no section: it stays, empty or not.
    if (APrune == Configurator::TPrune::EmptySections)
      while (LSection.IsBare()) {
        TXMLNode LParent = LSection.ParentElement();
        if (!LParent) break;
        LParent.RemoveChild(LSection);
        FDocumentChanged = true;
        LSection = LParent;
      }
  }
  SaveDocument();
}

void TXMLConfigurator::DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) {
  // DoDeleteSection would make the parents that are missing.
  if (FXMLDocument->FindPathElement(AParentSections)) {
    DoDeleteSection(AParentSections, ASectionName);
    return;
  }
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  SaveDocument();
}

void TXMLConfigurator::DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                                         const std::vector<std::string>& AItems) {
  const TOperation LOperation(FOperationDepth, FFileSeen, *FXMLDocument);
  TSectionList LPath(AParentSections);
  LPath.push_back(ASectionName);
  TXMLNode LList = GetSectionNode(LPath);
  // Whatever would fail fails before the first text changes: the tree, which the next save
  // writes even after a failure, holds the old list or the new one.
  const std::string LCount = IntegerToText(static_cast<int32_t>(std::min<size_t>(AItems.size(), INT32_MAX)));
  LList.CheckText(LCount);
  if (TXMLNode LOld = LList.FindChildElement("Count"))
    LOld.GetText();
  else
    LList.CheckChildName("Count");
  for (size_t I = 0; I < AItems.size(); ++I) {
    LList.CheckText(AItems[I]);
    if (TXMLNode LItem = LList.FindChildElement(ItemName(I)))
      LItem.GetText();
    else
      LList.CheckChildName(ItemName(I));
  }
  TXMLNode LCountNode = LList.FindChildElement("Count");
  if (!LCountNode) {
    LCountNode = LList.AppendElement("Count");
    FDocumentChanged = true;
  }
  if (LCountNode.SetText(LCount)) FDocumentChanged = true;
  for (size_t I = 0; I < AItems.size(); ++I) {
    TXMLNode LItem = LList.FindChildElement(ItemName(I));
    if (!LItem) {
      LItem = LList.AppendElement(ItemName(I));
      FDocumentChanged = true;
    }
    if (LItem.SetText(AItems[I])) FDocumentChanged = true;
  }
  for (const TXMLNode LChild : LList.ChildElements())
    if (!LChild.HoldsElement() && IsSurplusItem(LChild.Name(), AItems.size(), TItemCase::Exact)) {
      LList.RemoveChild(LChild);
      FDocumentChanged = true;
    }
  SaveDocument();
}

std::vector<std::string> TXMLConfigurator::DoReadStringList(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  std::vector<std::string> LItems;
  const TXMLNode LList = FindSectionNode(AParentSections, ASectionName);
  TXMLNode LCount = LList ? LList.FindChildElement("Count") : TXMLNode();
  if (!LCount || LCount.HoldsElement()) return LItems;
  const int32_t LSize = TextToInteger(LCount.GetText(), 0);
  for (int32_t I = 0; I < LSize; ++I) {
    TXMLNode LItem = LList.FindChildElement(ItemName(static_cast<size_t>(I)));
    if (!LItem || LItem.HoldsElement()) break;
    LItems.push_back(LItem.GetText());
  }
  return LItems;
}

std::string TXMLConfigurator::GetConfigurationText() {
  const auto LStoreLock = LockStore();
  return DocumentToCodePage(IndentXMLText(FXMLDocument->SaveToText()));
}
