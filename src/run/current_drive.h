// The current drive and directory of the run: selecting a drive by its
// letter, and reading back where the run stands.
#ifndef LUPOR_RUN_CURRENT_DRIVE_H
#define LUPOR_RUN_CURRENT_DRIVE_H

#include <stdint.h>

#include "platform/limits.h"
#include "platform/text.h"

// Selects a drive by letter and reads it back; true when it took.
bool MakeDriveCurrent(uint8_t letter);
// The current drive and directory: "C:\" or "C:\TOOLS". False when the
// current directory does not fit.
bool TakeStartDirectory(Text<kPathCapacity>& out);

#endif
