// The exit codes the run ends with, besides the number of entries found.
#ifndef LUPOR_RUN_EXIT_CODES_H
#define LUPOR_RUN_EXIT_CODES_H

#include <stdint.h>

constexpr uint8_t kExitBadParameter = 255;
constexpr uint8_t kExitManyFound = 254;
// The batch file could not be written whole: the run did not do what it was
// asked, whatever it found.
constexpr uint8_t kExitBatchIncomplete = 255;

#endif
