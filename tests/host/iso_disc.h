// CD images built in memory for the tests of the ISO 9660 reader: a
// primary volume descriptor, a terminator, and directories of records
// placed at chosen blocks, so a test can make exactly the damage it means.
#ifndef LUPOR_TESTS_HOST_ISO_DISC_H
#define LUPOR_TESTS_HOST_ISO_DISC_H

#include <stdint.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/iso/iso_volume.h"

namespace iso_disc {

constexpr uint32_t kBlock = kIsoBlockBytes;
constexpr uint8_t kHidden = 0x01, kDirectory = 0x02, kAssociated = 0x04, kMore = 0x80;

// Years since 1900, month, day, hour, minute, second, offset from
// Greenwich in quarter hours.
struct Date {
  uint8_t Bytes[7];
};
constexpr Date kDate{{121, 3, 4, 5, 6, 7, 0}};

struct Record {
  std::string Id;  // "\0" and "\1" are the directory's own and its parent
  uint8_t Flags = 0;
  uint32_t Extent = 0;
  uint32_t Bytes = 0;
  Date When = kDate;
  uint8_t Xar = 0, Unit = 0, Gap = 0;
  uint8_t Length = 0;  // 0: the record's own length
};

inline void Both16(uint8_t* p, uint32_t v) {
  p[0] = p[3] = uint8_t(v);
  p[1] = p[2] = uint8_t(v >> 8);
}
inline void Both32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = p[7 - i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> Encode(const Record& r) {
  size_t length = 33 + r.Id.size() + (r.Id.size() % 2 == 0 ? 1 : 0);
  std::vector<uint8_t> b(length);
  b[0] = r.Length ? r.Length : uint8_t(length);
  b[1] = r.Xar;
  Both32(&b[2], r.Extent);
  Both32(&b[10], r.Bytes);
  memcpy(&b[18], r.When.Bytes, 7);
  b[25] = r.Flags;
  b[26] = r.Unit;
  b[27] = r.Gap;
  Both16(&b[28], 1);
  b[32] = uint8_t(r.Id.size());
  memcpy(&b[33], r.Id.data(), r.Id.size());
  return b;
}

struct Disc {
  std::vector<uint8_t> Bytes;
  uint32_t Reads = 0;

  // A volume of `blocks` blocks labelled `label`, its root at block 20.
  explicit Disc(uint32_t blocks = 64, const std::string& label = "TEST DISC") : Bytes(size_t(blocks) * kBlock) {
    uint8_t* d = Block(16);
    d[0] = 1;
    memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    memset(d + 8, ' ', 32);
    memset(d + 40, ' ', 32);
    memcpy(d + 40, label.data(), label.size());
    Both32(d + 80, blocks);
    Both16(d + 120, 1);
    Both16(d + 124, 1);
    Both16(d + 128, kBlock);
    memcpy(d + 813, "2021030405060700", 16);
    uint8_t* t = Block(17);
    t[0] = 255;
    memcpy(t + 1, "CD001", 5);
    t[6] = 1;
    SetRoot(20, kBlock);
  }

  uint8_t* Block(uint32_t n) { return Bytes.data() + size_t(n) * kBlock; }

  void SetRoot(uint32_t extent, uint32_t bytes) {
    Record root{std::string(1, '\0'), kDirectory, extent, bytes};
    std::vector<uint8_t> b = Encode(root);
    memcpy(Block(16) + 156, b.data(), 34);
  }

  // Writes a directory at `block`: its "." and ".." records (the parent at
  // `parent`), then `records`, each one that does not fit a block moved to
  // the next. Returns the bytes it takes, in whole blocks.
  uint32_t Directory(uint32_t block, uint32_t parent, const std::vector<Record>& records, uint32_t blocks = 1) {
    std::vector<Record> all{{std::string(1, '\0'), kDirectory, block, blocks * kBlock},
                            {std::string(1, '\1'), kDirectory, parent, kBlock}};
    all.insert(all.end(), records.begin(), records.end());
    size_t at = size_t(block) * kBlock, end = at + size_t(blocks) * kBlock;
    for (const Record& r : all) {
      std::vector<uint8_t> b = Encode(r);
      if (at % kBlock + b.size() > kBlock) at += kBlock - at % kBlock;
      if (at + b.size() > end) break;
      memcpy(Bytes.data() + at, b.data(), b.size());
      at += b.size();
    }
    return blocks * kBlock;
  }

  // Fills the bytes of an extent with a pattern of its block and place.
  void Fill(uint32_t block, uint32_t bytes, uint8_t seed) {
    for (uint32_t i = 0; i < bytes; ++i) Bytes[size_t(block) * kBlock + i] = uint8_t(seed + i * 7 + i / 251);
  }
};

inline bool ReadDisc(void* context, uint64_t offset, uint8_t* buffer, uint32_t count) {
  Disc& disc = *static_cast<Disc*>(context);
  ++disc.Reads;
  if (offset > disc.Bytes.size() || count > disc.Bytes.size() - offset) {
    ADD_FAILURE() << "read outside the image at " << offset;
    return false;
  }
  memcpy(buffer, disc.Bytes.data() + offset, count);
  return true;
}

// "" when two contents are the same; else where they part, so a failure
// does not print kilobytes.
inline std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "got " + std::to_string(got.size()) + " bytes, want " + std::to_string(want.size()) +
         ", first difference at " + std::to_string(at) + (got.size() < 40 ? ": " + got : "");
}

// The same volume in raw 2352-byte sectors of mode 1 or mode 2 form 1.
inline std::vector<uint8_t> RawSectors(const std::vector<uint8_t>& cooked, int mode) {
  uint32_t header = mode == 1 ? 16 : 24;
  std::vector<uint8_t> raw;
  for (size_t at = 0; at < cooked.size(); at += kBlock) {
    std::vector<uint8_t> sector(kIsoRawSectorBytes, 0xEE);
    sector[0] = sector[11] = 0;
    memset(&sector[1], 0xFF, 10);
    sector[15] = uint8_t(mode);
    memset(&sector[16], 0, header - 16);
    memcpy(&sector[header], &cooked[at], kBlock);
    raw.insert(raw.end(), sector.begin(), sector.end());
  }
  return raw;
}

}  // namespace iso_disc

#endif
