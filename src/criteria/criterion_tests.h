// The attribute, stamp and size tests every candidate entry goes through.
// They read the criteria in Settings and change nothing.
#ifndef LUPOR_CRITERIA_CRITERION_TESTS_H
#define LUPOR_CRITERIA_CRITERION_TESTS_H

#include <stdint.h>

#include "platform/dos_services.h"

bool MatchesAttrCriteria(uint8_t attributes);
bool MatchesStampCriteria(PackedStamp stamp);
bool MatchesSizeCriteria(int64_t size);

#endif
