// The ZIP reader: central directory, member tree, stored and deflated
// content. See zip_archive.h for what it reads and what it refuses.
#include "platform/archive/zip_archive.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "platform/posix/code_page.h"

namespace {

constexpr uint32_t kEndRecordBytes = 22;
constexpr uint32_t kLongestComment = 65535;
constexpr uint32_t kZip64LocatorBytes = 20;
constexpr uint32_t kZip64EndRecordBytes = 56;
constexpr uint32_t kCentralRecordBytes = 46;
constexpr uint32_t kLocalHeaderBytes = 30;
// The central directory is read through a window this large; a record
// (46 bytes and three fields of at most 65,535) always fits.
constexpr uint32_t kWindowBytes = 1u << 20;
// Compressed input is read in blocks of this size.
constexpr uint32_t kInputBlockBytes = 64 * 1024;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraUnicodePath = 0x7075;
constexpr uint32_t kSaturated32 = 0xFFFFFFFFu;

// "Version made by" hosts whose external attributes hold DOS attributes in
// their low byte, and those that hold a Unix mode in their high 16 bits.
bool HostKeepsDosAttributes(uint8_t host) { return host == 0 || host == 6 || host == 10 || host == 14; }
bool HostKeepsUnixMode(uint8_t host) { return host == 3 || host == 19; }

constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixDirectory = 0040000;

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

bool ReadAt(const ArchiveSource& source, uint64_t offset, uint8_t* buffer, uint64_t count) {
  if (offset > source.Size || count > source.Size - offset) return false;
  while (count > 0) {
    uint32_t part = count > kWindowBytes ? kWindowBytes : uint32_t(count);
    if (!source.Read(source.Context, offset, buffer, part)) return false;
    offset += part;
    buffer += part;
    count -= part;
  }
  return true;
}

struct ZipMember {
  uint64_t Offset;  // of its local header
  uint64_t CompressedSize;
  uint64_t Size;
  uint32_t Crc;
  uint16_t Method;
  uint16_t Flags;
  uint16_t NameLength;
  bool IsDirectory;
  bool Overlaps;
};

// Where the central directory lies, from the end records.
struct DirectoryPlace {
  uint64_t Records;  // as counted by the end record
  uint64_t Offset;
  uint64_t Bytes;
  uint64_t End;  // where the records after it begin (the ZIP64 record or the end record)
};

// Finds the end record and, through the ZIP64 locator, the 64-bit record.
ArchiveOpenResult FindDirectory(const ArchiveSource& source, DirectoryPlace& place) {
  if (source.Size < kEndRecordBytes) return ArchiveOpenResult::Damaged;
  uint64_t tailBytes = std::min<uint64_t>(source.Size, kEndRecordBytes + kLongestComment);
  std::vector<uint8_t> tail(tailBytes);
  uint64_t tailStart = source.Size - tailBytes;
  if (!ReadAt(source, tailStart, tail.data(), tailBytes)) return ArchiveOpenResult::Unreadable;
  uint64_t at = tailBytes - kEndRecordBytes + 1;
  const uint8_t* end = nullptr;
  while (at-- > 0) {
    const uint8_t* p = tail.data() + at;
    if (memcmp(p, "PK\5\6", 4) == 0 && Le16(p + 20) <= tailBytes - at - kEndRecordBytes) {
      end = p;
      break;
    }
  }
  if (!end) return ArchiveOpenResult::Damaged;
  uint64_t endOffset = tailStart + at;
  place.Records = Le16(end + 10);
  place.Offset = Le32(end + 16);
  place.Bytes = Le32(end + 12);
  place.End = endOffset;
  uint8_t locator[kZip64LocatorBytes];
  if (endOffset >= kZip64LocatorBytes &&
      ReadAt(source, endOffset - kZip64LocatorBytes, locator, sizeof locator) &&
      memcmp(locator, "PK\6\7", 4) == 0) {
    uint64_t recordOffset = Le64(locator + 8);
    uint8_t record[kZip64EndRecordBytes];
    if (recordOffset > endOffset - kZip64LocatorBytes ||
        !ReadAt(source, recordOffset, record, sizeof record) || memcmp(record, "PK\6\6", 4) != 0)
      return ArchiveOpenResult::Damaged;
    place.Records = Le64(record + 32);
    place.Bytes = Le64(record + 40);
    place.Offset = Le64(record + 48);
    place.End = recordOffset;
  }
  if (place.Offset > place.End) return ArchiveOpenResult::Damaged;
  return ArchiveOpenResult::Ok;
}

// A window over the central directory, read forward.
class Window {
 public:
  Window(const ArchiveSource& source, uint64_t end) : source_(source), end_(end), bytes_(kWindowBytes) {}
  // The `count` bytes at `offset`, or nullptr when they lie past the
  // directory's end or cannot be read (`unreadable` then says which).
  const uint8_t* At(uint64_t offset, uint64_t count, bool& unreadable) {
    unreadable = false;
    if (offset > end_ || count > end_ - offset) return nullptr;
    if (offset < start_ || offset + count > start_ + length_) {
      uint64_t length = std::min<uint64_t>(kWindowBytes, end_ - offset);
      if (!ReadAt(source_, offset, bytes_.data(), length)) {
        unreadable = true;
        length_ = 0;
        return nullptr;
      }
      start_ = offset;
      length_ = length;
    }
    return bytes_.data() + (offset - start_);
  }

