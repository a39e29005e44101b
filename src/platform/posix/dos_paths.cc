// Taking DOS paths apart. A relative path starts from its drive's current
// directory; "." and ".." are applied to the names, as DOS applies them.
#include "platform/posix/dos_paths.h"

#include <string.h>

#include "criteria/fold.h"
#include "platform/dos_services.h"
#include "platform/posix/drive_table.h"
#include "platform/posix/short_names.h"

namespace {

// A name of a DOS path folded and cut to 8.3 as DOS cuts it ("LONGNAME.TEXT"
// is "LONGNAME.TEX"); false when it is no valid name.
bool NormaliseName(const std::string& raw, std::string& out) {
  std::string name;
  for (char c : raw) name += char(FoldChar(uint8_t(c)));
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  // One dot at most parts base from extension, so "A.B.C" is refused, while "README." has an empty
  // extension and comes out as "README".
  if (base.empty() || extension.find('.') != std::string::npos) return false;
  base = base.substr(0, 8);
  extension = extension.substr(0, 3);
  for (char c : base + extension)
    if (!IsNameCharacter(uint8_t(c))) return false;
  out = extension.empty() ? base : base + '.' + extension;
  return true;
}

}  // namespace

bool ParseDosPath(ByteSpan path, DosLocation& out) {
  std::string text(reinterpret_cast<const char*>(path.Data), path.Length);
  out.Drive = CurrentDrive();
  out.IsDevice = false;
  out.Device.clear();
  if (text.size() >= 2 && text[1] == ':') {
    uint8_t letter = FoldChar(uint8_t(text[0]));
    if (letter < 'A' || letter > 'Z') return false;
    out.Drive = letter - 'A';
    text.erase(0, 2);
  }
  // CurrentDirectoryOf indexes the drive table unchecked, so the drive must be known to exist
  // before it is asked.
  if (!DriveExists(out.Drive)) return false;
  bool absolute = !text.empty() && (text[0] == '\\' || text[0] == '/');
  out.Names = absolute ? std::vector<std::string>() : CurrentDirectoryOf(out.Drive);
  size_t start = 0;
  // The bound includes text.size(), so the last name is taken without a closing separator; an
  // empty text gives one empty name, which is skipped.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\\/", start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // At the root ".." has nothing to drop and stays there: with C:\DOS current, "..\..\A.TXT"
      // gives just A.TXT.
      if (!out.Names.empty()) out.Names.pop_back();
      continue;
    }
    std::string normal;
    if (!NormaliseName(name, normal)) return false;
    out.Names.push_back(normal);
  }
  if (!out.Names.empty()) {
    // The extension is cut off for the test, so "NUL.TXT" is tested as "NUL".
    out.Device = out.Names.back().substr(0, out.Names.back().find('.'));
    out.IsDevice = IsDeviceName(out.Device);
  }
  // A relative path needs a current directory; a root never stands in.
  return absolute || out.IsDevice || CurrentDirectoryKnown(out.Drive);
}

bool ParseListedPath(ByteSpan path, DosLocation& out) {
  if (path.Length < 3 || path.Data[1] != ':' || path.Data[2] != '\\') return false;
  int drive = FoldChar(path.Data[0]) - 'A';
  if (!DriveExists(drive)) return false;
  out.Drive = drive;
  out.Names.clear();
  out.IsDevice = false;
  out.Device.clear();
  std::string name;
  // The step at i == Length reads no byte and only closes the last name. Only a backslash
  // separates here; a slash stays part of the name.
  for (uint32_t i = 3; i <= path.Length; ++i) {
    if (i < path.Length && path.Data[i] != '\\') {
      name += char(FoldChar(path.Data[i]));
      continue;
    }
    if (name == "." || name == "..") return false;
    if (!name.empty()) out.Names.push_back(name);
    name.clear();
  }
  return true;
}

void SplitPattern(const std::string& pattern, std::string& directory, std::string& mask) {
  size_t slash = pattern.find_last_of("\\/");
  if (slash != std::string::npos) {
    // "C:\*.*" searches the root "C:\"; "C:\DOS\*.*" searches "C:\DOS".
    bool root = slash == 0 || (slash == 2 && pattern[1] == ':');
    // The root keeps its backslash, since "C:" alone means the drive's current directory.
    directory = pattern.substr(0, root ? slash + 1 : slash);
    mask = pattern.substr(slash + 1);
  } else if (pattern.size() >= 2 && pattern[1] == ':') {
    directory = pattern.substr(0, 2);
    mask = pattern.substr(2);
  } else {
    directory.clear();
    mask = pattern;
  }
}

