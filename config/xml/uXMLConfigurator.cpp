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
#include "uXMLFile.h"
#include "uXMLResults.h"

using namespace Configurator::Detail;

namespace {

using Configurator::Detail::IsBlankText;
using Configurator::Detail::SameTextIgnoringCase;

// The failure of the document or its file as the back-end's error: a text that is not
// well-formed as EDOMParseError, every other as EDOMException, with the whole message that the
// layer below gave. A failure of the system names AFileName, the file that it was about.
[[noreturn]] void Raise(const TResult& AResult, const std::string& AFileName = {}) {
  if (AResult.Code == XMLResults::Malformed) throw EDOMParseError(AResult.Reason);
  if (XMLResults::IsOwnCode(AResult.Code)) throw EDOMException(AResult.Reason);
  throw EDOMException(AResult.Reason, AFileName);
}

void Check(const TResult& AResult, const std::string& AFileName = {}) {
  if (!AResult) Raise(AResult, AFileName);
}

template <typename TValue>
TValue Checked(TResultOf<TValue> AResult) {
  if (!AResult) Raise(AResult.Result);
  return std::move(AResult.Value);
}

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

struct TXMLConfigurator::TImpl {
  // A storage operation that saves, from its start to its end: what the outermost one saw of the
  // file is forgotten when it ends.
  class TOperation {
  public:
    // The elements of paths are looked up anew by each operation: a change of the code page
    // between two may make the names find other elements.
    explicit TOperation(TImpl& AImpl) : FImpl(AImpl) {
      if (FImpl.OperationDepth++ == 0) {
        FImpl.FileSeen = false;
        FImpl.Document->ForgetPaths();
      }
    }
    ~TOperation() {
      if (--FImpl.OperationDepth == 0) FImpl.FileSeen = false;
    }
    TOperation(const TOperation&) = delete;
    TOperation& operator=(const TOperation&) = delete;

  private:
    TImpl& FImpl;
  };

  // The element of the path, created where missing; saves nothing.
  TXMLNode SectionNode(const TSectionList& AParentSections) {
    return Checked(Document->PathElement(AParentSections, DocumentChanged));
  }
  // The element of the parents and the section, or a null node; nothing is created.
  TXMLNode FindSectionNode(const TSectionList& AParentSections, const std::string& ASectionName) const {
    const TXMLNode LParent = Document->FindPathElement(AParentSections);
    return LParent ? LParent.FindChildElement(ASectionName) : TXMLNode();
  }
  // True when the file still holds exactly what the last save wrote (or what the store found it
  // holding at start): in constant time while the watch saw nothing happen to it, otherwise by
  // reading and comparing it.
  bool FileStillHoldsLastWrite(const std::string& AFileName);