 private:
  const ArchiveSource& source_;
  uint64_t end_;
  std::vector<uint8_t> bytes_;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
};

// The ZIP64 field replaces, in this order, each of the three values that
// the record saturated.
void ApplyZip64(const uint8_t* data, uint16_t length, uint32_t size32, uint32_t compressed32, uint32_t offset32,
                ZipMember& member) {
  uint16_t at = 0;
  auto take = [&](uint64_t& value) {
    if (at + 8 > length) return;
    value = Le64(data + at);
    at = uint16_t(at + 8);
  };
  if (size32 == kSaturated32) take(member.Size);
  if (compressed32 == kSaturated32) take(member.CompressedSize);
  if (offset32 == kSaturated32) take(member.Offset);
}

bool IsUtf8(const uint8_t* s, size_t n) {
  uint32_t u;
  for (size_t i = 0; i < n;) {
    size_t length = DecodeUtf8(s + i, n - i, u);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The member's name in UTF-8: the name itself under the UTF-8 flag, its
// Unicode path field when the field's CRC matches the recorded name, the
// name itself when a Unix or OS X maker recorded valid UTF-8 (their
// writers use the locale's encoding and rarely set the flag), else the
// name read as code page 437.
std::string NameOf(const uint8_t* name, uint16_t nameLength, uint16_t flags, uint8_t host, const uint8_t* unicode,
                   uint16_t unicodeLength) {
  std::string raw(reinterpret_cast<const char*>(name), nameLength);
  if (flags & kFlagUtf8) return raw;
  if (unicode && unicodeLength > 5 && unicode[0] == 1 &&
      Le32(unicode + 1) == uint32_t(crc32(0, name, nameLength)))
    return std::string(reinterpret_cast<const char*>(unicode + 5), unicodeLength - 5);
  if (HostKeepsUnixMode(host) && IsUtf8(name, nameLength)) return raw;
  return Cp437ToUtf8(name, nameLength);
}

// Finds a member's compressed bytes through its local header: `data` is
// where they start. Damaged when the header is not one or they lie past
// the end.
MemberError LocateData(const ArchiveSource& source, const ZipMember& member, uint64_t& data) {
  uint8_t header[kLocalHeaderBytes];
  if (!ReadAt(source, member.Offset, header, sizeof header))
    return member.Offset + sizeof header > source.Size ? MemberError::Damaged : MemberError::Unreadable;
  if (memcmp(header, "PK\3\4", 4) != 0) return MemberError::Damaged;
  data = member.Offset + kLocalHeaderBytes + Le16(header + 26) + Le16(header + 28);
  if (data > source.Size || member.CompressedSize > source.Size - data) return MemberError::Damaged;
  return MemberError::None;
}

class ZipStream;

class ZipArchive : public Archive {
 public:
  explicit ZipArchive(const ArchiveSource& source) : source_(source) { kind_ = ArchiveKind::Zip; }
  ArchiveOpenResult Read(PackedStamp impliedStamp);
  std::unique_ptr<ArchiveMemberStream> OpenMember(uint32_t member) override;
  bool StoredRange(uint32_t member, uint64_t& offset, uint64_t& bytes) override;

 private:
  bool ReadRecord(Window& window, uint64_t& offset, ArchiveTreeBuilder& tree);
  void MarkOverlaps();
  ArchiveSource source_;
  std::vector<ZipMember> members_;
};

ArchiveOpenResult ZipArchive::Read(PackedStamp impliedStamp) {
  DirectoryPlace place;
  ArchiveOpenResult found = FindDirectory(source_, place);
  if (found != ArchiveOpenResult::Ok) return found;
  ArchiveTreeBuilder tree(*this, impliedStamp);
  uint64_t end = std::min(place.End, place.Offset + std::min(place.Bytes, place.End - place.Offset));
  Window window(source_, end);
  uint64_t offset = place.Offset;
  while (offset < end)
    if (!ReadRecord(window, offset, tree)) break;
  // More records may stand than the count says (it holds 16 bits, and
  // some writers let it wrap), but fewer mean a directory cut short.
  if (members_.size() < place.Records) notes_.ListCutShort = true;
  tree.Finish();
  MarkOverlaps();
  return ArchiveOpenResult::Ok;
}

// Reads the central record at `offset` and moves past it; false at a
// record that is damaged or when the tree is full.
bool ZipArchive::ReadRecord(Window& window, uint64_t& offset, ArchiveTreeBuilder& tree) {
  bool unreadable;
  const uint8_t* p = window.At(offset, kCentralRecordBytes, unreadable);
  if (!p || memcmp(p, "PK\1\2", 4) != 0) {
    notes_.ListCutShort = true;
    return false;
  }
  uint16_t nameLength = Le16(p + 28), extraLength = Le16(p + 30), commentLength = Le16(p + 32);
  uint64_t recordBytes = uint64_t(kCentralRecordBytes) + nameLength + extraLength + commentLength;
  p = window.At(offset, recordBytes, unreadable);
  if (!p) {
    notes_.ListCutShort = true;
    return false;
  }
  offset += recordBytes;
  ZipMember member = {};
  uint8_t host = p[5];
  member.Flags = Le16(p + 8);
  member.Method = Le16(p + 10);
  uint16_t time = Le16(p + 12), date = Le16(p + 14);
  member.Crc = Le32(p + 16);
  uint32_t compressed32 = Le32(p + 20), size32 = Le32(p + 24), offset32 = Le32(p + 42);
  uint32_t external = Le32(p + 38);
  member.CompressedSize = compressed32;
  member.Size = size32;
  member.Offset = offset32;
  member.NameLength = nameLength;
  const uint8_t* name = p + kCentralRecordBytes;
  const uint8_t* extra = name + nameLength;
  const uint8_t* unicode = nullptr;
  uint16_t unicodeLength = 0;
  for (uint32_t at = 0; at + 4 <= extraLength;) {
    uint16_t id = Le16(extra + at), length = Le16(extra + at + 2);
    if (at + 4 + length > extraLength) break;
    if (id == kExtraZip64) ApplyZip64(extra + at + 4, length, size32, compressed32, offset32, member);
    if (id == kExtraUnicodePath) {
      unicode = extra + at + 4;
      unicodeLength = length;
    }
    at += 4 + length;
  }

  ArchiveMemberRecord record;
  record.Path = NameOf(name, nameLength, member.Flags, host, unicode, unicodeLength);
  bool slash = !record.Path.empty() && (record.Path.back() == '/' || record.Path.back() == '\\');
  uint32_t mode = HostKeepsUnixMode(host) ? external >> 16 : 0;
  if (HostKeepsDosAttributes(host)) {
    record.IsDirectory = slash || (external & kAttrDirectory);
    record.Attributes = uint8_t(external);
  } else {
    record.IsDirectory = slash || (mode & kUnixTypeMask) == kUnixDirectory;
    size_t cut = record.Path.find_last_of("/\\", record.Path.size() - (slash ? 2 : 0));
    std::string last = record.Path.substr(cut == std::string::npos ? 0 : cut + 1);
    record.Attributes = DerivedAttributes(record.IsDirectory, mode, last);
  }
  member.IsDirectory = record.IsDirectory;
  record.Stamp = PackedStamp(date) << 16 | time;
  record.Size = record.IsDirectory ? 0 : member.Size;
  record.StoredSize = record.IsDirectory ? 0 : member.CompressedSize;
  record.Member = uint32_t(members_.size());
  members_.push_back(member);
  return tree.Add(record);
}

// Marks the members whose data (from the local header on, at least the
// header, the name and the compressed bytes) shares bytes with another's.
void ZipArchive::MarkOverlaps() {
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < members_.size(); ++i)
    if (!members_[i].IsDirectory || members_[i].CompressedSize > 0) order.push_back(i);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return members_[a].Offset < members_[b].Offset; });
  uint64_t reach = 0;
  uint32_t reacher = kNoArchiveMember;
  for (uint32_t i : order) {
    ZipMember& member = members_[i];
    if (reacher != kNoArchiveMember && member.Offset < reach) {
      member.Overlaps = true;
      members_[reacher].Overlaps = true;
    }
    uint64_t header = uint64_t(kLocalHeaderBytes) + member.NameLength;
    uint64_t end = member.CompressedSize > UINT64_MAX - header - member.Offset
                       ? UINT64_MAX
                       : member.Offset + header + member.CompressedSize;
    if (reacher == kNoArchiveMember || end > reach) {
      reach = end;
      reacher = i;
    }
  }
}

