// Recognition of containers, the tree of an archive's members, and the
// choice of reader. The readers themselves are zip_archive.cc (ZIP, read
// here from its central directory) and lib_archive.cc (7z, LZH, CAB).
#include "platform/archive/archive.h"

#include <string.h>

#include <unordered_map>

#include "criteria/fold.h"
#include "platform/archive/lib_archive.h"
#include "platform/archive/zip_archive.h"
#include "platform/posix/short_names.h"

// Tells a container by its first bytes, hands it to the matching reader, and holds the tree that a
// reader fills through ArchiveTreeBuilder. Add splits each member's path, makes the directories it
// needs and appends the entry; Finish then assigns DOS names and builds the per-listing maps that
// Find uses. Listings refer to each other by index into directories_, with 0 as the root, so the
// vectors can grow while the tree is built. Finish must follow the last Add, because Find matches
// DOS names, which are empty until then.
ArchiveKind ArchiveKindOf(const uint8_t* head, size_t length) {
  auto starts = [&](const char* signature, size_t bytes) {
    return length >= bytes && memcmp(head, signature, bytes) == 0;
  };
  if (starts("PK\3\4", 4) || starts("PK\5\6", 4)) return ArchiveKind::Zip;
  if (starts("7z\xBC\xAF\x27\x1C", 6)) return ArchiveKind::SevenZip;
  if (starts("MSCF\0\0\0\0", 8)) return ArchiveKind::Cab;
  // In "-lh5-" at offset 2, head[5] is the method digit and is left unchecked, so every method
  // passes here.
  if (length >= 7 && head[0] != 0 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') &&
      head[6] == '-')
    return ArchiveKind::Lzh;
  return ArchiveKind::None;
}

ArchiveKind RecogniseArchive(const ArchiveSource& source) {
  uint8_t head[kArchiveSignatureBytes];
  // A source shorter than the signature buffer is read only to its end: 5 bytes are asked for when
  // Size is 5.
  size_t length = source.Size < sizeof head ? size_t(source.Size) : sizeof head;
  if (length == 0 || !source.Read(source.Context, 0, head, uint32_t(length))) return ArchiveKind::None;
  return ArchiveKindOf(head, length);
}

std::unique_ptr<Archive> OpenArchive(const ArchiveSource& source, PackedStamp impliedStamp,
                                     ArchiveOpenResult& result) {
  switch (RecogniseArchive(source)) {
    case ArchiveKind::Zip:
      return OpenZipArchive(source, impliedStamp, result);
    case ArchiveKind::SevenZip:
    case ArchiveKind::Lzh:
    case ArchiveKind::Cab:
      return OpenLibArchive(source, impliedStamp, result);
    case ArchiveKind::None:
      break;
  }
  result = ArchiveOpenResult::NotArchive;
  return nullptr;
}

namespace {

bool ReadSlice(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  const ArchiveSlice& slice = *static_cast<const ArchiveSlice*>(context);
  // Subtracting instead of adding offset and count keeps the check from overflowing. With Bytes
  // 100 and offset 90, a count of 10 passes and 20 is refused.
  if (offset > slice.Bytes || count > slice.Bytes - offset) return false;
  return slice.Outer.Read(slice.Outer.Context, slice.Start + offset, buffer, count);
}

}  // namespace

// The slice's address becomes the context, so a slice of a slice works too, each level adding its
// own Start.
ArchiveSource SliceSource(ArchiveSlice& slice) { return ArchiveSource{ReadSlice, &slice, slice.Bytes}; }

