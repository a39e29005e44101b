// The 8.3 name generator.
#include "platform/posix/short_names.h"

#include <string.h>

#include <functional>
#include <unordered_map>
#include <vector>

#include "criteria/fold.h"
#include "platform/posix/code_page.h"

namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;
// A generated base keeps at most this many characters before "~N".
constexpr size_t kGeneratedBaseLength = 6;


// The host name as code page 437 for a generated name: characters that do
// not convert and bytes that are not UTF-8 become "_".
std::string ConvertLossily(const std::string& hostName) {
  std::string out;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(hostName.data());
  size_t n = hostName.size();
  for (size_t i = 0; i < n;) {
    uint32_t u;
    size_t length = DecodeUtf8(s + i, n - i, u);
    uint8_t c = '_';
    if (length == 0)
      length = 1;
    else if (!UnicodeToCp437(u, c))
      c = '_';
    out += char(FoldChar(c));
    i += length;
  }
  return out;
}

// Keeps name characters, drops blanks and dots, turns the rest into "_".
std::string CleanPart(const std::string& part, size_t limit) {
  std::string out;
  for (char ch : part) {
    uint8_t c = uint8_t(ch);
    if (c == ' ' || c == '.') continue;
    out += IsNameCharacter(c) ? ch : '_';
    if (out.size() == limit) break;
  }
  return out;
}

// The names given so far in one directory: an open-addressed table of
// their indices, so that a directory of a million files makes no node per
// name. It holds at most one name per entry, and has room for twice that.
class TakenNames {
 public:
  explicit TakenNames(std::vector<std::string>& names) : names_(names) {
    size_t slots = 16;
    while (slots < names.size() * 2) slots *= 2;
    table_.assign(slots, kFree);
  }
  bool Contains(const std::string& name) const { return table_[Slot(name)] != kFree; }
  // Gives entry `index` the name, which must be free.
  void Take(size_t index, const std::string& name) {
    table_[Slot(name)] = uint32_t(index);
    names_[index] = name;
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;
  // The slot that holds the name, or the free one where it would go.
  size_t Slot(const std::string& name) const {
    size_t mask = table_.size() - 1;
    size_t at = std::hash<std::string>()(name) & mask;
    while (table_[at] != kFree && names_[table_[at]] != name) at = (at + 1) & mask;
    return at;
  }
  std::vector<std::string>& names_;
  std::vector<uint32_t> table_;
};

class Generator {
 public:
  explicit Generator(TakenNames& taken) : taken_(taken) {}

  // Gives entry `index` the smallest free ~N name for its host name.
  void Generate(size_t index, const std::string& hostName) {
    std::string text = ConvertLossily(hostName);
    size_t start = text.find_first_not_of('.');
    text = start == std::string::npos ? std::string() : text.substr(start);
    size_t dot = text.rfind('.');
    std::string base = CleanPart(text.substr(0, dot), kGeneratedBaseLength);
    std::string extension = dot == std::string::npos ? "" : CleanPart(text.substr(dot + 1), kExtensionLength);
    std::string key = base + '.' + extension;
    uint32_t& number = next_[key];
    for (;;) {
      ++number;
      std::string digits = std::to_string(number);
      size_t keep = kBaseLength - 1 - digits.size();
      std::string name = base.substr(0, keep) + '~' + digits;
      if (!extension.empty()) name += '.' + extension;
      if (!taken_.Contains(name)) {
        taken_.Take(index, name);
        return;
      }
    }
  }

 private:
  TakenNames& taken_;
  // Per base and extension, the last number given: numbers only grow, so
  // the search for a free one starts there.
  std::unordered_map<std::string, uint32_t> next_;
};

}  // namespace

bool IsDeviceName(const std::string& base) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* device : kDevices)
    if (base == device) return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

bool IsNameCharacter(uint8_t c) {
  static const struct Table {
    bool Allowed[256];
    Table() : Allowed() {
      for (int b = 0; b < 256; ++b)
        Allowed[b] = b > ' ' && b != 0x7F && b != 0xFF && strchr("\"*+,/:;<=>?[\\]|.", b) == nullptr;
    }
  } table;
  return table.Allowed[c];
}

bool IsValidShortName(const std::string& name) {
  size_t dot = name.find('.');
  size_t baseLength = dot == std::string::npos ? name.size() : dot;
  if (baseLength == 0 || baseLength > kBaseLength) return false;
  if (dot != std::string::npos) {
    size_t extensionLength = name.size() - dot - 1;
    if (extensionLength == 0 || extensionLength > kExtensionLength) return false;
  }
  for (size_t i = 0; i < name.size(); ++i)
    if (i != dot && !IsNameCharacter(uint8_t(name[i]))) return false;
  return !IsDeviceName(name.substr(0, dot));
}

bool FoldedHostName(const std::string& hostName, std::string& out) {
  out.clear();
  const uint8_t* s = reinterpret_cast<const uint8_t*>(hostName.data());
  size_t n = hostName.size();
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {  // ASCII is itself in code page 437
      out += char(FoldChar(s[i++]));
      continue;
    }
    uint32_t u;
    size_t length = DecodeUtf8(s + i, n - i, u);
    uint8_t c;
    if (length == 0 || !UnicodeToCp437(u, c)) return false;
    out += char(FoldChar(c));
    i += length;
  }
  return true;
}

std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  TakenNames taken(names);
  std::string folded;
  bool anyGenerated = false;
  for (size_t i = 0; i < hostNames.size(); ++i) {
    if (FoldedHostName(hostNames[i], folded) && IsValidShortName(folded) && !taken.Contains(folded))
      taken.Take(i, folded);
    else
      anyGenerated = true;
  }
  if (!anyGenerated) return names;
  Generator generator(taken);
  for (size_t i = 0; i < hostNames.size(); ++i)
    if (names[i].empty()) generator.Generate(i, hostNames[i]);
  return names;
}