  // The configuration in memory: the master copy once the file has been read.
  std::unique_ptr<TXMLDocument> Document;
  // Set by every change of the tree since the last save wrote it, and until a first save has.
  bool DocumentChanged = true;
  // The file as the last save left it; not valid until a save has written it, nor after a save
  // that failed to.
  TFileIdentity WrittenFile;
  // Tells in constant time whether the file may have changed since the store last wrote it or
  // found it holding what it wrote; only then is the file read to compare.
  std::unique_ptr<TFileWatch> Watch = TakeWatch();
  bool WatchArmed = false;
  // How deep storage operations that save are nested (a read's AddSection calls nest), and
  // whether a save within the outermost one found the file still holding the last write or wrote
  // it.
  int OperationDepth = 0;
  bool FileSeen = false;
};

std::string IndentXMLText(const std::string& AXMLText) {
  TXMLDocument LSource;
  Check(LSource.LoadFromText(AXMLText));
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
    : TConfigurator(AFileExtension, ADelimiter, AModuleFileName), FImpl(std::make_unique<TImpl>()) {}

TXMLConfigurator::~TXMLConfigurator() {
  GiveBackWatch(std::move(FImpl->Watch));
}

void TXMLConfigurator::InitializeStorage() {
  FImpl->Document = std::make_unique<TXMLDocument>();
  // Unless the file turns out to hold the layout of what it loads, the first save writes it.
  FImpl->DocumentChanged = true;
  FImpl->WrittenFile = TFileIdentity();
  FImpl->WatchArmed = false;
  // Temporary files of a save that a killed process left behind.
  Platform::RemoveStaleTemporaryFiles(FileName());
  if (!Platform::IsFile(FileName())) {
    // A program's name that is no XML name ("My App", "notepad++", "1st-tool") still names the
    // root, in its reversible encoding.
    Check(FImpl->Document->DocumentNode()
              .AppendElement(DocumentToCodePage(RootElementName(CodePageToDocument(ApplicationName()))))
              .Result);
    Check(WriteXMLFile(FileName(), FImpl->Document->SaveToText()), FileName());
  }
  // The watch starts before the file is read, through the descriptor that it watches: a change
  // after the read shows in it. A file that cannot be read so is read as it comes, and fails as
  // any read does.
  TFileLock LFile;
  std::string LContents;
  bool LWatched = LFile.Lock(FileName(), TFileLock::TMode::Shared, false).Succeeded();
  if (LWatched) {
    FImpl->Watch->Arm(FileName(), LFile.Descriptor());
    LWatched = LFile.ReadAll(LContents).Succeeded();
  }
  LFile.Unlock();
  const TResult LLoaded =
      LWatched ? FImpl->Document->LoadFromFileBytes(LContents) : FImpl->Document->LoadFromFile(FileName(), &LContents);
  // The parser's message names no file: the path follows it on a line of its own.
  if (LLoaded.Code == XMLResults::Malformed) throw EDOMParseError(LLoaded.Reason + "\r\n" + FileName(), FileName());
  Check(LLoaded, FileName());
  // A file that holds exactly the layout of the tree it gave (one that a store wrote, as a rule)
  // needs no first write: it counts as this store's own last write, so that saves of an unchanged
  // tree leave it alone from the start.
  if (FImpl->Document->LayoutMayFit(LContents.size()) && FImpl->Document->Layout() == LContents) {
    FImpl->WrittenFile = FileIdentity::OfWrittenFile(FileName(), LContents);
    FImpl->DocumentChanged = !FImpl->WrittenFile.Valid;
    FImpl->WatchArmed = LWatched && FImpl->WrittenFile.Valid;
  }
}

void TXMLConfigurator::FinalizeStorage() {
  FImpl->Document.reset();
}

void TXMLConfigurator::AddValuePath(TSectionList& AParentSections, const std::string& ASectionName,
                                    const std::string& AValueName) {
  AParentSections.reserve(AParentSections.size() + 2);
  FImpl->SectionNode(AParentSections);
  AddSection(AParentSections, ASectionName);
  AParentSections.push_back(ASectionName);
  FImpl->SectionNode(AParentSections);
  AddSection(AParentSections, AValueName);
  AParentSections.push_back(AValueName);
}

bool TXMLConfigurator::TImpl::FileStillHoldsLastWrite(const std::string& AFileName) {
  if (!WrittenFile.Valid) return false;
  // Saves replace the file whole, by rename: what its name names is always a whole file, and the
  // watch can look at it by that name without opening it.
  if (WatchArmed && !Watch->MayHaveChangedAt(AFileName)) return true;
  // The watch looks at the file through an open descriptor of it; a shared lock gives one.
  TFileLock LFile;
  if (LFile.Lock(AFileName, TFileLock::TMode::Shared, false).Failed()) return false;
  if (WatchArmed && !Watch->MayHaveChanged(LFile)) return true;
  // Something may have happened to the file, or it was never watched: watch it from now on, and
  // compare what it holds.
  Watch->Arm(AFileName, LFile.Descriptor());
  WatchArmed = true;
  return FileIdentity::StillHolds(AFileName, WrittenFile);
}

void TXMLConfigurator::SaveDocument() {
  // An unchanged tree lays out as the text that the last save wrote; while the file still holds
  // exactly those bytes, this save would write what is there.
  if (!FImpl->DocumentChanged) {
    // The saves of one operation follow each other with nothing of this program in between
    // unless a section handler runs there: a file seen to be the store's own earlier in the
    // operation is taken as still being it. Should another program change it meanwhile, the
    // outcome is that of its change coming just after the operation, as it could have.
    if (FImpl->FileSeen && !OnBeforeAddSection && !OnBeforeHasSection) return;
    if (FImpl->FileStillHoldsLastWrite(FileName())) {
      FImpl->FileSeen = FImpl->OperationDepth > 0;
      return;
    }
  }
  FImpl->FileSeen = false;
  // The tree becomes what a parse of its layout gives, so that it need not be parsed again; its
  // layout is made anew only where more than the texts of values changed.
  const std::string& LText = FImpl->Document->Layout();
  FImpl->DocumentChanged = false;
  // The tree holds the change even when writing fails; the next save writes it.
  std::string LTemporary;
  Check(WriteXMLFile(FileName(), LText, &FImpl->WrittenFile, &LTemporary), FileName());
  FImpl->FileSeen = FImpl->OperationDepth > 0 && FImpl->WrittenFile.Valid;
  // The store's own rename is no change by another program; anything else that happened to the
  // name meanwhile still counts as one.
  if (FImpl->WatchArmed) FImpl->Watch->AcceptOwnReplace(FileName(), LTemporary);
}

void TXMLConfigurator::DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const TImpl::TOperation LOperation(*FImpl);
  FImpl->SectionNode(AParentSections);
  const bool LExists = HasSection(AParentSections, ASectionName);
  // Looked up again: a handler inside HasSection may have saved, and a save rebuilds the tree.
  if (!LExists) {
    Check(FImpl->SectionNode(AParentSections).AppendElement(ASectionName).Result);
    FImpl->DocumentChanged = true;
  }
  SaveDocument();
}

void TXMLConfigurator::DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const TImpl::TOperation LOperation(*FImpl);
  FImpl->SectionNode(AParentSections);
  if (HasSection(AParentSections, ASectionName)) {
    TXMLNode LParent = FImpl->SectionNode(AParentSections);
    if (TXMLNode LSection = LParent.FindChildElement(ASectionName)) {
      LParent.RemoveChild(LSection);
      FImpl->DocumentChanged = true;
    }
  }
  SaveDocument();
}