void PaddedForm(const char* text, size_t length, uint8_t (&out)[kMaskBytes]) {
  memset(out, ' ', kMaskBytes);
  size_t i = 0;
  for (size_t part = 0; part < 2; ++part) {
    size_t at = part == 0 ? 0 : 8, end = part == 0 ? 8 : kMaskBytes;
    while (i < length && text[i] != '.') {
      if (text[i] == '*') {
        while (at < end) out[at++] = '?';
      } else if (at < end) {
        out[at++] = FoldChar(uint8_t(text[i]));
      }
      ++i;
    }
    if (i < length) ++i;  // the dot
  }
}

bool SearchTakesStored(const uint8_t (&mask)[kMaskBytes], uint8_t attributeMask, uint8_t attributes,
                       const uint8_t* stored) {
  bool label = attributes & kAttrVolumeLabel;
  // A mask of exactly the label bit takes nothing but labels; otherwise a label needs its bit in
  // the mask, and another entry is refused for a hidden, system or directory bit that the mask
  // lacks. With mask 0 a plain file is taken and a directory is not.
  if (attributeMask == kAttrVolumeLabel ? !label
      : label                           ? !(attributeMask & kAttrVolumeLabel)
                                        : (attributes & (kAttrHidden | kAttrSystem | kAttrDirectory) & ~attributeMask))
    return false;
  // A "?" also matches the padding blanks, so "*.*" takes names of any length.
  for (size_t i = 0; i < kMaskBytes; ++i)
    if (mask[i] != '?' && mask[i] != FoldChar(stored[i])) return false;
  return true;
}

bool ParseImagePath(ByteSpan path, DosLocation& out) {
  // The second try rests on nothing the first left behind: ParseListedPath sets every field of out
  // itself when it succeeds.
  return ParseDosPath(path, out) || ParseListedPath(path, out);
}

bool ParseImagePattern(ByteSpan pattern, DosLocation& directory, std::string& mask) {
  std::string directoryPart;
  SplitPattern(std::string(reinterpret_cast<const char*>(pattern.Data), pattern.Length), directoryPart, mask);
  ByteSpan directorySpan{reinterpret_cast<const uint8_t*>(directoryPart.data()), uint32_t(directoryPart.size())};
  return !mask.empty() && ParseImagePath(directorySpan, directory) && !directory.IsDevice;
}

std::string NamesKey(const std::vector<std::string>& names, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) {
    if (i) key += '\\';
    key += names[i];
  }
  return key;
}

std::string FoldedName(const uint8_t* name, uint32_t length) {
  std::string folded(reinterpret_cast<const char*>(name), length);
  for (char& c : folded) c = char(FoldChar(uint8_t(c)));
  return folded;
}

namespace {

// What a byte of a stored name is to ShowableStoredName: one a path cannot
// hold (a separator, a control character), a dot, or any other.
enum StoredByte : uint8_t { kPlainByte, kRefusedByte, kDotByte };

// Wrapped in a struct because a constexpr function cannot return a bare array.
struct StoredByteTable {
  uint8_t Of[256];
};

constexpr StoredByteTable MakeStoredBytes() {
  StoredByteTable table{};
  for (int c = 0; c < 256; ++c)
    table.Of[c] = c == '\\' || c == '/' || c < 0x20 || c == 0x7F ? kRefusedByte : c == '.' ? kDotByte : kPlainByte;
  return table;
}
constexpr StoredByteTable kStoredBytes = MakeStoredBytes();

}  // namespace

bool ShowableStoredName(const uint8_t* name, uint32_t length, bool isLabel) {
  if (length == 0) return false;
  // Stays equal to length until the first dot, so later dots do not move the end of the base:
  // "A.B.C" keeps 1.
  uint32_t baseLength = length;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t kind = kStoredBytes.Of[name[i]];
    if (kind == kPlainByte) continue;
    if (kind == kRefusedByte) return false;
    if (baseLength == length) baseLength = i;
  }
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) return true;
  // Device names have bases of three to six characters (CON, COM1, CLOCK$).
  if (isLabel || baseLength < 3 || baseLength > 6) return true;
  // The length test above keeps the base within these six bytes; it is passed on with its length
  // because no zero ends it. "con.txt" is tested as "CON".
  char base[6];
  for (uint32_t at = 0; at < baseLength; ++at) base[at] = char(FoldChar(name[at]));
  return !IsDeviceName(base, baseLength);
}
