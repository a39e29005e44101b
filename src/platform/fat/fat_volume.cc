#include "platform/fat/fat_volume.h"

namespace {

constexpr uint32_t kBootSectorBytes = 512;
// The fields of the boot sector (its BIOS parameter block) by their offset;
// numbers are little-endian.
constexpr uint32_t kBootJump = 0;                 // a jump over the block: EB xx or E9 xx xx
constexpr uint32_t kBootBytesPerSector = 11;      // word
constexpr uint32_t kBootSectorsPerCluster = 13;   // byte
constexpr uint32_t kBootReservedSectors = 14;     // word
constexpr uint32_t kBootFatCount = 16;            // byte
constexpr uint32_t kBootRootEntries = 17;         // word; 0 on FAT32
constexpr uint32_t kBootTotalSectors16 = 19;      // word; 0: the long at kBootTotalSectors32
constexpr uint32_t kBootMedia = 21;               // byte
constexpr uint32_t kBootFatSectors16 = 22;        // word; 0 on FAT32
constexpr uint32_t kBootTotalSectors32 = 32;      // long
constexpr uint32_t kBootFat32FatSectors = 36;     // long (FAT32)
constexpr uint32_t kBootFat32Flags = 40;          // word (FAT32): mirroring, the active FAT
constexpr uint32_t kBootFat32RootCluster = 44;    // long (FAT32)
constexpr uint8_t kShortJump = 0xEB;
constexpr uint8_t kNearJump = 0xE9;
// Media bytes: F0 (removable), F8 to FF.
constexpr uint8_t kMediaRemovable = 0xF0;
constexpr uint8_t kLeastFixedMedia = 0xF8;
// The smallest sector, the largest cluster in sectors and the most FATs
// the reader takes.
constexpr uint32_t kLeastSectorBytes = 512;
constexpr uint32_t kMostSectorsPerCluster = 128;
constexpr uint32_t kMostFats = 4;

// Clusters below this count make FAT12, below the next FAT16.
constexpr uint32_t kFat12Clusters = 4085;
constexpr uint32_t kFirstDataCluster = 2;
constexpr uint32_t kFat32ClusterMask = 0x0FFFFFFF;
// FAT32 extended flags: the FATs are not mirrored, and which one is active.
constexpr uint32_t kFat32NoMirroring = 0x80;
constexpr uint32_t kFat32ActiveFatMask = 0x0F;
// The most clusters a FAT can number (FAT32 keeps 28 bits, less the marks).
constexpr uint32_t kMostClusters = 0x0FFFFFF5;

constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kDeletedEntry = 0xE5;
// A name whose first byte is 0xE5 is stored with 0x05 in its place.
constexpr uint8_t kStoredE5 = 0x05;
constexpr uint8_t kLongNamePart = 0x0F;
constexpr uint8_t kAttributeOffset = kFatEntryAttributes;
// The attribute bits that mark a long-name part when all four are set
// (read-only, hidden, system, volume label), with the two DOS never sets.
constexpr uint8_t kLongNameMask = 0x3F;
// The stored name's base; its extension is the rest.
constexpr uint32_t kBaseBytes = 8;
constexpr uint8_t kKeptAttributes = 0x18;  // volume label, directory
constexpr uint8_t kAttrVolumeLabelBit = 0x08;
constexpr uint8_t kAttrDirectoryBit = 0x10;

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Long(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool IsPowerOfTwo(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Reads bytes that must lie wholly inside the image.
bool ReadInside(const FatVolume& volume, uint64_t offset, uint8_t* buffer, uint32_t count) {
  if (offset > volume.ImageBytes || count > volume.ImageBytes - offset) return false;
  return volume.Read(volume.Context, offset, buffer, count);
}

// Whether a sector looks like a FAT boot sector at all: a jump at its
// start and a media byte DOS knows. The values themselves are judged by
// TakeBootSector.
bool LooksLikeBootSector(const uint8_t* s) {
  bool jump = s[kBootJump] == kShortJump || s[kBootJump] == kNearJump;
  uint8_t media = s[kBootMedia];
  return jump && (media == kMediaRemovable || media >= kLeastFixedMedia) &&
         IsPowerOfTwo(Word(s + kBootBytesPerSector)) && IsPowerOfTwo(s[kBootSectorsPerCluster]);
}

// Takes the geometry of the boot sector at `start`; the tables it names
// must lie inside the image.
FatOpenResult TakeBootSector(FatVolume& v, const uint8_t* s, uint64_t start) {
  uint32_t bytesPerSector = Word(s + kBootBytesPerSector);
  uint32_t sectorsPerCluster = s[kBootSectorsPerCluster];
  uint32_t reserved = Word(s + kBootReservedSectors);
  uint32_t fats = s[kBootFatCount];
  uint32_t rootEntries = Word(s + kBootRootEntries);
  uint32_t totalSectors =
      Word(s + kBootTotalSectors16) ? Word(s + kBootTotalSectors16) : Long(s + kBootTotalSectors32);
  uint32_t fatSectors = Word(s + kBootFatSectors16);
  bool fat32 = fatSectors == 0;
  if (fat32) fatSectors = Long(s + kBootFat32FatSectors);
  if (bytesPerSector < kLeastSectorBytes || bytesPerSector > kFatMaxSectorBytes || !IsPowerOfTwo(bytesPerSector) ||
      !IsPowerOfTwo(sectorsPerCluster) || sectorsPerCluster > kMostSectorsPerCluster || reserved == 0 || fats == 0 ||
      fats > kMostFats ||
      totalSectors == 0 || fatSectors == 0 || (fat32 ? rootEntries != 0 : rootEntries == 0))
    return FatOpenResult::ImplausibleValues;
  uint64_t rootSectors = (uint64_t(rootEntries) * kFatEntryBytes + bytesPerSector - 1) / bytesPerSector;
  uint64_t dataSector = reserved + uint64_t(fats) * fatSectors + rootSectors;
  if (dataSector >= totalSectors) return FatOpenResult::ImplausibleValues;
  uint64_t clusters = (totalSectors - dataSector) / sectorsPerCluster;
  if (clusters == 0 || clusters > kMostClusters) return FatOpenResult::ImplausibleValues;

  v.BytesPerSector = bytesPerSector;
  v.SectorsPerCluster = sectorsPerCluster;
  v.ClusterBytes = bytesPerSector * sectorsPerCluster;
  v.VolumeStart = start;
  v.FatStart = start + uint64_t(reserved) * bytesPerSector;
  v.FatBytes = uint64_t(fatSectors) * bytesPerSector;
  v.RootStart = v.FatStart + uint64_t(fats) * v.FatBytes;
  v.RootEntries = rootEntries;
  v.DataStart = start + dataSector * bytesPerSector;
  v.VolumeEnd = start + uint64_t(totalSectors) * bytesPerSector;
  v.Bits = fat32 ? 32 : clusters < kFat12Clusters ? 12 : 16;
  // A FAT too small for the clusters numbers only those it can hold.
  uint64_t numbered = v.Bits == 12 ? v.FatBytes * 2 / 3 : v.FatBytes / (v.Bits / 8);
  uint64_t highest = v.Bits == 12 ? 0xFF6 : v.Bits == 16 ? 0xFFF6 : 0x0FFFFFF6;
  if (numbered < kFirstDataCluster + 1) return FatOpenResult::ImplausibleValues;
  if (highest > numbered - 1) highest = numbered - 1;
  if (clusters + kFirstDataCluster - 1 < highest) highest = clusters + kFirstDataCluster - 1;
  v.HighestCluster = uint32_t(highest);
  v.RootCluster = 0;
  if (fat32) {
    v.RootCluster = Long(s + kBootFat32RootCluster) & kFat32ClusterMask;
    if (v.RootCluster < kFirstDataCluster || v.RootCluster > v.HighestCluster)
      return FatOpenResult::ImplausibleValues;
    // With mirroring off, only the active FAT is kept up to date.
    uint32_t flags = Word(s + kBootFat32Flags);
    if (flags & kFat32NoMirroring) {
      uint32_t active = flags & kFat32ActiveFatMask;
      if (active >= fats) return FatOpenResult::ImplausibleValues;
      v.FatStart += active * v.FatBytes;
    }
  }
  // The FATs and the root must be there (of a FAT32 root, whose table is
  // a chain, its first cluster whole); data clusters past the end of a
  // cut image read as unreadable.
  if (v.DataStart > v.ImageBytes) return FatOpenResult::CutShort;
  if (fat32 && v.DataStart + uint64_t(v.RootCluster - kFirstDataCluster + 1) * v.ClusterBytes > v.ImageBytes)
    return FatOpenResult::CutShort;
  v.FatBlockBytes = 0;
  return FatOpenResult::Ok;
}

FatOpenResult OpenAt(FatVolume& v, uint64_t start) {
  uint8_t sector[kBootSectorBytes];
  if (start > v.ImageBytes || v.ImageBytes - start < kBootSectorBytes) return FatOpenResult::CutShort;
  if (!ReadInside(v, start, sector, kBootSectorBytes)) return FatOpenResult::Unreadable;
  if (!LooksLikeBootSector(sector)) return FatOpenResult::NoFatVolume;
  return TakeBootSector(v, sector, start);
}

// The FAT entry of a cluster: the next cluster of its chain, or a mark.
// Returns false when the FAT cannot be read there.
bool FatEntryOf(FatVolume& v, uint32_t cluster, uint32_t& next) {
  uint64_t at = v.Bits == 12 ? uint64_t(cluster) * 3 / 2 : uint64_t(cluster) * (v.Bits / 8);
  uint32_t width = v.Bits == 12 ? 2 : v.Bits / 8;
  if (at + width > v.FatBytes) return false;
  uint8_t bytes[4];
  for (uint32_t i = 0; i < width; ++i) {
    uint64_t offset = at + i;
    if (v.FatBlockBytes == 0 || offset < v.FatBlockOffset || offset >= v.FatBlockOffset + v.FatBlockBytes) {
      uint64_t blockStart = offset - offset % kFatMaxSectorBytes;
      uint64_t left = v.FatBytes - blockStart;
      uint32_t length = left < kFatMaxSectorBytes ? uint32_t(left) : kFatMaxSectorBytes;
      v.FatBlockBytes = 0;
      if (!ReadInside(v, v.FatStart + blockStart, v.FatBlock, length)) return false;
      v.FatBlockOffset = blockStart;
      v.FatBlockBytes = length;
    }
    bytes[i] = v.FatBlock[offset - v.FatBlockOffset];
  }
  if (v.Bits == 12) {
    uint16_t pair = Word(bytes);
    next = cluster & 1 ? pair >> 4 : pair & 0x0FFF;
  } else if (v.Bits == 16) {
    next = Word(bytes);
  } else {
    next = Long(bytes) & kFat32ClusterMask;
  }
  return true;
}

bool IsDataCluster(const FatVolume& v, uint32_t cluster) {
  return cluster >= kFirstDataCluster && cluster <= v.HighestCluster;
}

// The next cluster of a chain; false at its end, at a mark, or when it
// leaves the volume.
bool NextCluster(FatVolume& v, uint32_t cluster, uint32_t& next) {
  return FatEntryOf(v, cluster, next) && IsDataCluster(v, next);
}

uint64_t ClusterOffset(const FatVolume& v, uint32_t cluster) {
  return v.DataStart + uint64_t(cluster - kFirstDataCluster) * v.ClusterBytes;
}

// The entry's name in 8.3 form: trailing blanks of both parts dropped.
void TakeName(const uint8_t* raw, FatEntry& entry) {
  for (uint32_t i = 0; i < kFatStoredNameBytes; ++i) entry.Stored[i] = raw[kFatEntryName + i];
  if (entry.Stored[0] == kStoredE5) entry.Stored[0] = kDeletedEntry;
  uint32_t base = kBaseBytes, extension = kFatStoredNameBytes - kBaseBytes;
  while (base > 0 && raw[base - 1] == ' ') --base;
  while (extension > 0 && raw[kBaseBytes + extension - 1] == ' ') --extension;
  uint32_t n = 0;
  for (uint32_t i = 0; i < base; ++i) entry.Name[n++] = raw[i];
  if (n > 0 && entry.Name[0] == kStoredE5) entry.Name[0] = kDeletedEntry;
  if (extension > 0) {
    entry.Name[n++] = '.';
    for (uint32_t i = 0; i < extension; ++i) entry.Name[n++] = raw[kBaseBytes + i];
  }
  entry.NameLength = uint8_t(n);
}

void TakeEntry(const FatVolume& v, const uint8_t* raw, uint64_t offset, FatEntry& entry) {
  TakeName(raw, entry);
  entry.Attributes = raw[kAttributeOffset];
  entry.Time = Word(raw + kFatEntryTime);
  entry.Date = Word(raw + kFatEntryDate);
  entry.FirstCluster = Word(raw + kFatEntryClusterLow);
  if (v.Bits == 32) entry.FirstCluster |= uint32_t(Word(raw + kFatEntryClusterHigh)) << 16;
  entry.FirstCluster &= kFat32ClusterMask;
  entry.Size = Long(raw + kFatEntrySize);
  entry.Offset = offset;
}

// Reads the block of the directory that holds the cursor's next entry.
bool LoadBlock(FatVolume& v, FatDirectoryCursor& c, uint64_t offset, uint64_t regionEnd) {
  uint64_t left = regionEnd - offset;
  uint32_t length = left < kFatMaxSectorBytes ? uint32_t(left) : kFatMaxSectorBytes;
  c.BlockBytes = 0;
  if (!ReadInside(v, offset, c.Block, length)) return false;
  c.BlockOffset = offset;
  c.BlockBytes = length;
  return true;
}

}  // namespace

FatOpenResult FatOpenVolumeAt(FatVolume& v, FatReadBytes read, void* context, uint64_t imageBytes,
                              uint64_t start) {
  v.Read = read;
  v.Context = context;
  v.ImageBytes = imageBytes;
  v.FatBlockBytes = 0;
  return OpenAt(v, start);
}

bool FatIsRootCluster(const FatVolume& v, uint32_t cluster) {
  return cluster == 0 || (v.Bits == 32 && cluster == v.RootCluster);
}

uint32_t FatChainLength(FatVolume& v, uint32_t first, uint32_t limit) {
  if (!IsDataCluster(v, first) || limit == 0) return 0;
  // Brent's cycle search: `saved` waits at powers of two for the chain to
  // come round to it. A chain of fewer than `limit` distinct clusters ends
  // or shows its loop within twice that many steps.
  uint64_t mostSteps = uint64_t(limit) * 2;
  uint32_t saved = first, cluster = first, power = 1, lambda = 0;
  uint64_t steps = 0;
  for (;;) {
    if (steps >= mostSteps) return limit;
    uint32_t next;
    if (!NextCluster(v, cluster, next)) return steps + 1 < limit ? uint32_t(steps + 1) : limit;
    ++steps;
    ++lambda;
    if (next == saved) break;
    if (lambda == power) {
      saved = next;
      power *= 2;
      lambda = 0;
    }
    cluster = next;
  }
  // A loop of `lambda` clusters: it starts where two walkers `lambda`
  // apart meet; the distinct clusters are those before it and the loop.
  uint32_t ahead = first, behind = first;
  uint64_t before = 0;
  for (uint32_t i = 0; i < lambda; ++i)
    if (!NextCluster(v, ahead, ahead)) return 1;
  while (ahead != behind && before < mostSteps) {
    if (!NextCluster(v, ahead, ahead) || !NextCluster(v, behind, behind)) return 1;
    ++before;
  }
  uint64_t distinct = before + lambda;
  return distinct < limit ? uint32_t(distinct) : limit;
}

bool FatEntryInImage(FatVolume& v, const FatEntry& entry) {
  auto inImage = [&v](uint32_t cluster) { return ClusterOffset(v, cluster) + v.ClusterBytes <= v.ImageBytes; };
  if (entry.Attributes & kAttrVolumeLabelBit) return true;
  uint32_t cluster = entry.FirstCluster;
  if (entry.Attributes & kAttrDirectoryBit)
    return FatIsRootCluster(v, cluster) || !IsDataCluster(v, cluster) || inImage(cluster);
  uint32_t needed = uint32_t((uint64_t(entry.Size) + v.ClusterBytes - 1) / v.ClusterBytes);
  if (needed == 0 || !IsDataCluster(v, cluster)) return true;
  for (uint32_t i = 0;; ++i) {
    if (!inImage(cluster)) return false;
    if (i + 1 == needed || !NextCluster(v, cluster, cluster)) return true;
  }
}

void FatOpenDirectory(FatVolume& v, uint32_t firstCluster, FatDirectoryCursor& c) {
  c.FixedRoot = FatIsRootCluster(v, firstCluster) && v.Bits != 32;
  c.FirstCluster = FatIsRootCluster(v, firstCluster) ? (v.Bits == 32 ? v.RootCluster : 0) : firstCluster;
  c.Index = 0;
  c.IndexInCluster = 0;
  c.BlockBytes = 0;
  c.Ended = false;
  c.Enter = nullptr;
  c.EnterContext = nullptr;
  c.Entered = false;
  c.Cluster = c.FirstCluster;
  if (c.FixedRoot) {
    c.ClustersLeft = 0;
    return;
  }
  uint32_t most = kFatMaxDirectoryEntries * kFatEntryBytes / v.ClusterBytes;
  c.ClustersLeft = FatChainLength(v, c.FirstCluster, most ? most : 1);
  c.Ended = c.ClustersLeft == 0;
}

bool FatNextEntry(FatVolume& v, FatDirectoryCursor& c, FatEntry& entry) {
  uint32_t perCluster = v.ClusterBytes / kFatEntryBytes;
  while (!c.Ended && c.Index < kFatMaxDirectoryEntries) {
    uint64_t offset, regionEnd;
    if (c.FixedRoot) {
      if (c.Index >= v.RootEntries) break;
      offset = v.RootStart + uint64_t(c.Index) * kFatEntryBytes;
      regionEnd = v.RootStart + uint64_t(v.RootEntries) * kFatEntryBytes;
    } else {
      if (c.IndexInCluster == perCluster) {
        if (--c.ClustersLeft == 0 || !NextCluster(v, c.Cluster, c.Cluster)) break;
        c.IndexInCluster = 0;
        c.Entered = false;
      }
      if (!c.Entered) {
        if (c.Enter && !c.Enter(c.EnterContext, c.Cluster)) break;
        c.Entered = true;
      }
      offset = ClusterOffset(v, c.Cluster) + uint64_t(c.IndexInCluster) * kFatEntryBytes;
      regionEnd = ClusterOffset(v, c.Cluster) + v.ClusterBytes;
    }
    if ((c.BlockBytes == 0 || offset < c.BlockOffset || offset + kFatEntryBytes > c.BlockOffset + c.BlockBytes) &&
        !LoadBlock(v, c, offset, regionEnd))
      break;
    const uint8_t* raw = c.Block + (offset - c.BlockOffset);
    ++c.Index;
    ++c.IndexInCluster;
    if (raw[0] == kEndOfDirectory) break;
    if (raw[0] == kDeletedEntry || (raw[kAttributeOffset] & kLongNameMask) == kLongNamePart) continue;
    TakeEntry(v, raw, offset, entry);
    return true;
  }
  c.Ended = true;
  return false;
}

void FatOpenFile(FatVolume& v, const FatEntry& entry, FatFileCursor& f) {
  f.FirstCluster = entry.FirstCluster;
  f.Size = entry.Size;
  f.Position = 0;
  f.Cluster = entry.FirstCluster;
  f.ClusterIndex = 0;
  uint32_t needed = uint32_t((uint64_t(entry.Size) + v.ClusterBytes - 1) / v.ClusterBytes);
  uint64_t held = uint64_t(FatChainLength(v, entry.FirstCluster, needed)) * v.ClusterBytes;
  f.Readable = held < entry.Size ? uint32_t(held) : entry.Size;
}

bool FatSeekFile(FatVolume& v, FatFileCursor& f, uint32_t position) {
  if (position > f.Size) return false;
  uint32_t index = position / v.ClusterBytes;
  // Within the readable part the chain is known to hold every step.
  uint64_t held = (uint64_t(f.Readable) + v.ClusterBytes - 1) / v.ClusterBytes;
  if (index < f.ClusterIndex) {
    f.Cluster = f.FirstCluster;
    f.ClusterIndex = 0;
  }
  while (f.ClusterIndex < index && f.ClusterIndex + 1 < held && NextCluster(v, f.Cluster, f.Cluster))
    ++f.ClusterIndex;
  f.Position = position;
  return true;
}

int32_t FatReadFile(FatVolume& v, FatFileCursor& f, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  uint32_t wanted = f.Position < f.Size ? (f.Size - f.Position < count ? f.Size - f.Position : count) : 0;
  while (done < wanted) {
    if (f.Position >= f.Readable) return done ? int32_t(done) : -1;
    uint32_t index = f.Position / v.ClusterBytes;
    if (index != f.ClusterIndex) FatSeekFile(v, f, f.Position);
    if (index != f.ClusterIndex) return done ? int32_t(done) : -1;
    // The rest of this cluster and of every cluster that follows it on
    // disk, in one read.
    uint32_t within = f.Position % v.ClusterBytes;
    uint64_t span = v.ClusterBytes - within;
    uint32_t last = f.Cluster, lastIndex = f.ClusterIndex;
    uint32_t limit = f.Readable - f.Position < wanted - done ? f.Readable - f.Position : wanted - done;
    uint32_t next;
    while (span < limit && NextCluster(v, last, next) && next == last + 1) {
      last = next;
      ++lastIndex;
      span += v.ClusterBytes;
    }
    uint32_t n = span < limit ? uint32_t(span) : limit;
    if (!ReadInside(v, ClusterOffset(v, f.Cluster) + within, buffer + done, n)) return done ? int32_t(done) : -1;
    done += n;
    f.Position += n;
    // The new position lies in the last cluster read or just behind it.
    f.Cluster = last;
    f.ClusterIndex = lastIndex;
  }
  return int32_t(done);
}

void FatPatchEntry(uint8_t (&raw)[kFatEntryBytes], uint8_t attributes, uint16_t time, uint16_t date) {
  raw[kAttributeOffset] = uint8_t((raw[kAttributeOffset] & kKeptAttributes) | (attributes & ~kKeptAttributes));
  raw[kFatEntryTime] = uint8_t(time);
  raw[kFatEntryTime + 1] = uint8_t(time >> 8);
  raw[kFatEntryDate] = uint8_t(date);
  raw[kFatEntryDate + 1] = uint8_t(date >> 8);
}

bool FatSameEntry(const uint8_t (&raw)[kFatEntryBytes], const FatVolume& v, const FatEntry& entry) {
  if (raw[0] == kEndOfDirectory || raw[0] == kDeletedEntry ||
      (raw[kAttributeOffset] & kLongNameMask) == kLongNamePart)
    return false;
  FatEntry now;
  TakeEntry(v, raw, entry.Offset, now);
  if (now.NameLength != entry.NameLength || now.FirstCluster != entry.FirstCluster) return false;
  for (uint32_t i = 0; i < now.NameLength; ++i)
    if (now.Name[i] != entry.Name[i]) return false;
  return true;
}
