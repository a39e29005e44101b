#include "run/parameter_words.h"

#include "console/console.h"
#include "lang/edition.h"
#include "platform/dos_services.h"
#include "run/exit_codes.h"
#include "settings/run_settings.h"

namespace {

constexpr uint8_t kMarkerCorner = 0xBF;  // box drawing: down and left

// The last word the rejected parameter took; the echo line goes up to it.
uint32_t lastWordTaken = 0;

// Shown for a control character of a word: the echo line repeats what came
// from outside, and a control character (ESC of an escape sequence, BEL)
// would act on the screen instead of showing.
constexpr uint8_t kControlShown = '_';
constexpr uint8_t kDelete = 0x7F;

void WriteWord(uint32_t index) {
  ByteSpan word;
  DosWord(index, word);
  for (uint32_t i = 0; i < word.Length; ++i) {
    uint8_t c = word.Data[i];
    WriteByte(c < ' ' || c == kDelete ? kControlShown : c);
  }
}

}  // namespace

// A word longer than the core holds, or one the machine could not carry
// into code page 437, is a bad parameter: it is never used cut.
bool TakeParamWord(uint32_t index) {
  ByteSpan word;
  bool carried = DosWord(index, word);
  lastWordTaken = index;
  return Assign(Settings.CurrentParam, word) && carried && word.Length > 0;
}

void SetLastWordTaken(uint32_t index) { lastWordTaken = index; }

void ReportBadParameter() {
  WriteText(Settings.ParseError == kBadDriveLetter ? Edition.BadDriveLetter : Edition.BadParameter);
  WriteLineEnd();
  for (uint32_t i = 1; i < Settings.MarkerColumn; ++i) WriteByte('-');
  WriteByte(kMarkerCorner);
  WriteLineEnd();
  WriteWord(0);
  WriteByte(' ');
  for (uint32_t i = 1; i <= lastWordTaken; ++i) {
    WriteWord(i);
    WriteByte(' ');
  }
  DosExit(kExitBadParameter);
}
