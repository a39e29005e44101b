#include "run/batch_file.h"

#include "console/console.h"
#include "criteria/fold.h"
#include "lang/edition.h"
#include "platform/dos_services.h"
#include "run/parameter_words.h"
#include "settings/run_settings.h"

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

// Notes that the first `count` bytes of the buffer reached the file: the
// position moves on, and the end of the last whole line with it.
void NoteWritten(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (Settings.BatchBuffer[i] == '\n') Settings.BatchWholeEnd = Settings.BatchPosition + i + 1;
  Settings.BatchPosition += count;
}

// A write that failed (a full disk, any error): the file is cut back to the
// end of its last whole line, so that it never ends in a cut command, and
// takes no further lines. `written` bytes of the buffer reached the file.
void FailBatchWrite(int32_t written) {
  if (written > 0) NoteWritten(static_cast<uint32_t>(written));
  Settings.BatchWriteFailed = 1;
  FileHandle file = Settings.BatchFile;
  if (file == kStandardOutput || DosIsDevice(file)) return;
  if (DosSeek(file, Settings.BatchWholeEnd, kSeekFromStart) == Settings.BatchWholeEnd) DosTruncate(file);
}

// Writes out the buffered bytes. The count is cleared only after the write:
// a break taken as the write starts closes the file through CloseBatchFile,
// which must still find them.
void Flush() {
  uint32_t count = Settings.BatchBuffered;
  if (count && Settings.BatchFile >= 0 && !Settings.BatchWriteFailed) {
    int32_t written = DosWrite(Settings.BatchFile, Settings.BatchBuffer, count);
    if (written == static_cast<int32_t>(count))
      NoteWritten(count);
    else
      FailBatchWrite(written);
  }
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

// Whether the directory a batch file name lies in exists: the current one
// (which the host may not have), the root, or one the name spells out.
bool BatchDirectoryExists(ByteSpan name) {
  int32_t last = -1;
  for (uint32_t i = 0; i < name.Length; ++i)
    if (name.Data[i] == '\\') last = static_cast<int32_t>(i);
  if (last < 0) {
    PathText current;
    return DosCurrentDirectory(0, current);
  }
  if (last == 0) return true;
  ByteSpan directory = SubSpan(name, 0, static_cast<uint32_t>(last));
  uint8_t attributes = 0;
  if (DosGetAttributes(directory, attributes) && (attributes & kAttrDirectory)) return true;
  // "." and ".." have no attributes of their own on every machine; a search
  // in them finds their entries.
  Text<kWordCapacity + 4> pattern;
  Assign(pattern, directory);
  if (!Append(pattern, "\\*.*")) return false;
  DirEntry entry;
  bool found = DosFindFirst(pattern.Span(), kFindAllEntries, entry);
  DosFindClose(entry);
  return found;
}

// Whether the batch file could be opened as asked, found out without
// creating, emptying, extending or even opening it for writing: an existing
// file must be neither read-only nor a directory and must open; a device
// must open; a new file (when creating) needs its directory. The empty name
// is standard output.
bool BatchFileCanBeOpened(ByteSpan name, bool create) {
  if (name.Length == 0) return true;
  uint8_t attributes = 0;
  bool exists = DosGetAttributes(name, attributes);
  if (exists && (attributes & (kAttrReadOnly | kAttrDirectory | kAttrVolumeLabel))) return false;
  FileHandle file = DosOpen(name, kOpenRead);
  if (file >= 0) {
    DosClose(file);
    return true;
  }
  return !exists && create && BatchDirectoryExists(name);
}

bool SameName(ByteSpan a, ByteSpan b) {
  if (a.Length != b.Length) return false;
  for (uint32_t i = 0; i < a.Length; ++i)
    if (FoldChar(a.Data[i]) != FoldChar(b.Data[i])) return false;
  return true;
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
  ByteSpan fileName = SubSpan(word, nameStart, at - nameStart);
  // Only the last batch word's file is touched. "==" right after a "=" of
  // the same file extends what that word would have emptied: it creates.
  if (extend && Settings.BatchRequested && !Settings.BatchExtend && batchDrive == DosCurrentDrive() &&
      SameName(fileName, Settings.BatchName.Span()))
    extend = false;
  if (!BatchFileCanBeOpened(fileName, !extend)) {
    WriteText(Edition.BatchCannotOpen);
    WriteLineEnd();
    Settings.ParseError = kBadParameter;
    return;
  }
  if (at + 1 >= word.Length || word.Data[at + 1] != kQuote) {
    Settings.ParseError = kBadParameter;
    return;
  }
  WordText name;
  Assign(name, fileName);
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
  // What the file held before stays, whole or not; only new lines are cut.
  int64_t end = Settings.BatchExtend ? DosSeek(file, 0, kSeekFromEnd) : 0;
  Settings.BatchPosition = Settings.BatchWholeEnd = end > 0 ? end : 0;
  Settings.BatchWriteFailed = 0;
  Settings.BatchFile = file;
  Settings.BatchOpen = 1;
}

void WriteBatchLine(ByteSpan directory, ByteSpan name) {
  if (!Settings.BatchOpen || Settings.BatchWriteFailed) return;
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
