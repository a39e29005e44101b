// The libarchive reader: one handle over the byte source, the member list
// read in one pass, members streamed from a handle kept at its position.
#include "platform/archive/lib_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "platform/posix/code_page.h"
#include "platform/posix/stamps.h"

namespace {

// libarchive is fed in blocks of this size.
constexpr uint32_t kBlockBytes = 64 * 1024;

struct LibMember {
  uint64_t Size;
  bool SizeKnown;
  bool Encrypted;
  bool IsDirectory;
};

// A libarchive handle over the source, and where it stands.
class Handle {
 public:
  Handle(const ArchiveSource& source, ArchiveKind kind) : source_(source), kind_(kind), block_(kBlockBytes) {}
  ~Handle() { Close(); }
  // Opens the container anew; false when libarchive refuses it.
  bool Open();
  void Close() {
    if (archive_) archive_read_free(archive_);
    archive_ = nullptr;
    header_ = -1;
  }
  // Reads the next header: 1 read, 0 at the end, -1 when it cannot be read.
  int Next(archive_entry*& entry) {
    int status = archive_read_next_header(archive_, &entry);
    if (status == ARCHIVE_EOF) return 0;
    if (status < ARCHIVE_WARN) return -1;
    ++header_;
    return 1;
  }
  struct archive* Raw() { return archive_; }
  int64_t Header() const { return header_; }
  bool SourceFailed() const { return sourceFailed_; }

 private:
  static la_ssize_t ReadBlock(struct archive*, void* self, const void** block);
  static la_int64_t Seek(struct archive*, void* self, la_int64_t offset, int whence);
  static la_int64_t Skip(struct archive*, void* self, la_int64_t request);

