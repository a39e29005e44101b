// The libarchive reader: one handle over the byte source, the member list
// read in one pass, members streamed from a handle kept at its position.
#include "platform/archive/lib_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <string.h>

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
  if (!handle_.Open()) return handle_.SourceFailed() ? ArchiveOpenResult::Unreadable : ArchiveOpenResult::Damaged;
  ArchiveTreeBuilder tree(*this, impliedStamp);
  archive_entry* entry;
  int status;
  while ((status = handle_.Next(entry)) == 1) {
    ArchiveMemberRecord record;
    const char* utf8 = archive_entry_pathname_utf8(entry);
    if (utf8) {
      record.Path = utf8;
    } else {
      const char* raw = archive_entry_pathname(entry);
      if (raw) record.Path = Cp437ToUtf8(reinterpret_cast<const uint8_t*>(raw), strlen(raw));
    }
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
  if (generation_ != owner_->generation_ || !owner_->handle_.Raw()) return Fail(MemberError::Superseded);
  if (member_.SizeKnown) {
    uint64_t left = member_.Size - produced_;
    if (left == 0) return Finish();
    if (count > left) count = size_t(left);
  }
  if (count > owner_->budget_) count = size_t(owner_->budget_);
  if (count == 0) return owner_->budget_ == 0 ? Fail(MemberError::Implausible) : 0;
  la_ssize_t got = archive_read_data(owner_->handle_.Raw(), buffer, count);
  if (got < 0) return Fail(owner_->handle_.SourceFailed() ? MemberError::Unreadable : MemberError::Damaged);
  if (got == 0) return member_.SizeKnown ? Fail(MemberError::Damaged) : 0;  // shorter than declared
  produced_ += uint64_t(got);
  owner_->budget_ -= uint64_t(got);
  return got;
}

// At the declared size the member must end.
int64_t LibStream::Finish() {
  uint8_t extra;
  la_ssize_t got = archive_read_data(owner_->handle_.Raw(), &extra, 1);
  if (got != 0) return Fail(got < 0 && owner_->handle_.SourceFailed() ? MemberError::Unreadable : MemberError::Damaged);
  return 0;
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