bool TXMLConfigurator::DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const TImpl::TOperation LOperation(*FImpl);
  FImpl->SectionNode(AParentSections);
  return static_cast<bool>(Checked(FImpl->Document->PathChild(AParentSections, ASectionName)));
}

void TXMLConfigurator::WriteText(TSectionList& AParentSections, const std::string& ASectionName,
                                 const std::string& AValueName, const std::string& AText) {
  const TImpl::TOperation LOperation(*FImpl);
  AddValuePath(AParentSections, ASectionName, AValueName);
  if (Checked(FImpl->SectionNode(AParentSections).SetText(AText))) FImpl->DocumentChanged = true;
  SaveDocument();
}

std::string TXMLConfigurator::ReadText(TSectionList& AParentSections, const std::string& ASectionName,
                                       const std::string& AValueName) {
  const TImpl::TOperation LOperation(*FImpl);
  // An empty element that gets an empty text here lays out as before: the tree counts as unchanged.
  AddValuePath(AParentSections, ASectionName, AValueName);
  std::string LText = Checked(FImpl->SectionNode(AParentSections).GetText());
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

std::vector<std::string> TXMLConfigurator::DoReadSectionNames(TSectionList& AParentSections,
                                                              const std::string& ASectionName) {
  const TXMLNode LSection = AParentSections.empty() && ASectionName.empty()
                                ? FImpl->Document->DocumentElement()
                                : FImpl->FindSectionNode(AParentSections, ASectionName);
  std::vector<std::string> LNames;
  if (!LSection) return LNames;
  for (const TXMLNode LChild : LSection.ChildElements())
    if (LChild.HoldsElement() || LChild.IsBare()) LNames.push_back(LChild.Name());
  return LNames;
}

std::vector<std::string> TXMLConfigurator::DoReadValueNames(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  const TXMLNode LSection = FImpl->FindSectionNode(AParentSections, ASectionName);
  std::vector<std::string> LNames;
  if (!LSection) return LNames;
  for (const TXMLNode LChild : LSection.ChildElements())
    if (!LChild.HoldsElement()) LNames.push_back(LChild.Name());
  return LNames;
}

bool TXMLConfigurator::DoHasValue(TSectionList& AParentSections, const std::string& ASectionName,
                                  const std::string& AValueName, std::string* AText) {
  const TXMLNode LSection = FImpl->FindSectionNode(AParentSections, ASectionName);
  TXMLNode LValue = LSection ? LSection.FindChildElement(AValueName) : TXMLNode();
  if (!LValue || LValue.HoldsElement()) return false;
  // An element without content gets an empty text, which lays out as before.
  if (AText != nullptr) *AText = Checked(LValue.GetText());
  return true;
}

void TXMLConfigurator::DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, Configurator::TPrune APrune) {
  const TImpl::TOperation LOperation(*FImpl);
  TXMLNode LSection = FImpl->FindSectionNode(AParentSections, ASectionName);
  if (LSection) {
    if (const TXMLNode LValue = LSection.FindChildElement(AValueName); LValue && !LValue.HoldsElement()) {
      LSection.RemoveChild(LValue);
      FImpl->DocumentChanged = true;
    }
    // The root is no section: it stays, empty or not.
    if (APrune == Configurator::TPrune::EmptySections)
      while (LSection.IsBare()) {
        TXMLNode LParent = LSection.ParentElement();
        if (!LParent) break;
        LParent.RemoveChild(LSection);
        FImpl->DocumentChanged = true;
        LSection = LParent;
      }
  }
  SaveDocument();
}