  ArchiveSource source_;
  ArchiveKind kind_;
  std::vector<uint8_t> block_;
  struct archive* archive_ = nullptr;
  uint64_t position_ = 0;
  int64_t header_ = -1;  // the member whose header was read last
  bool sourceFailed_ = false;
};

la_ssize_t Handle::ReadBlock(struct archive*, void* self, const void** block) {
  Handle& h = *static_cast<Handle*>(self);
  uint64_t left = h.source_.Size - h.position_;
  uint32_t count = left < kBlockBytes ? uint32_t(left) : kBlockBytes;
  *block = h.block_.data();
  if (count == 0) return 0;
  if (!h.source_.Read(h.source_.Context, h.position_, h.block_.data(), count)) {
    h.sourceFailed_ = true;
    return ARCHIVE_FATAL;
  }
  h.position_ += count;
  return la_ssize_t(count);
}

la_int64_t Handle::Seek(struct archive*, void* self, la_int64_t offset, int whence) {
  Handle& h = *static_cast<Handle*>(self);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(h.position_) : int64_t(h.source_.Size);
  if ((offset > 0 && base > INT64_MAX - offset)) return ARCHIVE_FATAL;
  int64_t target = base + offset;
  if (target < 0 || uint64_t(target) > h.source_.Size) return ARCHIVE_FATAL;
  h.position_ = uint64_t(target);
  return target;
}

la_int64_t Handle::Skip(struct archive*, void* self, la_int64_t request) {
  Handle& h = *static_cast<Handle*>(self);
  if (request <= 0) return 0;
  uint64_t left = h.source_.Size - h.position_;
  uint64_t skipped = uint64_t(request) < left ? uint64_t(request) : left;
  h.position_ += skipped;
  return la_int64_t(skipped);
}

bool Handle::Open() {
  Close();
  position_ = 0;
  sourceFailed_ = false;
  archive_ = archive_read_new();
  if (!archive_) return false;
  int supported = ARCHIVE_FATAL;
  if (kind_ == ArchiveKind::SevenZip) supported = archive_read_support_format_7zip(archive_);
  if (kind_ == ArchiveKind::Lzh) supported = archive_read_support_format_lha(archive_);
  if (kind_ == ArchiveKind::Cab) supported = archive_read_support_format_cab(archive_);
  if (supported != ARCHIVE_OK) return false;
  if (kind_ != ArchiveKind::SevenZip) archive_read_set_options(archive_, "hdrcharset=CP437");
  archive_read_set_read_callback(archive_, ReadBlock);
  archive_read_set_seek_callback(archive_, Seek);
  archive_read_set_skip_callback(archive_, Skip);
  archive_read_set_callback_data(archive_, this);
  return archive_read_open1(archive_) == ARCHIVE_OK;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }

// What a CAB's file table records of a member, in the table's order.
struct CabFile {
  std::string Name;
  uint8_t Attributes;
  PackedStamp Stamp;
};

constexpr uint32_t kCabHeaderBytes = 36;
constexpr uint32_t kCabFileBytes = 16;
constexpr uint16_t kCabNameIsUtf8 = 0x0080;
constexpr uint8_t kDosAttributeBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// Reads the file table of a CAB (the first cabinet of a set holds its
// own), so that members get the attribute bytes and DOS stamps it
// records, which libarchive does not hand on. Empty when it cannot be read.
std::vector<CabFile> ReadCabFiles(const ArchiveSource& source) {
  std::vector<CabFile> files;
  uint8_t header[kCabHeaderBytes];
  if (source.Size < sizeof header || !source.Read(source.Context, 0, header, sizeof header)) return files;
  uint32_t at = Le32(header + 16);
  uint16_t count = Le16(header + 28);
  if (count == 0 || at >= source.Size) return files;
  // A record is 16 bytes and a name of at most 256 bytes with its NUL.
  uint64_t tableBytes = std::min<uint64_t>(source.Size - at, uint64_t(count) * (kCabFileBytes + 257));
  std::vector<uint8_t> table(tableBytes);
  if (!source.Read(source.Context, at, table.data(), uint32_t(tableBytes))) return files;
  size_t offset = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (offset + kCabFileBytes >= table.size()) return {};
    const uint8_t* record = table.data() + offset;
    const uint8_t* name = record + kCabFileBytes;
    const void* end = memchr(name, 0, std::min<size_t>(257, table.size() - offset - kCabFileBytes));
    if (!end) return {};
    size_t nameLength = static_cast<const uint8_t*>(end) - name;
    uint16_t recorded = Le16(record + 14);
    std::string text = recorded & kCabNameIsUtf8 ? std::string(reinterpret_cast<const char*>(name), nameLength)
                                                 : Cp437ToUtf8(name, nameLength);
    std::replace(text.begin(), text.end(), '\\', '/');  // as libarchive gives it
    files.push_back({std::move(text),
                     uint8_t(recorded & kDosAttributeBits),
                     PackedStamp(Le16(record + 10)) << 16 | Le16(record + 12)});
    offset += kCabFileBytes + nameLength + 1;
  }
  return files;
}

constexpr uint32_t kLzhHeadBytes = 21;

// The DOS attribute byte and stamp of the LZH header at `offset`; false
// when no header of level 0 or 1 is there (level 2 keeps a Unix time
// there, and its attributes in an extended header).
bool ReadLzhHead(const ArchiveSource& source, int64_t offset, uint8_t& attributes, PackedStamp& stamp) {
  uint8_t head[kLzhHeadBytes];
  if (offset < 0 || uint64_t(offset) > source.Size || source.Size - uint64_t(offset) < sizeof head ||
      !source.Read(source.Context, uint64_t(offset), head, sizeof head))
    return false;
  if (head[2] != '-' || head[3] != 'l' || head[6] != '-' || head[20] > 1) return false;
  attributes = uint8_t(head[19] & kDosAttributeBits);
  stamp = PackedStamp(Le16(head + 17)) << 16 | Le16(head + 15);
  return true;
}

// libarchive converts names through the locale of the calling thread (in
// the C locale, a 7z name beyond ASCII is lost); a UTF-8 one is put in
// place around its calls, whatever the process uses, and the one before
// put back.
class Utf8Calls {
 public:
  Utf8Calls() {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8) previous_ = uselocale(utf8);
  }
  ~Utf8Calls() {
    if (previous_) uselocale(previous_);
  }
  Utf8Calls(const Utf8Calls&) = delete;
  Utf8Calls& operator=(const Utf8Calls&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

// A member's path in UTF-8: libarchive's wide form, converted here; the
// bytes as recorded, read as code page 437, when it has none.
std::string PathOf(archive_entry* entry) {
  std::string path;
  if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
    for (; *wide; ++wide) AppendUtf8(path, uint32_t(*wide));
    return path;
  }
  if (const char* utf8 = archive_entry_pathname_utf8(entry)) return utf8;
  if (const char* raw = archive_entry_pathname(entry))
    return Cp437ToUtf8(reinterpret_cast<const uint8_t*>(raw), strlen(raw));
  return path;
}

