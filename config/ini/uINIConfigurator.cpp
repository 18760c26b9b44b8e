#include "uINIConfigurator.h"

#include "uFileLock.h"
#include "uIniFileAccessor.h"
#include "uNumberTextForms.h"
#include "uPlatform.h"
#include "uProfileCache.h"
#include "uProfileFile.h"

using namespace Configurator::Detail;

namespace {

// The back-end's errors from the outcomes of the layer beneath: a change that was refused or could
// not be made raises EIniFileException, a read of a file that is there but cannot be read raises
// EFOpenError (taken for a missing value, it would hand out defaults that a program might then
// store over what the file holds).
void Check(const TResult& AResult, const std::string& AFileName) {
  if (!AResult.Refusal.empty())
    throw EIniFileException("Unable to write to " + AFileName + ": " + AResult.Refusal, AFileName);
  if (AResult.Code != 0) throw EIniFileException(ProfileFile::ChangeFailureText(AFileName, AResult.Code), AFileName);
}

template <typename TValue>
TValue Checked(TResultOf<TValue> ARead, const std::string& AFileName) {
  if (!ARead.Succeeded()) throw EFOpenError(ProfileFile::ReadFailureText(AFileName, ARead.Result.Code), AFileName);
  return std::move(ARead.Value);
}

}  // namespace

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

// Every slot makes its own accessor on the file and releases it (which flushes) on every way out,
// so nothing is held between calls: the back-end has no state of its own beyond the store's.

void TINIConfigurator::DoAddSection(TSectionList& AParentSections, const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  // One atomic change leaves what writing a key "add" and deleting it again would leave.
  Check(LIniFile.AddSection(GetIniSectionName(AParentSections, ASectionName)), FileName());
}

void TINIConfigurator::DoDeleteSection(TSectionList& AParentSections, const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  const std::string LName = GetIniSectionName(AParentSections, ASectionName);
  // Deeper sections (LName + "_...") are sections of their own and stay.
  if (Checked(LIniFile.SectionExists(LName), FileName())) Check(LIniFile.EraseSection(LName), FileName());
}

bool TINIConfigurator::DoHasSection(TSectionList& AParentSections, const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.SectionExists(GetIniSectionName(AParentSections, ASectionName)), FileName());
}

void TINIConfigurator::DoWriteString(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, const std::string& AValue) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.WriteString(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue), FileName());
}

void TINIConfigurator::DoWriteInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, int32_t AValue) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.WriteInteger(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue), FileName());
}

void TINIConfigurator::DoWriteBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                      const std::string& AValueName, bool AValue) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.WriteBool(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue), FileName());
}

void TINIConfigurator::DoWriteReal(TSectionList& AParentSections, const std::string& ASectionName,
                                   const std::string& AValueName, double AValue) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.WriteFloat(GetIniSectionName(AParentSections, ASectionName), AValueName, AValue), FileName());
}

std::string TINIConfigurator::DoReadString(TSectionList& AParentSections, const std::string& ASectionName,
                                           const std::string& AValueName, const std::string& ADefaultValue) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.ReadString(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue),
                 FileName());
}

int32_t TINIConfigurator::DoReadInteger(TSectionList& AParentSections, const std::string& ASectionName,
                                        const std::string& AValueName, int32_t ADefaultValue) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.ReadInteger(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue),
                 FileName());
}

bool TINIConfigurator::DoReadBoolean(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, bool ADefaultValue) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.ReadBool(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue),
                 FileName());
}

double TINIConfigurator::DoReadReal(TSectionList& AParentSections, const std::string& ASectionName,
                                    const std::string& AValueName, double ADefaultValue) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.ReadFloat(GetIniSectionName(AParentSections, ASectionName), AValueName, ADefaultValue),
                 FileName());
}

std::vector<std::string> TINIConfigurator::DoReadSectionNames(TSectionList& AParentSections,
                                                              const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  // The top level: no parents and no name join to the empty name.
  const std::string LName = AParentSections.empty() && ASectionName.empty()
                                ? std::string()
                                : GetIniSectionName(AParentSections, ASectionName);
  return Checked(LIniFile.ReadSubsectionNames(LName), FileName());
}

std::vector<std::string> TINIConfigurator::DoReadValueNames(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.ReadSection(GetIniSectionName(AParentSections, ASectionName)), FileName());
}

bool TINIConfigurator::DoHasValue(TSectionList& AParentSections, const std::string& ASectionName,
                                  const std::string& AValueName, std::string* AText) {
  TIniFile LIniFile(FileName());
  std::optional<std::string> LValue =
      Checked(LIniFile.ReadValue(GetIniSectionName(AParentSections, ASectionName), AValueName), FileName());
  if (!LValue) return false;
  if (AText != nullptr) *AText = std::move(*LValue);
  return true;
}

void TINIConfigurator::DoDeleteValue(TSectionList& AParentSections, const std::string& ASectionName,
                                     const std::string& AValueName, Configurator::TPrune APrune) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.DeleteValue(GetIniSectionName(AParentSections, ASectionName), AValueName,
                             APrune == Configurator::TPrune::EmptySections),
        FileName());
}

void TINIConfigurator::DoDeleteSectionTree(TSectionList& AParentSections, const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.EraseSectionTree(GetIniSectionName(AParentSections, ASectionName)), FileName());
}

void TINIConfigurator::DoWriteStringList(TSectionList& AParentSections, const std::string& ASectionName,
                                         const std::vector<std::string>& AItems) {
  TIniFile LIniFile(FileName());
  Check(LIniFile.WriteList(GetIniSectionName(AParentSections, ASectionName), AItems), FileName());
}

std::vector<std::string> TINIConfigurator::DoReadStringList(TSectionList& AParentSections,
                                                            const std::string& ASectionName) {
  TIniFile LIniFile(FileName());
  return Checked(LIniFile.ReadList(GetIniSectionName(AParentSections, ASectionName)), FileName());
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
  TResult LRead = LLock.Lock(FileName(), TFileLock::TMode::Shared, false);
  if (LRead) LRead = LLock.ReadAll(LContents);
  if (!LRead) throw EFOpenError(ProfileFile::ReadFailureText(FileName(), LRead.Code), FileName());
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
