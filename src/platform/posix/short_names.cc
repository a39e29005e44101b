// The 8.3 name generator.
//
// A directory of a hundred thousand entries is named here on every walk,
// so the work per name stays on the stack: names are built in fixed
// buffers, the names taken and the numbers given are open-addressed tables
// of indices, and a name's only allocation is the DOS name's own string
// (short enough to live inside it).
#include "platform/posix/short_names.h"

#include <string.h>

#include <vector>

#include "criteria/fold.h"
#include "platform/posix/code_page.h"
#include "platform/posix/engine/read_ahead.h"

namespace {

constexpr size_t kBaseLength = 8;
constexpr size_t kExtensionLength = 3;
constexpr size_t kShortNameLength = kBaseLength + 1 + kExtensionLength;
// A generated base keeps at most this many characters before "~N".
constexpr size_t kGeneratedBaseLength = 6;

// A name of at most 8.3 characters, built without the heap.
struct ShortText {
  uint8_t Length = 0;
  char Bytes[kShortNameLength + 12];  // room for a base that a huge ~N number does not shorten
};

struct NameCharacterTable {
  bool Allowed[256];
};

constexpr NameCharacterTable MakeNameCharacters() {
  NameCharacterTable table{};
  const char forbidden[] = "\"*+,/:;<=>?[\\]|.";
  for (int b = 0; b < 256; ++b) {
    bool allowed = b > ' ' && b != 0x7F && b != 0xFF;
    for (const char* f = forbidden; *f; ++f)
      if (uint8_t(*f) == b) allowed = false;
    table.Allowed[b] = allowed;
  }
  return table;
}
constexpr NameCharacterTable kNameCharacters = MakeNameCharacters();

bool IsDeviceText(const char* base, size_t length) {
  struct Device {
    const char* Name;
    size_t Length;
  };
  static const Device kDevices[] = {{"CON", 3}, {"PRN", 3}, {"AUX", 3}, {"NUL", 3}, {"CLOCK$", 6}};
  if (length < 3 || length > 6) return false;
  for (const Device& device : kDevices)
    if (device.Length == length && memcmp(base, device.Name, length) == 0) return true;
  return length == 4 && base[3] >= '1' &&
         ((memcmp(base, "COM", 3) == 0 && base[3] <= '4') || (memcmp(base, "LPT", 3) == 0 && base[3] <= '3'));
}

// A hash of a short name, eight bytes at a time.
size_t HashOf(const char* data, size_t length) {
  uint64_t h = length * 0x9E3779B97F4A7C15ull;
  size_t at = 0;
  for (; at + 8 <= length; at += 8) {
    uint64_t word;
    memcpy(&word, data + at, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  for (size_t shift = 0; at < length; ++at, shift += 8) tail |= uint64_t(uint8_t(data[at])) << shift;
  h = (h ^ tail) * 0xFF51AFD7ED558CCDull;
  return size_t(h ^ (h >> 29));
}

size_t TableSlots(size_t names) {
  size_t slots = 16;
  while (slots < names * 2) slots *= 2;
  return slots;
}

// One code page 437 byte of a host name for a generated name: characters
// that do not convert and bytes that are not UTF-8 become "_". Advances `i`.
uint8_t LossyCharacter(const uint8_t* s, size_t n, size_t& i) {
  if (s[i] < 0x80) return FoldChar(s[i++]);
  uint32_t u;
  size_t length = DecodeUtf8(s + i, n - i, u);
  uint8_t c = '_';
  if (length == 0)
    length = 1;
  else if (!UnicodeToCp437(u, c))
    c = '_';
  i += length;
  return FoldChar(c);
}

// Converts host bytes [from, to) lossily, keeps name characters, drops
// blanks and dots, turns the rest into "_"; appends at most `limit`.
void CleanPart(const uint8_t* s, size_t from, size_t to, size_t limit, ShortText& out) {
  size_t taken = 0;
  for (size_t i = from; i < to && taken < limit;) {
    uint8_t c = LossyCharacter(s, to, i);
    if (c == ' ' || c == '.') continue;
    out.Bytes[out.Length++] = IsNameCharacter(c) ? char(c) : '_';
    ++taken;
  }
}

// The host name folded into code page 437 when it converts whole and is
// no longer than an 8.3 name.
bool FoldedShortText(const std::string& hostName, ShortText& out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(hostName.data());
  size_t n = hostName.size();
  out.Length = 0;
  for (size_t i = 0; i < n;) {
    if (out.Length == kShortNameLength) return false;
    if (s[i] < 0x80) {  // ASCII is itself in code page 437
      out.Bytes[out.Length++] = char(FoldChar(s[i++]));
      continue;
    }
    uint32_t u;
    size_t length = DecodeUtf8(s + i, n - i, u);
    uint8_t c;
    if (length == 0 || !UnicodeToCp437(u, c)) return false;
    out.Bytes[out.Length++] = char(FoldChar(c));
    i += length;
  }
  return true;
}

bool IsValidShortText(const char* name, size_t length) {
  const char* dotAt = static_cast<const char*>(memchr(name, '.', length));
  size_t baseLength = dotAt ? size_t(dotAt - name) : length;
  if (baseLength == 0 || baseLength > kBaseLength) return false;
  if (dotAt) {
    size_t extensionLength = length - baseLength - 1;
    if (extensionLength == 0 || extensionLength > kExtensionLength) return false;
  }
  for (size_t i = 0; i < length; ++i)
    if (i != baseLength && !IsNameCharacter(uint8_t(name[i]))) return false;
  return !IsDeviceText(name, baseLength);
}

// Assigns the DOS names of one directory: `host(i)` is the host name of
// entry i, `dos(i)` the string that receives its DOS name (empty before).
template <typename HostOf, typename DosOf>
class Assigner {
 public:
  Assigner(size_t count, HostOf host, DosOf dos)
      : count_(count), host_(host), dos_(dos), taken_(TableSlots(count), kFree) {}

  void Run() {
    ShortText folded;
    size_t generated = 0;
    for (size_t i = 0; i < count_; ++i) {
      if (FoldedShortText(host_(i), folded) && IsValidShortText(folded.Bytes, folded.Length)) {
        size_t slot = TakenSlot(folded.Bytes, folded.Length);
        if (taken_[slot] == kFree) {
          Take(slot, i, folded);
          continue;
        }
      }
      ++generated;
    }
    if (generated == 0) return;
    numbers_.assign(TableSlots(generated), Number());
    for (size_t i = 0; i < count_; ++i)
      if (dos_(i).empty()) Generate(i);
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;

  // Per base and extension ("LONGFI.HTM"), the last number given: numbers
  // only grow, so the search for a free one starts there.
  struct Number {
    uint8_t KeyLength = 0;
    bool Used = false;
    char Key[kGeneratedBaseLength + 1 + kExtensionLength];
    uint32_t Last = 0;
  };

  // The slot that holds the name, or the free one where it would go.
  size_t TakenSlot(const char* name, size_t length) const {
    size_t mask = taken_.size() - 1;
    for (size_t at = HashOf(name, length) & mask;; at = (at + 1) & mask) {
      if (taken_[at] == kFree) return at;
      const std::string& other = dos_(taken_[at]);
      if (other.size() == length && memcmp(other.data(), name, length) == 0) return at;
    }
  }

  void Take(size_t slot, size_t index, const ShortText& name) {
    taken_[slot] = uint32_t(index);
    dos_(index).assign(name.Bytes, name.Length);
  }

  uint32_t& LastNumber(const char* key, size_t length) {
    size_t mask = numbers_.size() - 1;
    for (size_t at = HashOf(key, length) & mask;; at = (at + 1) & mask) {
      Number& n = numbers_[at];
      if (!n.Used) {
        n.Used = true;
        n.KeyLength = uint8_t(length);
        memcpy(n.Key, key, length);
        return n.Last;
      }
      if (n.KeyLength == length && memcmp(n.Key, key, length) == 0) return n.Last;
    }
  }

  // Gives entry `index` the smallest free ~N name for its host name:
  // leading dots dropped, the base before the last dot cut to 6 and the
  // extension after it to 3 name characters.
  void Generate(size_t index) {
    // A dot is the same byte in the host name and in its conversion (no
    // UTF-8 sequence holds one, and nothing else converts or folds to
    // one), so only the parts kept are converted.
    const std::string& hostName = host_(index);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(hostName.data());
    size_t n = hostName.size();
    size_t start = 0;
    while (start < n && s[start] == '.') ++start;
    size_t dot = n;
    for (size_t i = n; i > start; --i)
      if (s[i - 1] == '.') {
        dot = i - 1;
        break;
      }
    ShortText base, extension;
    CleanPart(s, start, dot, kGeneratedBaseLength, base);
    if (dot < n) CleanPart(s, dot + 1, n, kExtensionLength, extension);

    char key[kGeneratedBaseLength + 1 + kExtensionLength];
    memcpy(key, base.Bytes, base.Length);
    key[base.Length] = '.';
    memcpy(key + base.Length + 1, extension.Bytes, extension.Length);
    uint32_t& number = LastNumber(key, base.Length + 1 + extension.Length);
    for (;;) {
      ++number;
      char digits[10];
      size_t digitCount = 0;
      for (uint32_t rest = number; rest; rest /= 10) digits[digitCount++] = char('0' + rest % 10);
      size_t keep = digitCount < kBaseLength ? kBaseLength - 1 - digitCount : base.Length;
      if (keep > base.Length) keep = base.Length;
      ShortText name;
      memcpy(name.Bytes, base.Bytes, keep);
      name.Length = uint8_t(keep);
      name.Bytes[name.Length++] = '~';
      while (digitCount) name.Bytes[name.Length++] = digits[--digitCount];
      if (extension.Length) {
        name.Bytes[name.Length++] = '.';
        memcpy(name.Bytes + name.Length, extension.Bytes, extension.Length);
        name.Length = uint8_t(name.Length + extension.Length);
      }
      size_t slot = TakenSlot(name.Bytes, name.Length);
      if (taken_[slot] == kFree) {
        Take(slot, index, name);
        return;
      }
    }
  }

  size_t count_;
  HostOf host_;
  DosOf dos_;
  std::vector<uint32_t> taken_;  // indices of the entries whose names are taken
  std::vector<Number> numbers_;
};

template <typename HostOf, typename DosOf>
void Assign(size_t count, HostOf host, DosOf dos) {
  Assigner<HostOf, DosOf>(count, host, dos).Run();
}

}  // namespace

bool IsDeviceName(const std::string& base) { return IsDeviceText(base.data(), base.size()); }

bool IsDeviceName(const char* base, size_t length) { return IsDeviceText(base, length); }

bool IsNameCharacter(uint8_t c) { return kNameCharacters.Allowed[c]; }

bool IsValidShortName(const std::string& name) { return IsValidShortText(name.data(), name.size()); }

std::vector<std::string> AssignShortNames(const std::vector<std::string>& hostNames) {
  std::vector<std::string> names(hostNames.size());
  Assign(
      hostNames.size(), [&](size_t i) -> const std::string& { return hostNames[i]; },
      [&](size_t i) -> std::string& { return names[i]; });
  return names;
}

void AssignShortNames(std::vector<HostEntry>& entries) {
  Assign(
      entries.size(), [&](size_t i) -> const std::string& { return entries[i].HostName; },
      [&](size_t i) -> std::string& { return entries[i].DosName; });
}

std::vector<HostEntry> NamedEntries(const ahead::Listing& listed) {
  std::vector<HostEntry> entries;
  entries.reserve(listed.size());
  for (size_t i = 0; i < listed.size(); ++i)
    entries.push_back(HostEntry{std::string(listed.Name(i), listed.NameLength(i)), std::string(),
                                listed.IsDirectory(i), listed.Plain(i)});
  AssignShortNames(entries);
  return entries;
}