// A member's content: stored bytes copied, deflated ones inflated.
class ZipStream : public ArchiveMemberStream {
 public:
  ZipStream(const ArchiveSource& source, const ZipMember* member) : source_(source) {
    if (!member || member->IsDirectory) {
      error_ = MemberError::NotAFile;
      return;
    }
    member_ = *member;
    error_ = Check();
  }
  ~ZipStream() override {
    if (inflating_) inflateEnd(&z_);
  }
  int64_t Read(uint8_t* buffer, size_t count) override;

 private:
  MemberError Check();
  int64_t Finish();
  int64_t Inflate(uint8_t* buffer, size_t count);
  bool Refill();

  ArchiveSource source_;
  ZipMember member_ = {};
  uint64_t data_ = 0;      // offset of the compressed bytes
  uint64_t consumed_ = 0;  // compressed bytes read
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  bool inflating_ = false;
  bool streamEnded_ = false;
  z_stream z_ = {};
  std::vector<uint8_t> input_;
};

MemberError ZipStream::Check() {
  if (member_.Flags & (kFlagEncrypted | kFlagStrongEncryption)) return MemberError::Encrypted;
  if (member_.Method != kMethodStored && member_.Method != kMethodDeflate) return MemberError::Unsupported;
  if (member_.Overlaps) return MemberError::Overlapping;
  if (member_.Method == kMethodStored && member_.CompressedSize != member_.Size) return MemberError::Implausible;
  if (member_.Method == kMethodDeflate && member_.CompressedSize < UINT64_MAX / kDeflateMostRatio &&
      member_.Size > member_.CompressedSize * kDeflateMostRatio)
    return MemberError::Implausible;
  MemberError located = LocateData(source_, member_, data_);
  if (located != MemberError::None) return located;
  if (member_.Method == kMethodDeflate) {
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return MemberError::Unreadable;
    inflating_ = true;
    input_.resize(kInputBlockBytes);
  }
  return MemberError::None;
}