void TXMLConfigurator::DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) {
  // DoDeleteSection would make the parents that are missing.
  if (FImpl->Document->FindPathElement(AParentSections)) {
    DoDeleteSection(AParentSections, ASectionName);
    return;
  }
  const TImpl::TOperation LOperation(*FImpl);
  SaveDocument();
}

void TXMLConfigurator::DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                                         const std::vector<std::string>& AItems) {
  const TImpl::TOperation LOperation(*FImpl);
  TSectionList LPath(AParentSections);
  LPath.push_back(ASectionName);
  TXMLNode LList = FImpl->SectionNode(LPath);
  // Whatever would fail fails before the first text changes: the tree, which the next save
  // writes even after a failure, holds the old list or the new one.
  const std::string LCount = IntegerToText(static_cast<int32_t>(std::min<size_t>(AItems.size(), INT32_MAX)));
  Check(LList.CheckText(LCount));
  if (TXMLNode LOld = LList.FindChildElement("Count"))
    Check(LOld.GetText().Result);
  else
    Check(LList.CheckChildName("Count").Result);
  for (size_t I = 0; I < AItems.size(); ++I) {
    Check(LList.CheckText(AItems[I]));
    if (TXMLNode LItem = LList.FindChildElement(ItemName(I)))
      Check(LItem.GetText().Result);
    else
      Check(LList.CheckChildName(ItemName(I)).Result);
  }
  TXMLNode LCountNode = LList.FindChildElement("Count");
  if (!LCountNode) {
    LCountNode = Checked(LList.AppendElement("Count"));
    FImpl->DocumentChanged = true;
  }
  if (Checked(LCountNode.SetText(LCount))) FImpl->DocumentChanged = true;
  for (size_t I = 0; I < AItems.size(); ++I) {
    TXMLNode LItem = LList.FindChildElement(ItemName(I));
    if (!LItem) {
      LItem = Checked(LList.AppendElement(ItemName(I)));
      FImpl->DocumentChanged = true;
    }
    if (Checked(LItem.SetText(AItems[I]))) FImpl->DocumentChanged = true;
  }
  for (const TXMLNode LChild : LList.ChildElements())
    if (!LChild.HoldsElement() && IsSurplusItem(LChild.Name(), AItems.size(), TItemCase::Exact)) {
      LList.RemoveChild(LChild);
      FImpl->DocumentChanged = true;
    }
  SaveDocument();
}

std::vector<std::string> TXMLConfigurator::DoReadStringList(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  std::vector<std::string> LItems;
  const TXMLNode LList = FImpl->FindSectionNode(AParentSections, ASectionName);
  TXMLNode LCount = LList ? LList.FindChildElement("Count") : TXMLNode();
  if (!LCount || LCount.HoldsElement()) return LItems;
  const int32_t LSize = TextToInteger(Checked(LCount.GetText()), 0);
  for (int32_t I = 0; I < LSize; ++I) {
    TXMLNode LItem = LList.FindChildElement(ItemName(static_cast<size_t>(I)));
    if (!LItem || LItem.HoldsElement()) break;
    LItems.push_back(Checked(LItem.GetText()));
  }
  return LItems;
}

std::string TXMLConfigurator::GetConfigurationText() {
  const auto LStoreLock = LockStore();
  return DocumentToCodePage(IndentXMLText(FImpl->Document->SaveToText()));
}
