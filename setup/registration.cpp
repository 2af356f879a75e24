#include "setup/registration.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "format/packed_record.h"
#include "format/uninstall_record.h"
#include "setup/buffered_file.h"
#include "setup/install_lists.h"
#include "setup/install_scope.h"
#include "setup/package.h"
#include "win/files.h"
#include "win/late_calls.h"
#include "win/text.h"
#include "win/registry.h"

// The uninstaller program as a packed record, generated at build time.
extern const unsigned char kUninstallerRecord[];
extern const unsigned kUninstallerRecordSize;

namespace onesetup {

namespace {

// A buffered file closed on every path out.
class ScopedFile {
 public:
  ScopedFile() = default;
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ~ScopedFile() { fileClose(file_); }
  BufferedFile& get() { return file_; }

 private:
  BufferedFile file_;
};

struct FreeDeleter {
  void operator()(uint8_t* p) const { free(p); }
};

// Writes `size` bytes as the whole new content of `path`. A file that could
// not be written completely (disk full) is deleted again: a cut-short
// uninstaller or record must never pass for a good one. Returns true when
// the file is complete.
bool writeWholeFile(const std::string& path, const void* data, uint32_t size) {
  bool complete;
  {
    ScopedFile out;
    if (!fileCreateWrite(out.get(), path.c_str())) return false;
    complete = fileWrite(out.get(), data, size) == size;
  }
  if (!complete) deleteFile(path.c_str());
  else gInstalledBytes += size;
  return complete;
}

// Version texts of a file's version information. version.dll is loaded by
// its full path in the system directory, never from the package's folder.
struct VersionTexts {
  std::string productVersion, fileVersion, companyName;
};

VersionTexts readVersionTexts(const std::string& path) {
  VersionTexts texts;
  const VersionCalls* version = versionCalls();
  if (!version) return texts;
  const WideText file = wide(path);
  DWORD ignored = 0;
  const DWORD length = version->infoSize(file.c_str(), &ignored);
  std::unique_ptr<uint8_t, FreeDeleter> data(length ? static_cast<uint8_t*>(malloc(length)) : nullptr);
  if (data && version->info(file.c_str(), 0, length, data.get())) {
    // The first translation names the string block; German / 1252 otherwise.
    wchar_t block[16] = L"040704E4";
    void* translation = nullptr;
    UINT translationSize = 0;
    if (version->query(data.get(), L"\\VarFileInfo\\Translation", &translation, &translationSize) &&
        translationSize >= 4) {
      const WORD* pair = static_cast<const WORD*>(translation);
      wsprintfW(block, L"%04X%04X", pair[0], pair[1]);
    }
    const auto text = [&](const wchar_t* name) {
      wchar_t key[64];
      wsprintfW(key, L"\\StringFileInfo\\%s\\%s", block, name);
      void* value = nullptr;
      UINT chars = 0;
      if (!version->query(data.get(), key, &value, &chars) || !value || chars == 0) return std::string();
      // Up to the first NUL within the value's length.
      const wchar_t* text = static_cast<const wchar_t*>(value);
      UINT used = 0;
      while (used < chars && text[used]) ++used;
      return narrow(text, static_cast<int>(used));
    };
    texts.productVersion = text(L"ProductVersion");
    texts.fileVersion = text(L"FileVersion");
    texts.companyName = text(L"CompanyName");
  }
  return texts;
}

std::string displayVersion(const VersionTexts& texts) {
  return texts.productVersion.empty() ? texts.fileVersion : texts.productVersion;
}

// The record's bytes in its form (see registerUninstall).
std::string recordBytes(const std::string& product, bool utf8, const std::vector<std::string>& kept) {
  if (!utf8) {
    std::string ansiProduct;
    std::vector<std::string> files(gInstalledFiles.size()), dirs(gCreatedDirs.size()), ansiKept(kept.size());
    bool fits = toAnsi(product, ansiProduct);
    for (size_t i = 0; fits && i < files.size(); ++i) fits = toAnsi(gInstalledFiles[i], files[i]);
    for (size_t i = 0; fits && i < dirs.size(); ++i) fits = toAnsi(gCreatedDirs[i], dirs[i]);
    for (size_t i = 0; fits && i < kept.size(); ++i) fits = toAnsi(kept[i], ansiKept[i]);
    if (fits) return writeUninstallRecord(ansiProduct, files, dirs, false, compareRecordPaths, isPerUser(), ansiKept);
  }
  return writeUninstallRecord(product, gInstalledFiles, gCreatedDirs, true, compareNames, isPerUser(), kept);
}

bool endsWithExe(const std::string& path) { return path.size() >= 4 && sameName(path.substr(path.size() - 4), ".exe"); }

}  // namespace

void carryOverEarlierRecord(const std::string& dir) {
  ScopedFile in;
  if (!fileOpenRead(in.get(), (dir + "\\uninstall.inf").c_str())) return;

  // The record is small; reading it whole lets the format's reader apply the
  // read-line rules to the bytes.
  const uint32_t size = fileLength(in.get());
  if (size == INVALID_FILE_SIZE) return;
  std::unique_ptr<uint8_t, FreeDeleter> data(static_cast<uint8_t*>(malloc(size ? size : 1)));
  if (!data) return;
  const uint32_t delivered = fileRead(in.get(), data.get(), size);

  const size_t filesBefore = gInstalledFiles.size();
  const size_t dirsBefore = gCreatedDirs.size();
  bool utf8 = false;
  if (!carryOverRecord(data.get(), delivered, gInstalledFiles, gCreatedDirs, &utf8)) return;
  if (!utf8) {
    for (size_t i = filesBefore; i < gInstalledFiles.size(); ++i) gInstalledFiles[i] = fromAnsi(gInstalledFiles[i]);
    for (size_t i = dirsBefore; i < gCreatedDirs.size(); ++i) gCreatedDirs[i] = fromAnsi(gCreatedDirs[i]);
  }
  gCarriedFiles += gInstalledFiles.size() - filesBefore;
  gCarriedDirs += gCreatedDirs.size() - dirsBefore;
}

void registerUninstall(const std::string& dir, const std::string& product, bool utf8, const uint8_t* program,
                       size_t programSize, const std::vector<std::string>& kept) {
  const std::string uninstaller = dir + "\\Uninstall.exe";
  const std::string record = dir + "\\Uninstall.inf";

  const uint8_t* content = program != nullptr ? gUnpacker.unpackRecord(program, programSize) : nullptr;
  if (content == nullptr) content = gUnpacker.unpackRecord(kUninstallerRecord, kUninstallerRecordSize);
  if (content != nullptr) {
    writeWholeFile(uninstaller, content, static_cast<uint32_t>(gUnpacker.unpackedSize()));
    gUnpacker.releaseResult();
  }

  // Listed whether or not they could be written: the record always names
  // the uninstaller and itself.
  gInstalledFiles.push_back(uninstaller);
  gInstalledFiles.push_back(record);

  const std::string bytes = recordBytes(product, utf8, kept);
  writeWholeFile(record, bytes.data(), static_cast<uint32_t>(bytes.size()));

  const std::string key = uninstallKey(product);
  regWrite(uninstallRoot(), key.c_str(), "DisplayName", product.c_str());
  const std::string command = "\"" + dir + "\\uninstall.EXE\"";
  regWrite(uninstallRoot(), key.c_str(), "UninstallString", command.c_str());
  regWrite(uninstallRoot(), key.c_str(), "QuietUninstallString", (command + " /S").c_str());
}

std::string packageDisplayVersion(const std::string& packagePath) {
  return displayVersion(readVersionTexts(packagePath));
}

void registerProgramDetails(const std::string& dir, const Descriptor& descriptor, const std::string& packagePath) {
  const std::string key = uninstallKey(descriptor.product);
  const VersionTexts texts = readVersionTexts(packagePath);
  const std::string version = displayVersion(texts);
  if (!version.empty()) regWrite(uninstallRoot(), key.c_str(), "DisplayVersion", version.c_str());
  if (!texts.companyName.empty()) regWrite(uninstallRoot(), key.c_str(), "Publisher", texts.companyName.c_str());

  std::string icon = dir + "\\Uninstall.exe";
  for (const Entry& entry : descriptor.entries) {
    if (!(entry.flags & kFlagShortcut) || !isFileEntry(entry)) continue;
    if (endsWithExe(entry.path)) icon = dir + entry.path;
    break;
  }
  // The package's own icon, when it brought one, comes before both.
  for (const Entry& entry : descriptor.entries) {
    if (!(entry.flags & kFlagDisplayIcon) || !isFileEntry(entry)) continue;
    icon = dir + entry.path;
    break;
  }
  regWrite(uninstallRoot(), key.c_str(), "DisplayIcon", icon.c_str());
  regWrite(uninstallRoot(), key.c_str(), "InstallLocation", dir.c_str());
  for (const EntryText& text : descriptor.texts)
    regWrite(uninstallRoot(), key.c_str(), text.name.c_str(), text.value.c_str());
  // In KB, rounded up; a DWORD holds up to 4 TB.
  const uint64_t kilobytes = (gInstalledBytes + 1023) / 1024;
  regWriteNumber(uninstallRoot(), key.c_str(), "EstimatedSize",
                 kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(kilobytes));
  regWriteNumber(uninstallRoot(), key.c_str(), "NoModify", 1);
  regWriteNumber(uninstallRoot(), key.c_str(), "NoRepair", 1);
}

}  // namespace onesetup