int64_t ZipStream::Read(uint8_t* buffer, size_t count) {
  if (error_ != MemberError::None) return -1;
  uint64_t left = member_.Size - produced_;
  if (left == 0) return Finish();
  if (count > left) count = size_t(left);
  if (count > (1u << 30)) count = 1u << 30;
  if (count == 0) return 0;
  int64_t got;
  if (member_.Method == kMethodStored) {
    if (!ReadAt(source_, data_ + produced_, buffer, count)) return Fail(MemberError::Unreadable);
    got = int64_t(count);
  } else {
    got = Inflate(buffer, count);
    if (got < 0) return -1;
  }
  crc_ = uint32_t(crc32(crc_, buffer, uInt(got)));
  produced_ += uint64_t(got);
  return got;
}

// Reads the next block of compressed input; false when there is none left
// or it cannot be read (the error is then set).
bool ZipStream::Refill() {
  uint64_t left = member_.CompressedSize - consumed_;
  if (left == 0) return false;
  uint32_t part = left < kInputBlockBytes ? uint32_t(left) : kInputBlockBytes;
  if (!ReadAt(source_, data_ + consumed_, input_.data(), part)) {
    Fail(MemberError::Unreadable);
    return false;
  }
  consumed_ += part;
  z_.next_in = input_.data();
  z_.avail_in = part;
  return true;
}

