// Containers read as directories: ZIP archives and the formats that
// libarchive reads well (7z, LZH, CAB), behind one interface.
//
// An archive is opened over a byte source (a read-at-offset callback and a
// size, as the FAT reader takes), so a container inside a container opens
// the same way as one on a drive. Opening reads the whole member list once
// and builds its tree: a root listing and one listing per directory, in the
// order the container records its members, with the DOS names, attributes,
// stamps and sizes the container gives. The tree holds no "." or ".."
// entries; a volume over it adds them as a host directory shows them.
//
// Names. Members name paths with "/" (CAB and some DOS writers with "\"):
// both separate components. Empty and "." components are dropped, and so
// is a leading drive ("C:") or a leading separator, so an absolute name
// lands inside the container. A member whose path holds ".." would climb
// out of it, and a member left with no name, or nested deeper than
// kArchiveMostDepth, cannot be placed: each is left out of the tree and
// counted in ArchiveNotes, never shown under another name. Directories
// that members imply but the container does not record are made, with
// attributes 0x10 and the stamp the caller gives (the container's own), in
// the place their first member puts them; a directory recorded after it
// was implied gives it its attributes and stamp, a directory recorded
// twice keeps the first record. Directories match by their exact name, as
// on a host drive. Each listing then gets its 8.3 names as a host
// directory does (short_names.h): a name that converts to code page 437
// and is a valid 8.3 name keeps its upper-case text, every other one (long
// names, control characters, device names such as CON or LPT1, a second
// member of the same name) gets the smallest free ~N name. So nothing
// recorded is hidden, and no shown name is unsafe.
//
// Links, devices and FIFOs that a Unix maker recorded are shown as
// ordinary files holding what the container holds for them (a link's
// target text in a ZIP, nothing in libarchive's formats): no link is
// followed, so no loop can form. A container inside a container is a
// file here; entering it is the caller's choice, over a member stream.
//
// Attributes never carry the volume label bit; the directory bit is set
// exactly on directories. Sizes are those the container declares (Size
// the content's, StoredSize the bytes it takes in the container).
//
// Content. A member is read as a stream into the caller's buffer, never
// more than its declared size, and its check (CRC, length) is made at the
// end: a failure then comes after bytes were delivered. Memory stays
// bounded by the readers' fixed buffers (and, for libarchive formats, by
// that library's decoders). Nothing is ever written.
#ifndef LUPOR_PLATFORM_ARCHIVE_ARCHIVE_H
#define LUPOR_PLATFORM_ARCHIVE_ARCHIVE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_services.h"

// Reads `count` bytes at `offset` of the container; false when they could
// not all be read.
typedef bool (*ArchiveReadBytes)(void* context, uint64_t offset, uint8_t* buffer, uint32_t count);

struct ArchiveSource {
  ArchiveReadBytes Read;
  void* Context;
  uint64_t Size;
};

enum class ArchiveKind : uint8_t { None, Zip, SevenZip, Lzh, Cab };

// The bytes at the start of a file that tell a container: "PK\3\4" (or
// "PK\5\6", an empty ZIP), "7z\xBC\xAF\x27\x1C", "MSCF" and an LZH header's
// "-lh?-" or "-lz?-" at offset 2.
constexpr size_t kArchiveSignatureBytes = 8;

// The kind of container that `length` bytes from the start of a file show
// (shorter input is read as far as it goes). A file's name plays no part.
ArchiveKind ArchiveKindOf(const uint8_t* head, size_t length);
// The same, read from the source; None when it cannot be read.
ArchiveKind RecogniseArchive(const ArchiveSource& source);

// Members deeper than this many path components are left out.
constexpr uint32_t kArchiveMostDepth = 64;
// Entries of the tree (members and implied directories) at most; what a
// container holds beyond is left out. It bounds the memory of a listing
// at some tens of MiB.
constexpr uint32_t kArchiveMostEntries = 1u << 18;

constexpr uint32_t kNoArchiveDirectory = UINT32_MAX;
constexpr uint32_t kNoArchiveMember = UINT32_MAX;

// One entry of an archive's directory as DOS shows it.
struct ArchiveEntry {
  std::string DosName;  // 8.3 form, code page 437, upper case
  std::string LongName;  // the member's own name of this component (UTF-8, untrusted text)
  uint8_t Attributes;
  PackedStamp Stamp;
  uint64_t Size;        // of the content, as declared
  uint64_t StoredSize;  // of the member's data in the container
  uint32_t Directory;   // for a directory: its listing; kNoArchiveDirectory for a file
  uint32_t Member;      // the reader's member; kNoArchiveMember for an implied directory
};

// What a listing left out or found damaged: counts of members, and flags.
struct ArchiveNotes {
  uint32_t ClimbingNames;  // a ".." component
  uint32_t EmptyNames;     // nothing left of the name
  uint32_t TooDeep;        // deeper than kArchiveMostDepth
  bool TreeFull;           // kArchiveMostEntries reached: the rest of the list was not read
  bool ListCutShort;       // the member list ended early: damaged or unreadable

  bool Any() const { return ClimbingNames || EmptyNames || TooDeep || TreeFull || ListCutShort; }
};