const ArchiveEntry* Archive::Find(const std::string& dosPath) const {
  uint32_t directory = 0;
  const ArchiveEntry* found = nullptr;
  size_t at = 0;
  while (at <= dosPath.size()) {
    size_t end = dosPath.find('\\', at);
    if (end == std::string::npos) end = dosPath.size();
    // An empty component (empty path, leading, doubled or trailing backslash) matches nothing. Nor
    // does a path that goes on below a file, whose Directory is kNoArchiveDirectory.
    if (end == at || directory == kNoArchiveDirectory) return nullptr;
    found = nullptr;
    // The sizes agree once Finish has built the maps; until then the linear scan below does the
    // lookup.
    if (byName_.size() == directories_.size()) {
      std::string folded(dosPath, at, end - at);
      for (char& c : folded) c = char(FoldChar(uint8_t(c)));
      auto place = byName_[directory].find(folded);
      if (place == byName_[directory].end()) return nullptr;
      found = &directories_[directory][place->second];
      directory = found->Directory;
      at = end + 1;
      continue;
    }
    for (const ArchiveEntry& entry : directories_[directory]) {
      const std::string& name = entry.DosName;
      if (name.size() != end - at) continue;
      size_t i = 0;
      while (i < name.size() && uint8_t(name[i]) == FoldChar(uint8_t(dosPath[at + i]))) ++i;
      if (i == name.size()) {
        found = &entry;
        break;
      }
    }
    if (!found) return nullptr;
    directory = found->Directory;
    at = end + 1;
  }
  return found;
}

uint8_t DerivedAttributes(bool isDirectory, uint32_t mode, const std::string& lastComponent) {
  if (isDirectory) return kAttrDirectory;
  uint8_t attributes = kAttrArchive;
  // Mode 0444 has no write bit and gives read-only; 0644 keeps the owner's and does not.
  if (mode != 0 && (mode & 0222) == 0) attributes |= kAttrReadOnly;
  if (!lastComponent.empty() && lastComponent[0] == '.') attributes |= kAttrHidden;
  return attributes;
}

// ---- The tree ---------------------------------------------------------

// Directories by their parent's listing and exact name.
struct ArchiveTreeBuilder::Index {
  std::unordered_map<std::string, uint32_t> Directories;  // key: parent, NUL, name -> entry's listing
  std::vector<bool> Recorded;                             // per listing: a record gave its fields
  std::vector<std::pair<uint32_t, uint32_t>> Owner;       // per listing: parent listing, entry index
};

ArchiveTreeBuilder::ArchiveTreeBuilder(Archive& archive, PackedStamp impliedStamp)
    : archive_(archive), impliedStamp_(impliedStamp), index_(new Index) {
  // Listing 0 is the root. It has no entry of its own, so its Owner pair is a placeholder, and
  // Recorded is true because no record can describe it.
  archive_.directories_.assign(1, {});
  index_->Recorded.push_back(true);
  index_->Owner.push_back({0, 0});
}

ArchiveTreeBuilder::~ArchiveTreeBuilder() = default;

uint32_t ArchiveTreeBuilder::Append(uint32_t directory, ArchiveEntry entry) {
  std::vector<ArchiveEntry>& listing = archive_.directories_[directory];
  listing.push_back(std::move(entry));
  ++entries_;
  return uint32_t(listing.size() - 1);
}

// The listing of directory `name` in listing `parent`, made (as implied)
// when it is not there yet.
uint32_t ArchiveTreeBuilder::DirectoryNamed(uint32_t parent, const std::string& name, bool& made) {
  // The NUL keeps parent and name apart: without it, "2A" in listing 1 and "A" in listing 12 would
  // share a key.
  std::string key = std::to_string(parent);
  key.push_back('\0');
  key += name;
  auto found = index_->Directories.find(key);
  made = found == index_->Directories.end();
  if (!made) return found->second;
  // The new listing's number is the vector's size before it grows. directories_, Recorded and
  // Owner each gain one element here, so one index serves all three.
  uint32_t listing = uint32_t(archive_.directories_.size());
  ArchiveEntry entry{std::string(), name, kAttrDirectory, impliedStamp_, 0, 0, listing, kNoArchiveMember};
  uint32_t at = Append(parent, std::move(entry));
  archive_.directories_.emplace_back();
  index_->Recorded.push_back(false);
  index_->Owner.push_back({parent, at});
  index_->Directories.emplace(std::move(key), listing);
  return listing;
}

