#include "run/batch_file.h"

#include "console/console.h"
#include "lang/edition.h"
#include "platform/dos_services.h"
#include "run/command_line.h"
#include "run/run_settings.h"

namespace {

constexpr uint8_t kQuote = '\'';
constexpr uint8_t kEndOfFileMark = 0x1A;
// How far from its end an extended file is searched for the end-of-file mark.
constexpr uint32_t kTailBytes = 128;
// What a line holds besides its texts, path and name: two blanks, the
// backslash, carriage return and line feed.
constexpr uint32_t kLineFrameBytes = 5;

// The word being taken apart: what is left of it after the part already read.
ByteSpan rest;
// The drive that was current when the accepted batch parameter was read: a
// name without a drive letter belongs there, even when later drive letters
// have made another drive current by the time the file is opened.
uint8_t batchDrive = 0;

// Collects one text up to the next apostrophe, across as many words as it
// takes, joined with one blank. False when the command line ends first or
// the text would not fit whole.
bool CollectText(WordText& text) {
  Clear(text);
  int32_t q = FindByte(rest, kQuote);
  while (q < 0) {
    if (Settings.ParamIndex >= DosWordCount()) return false;
    if (!Append(text, rest) || !AppendByte(text, ' ')) return false;
    Settings.ParamIndex++;
    if (!TakeParamWord(Settings.ParamIndex)) return false;
    rest = Settings.CurrentParam.Span();
    q = FindByte(rest, kQuote);
  }
  if (!Append(text, SubSpan(rest, 0, static_cast<uint32_t>(q)))) return false;
  rest = SubSpan(rest, static_cast<uint32_t>(q) + 1);
  return true;
}

// Writes out the buffered bytes. Write errors are not reported; the lines
// concerned are lost and later lines are still tried. The count is cleared
// only after the write: a break taken as the write starts closes the file
// through CloseBatchFile, which must still find them.
void Flush() {
  if (Settings.BatchBuffered && Settings.BatchFile >= 0)
    DosWrite(Settings.BatchFile, Settings.BatchBuffer, Settings.BatchBuffered);
  Settings.BatchBuffered = 0;
}

void Put(ByteSpan bytes) {
  for (uint32_t i = 0; i < bytes.Length; ++i) {
    if (Settings.BatchBuffered == kBatchBufferBytes) Flush();
    Settings.BatchBuffer[Settings.BatchBuffered++] = bytes.Data[i];
  }
}

void PutByte(uint8_t c) { Put(ByteSpan{&c, 1}); }

// Cuts an extended file at the first end-of-file mark in its last bytes and
// leaves the position at its end.
void CutAtEndOfFileMark(FileHandle file) {
  int64_t size = DosSeek(file, 0, kSeekFromEnd);
  if (size > 0) {
    int64_t start = size > kTailBytes ? size - kTailBytes : 0;
    uint8_t tail[kTailBytes];
    int32_t n = DosSeek(file, start, kSeekFromStart) == start ? DosRead(file, tail, kTailBytes) : -1;
    for (int32_t i = 0; i < n; ++i) {
      if (tail[i] == kEndOfFileMark) {
        if (DosSeek(file, start + i, kSeekFromStart) == start + i) DosTruncate(file);
        break;
      }
    }
  }
  DosSeek(file, 0, kSeekFromEnd);
}

}  // namespace

void TakeBatchParameter() {
  Settings.ParseError = kParseOk;
  ByteSpan word = Settings.CurrentParam.Span();
  Settings.BatchParamIndex = Settings.ParamIndex;
  Settings.BatchMarkerColumn = Settings.MarkerColumn;
  int32_t colon = FindByte(word, ':');
  if (colon < 0) {
    Settings.ParseError = kBadParameter;
    return;
  }
  bool extend = word.Length > 1 && word.Data[1] == '=';
  uint32_t nameStart = extend ? 2 : 1;
  uint32_t at = static_cast<uint32_t>(colon);
  if (at + 1 >= word.Length || word.Data[at + 1] != kQuote) {
    Settings.ParseError = kBadParameter;
    return;
  }
  WordText name;
  Assign(name, SubSpan(word, nameStart, at - nameStart));
  rest = SubSpan(word, at + 2);
  WordText before, after;
  if (!CollectText(before) || !CollectText(after)) {
    Settings.ParseError = kBadParameter;
    return;
  }
  // A later batch parameter replaces an earlier one whole.
  Assign(Settings.BatchName, name);
  Assign(Settings.BatchTextBefore, before);
  Assign(Settings.BatchTextAfter, after);
  Settings.BatchExtend = extend;
  Settings.BatchRequested = 1;
  batchDrive = DosCurrentDrive();
}

void OpenBatchFile() {
  Settings.ParseError = kParseOk;
  Settings.BatchBuffered = 0;
  if (Settings.BatchName.Empty()) {
    Settings.BatchFile = kStandardOutput;
    Settings.BatchOpen = 1;
    return;
  }
  uint8_t drive = DosCurrentDrive();
  if (drive != batchDrive) DosSelectDrive(batchDrive);
  FileHandle file = Settings.BatchExtend ? DosOpen(Settings.BatchName.Span(), kOpenReadWrite)
                                         : DosCreate(Settings.BatchName.Span());
  if (drive != batchDrive) DosSelectDrive(drive);
  if (file < 0) {
    WriteText(Edition.BatchCannotOpen);
    WriteLineEnd();
    Settings.ParseError = kBadParameter;
    return;
  }
  if (Settings.BatchExtend) CutAtEndOfFileMark(file);
  Settings.BatchFile = file;
  Settings.BatchOpen = 1;
}

void WriteBatchLine(ByteSpan directory, ByteSpan name) {
  if (!Settings.BatchOpen) return;
  // On standard output the line gets a row of its own, not the end of the
  // progress text; the listing line that follows brings the prefix back.
  if (Settings.BatchFile == kStandardOutput) BlankRow();
  // A line that fits the buffer is never split across two writes, so the
  // file always ends with a whole line, also when a break closes it.
  uint32_t length = Settings.BatchTextBefore.Length + directory.Length + name.Length +
                    Settings.BatchTextAfter.Length + kLineFrameBytes;
  if (Settings.BatchBuffered + length > kBatchBufferBytes) Flush();
  Put(Settings.BatchTextBefore.Span());
  PutByte(' ');
  Put(directory);
  PutByte('\\');
  Put(name);
  PutByte(' ');
  Put(Settings.BatchTextAfter.Span());
  Put(SpanOf("\r\n"));
  // Standard output carries the listing lines too, so its batch lines go out
  // at once to stay among them, redirected or not.
  if (Settings.BatchFile == kStandardOutput || DosIsDevice(Settings.BatchFile)) Flush();
}

void CloseBatchFile() {
  if (!Settings.BatchOpen) return;
  Flush();
  // Marked closed only now: a break taken as the buffer is written out
  // closes the file itself, buffer and all, and the process ends there; one
  // taken later finds it closed and leaves it alone.
  Settings.BatchOpen = 0;
  if (Settings.BatchFile != kStandardOutput) DosClose(Settings.BatchFile);
  Settings.BatchFile = -1;
}
