// Totals of the files found, and the report after the last walk.
//
// The totals are 64-bit and stop at the largest value instead of wrapping.
// Sizes are rounded up to whole allocation units: the drive's own clusters
// (or the room the machine gives for a file inside a container), 4,096
// bytes on a hard disk, 512 bytes on a diskette.
#include "console/report.h"

#include "console/console.h"
#include "lang/edition.h"
#include "settings/run_settings.h"

namespace {

constexpr int64_t kHardDiskUnit = 4096;
constexpr int64_t kDisketteUnit = 512;
constexpr int64_t kLargest = INT64_MAX;

constexpr int64_t kKByte = 1024;
constexpr int64_t kMByte = 1024 * 1024;

struct DisketteFormat {
  const uint8_t* Flag;
  int64_t UsableBytes;
  const char* Label;
};

// A size rounded up to whole units, never past the largest total.
int64_t RoundUp(int64_t size, int64_t unit) {
  if (unit <= 0) return size;
  int64_t rest = size % unit;
  if (rest == 0) return size;
  int64_t add = unit - rest;
  return size > kLargest - add ? kLargest : size + add;
}

void AddTo(int64_t& total, int64_t amount) {
  total = total > kLargest - amount ? kLargest : total + amount;
}

// `value` / `unit` with `decimals` decimals (1 or 2), an exact half rounded
// up, blanks in front to a width of 4.
void WriteFixed(int64_t value, int64_t unit, uint8_t decimals) {
  int64_t scale = decimals == 1 ? 10 : 100;
  int64_t whole = value / unit;
  int64_t fraction = (value % unit * scale + unit / 2) / unit;
  if (fraction == scale) {
    whole++;
    fraction = 0;
  }
  uint8_t text[24];
  uint32_t length = 0;
  do {
    text[length++] = static_cast<uint8_t>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  for (uint32_t i = 0; i < length / 2; ++i) {
    uint8_t c = text[i];
    text[i] = text[length - 1 - i];
    text[length - 1 - i] = c;
  }
  text[length++] = '.';
  if (decimals == 2) text[length++] = static_cast<uint8_t>('0' + fraction / 10);
  text[length++] = static_cast<uint8_t>('0' + fraction % 10);
  for (uint32_t width = length; width < 4; ++width) WriteByte(' ');
  WriteSpan(ByteSpan{text, length});
}

const char* OccupancyPrefix() {
  return Settings.FoundCount == 1 ? Edition.OccupiesOne : Edition.OccupiesMany;
}

// "<prefix><label><total> Byte<unit suffix>", a line end, and the pager.
void WriteTotalLine(const char* prefix, const char* label, int64_t total) {
  WriteText(prefix);
  WriteText(label);
  WriteNumber(total);
  WriteText(" Byte");
  WriteUnitSuffix(total);
  WriteLineEnd();
  CountPageLine();
}

void WriteDisketteLines() {
  TotalSettings& t = Settings.Totals;
  const DisketteFormat formats[] = {
      {&t.Disk360, 708 * 512, " 360KB-"},   {&t.Disk720, 1426 * 512, " 720KB-"},
      {&t.Disk800, 1586 * 512, " 800KB-"},  {&t.Disk120, 2371 * 512, " 1.2MB-"},
      {&t.Disk144, 2847 * 512, " 1.44MB-"}, {&t.Disk172, 3409 * 512, " 1.72MB-"},
  };
  for (const DisketteFormat& format : formats) {
    if (!*format.Flag) continue;
    int64_t total = t.TotalOnDiskette;
    int64_t count = total / format.UsableBytes + (total % format.UsableBytes > 0 ? 1 : 0);
    t.DisketteCount = count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
    WriteText(OccupancyPrefix());
    WriteNumber(count);
    WriteText(format.Label);
    WriteText(count == 1 ? Edition.DisketteSingular : Edition.DisketteCountPlural);
    WriteByte('.');
    WriteLineEnd();
  }
}

}  // namespace

void AddToTotals(int64_t size, const FileRoom& room) {
  if (size <= 0) return;
  TotalSettings& t = Settings.Totals;
  if (t.SumSizes) AddTo(t.TotalSize, size);
  if (t.OccupiedOnHardDisk) AddTo(t.TotalOnHardDisk, RoundUp(size, kHardDiskUnit));
  if (t.OccupiedOnDiskette || t.Disk360 || t.Disk720 || t.Disk800 || t.Disk120 || t.Disk144 || t.Disk172)
    AddTo(t.TotalOnDiskette, RoundUp(size, kDisketteUnit));
  // A cluster size of 0 cannot come from a drive; it would mean no rounding.
  uint32_t unit = room.Unit != 0 ? room.Unit : t.ClusterBytes;
  if (t.OccupiedOnDrive && room.Bytes > 0) AddTo(t.TotalOnDrive, RoundUp(room.Bytes, static_cast<int64_t>(unit)));
}

void AddToTotals(int64_t size) { AddToTotals(size, FileRoom{size, 0}); }

void WriteUnitSuffix(int64_t total) {
  if (total < 10 * kKByte) return;
  WriteText(" = ");
  if (total > 10 * kMByte) {
    WriteFixed(total, kMByte, 1);
    WriteText(" MByte");
  } else if (total >= kMByte) {
    WriteFixed(total, kMByte, 2);
    WriteText(" MByte");
  } else {
    WriteFixed(total, kKByte, 1);
    WriteText(" KByte");
  }
}

void WriteReport() {
  uint32_t found = Settings.FoundCount;
  WriteByte('\r');
  if (found == 0) {
    WriteText(Edition.NothingFound);
  } else if (found == 1) {
    WriteText(Edition.OneFileFound);
  } else {
    WriteNumber(found);
    WriteText(Edition.FilesFound);
  }
  WriteLineEnd();
  CountPageLine();
  if (Settings.Duplicates.DuplicatesOnly && Settings.Duplicates.DupOutOfMemory) {
    WriteText(Edition.DuplicatesIncomplete);
    WriteLineEnd();
    CountPageLine();
  }
  if (Settings.BatchWriteFailed) {
    WriteText(Edition.BatchIncomplete);
    WriteLineEnd();
    CountPageLine();
  }
  if (found == 0) return;
  const TotalSettings& t = Settings.Totals;
  if (t.SumSizes) WriteTotalLine(found == 1 ? Edition.SizeLineOne : Edition.SizeLineMany, "", t.TotalSize);
  if (t.OccupiedOnDrive) WriteTotalLine(OccupancyPrefix(), Edition.DriveLine, t.TotalOnDrive);
  if (t.OccupiedOnHardDisk) WriteTotalLine(OccupancyPrefix(), Edition.HardDiskLine, t.TotalOnHardDisk);
  if (t.OccupiedOnDiskette) WriteTotalLine(OccupancyPrefix(), Edition.DisketteLine, t.TotalOnDiskette);
  WriteDisketteLines();
}
