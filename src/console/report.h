// Totals of the files found and the final report.
#ifndef LUPOR_CONSOLE_REPORT_H
#define LUPOR_CONSOLE_REPORT_H

#include <stdint.h>

// Adds a found file's size to every total asked for.
void AddToTotals(int64_t size);
// " = 1.18 MByte" and the like; nothing below 10,240.
void WriteUnitSuffix(int64_t total);
// The number of entries found and the totals asked for.
void WriteReport();

#endif
