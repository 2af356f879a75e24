#include "tool/package_check.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <langinfo.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <random>

#include "tool/cli_error.h"
#include "format/code_page.h"
#include "format/descriptor.h"

namespace fs = std::filesystem;

namespace onesetup {

namespace {

// Whether the output takes UTF-8: the locale's character set, or the
// console's output code page on Windows.
bool outputIsUtf8() {
#ifdef _WIN32
  return GetConsoleOutputCP() == CP_UTF8;
#else
  if (!std::setlocale(LC_CTYPE, "")) return false;
  const std::string codeset = nl_langinfo(CODESET);
  return codeset == "UTF-8" || codeset == "utf8";
#endif
}

}  // namespace

std::string shown(const std::string& text, bool utf8Text) {
  static const bool utf8 = outputIsUtf8();
  std::string out;
  auto escape = [&out](uint32_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "<0x%02X>", unsigned(c));
    out += buf;
  };
  if (utf8Text) {
    for (size_t at = 0; at < text.size();) {
      const size_t from = at;
      const uint32_t c = nextCodePoint(text, at);
      if (c == 0xFFFD && at - from == 1) escape(static_cast<uint8_t>(text[from]));
      else if (isControlCodePoint(c)) escape(c);
      else out.append(text, from, at - from);
    }
    return out;
  }
  for (const char ch : text) {
    const uint8_t c = static_cast<uint8_t>(ch);
#ifdef _WIN32
    // The console shows code page 1252's 0x80-0x9F as the letters they are.
    const bool control = utf8 ? isControl1252(c) : c < 0x20 || c == 0x7F;
#else
    // Outside UTF-8 a terminal may take 0x80-0x9F as C1 controls.
    const bool control = isControl1252(c) || (!utf8 && c >= 0x80 && c < 0xA0);
#endif
    if (control) escape(c);
    else out += utf8 ? fromCodePage1252(std::string(1, ch)) : std::string(1, ch);
  }
  return out;
}

std::string percent(uint64_t part, uint64_t whole) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f%%", whole ? 100.0 * double(part) / double(whole) : 0.0);
  return buf;
}

// The most content `verify` and `extract` let a package ask for unless
// --max-size says otherwise: 64 times the package's size, at least 1 GiB.
// Packing rarely gains more than a factor of 10 on real files, while a
// crafted package may let many entries share one record that unpacks to
// 2 GiB.
uint64_t defaultMaxContent(uint64_t packageSize) { return std::max<uint64_t>(uint64_t(1) << 30, 64 * packageSize); }

void checkPackage(const PackageBytes& file, const PackageView& view, bool strict, uint64_t maxContent,
                  const std::function<void(bool fault, const std::string& line)>& reportRaw,
                  const std::function<void(size_t entry, Content& content)>& use) {
  // Every line is ASCII around the package's names.
  auto report = [&](bool fault, const std::string& line) { reportRaw(fault, shown(line, view.descriptor.utf8)); };
  if (!view.signatureFault.empty()) report(true, "signature block damaged: " + view.signatureFault);
  // The product names the proposed folder and the program group.
  if (!isSafeEntryPath("\\" + view.descriptor.product))
    report(true, "product name " + view.descriptor.product + ": a device name, which no folder can be named");
  for (const std::string& note : view.notes) report(strict, strict ? note : "note: " + note);
  const std::vector<EntryNote> found = entryFindings(view);
  size_t next = 0;  // into found
  Content content;
  // The outcome of the last record read, for the entries after it that
  // share it (layoutNotes names them): its notes without the size field's.
  struct Outcome {
    uint64_t offset = 0, end = 0;
    bool read = false, ok = false;
    std::string error;
    std::vector<std::string> notes;
  } last;
  uint64_t total = 0;
  for (size_t k = 0; k < view.descriptor.entries.size(); ++k) {
    const Entry& e = view.descriptor.entries[k];
    const std::string name = "entry " + e.path + ": ";
    std::vector<std::string> notes;
    for (; next < found.size() && found[next].entry == k; ++next) {
      if (found[next].fault) report(true, name + found[next].text);
      else notes.push_back(found[next].text);
    }
    if (isFileEntry(e)) {
      total += entryContentSize(file, view, e);
      if (total > maxContent) {
        report(true, "the entries unpack to more than " + std::to_string(maxContent) +
                         " bytes (the most this package may unpack; see --max-size)");
        return;
      }
      const bool shared = last.read && last.offset == e.dataOffset && last.end == e.dataEnd && dataRecordLength(e) != 0;
      if (!shared) {
        last = Outcome{e.dataOffset, e.dataEnd, true, false, {}, {}};
        last.ok = readEntryContent(file, view, e, content, last.error, last.notes);
        const std::string sizeNote = sizeFieldNote(e.size, content.size());
        last.notes.erase(std::remove(last.notes.begin(), last.notes.end(), sizeNote), last.notes.end());
      }
      if (!last.ok) {
        report(true, name + last.error);
      } else {
        notes.insert(notes.end(), last.notes.begin(), last.notes.end());
        if (content.size() != e.size) notes.push_back(sizeFieldNote(e.size, content.size()));
        use(k, content);
      }
    }
    for (const std::string& note : notes) report(strict, (strict ? "" : "note: ") + name + note);
  }
}

// A fresh folder beside `dir`, created under a random name that nobody can
// have planted (creating fails on any existing name, a link included).
fs::path makeFolderBeside(const fs::path& dir) {
  std::random_device seed;
  std::mt19937 random(seed());
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + dir.filename().string() + ".";
    for (int i = 0; i < 8; ++i) name += letters[random() % (sizeof letters - 1)];
    std::error_code ec;
    if (fs::create_directory(dir.parent_path() / name, ec)) return dir.parent_path() / name;
  }
  throw CliError(kExitOutput, "cannot create a folder beside " + dir.string());
}

}  // namespace onesetup