// Inflates up to `count` bytes (never past the declared size); at least
// one unless the stream is damaged.
int64_t ZipStream::Inflate(uint8_t* buffer, size_t count) {
  z_.next_out = buffer;
  z_.avail_out = uInt(count);
  while (z_.avail_out == count) {
    if (streamEnded_) return Fail(MemberError::Damaged);  // shorter than declared
    if (z_.avail_in == 0 && !Refill()) return Fail(error_ == MemberError::None ? MemberError::Damaged : error_);
    int status = inflate(&z_, Z_NO_FLUSH);
    if (status == Z_STREAM_END)
      streamEnded_ = true;
    else if (status != Z_OK && !(status == Z_BUF_ERROR && z_.avail_in == 0))
      return Fail(MemberError::Damaged);
  }
  return int64_t(count - z_.avail_out);
}

// At the declared size: the stream must end there, and the CRC match.
int64_t ZipStream::Finish() {
  if (member_.Method == kMethodDeflate) {
    uint8_t extra;
    while (!streamEnded_) {
      z_.next_out = &extra;
      z_.avail_out = 1;
      if (z_.avail_in == 0 && !Refill()) return Fail(error_ == MemberError::None ? MemberError::Damaged : error_);
      int status = inflate(&z_, Z_NO_FLUSH);
      if (z_.avail_out == 0) return Fail(MemberError::Damaged);  // longer than declared
      if (status == Z_STREAM_END)
        streamEnded_ = true;
      else if (status != Z_OK && !(status == Z_BUF_ERROR && z_.avail_in == 0))
        return Fail(MemberError::Damaged);
    }
  }
  if (crc_ != member_.Crc) return Fail(MemberError::Damaged);
  return 0;
}

std::unique_ptr<ArchiveMemberStream> ZipArchive::OpenMember(uint32_t member) {
  return std::make_unique<ZipStream>(source_, member < members_.size() ? &members_[member] : nullptr);
}

bool ZipArchive::StoredRange(uint32_t index, uint64_t& offset, uint64_t& bytes) {
  if (index >= members_.size()) return false;
  const ZipMember& member = members_[index];
  if (member.IsDirectory || member.Method != kMethodStored || member.Overlaps ||
      (member.Flags & (kFlagEncrypted | kFlagStrongEncryption)) || member.CompressedSize != member.Size)
    return false;
  if (LocateData(source_, member, offset) != MemberError::None) return false;
  bytes = member.Size;
  return true;
}

}  // namespace

std::unique_ptr<Archive> OpenZipArchive(const ArchiveSource& source, PackedStamp impliedStamp,
                                        ArchiveOpenResult& result) {
  auto archive = std::make_unique<ZipArchive>(source);
  result = archive->Read(impliedStamp);
  if (result != ArchiveOpenResult::Ok) return nullptr;
  return archive;
}
