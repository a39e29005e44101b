// National upper-case folding of code page 437 text.
//
// Small letters a to z, the umlauts, and the accented small vowels map to
// upper case; the umlauts, "ç", "æ" and "ñ" keep their letter, the other
// accented vowels and "ÿ" lose the accent. Every result maps to itself.
#ifndef LUPOR_CRITERIA_FOLD_H
#define LUPOR_CRITERIA_FOLD_H

#include <stdint.h>

#include "platform/text.h"

// The whole mapping, indexed by byte; for loops that fold many bytes.
extern const uint8_t kFoldTable[256];

// The upper-case form of one character.
inline uint8_t FoldChar(uint8_t c) { return kFoldTable[c]; }

// Folds `length` bytes in place.
void FoldBytes(uint8_t* bytes, uint32_t length);

// Folds a whole text in place; its length stays.
template <uint32_t N>
inline void FoldText(Text<N>& text) { FoldBytes(text.Bytes, text.Length); }

#endif