class LibArchive;

class LibStream : public ArchiveMemberStream {
 public:
  LibStream(LibArchive* owner, const LibMember* member, uint64_t generation, MemberError error)
      : owner_(owner), generation_(generation) {
    error_ = error;
    if (member) member_ = *member;
  }
  int64_t Read(uint8_t* buffer, size_t count) override;

 private:
  int64_t Finish();
  int64_t Abandon(MemberError error);
  LibArchive* owner_;
  LibMember member_ = {};
  uint64_t generation_;
  uint64_t produced_ = 0;
};

class LibArchive : public Archive {
 public:
  LibArchive(const ArchiveSource& source, ArchiveKind kind) : source_(source), handle_(source, kind) {
    kind_ = kind;
    budget_ = source.Size > kLibArchiveLeastBudget / kLibArchiveMostRatio ? source.Size * kLibArchiveMostRatio
                                                                          : kLibArchiveLeastBudget;
  }
  ArchiveOpenResult Read(PackedStamp impliedStamp);
  std::unique_ptr<ArchiveMemberStream> OpenMember(uint32_t member) override;

 private:
  friend class LibStream;
  ArchiveSource source_;
  Handle handle_;
  std::vector<LibMember> members_;
  uint64_t generation_ = 0;
  uint64_t budget_;  // bytes all members may still give
  bool dataTaken_ = false;  // of the member at the handle's header
};

