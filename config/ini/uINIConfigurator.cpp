#include "uINIConfigurator.h"

#include "uFileLock.h"
#include "uIniFileAccessor.h"
#include "uNumberTextForms.h"
#include "uPlatform.h"
#include "uProfileFile.h"

using namespace Configurator::Detail;

TConfiguratorPtr TINIConfigurator::Create(const std::string& AFileExtension, char ADelimiter) {
  return Initialize(TConfiguratorPtr(new TINIConfigurator(AFileExtension, ADelimiter)));
}

TConfiguratorPtr TINIConfigurator::CreateForModule(const std::string& AFileExtension, char ADelimiter,
                                                   const std::string& AModuleFileName) {
  return Initialize(TConfiguratorPtr(new TINIConfigurator(AFileExtension, ADelimiter, AModuleFileName)));
}

TINIConfigurator::TINIConfigurator(const std::string& AFileExtension, char ADelimiter,
                                   const std::string& AModuleFileName)
    : TConfigurator(AFileExtension, ADelimiter, AModuleFileName) {}

std::unique_ptr<TIniFile> TINIConfigurator::OpenIniFile() const {
  return std::make_unique<TIniFile>(FileName());
}

std::string TINIConfigurator::GetIniSectionName(const TSectionList& AParentSections, const std::string& ASectionName) {
  std::string LName;
  for (const std::string& LParent : AParentSections) {
    LName += LParent;
    LName += '_';
  }
  LName += ASectionName;
  return LName;
}

void TINIConfigurator::InitializeStorage() {
  // A new store starts from the file, as a new program would, whatever an earlier store on the
  // file in this process kept of it.
  ProfileFile::ForgetKeptFile(FileName());
  // Temporary files of a change that a killed process left behind.
  Platform::RemoveStaleTemporaryFiles(FileName());
  // A folder of that name is no file: creating the file then fails and says why. An existing
  // regular file is left alone; anything else under the name (a device, a FIFO, a link planted
  // by another user) is refused.
  const int LError = Platform::CreateEmptyFile(FileName()).Code;
  if (LError == 0) return;
  std::string LMessage = InOutErrorText(Platform::InOutErrorNumber(LError));
  if (const Platform::TFileKind LKind = Platform::KindOfError(LError); LKind != Platform::TFileKind::Missing)
    LMessage += ": " + Platform::NotRegularFileText(FileName(), LKind);
  else
    LMessage += ": " + FileName() + ": " + Platform::ErrorDescription(LError);
  throw EInOutError(LMessage, FileName());
}

// Every slot makes its own accessor and releases it (which flushes) on every way out, so nothing
// is held between calls.

void TINIConfigurator::DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  // One atomic change leaves what writing a key "add" and deleting it again would leave.
  LIniFile->AddSection(GetIniSectionName(AParentSections, ASectionName));
}

void TINIConfigurator::DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  const std::string LName = GetIniSectionName(AParentSections, ASectionName);
  // Deeper sections (LName + "_...") are sections of their own and stay.
  if (LIniFile->SectionExists(LName)) LIniFile->EraseSection(LName);
}

bool TINIConfigurator::DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->SectionExists(GetIniSectionName(AParentSections, ASectionName));
}

void TINIConfigurator::DoWriteString(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, const std::string& AValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->WriteString(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue);
}

void TINIConfigurator::DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, int32_t AValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->WriteInteger(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue);
}

void TINIConfigurator::DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, bool AValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->WriteBool(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue);
}

void TINIConfigurator::DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName,
                                   const std::string& AValueName, double AValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->WriteFloat(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue);
}

std::string TINIConfigurator::DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                                           const std::string& AValueName, const std::string& ADefaultValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->ReadString(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue);
}

int32_t TINIConfigurator::DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                        const std::string& AValueName, int32_t ADefaultValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->ReadInteger(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue);
}

bool TINIConfigurator::DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, bool ADefaultValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->ReadBool(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue);
}

double TINIConfigurator::DoReadReal(TSectionList& AParentSections, const std::string& ASectionName,
                                    const std::string& AValueName, double ADefaultValue) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->ReadFloat(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue);
}

std::vector<std::string> TINIConfigurator::DoReadSectionNames(TSectionList& AParentSections,
                                                              const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  // The top level: no parents and no name join to the empty name.
  const std::string LName = AParentSections.empty() && ASectionName.empty()
                                ? std::string()
                                : GetIniSectionName(AParentSections, ASectionName);
  return LIniFile->ReadSubsectionNames(LName);
}

std::vector<std::string> TINIConfigurator::DoReadValueNames(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->ReadSection(GetIniSectionName(AParentSections, ASectionName));
}

bool TINIConfigurator::DoHasValue(TSectionList& AParentSections, const std::string& ASectionName,
                                  const std::string& AValueName, std::string* AText) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  std::optional<std::string> LValue = LIniFile->ReadValue(GetIniSectionName(AParentSections, ASectionName), AValueName);
  if (!LValue) return false;
  if (AText != nullptr) *AText = std::move(*LValue);
  return true;
}

void TINIConfigurator::DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, Configurator::TPrune APrune) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->DeleteValue(GetIniSectionName(AParentSections, ASectionName), AValueName,
                        APrune == Configurator::TPrune::EmptySections);
}

void TINIConfigurator::DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->EraseSectionTree(GetIniSectionName(AParentSections, ASectionName));
}

void TINIConfigurator::DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                                         const std::vector<std::string>& AItems) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  LIniFile->WriteList(GetIniSectionName(AParentSections, ASectionName), AItems);
}

std::vector<std::string> TINIConfigurator::DoReadStringList(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  const std::unique_ptr<TIniFile> LIniFile = OpenIniFile();
  return LIniFile->ReadList(GetIniSectionName(AParentSections, ASectionName));
}

std::optional<bool> TINIConfigurator::TextToBoolean(const std::string& AText) const {
  // A text that is an integer gives it whatever the default; one that gives both of two is none.
  const int32_t LNumber = TextToInteger(AText, 0);
  if (LNumber == 0 && TextToInteger(AText, 1) == 1) return std::nullopt;
  return LNumber != 0;
}

std::string TINIConfigurator::GetConfigurationText() {
  const auto LStoreLock = LockStore();
  std::string LContents;
  // The shared lock keeps cooperating writers out while the file is read.
  TFileLock LLock;
  int LError = LLock.Lock(FileName(), TFileLock::TMode::Shared, false);
  if (LError == 0) LError = LLock.ReadAll(LContents);
  if (LError != 0) throw EFOpenError(ProfileFile::ReadFailureText(FileName(), LError), FileName());
  LLock.Unlock();

  // Lines end at CR LF, a lone CR or a lone LF; the text ends at its first NUL byte.
  std::string LText;
  LText.reserve(LContents.size() + LContents.size() / 16 + 2);
  size_t LPosition = 0;
  const size_t LEnd = LContents.find('\0') == std::string::npos ? LContents.size() : LContents.find('\0');
  while (LPosition < LEnd) {
    size_t LBreak = LPosition;
    while (LBreak < LEnd && LContents[LBreak] != '\r' && LContents[LBreak] != '\n') ++LBreak;
    LText.append(LContents, LPosition, LBreak - LPosition);
    LText += "\r\n";
    if (LBreak < LEnd && LContents[LBreak] == '\r' && LBreak + 1 < LEnd && LContents[LBreak + 1] == '\n') ++LBreak;
    LPosition = LBreak + 1;
  }
  return LText;
}