enum class ArchiveOpenResult : uint8_t {
  Ok,
  NotArchive,   // no container signature, or not one of the kinds read
  Unreadable,   // the source failed
  Damaged,      // the container's own index cannot be found or read
};

// Why a member's content could not be read.
enum class MemberError : uint8_t {
  None,
  Unreadable,    // the source failed
  Damaged,       // a bad header, data past the end, a CRC or length that does not match
  Unsupported,   // a method (compression) not read here
  Encrypted,
  Implausible,   // sizes no honest member has (more output than the method can make from its input)
  Overlapping,   // its data shares bytes with another member's
  NotAFile,      // a directory, or no member of this archive
  Superseded,    // libarchive formats: another member was opened after it
};

// A member's content being read.
class ArchiveMemberStream {
 public:
  virtual ~ArchiveMemberStream() = default;
  // Reads up to `count` bytes into `buffer`. Returns the number read, 0
  // at the end (the member's check passed), or -1 when it cannot be read
  // (Error() says why; every later call returns -1 too).
  virtual int64_t Read(uint8_t* buffer, size_t count) = 0;
  MemberError Error() const { return error_; }

 protected:
  int64_t Fail(MemberError error) {
    error_ = error;
    return -1;
  }
  MemberError error_ = MemberError::None;
};

// An opened container.
class Archive {
 public:
  virtual ~Archive() = default;
  ArchiveKind Kind() const { return kind_; }
  // The entries of listing `directory` (0: the root), in the container's
  // order. An entry's Directory field names the listing of a directory.
  const std::vector<ArchiveEntry>& Entries(uint32_t directory) const { return directories_[directory]; }
  uint32_t DirectoryCount() const { return uint32_t(directories_.size()); }
  // The entry of a DOS path below the root ("INSTALL\\SETUP.EXE",
  // components matched case-insensitively by their DOS names); nullptr
  // when there is none. An empty path is no entry.
  const ArchiveEntry* Find(const std::string& dosPath) const;
  const ArchiveNotes& Notes() const { return notes_; }
  // Starts reading member `member` (an entry's Member). A stream is
  // always returned; one that cannot be read fails at its first Read.
  virtual std::unique_ptr<ArchiveMemberStream> OpenMember(uint32_t member) = 0;
  // Where member `member`'s content lies unchanged in the container: true
  // with its first byte and length for a stored, unencrypted ZIP member
  // whose header checks out, so a container stored in it opens over a
  // slice of this one (SliceSource) without being read twice. False for
  // every other member, whose content is only a stream.
  virtual bool StoredRange(uint32_t member, uint64_t& offset, uint64_t& bytes) {
    (void)member, (void)offset, (void)bytes;
    return false;
  }

 protected:
  friend class ArchiveTreeBuilder;
  ArchiveKind kind_ = ArchiveKind::None;
  std::vector<std::vector<ArchiveEntry>> directories_;
  // Each listing's DOS names to their places, so Find takes no longer in
  // a listing of many entries than in a short one.
  std::vector<std::unordered_map<std::string, uint32_t>> byName_;
  ArchiveNotes notes_ = {};
};

// A part of a source, seen as a source of its own.
struct ArchiveSlice {
  ArchiveSource Outer;
  uint64_t Start;
  uint64_t Bytes;
};
// The source of the `slice.Bytes` bytes from `slice.Start` of the outer
// source (a member's StoredRange); `slice` must outlive it.
ArchiveSource SliceSource(ArchiveSlice& slice);

// Opens the container in `source` as the kind its signature shows.
// `impliedStamp` is given to directories the container implies but does
// not record. Returns the archive, or nullptr with `result` saying why.
std::unique_ptr<Archive> OpenArchive(const ArchiveSource& source, PackedStamp impliedStamp,
                                     ArchiveOpenResult& result);

// A member that a reader found, for the tree: its whole path in UTF-8
// (separators as recorded) and what DOS shows of it.
struct ArchiveMemberRecord {
  std::string Path;
  bool IsDirectory;
  uint8_t Attributes;
  PackedStamp Stamp;
  uint64_t Size;
  uint64_t StoredSize;
  uint32_t Member;
};

// Builds an archive's tree from its members in the container's order.
class ArchiveTreeBuilder {
 public:
  ArchiveTreeBuilder(Archive& archive, PackedStamp impliedStamp);
  ~ArchiveTreeBuilder();
  // Places one member (or counts it in the notes); false once the tree is full.
  bool Add(const ArchiveMemberRecord& record);
  // Gives every listing its DOS names. Call once, after the last Add.
  void Finish();

 private:
  struct Index;
  uint32_t DirectoryNamed(uint32_t parent, const std::string& name, bool& made);
  uint32_t Append(uint32_t directory, ArchiveEntry entry);
  Archive& archive_;
  PackedStamp impliedStamp_;
  uint32_t entries_ = 0;
  std::unique_ptr<Index> index_;
};

// The attributes a member without recorded DOS attributes gets, as a host
// file would: archive on files, read-only without any write bit in a Unix
// mode (`mode` 0: none recorded), hidden for a name beginning with ".".
uint8_t DerivedAttributes(bool isDirectory, uint32_t mode, const std::string& lastComponent);

#endif
