#include "search/walker.h"

#include "console/console.h"
#include "search/entry.h"
#include "settings/run_settings.h"

namespace {

// What stands for the left part of a path too long for the progress row.
constexpr const char* kLeftOut = "\\...";
constexpr uint32_t kLeftOutLength = 4;

// The path of the directory being walked, shared by every level: a level
// appends a backslash and a name before it descends and cuts them off when
// it comes back.
PathText walkPath;
// The search pattern: the path, a backslash and "*.*".
Text<kPathCapacity + 4> pattern;


bool IsDirectory(const DirEntry& entry) { return entry.Attributes & kAttrDirectory; }

// Whether a find next gave back the very record it was handed: the same
// search state (which holds the entry's place in its directory), name,
// attributes, stamp and size. A find next that reports an entry where
// there is none more leaves the record so, and the walk of the directory
// ends there. Two entries of one directory differ in their place, and on
// FAT a volume label and a file or directory may even share a name, so
// the name alone never ends a walk.
bool SameRecord(const DirEntry& a, const DirEntry& b) {
  // The name first: two entries mostly differ in it at its first bytes.
  if (!Equals(a.Name, b.Name) || a.Attributes != b.Attributes || a.Stamp != b.Stamp || a.Size != b.Size)
    return false;
  for (uint32_t i = 0; i < kSearchStateBytes; ++i)
    if (a.SearchState[i] != b.SearchState[i]) return false;
  return true;
}


uint32_t WalkLevel(ByteSpan shown);

// Walks the subdirectory named by the frame's entry. A path that would not
// fit is passed over: a shortened path would name another directory.
void Descend(WalkFrame& frame) {
  if (!IsDirectory(frame.Entry) || IsDotName(frame.Entry.Name)) return;
  uint32_t length = walkPath.Length;
  if (!AppendByte(walkPath, '\\') || !Append(walkPath, frame.Entry.Name)) {
    walkPath.Length = length;
    return;
  }
  frame.FoundCount = AddCounts(frame.FoundCount, WalkLevel(walkPath.Span()));
  walkPath.Length = length;
}

// Writes a path in at most `room` characters: whole when it fits, else its
// drive, "\..." and as much of its end as fits, from the first backslash
// there, so that no name is shown cut at its start (C:\...\INCLUDE\PROV).
void WriteFitted(ByteSpan path, uint32_t room) {
  if (path.Length <= room) {
    WriteSpan(path);
    return;
  }
  ByteSpan drive = SubSpan(path, 0, path.Length >= 2 && path.Data[1] == ':' ? 2 : 0);
  uint32_t head = drive.Length + kLeftOutLength;
  if (room <= head) return;  // a screen too narrow to show any of it
  uint32_t start = path.Length - (room - head);
  for (uint32_t i = start; i < path.Length; ++i) {
    if (path.Data[i] == '\\') {
      start = i;
      break;
    }
  }
  WriteSpan(drive);
  WriteText(kLeftOut);
  WriteSpan(SubSpan(path, start));
}

// The path goes behind the progress prefix and must leave the cursor on
// that row: a character in the last column moves it to the next one, and a
// progress line spread over two rows could not be rewritten in place.
void ShowProgress(ByteSpan shown) {
  if (!ShowsScreen()) return;
  Settings.Pager.PadColumn = GetCursorColumn();
  uint8_t column = ProgressColumn();
  SetCursorColumn(column);
  WriteFitted(shown, ProgressRoom(column));
  PadToColumn();
}

// Handles one entry in the order the settings ask for. "." and ".." are
// neither processed nor walked.
void HandleEntry(WalkFrame& frame) {
  if (Settings.EntryBeforeContents) {
    ProcessEntry(frame);
    Descend(frame);
  } else {
    Descend(frame);
    ProcessEntry(frame);
  }
}

// `shown` is the path as the level received it, for the progress line;
// walkPath holds it less one trailing backslash.
uint32_t WalkLevel(ByteSpan shown) {
  WalkFrame frame = {};
  frame.DirectoryPath = &walkPath;
  frame.FoundCount = 0;
  ShowProgress(shown);
  if (walkPath.Last() == '\\') walkPath.Length--;

  Assign(pattern, walkPath);
  Append(pattern, "\\*.*");
  if (DosFindFirst(pattern.Span(), kFindAllEntries, frame.Entry)) {
    HandleEntry(frame);
    for (;;) {
      if (Settings.StopAfterFirst && frame.FoundCount != 0) break;
      frame.Previous = frame.Entry;
      if (!DosFindNext(frame.Entry) || SameRecord(frame.Entry, frame.Previous)) break;
      HandleEntry(frame);
    }
  }
  DosFindClose(frame.Entry);
  return frame.FoundCount;
}

}  // namespace

uint32_t WalkDirectory(ByteSpan path) {
  if (!Assign(walkPath, path)) return 0;
  PathText shown;
  Assign(shown, path);
  return WalkLevel(shown.Span());
}
