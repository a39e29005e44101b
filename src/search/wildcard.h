// Name masks: "?", "*" and character classes, base and extension apart.
#ifndef LUPOR_SEARCH_WILDCARD_H
#define LUPOR_SEARCH_WILDCARD_H

#include "platform/text.h"

// Whether one name part (base or extension) matches one mask part.
bool NamePartMatches(ByteSpan name, ByteSpan mask);
// Whether an entry name matches at least one of Settings.Masks.
bool NameMatches(ByteSpan name);
// Whether one of Settings.Masks takes every name ("*.*").
bool EveryNameMatches();

#endif
