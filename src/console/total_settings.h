// The totals a run adds up for the report: which sums and estimates were
// asked for, the totals themselves, and the allocation unit of the drive
// being walked. The command line asks for them; console/report.cc adds up
// and writes them. One part of RunSettings (settings/run_settings.h); every
// field starts at 0.
#ifndef LUPOR_CONSOLE_TOTAL_SETTINGS_H
#define LUPOR_CONSOLE_TOTAL_SETTINGS_H

#include <stdint.h>

struct TotalSettings {
  uint8_t SumSizes;
  uint8_t OccupiedOnDrive;
  uint8_t OccupiedOnHardDisk;
  uint8_t OccupiedOnDiskette;
  int64_t TotalSize;
  int64_t TotalOnDrive;
  int64_t TotalOnHardDisk;
  int64_t TotalOnDiskette;
  uint8_t Disk360, Disk720, Disk800, Disk120, Disk144, Disk172;
  uint32_t ClusterBytes;
  uint32_t DisketteCount;
};

#endif