bool ArchiveTreeBuilder::Add(const ArchiveMemberRecord& record) {
  ArchiveNotes& notes = archive_.notes_;
  // 1. The path's components: separators "/" and "\", no empty or "."
  // component, no leading drive.
  std::vector<std::string> parts;
  const std::string& path = record.Path;
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find_first_of("/\\", at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    // A drive counts only as the very first component; OR with 0x20 folds the letter's case.
    // "C:\DOS\A.TXT" becomes DOS, A.TXT.
    bool drive = parts.empty() && at == 0 && part.size() == 2 && part[1] == ':' &&
                 ((part[0] | 0x20) >= 'a' && (part[0] | 0x20) <= 'z');
    if (!part.empty() && part != "." && !drive) {
      if (part == "..") {
        // True means carry on with the next member, not that this one was placed.
        ++notes.ClimbingNames;
        return true;
      }
      parts.push_back(std::move(part));
    }
    at = end + 1;
  }
  if (parts.empty()) {
    ++notes.EmptyNames;
    return true;
  }
  if (parts.size() > kArchiveMostDepth) {
    ++notes.TooDeep;
    return true;
  }
  // Counts every component as a new entry, before anything is made, so a member is never left half
  // placed. With 262142 entries, a path of three components stops the list even if its directories
  // exist.
  if (entries_ + parts.size() > kArchiveMostEntries) {
    notes.TreeFull = true;
    return false;
  }
  // 2. Its directories, made where the container does not record them.
  uint32_t directory = 0;
  bool made = false;
  for (size_t i = 0; i + 1 < parts.size(); ++i) directory = DirectoryNamed(directory, parts[i], made);
  // 3. The member itself.
  const std::string& name = parts.back();
  // The directory bit is cleared whatever the record says, and set again below for directories
  // only.
  uint8_t attributes = uint8_t(record.Attributes & ~(kAttrVolumeLabel | kAttrDirectory));
  if (record.IsDirectory) {
    uint32_t listing = DirectoryNamed(directory, name, made);
    // Only the first record fills in an implied directory; a later one for the same path changes
    // nothing.
    if (!index_->Recorded[listing]) {
      index_->Recorded[listing] = true;
      auto owner = index_->Owner[listing];
      // Owner stores indexes, since pointers to entries would dangle when a listing reallocates.
      ArchiveEntry& entry = archive_.directories_[owner.first][owner.second];
      entry.Attributes = uint8_t(attributes | kAttrDirectory);
      entry.Stamp = record.Stamp;
      entry.Member = record.Member;
    }
    return true;
  }
  // Files are not looked up first: two members with the same path both get entries, told apart
  // later by their DOS names.
  Append(directory, ArchiveEntry{std::string(), name, attributes, record.Stamp, record.Size, record.StoredSize,
                                 kNoArchiveDirectory, record.Member});
  return true;
}

void ArchiveTreeBuilder::Finish() {
  std::vector<std::string> hostNames;
  for (std::vector<ArchiveEntry>& listing : archive_.directories_) {
    hostNames.clear();
    // Names go in and come back in listing order, so position i links each DOS name to its entry.
    for (const ArchiveEntry& entry : listing) hostNames.push_back(entry.LongName);
    std::vector<std::string> dosNames = AssignShortNames(hostNames);
    for (size_t i = 0; i < listing.size(); ++i) listing[i].DosName = std::move(dosNames[i]);
  }
  archive_.byName_.assign(archive_.directories_.size(), {});
  for (size_t d = 0; d < archive_.directories_.size(); ++d) {
    const std::vector<ArchiveEntry>& listing = archive_.directories_[d];
    archive_.byName_[d].reserve(listing.size());
    // The map stores positions in the listing, so entries must not be reordered or removed after
    // this.
    for (size_t i = 0; i < listing.size(); ++i) archive_.byName_[d].emplace(listing[i].DosName, uint32_t(i));
  }
  // Frees the lookup tables needed only for building; Add relies on them and cannot be called
  // after this.
  index_.reset();
}