ArchiveOpenResult LibArchive::Read(PackedStamp impliedStamp) {
  Utf8Calls utf8;
  if (!handle_.Open()) return handle_.SourceFailed() ? ArchiveOpenResult::Unreadable : ArchiveOpenResult::Damaged;
  ArchiveTreeBuilder tree(*this, impliedStamp);
  std::vector<CabFile> cabFiles;
  if (kind_ == ArchiveKind::Cab) cabFiles = ReadCabFiles(source_);
  archive_entry* entry;
  int status;
  while ((status = handle_.Next(entry)) == 1) {
    ArchiveMemberRecord record;
    record.Path = PathOf(entry);
    LibMember member;
    member.IsDirectory = archive_entry_filetype(entry) == AE_IFDIR;
    member.SizeKnown = archive_entry_size_is_set(entry) != 0;
    member.Size = member.SizeKnown && archive_entry_size(entry) > 0 ? uint64_t(archive_entry_size(entry)) : 0;
    member.Encrypted = archive_entry_is_encrypted(entry) != 0;
    record.IsDirectory = member.IsDirectory;
    std::string trimmed = record.Path;
    while (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    size_t cut = trimmed.find_last_of("/\\");
    record.Attributes = DerivedAttributes(member.IsDirectory, archive_entry_perm(entry),
                                          trimmed.substr(cut == std::string::npos ? 0 : cut + 1));
    record.Stamp = archive_entry_mtime_is_set(entry) ? StampOfTime(archive_entry_mtime(entry)) : impliedStamp;
    // What libarchive does not hand on: CAB's attribute bytes and DOS
    // stamps, and those of LZH headers of levels 0 and 1.
    size_t index = members_.size();
    if (index < cabFiles.size() && cabFiles[index].Name == record.Path && !member.IsDirectory) {
      record.Attributes = cabFiles[index].Attributes;
      record.Stamp = cabFiles[index].Stamp;
    }
    uint8_t lzhAttributes;
    PackedStamp lzhStamp;
    if (kind_ == ArchiveKind::Lzh &&
        ReadLzhHead(source_, archive_read_header_position(handle_.Raw()), lzhAttributes, lzhStamp)) {
      record.Attributes = lzhAttributes;
      record.Stamp = lzhStamp;
    }
    record.Size = member.IsDirectory ? 0 : member.Size;
    record.StoredSize = record.Size;
    record.Member = uint32_t(members_.size());
    members_.push_back(member);
    if (!tree.Add(record)) break;
  }
  if (status < 0) notes_.ListCutShort = true;
  tree.Finish();
  handle_.Close();
  if (status < 0 && members_.empty())
    return handle_.SourceFailed() ? ArchiveOpenResult::Unreadable : ArchiveOpenResult::Damaged;
  return ArchiveOpenResult::Ok;
}

std::unique_ptr<ArchiveMemberStream> LibArchive::OpenMember(uint32_t index) {
  Utf8Calls utf8;
  if (index >= members_.size() || members_[index].IsDirectory)
    return std::make_unique<LibStream>(this, nullptr, 0, MemberError::NotAFile);
  const LibMember& member = members_[index];
  if (member.Encrypted) return std::make_unique<LibStream>(this, &member, 0, MemberError::Encrypted);
  ++generation_;
  if (!handle_.Raw() || handle_.Header() > int64_t(index) || (handle_.Header() == int64_t(index) && dataTaken_)) {
    if (!handle_.Open())
      return std::make_unique<LibStream>(this, &member, 0,
                                         handle_.SourceFailed() ? MemberError::Unreadable : MemberError::Damaged);
  }
  archive_entry* entry;
  while (handle_.Header() < int64_t(index)) {
    if (handle_.Next(entry) != 1) {
      MemberError error = handle_.SourceFailed() ? MemberError::Unreadable : MemberError::Damaged;
      handle_.Close();
      return std::make_unique<LibStream>(this, &member, 0, error);
    }
  }
  dataTaken_ = true;
  return std::make_unique<LibStream>(this, &member, generation_, MemberError::None);
}

int64_t LibStream::Read(uint8_t* buffer, size_t count) {
  if (error_ != MemberError::None) return -1;
  Utf8Calls utf8;
  if (generation_ != owner_->generation_ || !owner_->handle_.Raw()) return Fail(MemberError::Superseded);
  if (member_.SizeKnown) {
    uint64_t left = member_.Size - produced_;
    if (left == 0) return Finish();
    if (count > left) count = size_t(left);
  }
  if (count > owner_->budget_) count = size_t(owner_->budget_);
  if (count == 0) return owner_->budget_ == 0 ? Fail(MemberError::Implausible) : 0;
  la_ssize_t got = archive_read_data(owner_->handle_.Raw(), buffer, count);
  if (got < 0) return Abandon(owner_->handle_.SourceFailed() ? MemberError::Unreadable : MemberError::Damaged);
  if (got == 0) return member_.SizeKnown ? Abandon(MemberError::Damaged) : 0;  // shorter than declared
  produced_ += uint64_t(got);
  owner_->budget_ -= uint64_t(got);
  return got;
}

// At the declared size the member must end.
int64_t LibStream::Finish() {
  uint8_t extra;
  la_ssize_t got = archive_read_data(owner_->handle_.Raw(), &extra, 1);
  if (got != 0) return Abandon(got < 0 && owner_->handle_.SourceFailed() ? MemberError::Unreadable : MemberError::Damaged);
  return 0;
}

// A handle is never used again after a failed read: libarchive's CAB
// reader, asked for the next member after one, can follow a null pointer.
// The next member opened opens the container anew.
int64_t LibStream::Abandon(MemberError error) {
  owner_->handle_.Close();
  return Fail(error);
}

}  // namespace

std::unique_ptr<Archive> OpenLibArchive(const ArchiveSource& source, PackedStamp impliedStamp,
                                        ArchiveOpenResult& result) {
  ArchiveKind kind = RecogniseArchive(source);
  if (kind != ArchiveKind::SevenZip && kind != ArchiveKind::Lzh && kind != ArchiveKind::Cab) {
    result = ArchiveOpenResult::NotArchive;
    return nullptr;
  }
  auto archive = std::make_unique<LibArchive>(source, kind);
  result = archive->Read(impliedStamp);
  if (result != ArchiveOpenResult::Ok) return nullptr;
  return archive;
}
