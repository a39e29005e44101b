#include "platform/iso/iso_volume.h"

namespace {

// Volume descriptors start at block 16; a set of them ends with the
// terminator. More than this many is no CD.
constexpr uint32_t kFirstDescriptorBlock = 16;
constexpr uint32_t kMostDescriptors = 64;
constexpr uint8_t kPrimaryDescriptor = 1;
constexpr uint8_t kDescriptorTerminator = 255;
constexpr uint32_t kDescriptorBytes = kIsoBlockBytes;

// Raw sectors: the 12 sync bytes, 3 of address and the mode byte; mode 2
// form 1 puts an 8-byte subheader before the data.
constexpr uint32_t kRawSyncBytes = 12;
constexpr uint32_t kRawMode1Header = 16;
constexpr uint32_t kRawMode2Header = 24;

// Fields of the primary volume descriptor.
constexpr uint32_t kVolumeIdOffset = 40;
constexpr uint32_t kVolumeIdBytes = 32;
constexpr uint32_t kVolumeSpaceOffset = 80;
constexpr uint32_t kBlockSizeOffset = 128;
constexpr uint32_t kRootRecordOffset = 156;
constexpr uint32_t kCreationDateOffset = 813;

// Directory records.
constexpr uint32_t kRecordFixedBytes = 33;  // before the identifier
constexpr uint32_t kSmallestRecord = kRecordFixedBytes + 1;
constexpr uint8_t kFlagHidden = 0x01;  // the "existence" bit
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagAssociated = 0x04;
constexpr uint8_t kFlagMoreExtents = 0x80;
constexpr uint8_t kSelfIdentifier = 0x00;
constexpr uint8_t kParentIdentifier = 0x01;

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;

constexpr uint32_t kBaseBytes = 8;
constexpr uint32_t kExtensionBytes = 3;
constexpr uint32_t kStoredBytes = kBaseBytes + kExtensionBytes;
// DOS dates count years from 1980 in 7 bits; ISO records count from 1900.
constexpr uint32_t kDosFirstYear = 1980;
constexpr uint32_t kDosLastYear = 1980 + 127;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Long(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool Same(const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Reads bytes that must lie wholly inside the image.
bool ReadInside(const IsoVolume& v, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (offset > v.ImageBytes || count > v.ImageBytes - offset) return false;
  return v.Read(v.Context, offset, buffer, count);
}

// Reads `count` bytes of the data of consecutive blocks from `block`,
// `within` bytes into it; raw sectors are read one at a time.
bool ReadBlocks(const IsoVolume& v, uint64_t block, uint32_t within, uint8_t* buffer, uint32_t count) {
  if (v.SectorBytes == kIsoBlockBytes) return ReadInside(v, block * kIsoBlockBytes + within, buffer, count);
  while (count > 0) {
    uint32_t n = kIsoBlockBytes - within < count ? kIsoBlockBytes - within : count;
    if (block >= v.ImageBlocks || !ReadInside(v, block * v.SectorBytes + v.SectorHeader + within, buffer, n))
      return false;
    buffer += n;
    count -= n;
    ++block;
    within = 0;
  }
  return true;
}

// A DOS stamp from a directory record's seven bytes: years since 1900,
// month, day, hour, minute, second and the offset from Greenwich, which
// is left out: DOS keeps local time and shows the time recorded. A date
// DOS cannot hold gives no stamp (0, 0).
void TakeRecordDate(const uint8_t* d, uint16_t& time, uint16_t& date) {
  uint32_t year = 1900 + d[0], month = d[1], day = d[2], hour = d[3], minute = d[4], second = d[5];
  time = 0;
  date = 0;
  if (year < kDosFirstYear || year > kDosLastYear || month < 1 || month > 12 || day < 1 || day > 31 ||
      hour > 23 || minute > 59 || second > 59)
    return;
  date = uint16_t((year - kDosFirstYear) << 9 | month << 5 | day);
  time = uint16_t(hour << 11 | minute << 5 | second / 2);
}

// The number of `count` decimal digits at `p`; false when one is none.
bool Digits(const uint8_t* p, uint32_t count, uint32_t& value) {
  value = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    value = value * 10 + uint32_t(p[i] - '0');
  }
  return true;
}

// A DOS stamp from a volume descriptor's date: "YYYYMMDDHHMMSS", hundredths
// and the offset from Greenwich (left out, as in records).
void TakeDescriptorDate(const uint8_t* d, uint16_t& time, uint16_t& date) {
  uint32_t year, month, day, hour, minute, second;
  uint8_t record[7] = {};
  if (Digits(d, 4, year) && Digits(d + 4, 2, month) && Digits(d + 6, 2, day) && Digits(d + 8, 2, hour) &&
      Digits(d + 10, 2, minute) && Digits(d + 12, 2, second) && year >= 1900 && year < 1900 + 256) {
    record[0] = uint8_t(year - 1900);
    record[1] = uint8_t(month);
    record[2] = uint8_t(day);
    record[3] = uint8_t(hour);
    record[4] = uint8_t(minute);
    record[5] = uint8_t(second);
  }
  TakeRecordDate(record, time, date);
}

// Whether the descriptor at `block` is an ISO 9660 one of sectors laid
// out as `v` says.
bool ReadDescriptor(const IsoVolume& v, uint64_t block, uint8_t* d) {
  static const uint8_t kStandard[5] = {'C', 'D', '0', '0', '1'};
  return ReadBlocks(v, block, 0, d, kDescriptorBytes) && Same(d + 1, kStandard, 5) && d[6] == 1;
}

// The layout of the image's sectors: cooked, or raw of mode 1 or 2 (whose
// first descriptor sector carries the sync pattern). False when none shows
// a volume descriptor at block 16.
bool FindLayout(IsoVolume& v, uint8_t* d) {
  static const uint32_t kLayouts[3][2] = {
      {kIsoBlockBytes, 0}, {kIsoRawSectorBytes, kRawMode1Header}, {kIsoRawSectorBytes, kRawMode2Header}};
  for (const auto& layout : kLayouts) {
    v.SectorBytes = layout[0];
    v.SectorHeader = layout[1];
    v.ImageBlocks = v.ImageBytes / v.SectorBytes;
    if (v.SectorBytes != kIsoBlockBytes) {
      static const uint8_t kSync[kRawSyncBytes] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
      uint8_t sync[kRawSyncBytes];
      if (!ReadInside(v, uint64_t(kFirstDescriptorBlock) * v.SectorBytes, sync, kRawSyncBytes) ||
          !Same(sync, kSync, kRawSyncBytes))
        continue;
    }
    if (ReadDescriptor(v, kFirstDescriptorBlock, d)) return true;
  }
  return false;
}

// A record that fits the `room` bytes left in its block.
bool RecordFits(const uint8_t* r, uint32_t room) {
  return r[0] >= kSmallestRecord && r[0] <= room && kRecordFixedBytes + uint32_t(r[32]) <= r[0] && r[32] > 0;
}

// The first block of a record's data, after its extended attribute
// record; a sum past 32 bits stays at the last block number, which no
// image holds.
uint32_t DataStart(const uint8_t* r) {
  uint64_t start = uint64_t(Long(r + 2)) + r[1];
  return start > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(start);
}

// The DOS name of a record's identifier: the version after ";" dropped,
// the base and extension cut to 8 and 3 characters (the extension ends at
// a further dot; a trailing dot leaves none). Case is kept as recorded.
// False when the name has no base.
bool TakeName(const uint8_t* id, uint32_t length, IsoEntry& e) {
  uint32_t end = 0;
  while (end < length && id[end] != ';') ++end;
  uint32_t dot = 0;
  while (dot < end && id[dot] != '.') ++dot;
  if (dot == 0) return false;
  uint32_t extension = dot < end ? dot + 1 : end;
  uint32_t extensionEnd = extension;
  while (extensionEnd < end && id[extensionEnd] != '.') ++extensionEnd;
  uint32_t base = dot < kBaseBytes ? dot : kBaseBytes;
  uint32_t extensionLength = extensionEnd - extension < kExtensionBytes ? extensionEnd - extension : kExtensionBytes;
  for (uint32_t i = 0; i < kStoredBytes; ++i) e.Stored[i] = ' ';
  uint32_t n = 0;
  for (uint32_t i = 0; i < base; ++i) e.Stored[i] = e.Name[n++] = id[i];
  if (extensionLength > 0) {
    e.Name[n++] = '.';
    for (uint32_t i = 0; i < extensionLength; ++i) e.Stored[kBaseBytes + i] = e.Name[n++] = id[extension + i];
  }
  e.NameLength = uint8_t(n);
  return true;
}

// The label's entry: the 11 characters as FAT stores a label, and the name
// made of them as for a FAT label.
void TakeLabel(const IsoVolume& v, IsoEntry& e) {
  for (uint32_t i = 0; i < kStoredBytes; ++i) e.Stored[i] = v.Label[i];
  uint32_t base = kBaseBytes, extension = kExtensionBytes, n = 0;
  while (base > 0 && v.Label[base - 1] == ' ') --base;
  while (extension > 0 && v.Label[kBaseBytes + extension - 1] == ' ') --extension;
  for (uint32_t i = 0; i < base; ++i) e.Name[n++] = v.Label[i];
  if (extension > 0) {
    e.Name[n++] = '.';
    for (uint32_t i = 0; i < extension; ++i) e.Name[n++] = v.Label[kBaseBytes + i];
  }
  e.NameLength = uint8_t(n);
  e.Attributes = kAttrVolumeLabel;
  e.Time = v.LabelTime;
  e.Date = v.LabelDate;
  e.Size = 0;
  e.Extent = e.ExtentBytes = e.Extents = 0;
  e.UnitBlocks = e.GapBlocks = 0;
  e.DirectoryExtent = v.RootExtent;
  e.DirectoryBytes = v.RootBytes;
  e.RecordOffset = 0;
}

// What a record says of its entry, but the name.
void TakeRecord(const uint8_t* r, const IsoDirectoryCursor& c, uint32_t offset, IsoEntry& e) {
  uint8_t flags = r[25];
  bool directory = flags & kFlagDirectory;
  e.Attributes = uint8_t((directory ? kAttrDirectory : kAttrReadOnly) | (flags & kFlagHidden ? kAttrHidden : 0));
  TakeRecordDate(r + 18, e.Time, e.Date);
  e.Extent = DataStart(r);
  e.ExtentBytes = Long(r + 10);
  e.Size = directory ? 0 : e.ExtentBytes;
  e.UnitBlocks = r[26];
  e.GapBlocks = r[27];
  e.Extents = 1;
  e.DirectoryExtent = c.Extent;
  e.DirectoryBytes = c.Bytes;
  e.RecordOffset = offset;
}

// The record at the cursor's offset, or the first one after it when the
// rest of its block is padding; null at the end of the directory, at an
// unreadable block or at a record that does not fit its block. The offset
// is moved to the record found.
const uint8_t* RecordAt(IsoVolume& v, IsoDirectoryCursor& c) {
  for (;;) {
    if (c.Offset >= c.Bytes) return nullptr;
    uint32_t index = c.Offset / kIsoBlockBytes, within = c.Offset % kIsoBlockBytes;
    if (c.BlockBytes == 0 || c.BlockIndex != index) {
      uint32_t left = c.Bytes - index * kIsoBlockBytes;
      uint32_t length = left < kIsoBlockBytes ? left : kIsoBlockBytes;
      c.BlockBytes = 0;
      if (!ReadBlocks(v, uint64_t(c.Extent) + index, 0, c.Block, length)) return nullptr;
      c.BlockIndex = index;
      c.BlockBytes = length;
    }
    const uint8_t* r = c.Block + within;
    uint32_t room = c.BlockBytes - within;
    if (room >= kSmallestRecord && r[0] != 0) return RecordFits(r, room) ? r : nullptr;
    // Records never cross a block: a zero length or a tail too short for
    // one pads the block.
    if (c.Bytes - index * kIsoBlockBytes <= kIsoBlockBytes) return nullptr;
    c.Offset = (index + 1) * kIsoBlockBytes;
  }
}

bool IsDotRecord(const uint8_t* r) {
  return r[32] == 1 && (r[33] == kSelfIdentifier || r[33] == kParentIdentifier);
}

// Takes the records that continue a multi-extent file: each has the same
// identifier, and the last one has the flag cleared.
void TakeMoreExtents(IsoVolume& v, IsoDirectoryCursor& c, const uint8_t* first, IsoEntry& e) {
  if (!(first[25] & kFlagMoreExtents)) return;
  uint8_t id[255];
  uint8_t idLength = first[32];
  for (uint32_t i = 0; i < idLength; ++i) id[i] = first[33 + i];
  bool more = first[25] & kFlagMoreExtents;
  while (more) {
    const uint8_t* r = RecordAt(v, c);
    if (!r || r[32] != idLength || !Same(r + 33, id, idLength) || (r[25] & kFlagDirectory)) return;
    e.Size += Long(r + 10);
    ++e.Extents;
    more = r[25] & kFlagMoreExtents;
    c.Offset += r[0];
  }
}

// Whether an entry has a name, ASCII case aside.
bool SameName(const IsoEntry& e, const uint8_t* name, uint32_t length) {
  if (e.NameLength != length) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (Upper(e.Name[i]) != Upper(name[i])) return false;
  return true;
}

void RootEntry(const IsoVolume& v, IsoEntry& e) {
  for (uint32_t i = 0; i < kStoredBytes; ++i) e.Stored[i] = ' ';
  e.NameLength = 0;
  e.Attributes = kAttrDirectory;
  e.Time = e.Date = 0;
  e.Size = 0;
  e.Extent = v.RootExtent;
  e.ExtentBytes = v.RootBytes;
  e.UnitBlocks = e.GapBlocks = 0;
  e.Extents = 1;
  e.DirectoryExtent = v.RootExtent;
  e.DirectoryBytes = v.RootBytes;
  e.RecordOffset = 0;
}

// Reads the record at `offset` of a file's directory, or the first one
// after it when the rest of its block is padding, into `r`.
bool ReadRecord(IsoVolume& v, const IsoFileCursor& f, uint32_t& offset, uint8_t (&r)[256]) {
  for (int padding = 0; padding < 2; ++padding) {
    if (offset >= f.DirectoryBytes) return false;
    uint32_t within = offset % kIsoBlockBytes;
    uint32_t blockLeft = kIsoBlockBytes - within, directoryLeft = f.DirectoryBytes - offset;
    uint32_t room = blockLeft < directoryLeft ? blockLeft : directoryLeft;
    uint64_t block = uint64_t(f.DirectoryExtent) + offset / kIsoBlockBytes;
    r[0] = 0;
    if (room >= kSmallestRecord && !ReadBlocks(v, block, within, r, 1)) return false;
    if (room >= kSmallestRecord && r[0] != 0) {
      if (r[0] > room || !ReadBlocks(v, block, within, r, r[0])) return false;
      return RecordFits(r, room);
    }
    offset += blockLeft;
  }
  return false;
}

// Makes the file's next extent the current one.
bool NextExtent(IsoVolume& v, IsoFileCursor& f) {
  if (f.Index + 1 >= f.Extents) return false;
  uint32_t offset = f.Record + f.RecordBytes;
  uint8_t r[256];
  if (!ReadRecord(v, f, offset, r)) return false;
  f.ExtentOffset += f.ExtentBytes;
  ++f.Index;
  f.Record = offset;
  f.RecordBytes = r[0];
  f.Extent = DataStart(r);
  f.ExtentBytes = Long(r + 10);
  f.Unit = r[26];
  f.Gap = r[27];
  return true;
}

void FirstExtent(IsoVolume& v, IsoFileCursor& f) {
  f.Index = 0;
  f.Record = f.FirstRecord;
  f.RecordBytes = 0;
  f.ExtentOffset = 0;
  f.Extent = f.FirstExtent;
  f.ExtentBytes = f.FirstBytes;
  f.Unit = f.FirstUnit;
  f.Gap = f.FirstGap;
  if (f.Extents > 1) {
    // The length of the first record leads to the second.
    uint32_t offset = f.FirstRecord;
    uint8_t r[256];
    if (ReadRecord(v, f, offset, r) && offset == f.FirstRecord) f.RecordBytes = r[0];
    else f.Extents = 1;
  }
}

// Moves to the extent that holds the position: the last one when the
// position lies past them all (at the end of the file). False when a
// record on the way cannot be read.
bool FindExtent(IsoVolume& v, IsoFileCursor& f) {
  if (f.Position < f.ExtentOffset) FirstExtent(v, f);
  while (f.Position >= f.ExtentOffset + f.ExtentBytes && f.Index + 1 < f.Extents)
    if (!NextExtent(v, f)) return false;
  return true;
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The sheet's words, one line at a time; a quoted word keeps its blanks.
struct CueReader {
  const uint8_t* Text;
  uint32_t Length;
  uint32_t At;
  uint32_t WordAt;
  uint32_t WordLength;

  // The next word of the line; false at its end.
  bool Word() {
    while (At < Length && IsSpace(Text[At]) && Text[At] != '\n') ++At;
    if (At >= Length || Text[At] == '\n') return false;
    if (Text[At] == '"') {
      WordAt = ++At;
      while (At < Length && Text[At] != '"' && Text[At] != '\n') ++At;
      WordLength = At - WordAt;
      if (At < Length && Text[At] == '"') ++At;
      return true;
    }
    WordAt = At;
    while (At < Length && !IsSpace(Text[At])) ++At;
    WordLength = At - WordAt;
    return true;
  }
  bool Is(const char* word) const {
    uint32_t i = 0;
    for (; word[i]; ++i)
      if (i >= WordLength || Upper(Text[WordAt + i]) != uint8_t(word[i])) return false;
    return i == WordLength;
  }
  // Whether there is a further line.
  bool NextLine() {
    while (At < Length && Text[At] != '\n') ++At;
    if (At >= Length) return false;
    ++At;
    return true;
  }
};

}  // namespace

IsoOpenResult IsoOpenVolume(IsoVolume& v, IsoReadBytes read, void* context, uint64_t imageBytes) {
  v.Read = read;
  v.Context = context;
  v.ImageBytes = imageBytes;
  uint8_t d[kDescriptorBytes];
  if (imageBytes < uint64_t(kFirstDescriptorBlock + 1) * kIsoBlockBytes) return IsoOpenResult::CutShort;
  if (!FindLayout(v, d)) {
    // A read error is no verdict on the image.
    uint8_t probe;
    v.SectorBytes = kIsoBlockBytes;
    v.SectorHeader = 0;
    if (!ReadInside(v, uint64_t(kFirstDescriptorBlock) * kIsoBlockBytes, &probe, 1)) return IsoOpenResult::Unreadable;
    return IsoOpenResult::NoIsoVolume;
  }
  uint32_t block = kFirstDescriptorBlock;
  for (uint32_t n = 0; d[0] != kPrimaryDescriptor; ++n) {
    if (d[0] == kDescriptorTerminator || n + 1 >= kMostDescriptors) return IsoOpenResult::NoIsoVolume;
    ++block;
    if (block >= v.ImageBlocks) return IsoOpenResult::CutShort;
    if (!ReadDescriptor(v, block, d)) return IsoOpenResult::NoIsoVolume;
  }
  const uint8_t* root = d + kRootRecordOffset;
  if (Word(d + kBlockSizeOffset) != kIsoBlockBytes || root[0] < kSmallestRecord || !(root[25] & kFlagDirectory) ||
      Long(root + 10) == 0)
    return IsoOpenResult::ImplausibleValues;
  v.VolumeBlocks = Long(d + kVolumeSpaceOffset);
  v.RootExtent = DataStart(root);
  v.RootBytes = Long(root + 10);
  if (v.RootExtent >= v.ImageBlocks) return IsoOpenResult::CutShort;
  for (uint32_t i = 0; i < kStoredBytes; ++i) {
    uint8_t c = d[kVolumeIdOffset + i];
    v.Label[i] = c == 0 ? ' ' : c;
  }
  static_assert(kStoredBytes <= kVolumeIdBytes, "the label is part of the volume identifier");
  TakeDescriptorDate(d + kCreationDateOffset, v.LabelTime, v.LabelDate);
  return IsoOpenResult::Ok;
}

void IsoOpenRoot(IsoVolume& v, IsoDirectoryCursor& c) {
  IsoEntry root;
  RootEntry(v, root);
  IsoOpenDirectory(v, root, c);
}

void IsoOpenDirectory(IsoVolume& v, const IsoEntry& directory, IsoDirectoryCursor& c) {
  c.Extent = directory.Extent;
  c.Bytes = directory.ExtentBytes;
  c.Root = directory.Extent == v.RootExtent;
  c.LabelDue = false;
  if (c.Root)
    for (uint32_t i = 0; i < kStoredBytes; ++i)
      if (v.Label[i] != ' ') c.LabelDue = true;
  c.Ended = !(directory.Attributes & kAttrDirectory);
  c.Shown = 0;
  c.Offset = 0;
  c.BlockBytes = 0;
  c.BlockIndex = 0;
}

bool IsoNextEntry(IsoVolume& v, IsoDirectoryCursor& c, IsoEntry& e) {
  if (c.Shown >= kIsoMostDirectoryEntries) c.Ended = true;
  if (c.Ended) return false;
  ++c.Shown;
  if (c.LabelDue) {
    c.LabelDue = false;
    TakeLabel(v, e);
    return true;
  }
  for (;;) {
    const uint8_t* r = RecordAt(v, c);
    if (!r) break;
    uint32_t offset = c.Offset;
    c.Offset += r[0];
    uint8_t flags = r[25];
    if (IsDotRecord(r)) {
      if (c.Root) continue;
      TakeRecord(r, c, offset, e);
      e.Attributes = uint8_t(kAttrDirectory | (flags & kFlagHidden ? kAttrHidden : 0));
      e.Size = 0;
      for (uint32_t i = 0; i < kStoredBytes; ++i) e.Stored[i] = ' ';
      e.NameLength = r[33] == kSelfIdentifier ? 1 : 2;
      e.Name[0] = e.Name[1] = e.Stored[0] = e.Stored[1] = '.';
      if (e.NameLength == 1) e.Stored[1] = ' ';
      return true;
    }
    bool shown = !(flags & kFlagAssociated) && TakeName(r + 33, r[32], e);
    if (!shown) continue;
    TakeRecord(r, c, offset, e);
    // Directories have one extent; a file's further records follow it.
    if (!(flags & kFlagDirectory)) TakeMoreExtents(v, c, r, e);
    return true;
  }
  c.Ended = true;
  return false;
}

IsoFindResult IsoFindPath(IsoVolume& v, const uint8_t* path, uint32_t length, IsoEntry& e) {
  // The extents of the directories passed, the root first.
  uint32_t ancestors[kIsoMostDepth];
  uint32_t depth = 0;
  RootEntry(v, e);
  IsoDirectoryCursor cursor;
  uint32_t at = length > 0 && path[0] == '\\' ? 1 : 0;
  while (at < length) {
    uint32_t end = at;
    while (end < length && path[end] != '\\') ++end;
    const uint8_t* name = path + at;
    uint32_t nameLength = end - at;
    at = end < length ? end + 1 : end;
    if (!(e.Attributes & kAttrDirectory)) return IsoFindResult::NotADirectory;
    if (depth == kIsoMostDepth) return IsoFindResult::TooDeep;
    for (uint32_t i = 0; i < depth; ++i)
      if (ancestors[i] == e.Extent) return IsoFindResult::Loop;
    ancestors[depth++] = e.Extent;
    if (nameLength == 0 || (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.'))))
      return IsoFindResult::Missing;
    IsoOpenDirectory(v, e, cursor);
    bool found = false;
    IsoEntry candidate;
    while (!found && IsoNextEntry(v, cursor, candidate))
      found = !(candidate.Attributes & kAttrVolumeLabel) && SameName(candidate, name, nameLength);
    if (!found) return IsoFindResult::Missing;
    e = candidate;
  }
  if (e.Attributes & kAttrDirectory)
    for (uint32_t i = 0; i < depth; ++i)
      if (ancestors[i] == e.Extent) return IsoFindResult::Loop;
  return IsoFindResult::Found;
}

void IsoOpenFile(IsoVolume& v, const IsoEntry& e, IsoFileCursor& f) {
  f.Size = e.Attributes & (kAttrDirectory | kAttrVolumeLabel) ? 0 : e.Size;
  f.Position = 0;
  f.FirstExtent = e.Extent;
  f.FirstBytes = e.ExtentBytes;
  f.FirstUnit = e.UnitBlocks;
  f.FirstGap = e.GapBlocks;
  f.Extents = e.Extents ? e.Extents : 1;
  f.DirectoryExtent = e.DirectoryExtent;
  f.DirectoryBytes = e.DirectoryBytes;
  f.FirstRecord = e.RecordOffset;
  FirstExtent(v, f);
}

bool IsoSeekFile(IsoVolume&, IsoFileCursor& f, uint64_t position) {
  if (position > f.Size) return false;
  f.Position = position;
  return true;
}

int32_t IsoReadFile(IsoVolume& v, IsoFileCursor& f, uint8_t* buffer, uint32_t count) {
  if (count > 0x7FFFFFFFu) count = 0x7FFFFFFFu;
  uint32_t done = 0;
  uint64_t left = f.Position < f.Size ? f.Size - f.Position : 0;
  uint32_t wanted = left < count ? uint32_t(left) : count;
  while (done < wanted) {
    if (!FindExtent(v, f)) return done ? int32_t(done) : -1;
    uint64_t into = f.Position - f.ExtentOffset;
    if (into >= f.ExtentBytes) return done ? int32_t(done) : -1;  // the extents hold less than the size
    // The rest of the extent, or of its file unit when it is interleaved.
    uint64_t index = into / kIsoBlockBytes;
    uint32_t within = uint32_t(into % kIsoBlockBytes);
    uint64_t block = f.Extent + index;
    uint64_t span = f.ExtentBytes - into;
    if (f.Unit > 0) {
      block = f.Extent + index / f.Unit * (uint64_t(f.Unit) + f.Gap) + index % f.Unit;
      uint64_t unitLeft = (f.Unit - index % f.Unit) * uint64_t(kIsoBlockBytes) - within;
      if (unitLeft < span) span = unitLeft;
    }
    // What lies past the image's end is not read, so what lies before it is.
    uint64_t inImage = block < v.ImageBlocks ? (v.ImageBlocks - block) * kIsoBlockBytes - within : 0;
    if (inImage < span) span = inImage;
    if (span == 0) return done ? int32_t(done) : -1;
    uint32_t n = span < wanted - done ? uint32_t(span) : wanted - done;
    if (!ReadBlocks(v, block, within, buffer + done, n)) return done ? int32_t(done) : -1;
    done += n;
    f.Position += n;
  }
  return int32_t(done);
}

bool IsoParseCue(const uint8_t* text, uint32_t length, IsoCue& cue) {
  static const uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  uint32_t start = length >= 3 && Same(text, kByteOrderMark, 3) ? 3 : 0;
  CueReader reader{text, length, start, 0, 0};
  bool haveFile = false, binary = false;
  do {
    if (!reader.Word()) continue;
    if (reader.Is("FILE")) {
      if (haveFile || !reader.Word()) return false;
      cue.FileOffset = reader.WordAt;
      cue.FileLength = reader.WordLength;
      binary = reader.Word() && reader.Is("BINARY");
      haveFile = true;
    } else if (reader.Is("TRACK")) {
      if (!haveFile || !binary || !reader.Word() || !reader.Word()) return false;
      if (reader.Is("MODE1/2048")) cue.SectorBytes = kIsoBlockBytes;
      else if (reader.Is("MODE1/2352") || reader.Is("MODE2/2352")) cue.SectorBytes = kIsoRawSectorBytes;
      else return false;
      // The track must start the file: its INDEX 01 at 00:00:00.
      while (reader.NextLine()) {
        if (!reader.Word()) continue;
        if (reader.Is("TRACK") || reader.Is("FILE")) return false;
        if (!reader.Is("INDEX") || !reader.Word() || !reader.Is("01")) continue;
        return reader.Word() && reader.Is("00:00:00") && cue.FileLength > 0;
      }
      return false;
    }
  } while (reader.NextLine());
  return false;
}
