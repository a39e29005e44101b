// Totals of the files found and the final report.
#ifndef LUPOR_CONSOLE_REPORT_H
#define LUPOR_CONSOLE_REPORT_H

#include <stdint.h>

// The room a found file takes on its drive: `Bytes` rounded up to whole
// units of `Unit` bytes (0: the clusters of the drive being walked).
struct FileRoom {
  int64_t Bytes;
  uint32_t Unit;
};
// Adds a found file's size to every total asked for: the drive's total
// takes `room`, the hard-disk and diskette estimates the size (what the
// file would take copied there).
void AddToTotals(int64_t size, const FileRoom& room);
// The same for a file that takes its size in the drive's clusters.
void AddToTotals(int64_t size);
// " = 1.18 MByte" and the like; nothing below 10,240.
void WriteUnitSuffix(int64_t total);
// The number of entries found and the totals asked for.
void WriteReport();

#endif
