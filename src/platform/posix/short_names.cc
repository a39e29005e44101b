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
  // Every device's name begins with one of these (most names do not).
  switch (base[0]) {
    case 'A': case 'C': case 'L': case 'N': case 'P': break;
    default: return false;
  }
  for (const Device& device : kDevices)
    if (device.Length == length && memcmp(base, device.Name, length) == 0) return true;
  return length == 4 && base[3] >= '1' &&
         ((memcmp(base, "COM", 3) == 0 && base[3] <= '4') || (memcmp(base, "LPT", 3) == 0 && base[3] <= '3'));
}

// What a name makes of each code page 437 character, folded first: `Kept`
// in a host name that stays as it is (the character, "." for the dot, 0:
// no 8.3 name has it), `Cleaned` in a generated name (the character, "_"
// for one DOS forbids, 0: dropped, as blanks and dots are).
struct CharacterTables {
  uint8_t Kept[256];
  uint8_t Cleaned[256];
};

const CharacterTables& Characters() {
  static const CharacterTables tables = [] {
    CharacterTables t{};
    for (int b = 0; b < 256; ++b) {
      uint8_t c = FoldChar(uint8_t(b));
      bool allowed = kNameCharacters.Allowed[c];
      t.Kept[b] = c == '.' ? '.' : allowed ? c : 0;
      t.Cleaned[b] = c == ' ' || c == '.' ? 0 : allowed ? c : '_';
    }
    return t;
  }();
  return tables;
}

// A hash of a short name held in a buffer zeroed beyond its length, eight
// bytes at a time.
size_t HashOf(const char* data, size_t length) {
  uint64_t h = length * 0x9E3779B97F4A7C15ull;
  for (size_t at = 0; at < length; at += 8) {
    uint64_t word;
    memcpy(&word, data + at, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  return size_t(h ^ (h >> 29));
}

size_t TableSlots(size_t names) {
  size_t slots = 16;
  while (slots < names * 2) slots *= 2;
  return slots;
}

// The code page 437 character of the host bytes at `s[i]`, `n` bytes
// available; advances `i`. False (with `i` past the first byte) when they
// are no UTF-8 or name no character of the code page.
inline bool NextCharacter(const uint8_t* s, size_t n, size_t& i, uint8_t& c) {
  c = s[i];
  if (c < 0x80) {  // ASCII is itself in code page 437
    ++i;
    return true;
  }
  uint32_t u;
  size_t length = DecodeUtf8(s + i, n - i, u);
  if (length == 0) {
    ++i;
    return false;
  }
  i += length;
  return UnicodeToCp437(u, c);
}

// Converts host bytes [from, to) lossily, keeps name characters, drops
// blanks and dots, turns the rest into "_" (characters that do not
// convert and bytes that are no UTF-8 too); appends at most `limit`.
void CleanPart(const uint8_t* s, size_t from, size_t to, size_t limit, const uint8_t* cleaned, ShortText& out) {
  size_t taken = 0;
  for (size_t i = from; i < to && taken < limit;) {
    uint8_t c;
    if (!NextCharacter(s, to, i, c)) c = '_';
    uint8_t k = cleaned[c];
    if (k) {
      out.Bytes[out.Length++] = char(k);
      ++taken;
    }
  }
}

// The host name folded into code page 437 when that is a valid 8.3 name:
// it converts whole, a base of 1 to 8 name characters, at most one dot and
// an extension of 1 to 3, and no device.
bool KeptText(const std::string& hostName, const uint8_t* kept, ShortText& out) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(hostName.data());
  size_t n = hostName.size();
  // No character of the code page takes more than three bytes of UTF-8.
  if (n == 0 || n > 3 * kShortNameLength) return false;
  if (n > kShortNameLength) {
    // Longer than 8.3 in bytes: only characters of more than one byte may
    // make it short enough, and plain ASCII never does.
    uint64_t high = 0;
    size_t at = 0;
    for (; at + 8 <= n; at += 8) {
      uint64_t word;
      memcpy(&word, s + at, 8);
      high |= word;
    }
    for (; at < n; ++at) high |= s[at];
    if ((high & 0x8080808080808080ull) == 0) return false;
  }
  size_t length = 0;
  size_t dotAt = SIZE_MAX;
  for (size_t i = 0; i < n;) {
    uint8_t c;
    if (!NextCharacter(s, n, i, c)) return false;
    uint8_t k = kept[c];
    if (k == 0) return false;
    if (k == '.') {
      if (dotAt != SIZE_MAX || length == 0) return false;
      dotAt = length;
    } else if (dotAt == SIZE_MAX ? length == kBaseLength : length - dotAt == kExtensionLength + 1) {
      return false;
    }
    out.Bytes[length++] = char(k);
  }
  if (dotAt == length - 1) return false;  // "A." has no extension
  out.Length = uint8_t(length);
  return !IsDeviceText(out.Bytes, dotAt == SIZE_MAX ? length : dotAt);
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

// The table of one directory's names taken and numbers given, kept by each
// thread for the next directory (unless a huge one made it huge).
struct AssignTables {
  std::vector<uint32_t> Taken;  // indices of the entries whose names are taken
  struct Number;
  std::vector<Number> Numbers;
};

// Per base and extension ("LONGFI.HTM"), the last number given: numbers
// only grow, so the search for a free one starts there.
struct AssignTables::Number {
  uint8_t KeyLength = 0;  // 0: free (a key holds at least the dot)
  char Key[kGeneratedBaseLength + 1 + kExtensionLength] = {};
  uint32_t Last = 0;
};

// Tables of at most this many slots are kept for the next directory.
constexpr size_t kKeptSlots = 4096;

// Assigns the DOS names of one directory: `host(i)` is the host name of
// entry i, `dos(i)` the string that receives its DOS name (empty before).
template <typename HostOf, typename DosOf>
class Assigner {
 public:
  Assigner(size_t count, HostOf host, DosOf dos)
      : count_(count), host_(host), dos_(dos), tables_(ThreadTables()), chars_(Characters()) {
    tables_.Taken.assign(TableSlots(count), kFree);
    mask_ = tables_.Taken.size() - 1;
  }
  ~Assigner() {
    if (tables_.Taken.size() > kKeptSlots) std::vector<uint32_t>().swap(tables_.Taken);
    if (tables_.Numbers.size() > kKeptSlots) std::vector<AssignTables::Number>().swap(tables_.Numbers);
  }

  void Run() {
    size_t generated = 0;
    for (size_t i = 0; i < count_; ++i) {
      ShortText folded;
      memset(folded.Bytes, 0, 16);
      if (KeptText(host_(i), chars_.Kept, folded)) {
        size_t slot = TakenSlot(folded.Bytes, folded.Length);
        if (tables_.Taken[slot] == kFree) {
          Take(slot, i, folded);
          continue;
        }
      }
      ++generated;
    }
    if (generated == 0) return;
    tables_.Numbers.assign(TableSlots(generated), AssignTables::Number());
    numbersMask_ = tables_.Numbers.size() - 1;
    for (size_t i = 0; i < count_; ++i)
      if (dos_(i).empty()) Generate(i);
  }

 private:
  static constexpr uint32_t kFree = UINT32_MAX;

  static AssignTables& ThreadTables() {
    thread_local AssignTables tables;
    return tables;
  }

  // The slot that holds the name, or the free one where it would go.
  size_t TakenSlot(const char* name, size_t length) const {
    const std::vector<uint32_t>& taken = tables_.Taken;
    for (size_t at = HashOf(name, length) & mask_;; at = (at + 1) & mask_) {
      if (taken[at] == kFree) return at;
      const std::string& other = dos_(taken[at]);
      if (other.size() == length && memcmp(other.data(), name, length) == 0) return at;
    }
  }

  void Take(size_t slot, size_t index, const ShortText& name) {
    tables_.Taken[slot] = uint32_t(index);
    dos_(index).assign(name.Bytes, name.Length);
  }

  uint32_t& LastNumber(const char* key, size_t length) {
    for (size_t at = HashOf(key, length) & numbersMask_;; at = (at + 1) & numbersMask_) {
      AssignTables::Number& n = tables_.Numbers[at];
      if (n.KeyLength == 0) {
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
    // Zeroed beyond what they hold, so that whole words of them are copied.
    ShortText base{}, extension{};
    CleanPart(s, start, dot, kGeneratedBaseLength, chars_.Cleaned, base);
    if (dot < n) CleanPart(s, dot + 1, n, kExtensionLength, chars_.Cleaned, extension);

    char key[16] = {};  // zeroed beyond its length: hashed by whole words
    memcpy(key, base.Bytes, kGeneratedBaseLength + 2);
    key[base.Length] = '.';
    memcpy(key + base.Length + 1, extension.Bytes, kExtensionLength + 1);
    uint32_t& number = LastNumber(key, base.Length + 1 + extension.Length);
    for (;;) {
      ++number;
      char digits[10];
      size_t digitCount = 0;
      for (uint32_t rest = number; rest; rest /= 10) digits[digitCount++] = char('0' + rest % 10);
      size_t keep = digitCount < kBaseLength ? kBaseLength - 1 - digitCount : base.Length;
      if (keep > base.Length) keep = base.Length;
      ShortText name;
      memset(name.Bytes, 0, sizeof name.Bytes);
      // Bytes of the base past `keep` are overwritten by "~N", which ends
      // at the eighth byte or past the base.
      memcpy(name.Bytes, base.Bytes, kBaseLength);
      name.Length = uint8_t(keep);
      name.Bytes[name.Length++] = '~';
      while (digitCount) name.Bytes[name.Length++] = digits[--digitCount];
      if (extension.Length) {
        name.Bytes[name.Length++] = '.';
        memcpy(name.Bytes + name.Length, extension.Bytes, kExtensionLength + 1);
        name.Length = uint8_t(name.Length + extension.Length);
      }
      size_t slot = TakenSlot(name.Bytes, name.Length);
      if (tables_.Taken[slot] == kFree) {
        Take(slot, index, name);
        return;
      }
    }
  }

  size_t count_;
  HostOf host_;
  DosOf dos_;
  AssignTables& tables_;
  const CharacterTables& chars_;
  size_t mask_ = 0;
  size_t numbersMask_ = 0;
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
