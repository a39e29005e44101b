#include "run/run_program.h"

#include "console/console.h"
#include "console/report.h"
#include "criteria/fold.h"
#include "lang/edition.h"
#include "platform/dos_services.h"
#include "run/batch_file.h"
#include "run/command_line.h"
#include "run/current_drive.h"
#include "search/entry.h"
#include "search/walker.h"
#include "settings/run_settings.h"

namespace {

constexpr const char* kBanner = "Lupor Version 4.1";
constexpr uint8_t kCtrlZ = 0x1A;
// A drive letter, a colon and the start path: the text the walker is given.
typedef Text<kPathCapacity + 2> WalkStartText;

void CloseBatchOnAbort() {
  if (Settings.BatchOpen) CloseBatchFile();
}

// Whether the last line read ended with a carriage return: a line feed
// right behind it belongs to that line (DOS reads Enter as CR LF), not to
// the next pause's.
bool lineEndedWithReturn = false;

// Reads and drops one line of standard input; the end of input or Ctrl-Z
// ends the wait as well.
void WaitForEnter() {
  for (;;) {
    int32_t c = DosReadInputByte();
    bool skip = lineEndedWithReturn && c == '\n';
    lineEndedWithReturn = c == '\r';
    if (skip) continue;
    if (c < 0 || c == '\r' || c == '\n' || c == kCtrlZ) return;
  }
}

// Whether a word is `lower` in either case (ASCII letters only).
bool SameLetters(ByteSpan word, const char* lower) {
  ByteSpan want = SpanOf(lower);
  if (word.Length != want.Length) return false;
  for (uint32_t i = 0; i < word.Length; ++i) {
    uint8_t c = word.Data[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c + 32);
    if (c != want.Data[i]) return false;
  }
  return true;
}

// The usage screen's pauses: after its first group of lines, and wherever
// the screen is full before then, so that no line scrolls away unseen.
struct UsagePager {
  bool Pause;     // a screen that pauses at all
  uint32_t Rows;  // rows written since the screen was last seen whole
};

// Rows a line takes on the screen, as a listing line's count them.
uint32_t RowsOfLine(const char* line) { return 1 + CStringLength(line) / ScreenColumns(); }

// Writes "-- ENTER --" and waits for a line of input. The rows above it have
// been seen; the row the Enter is typed on is the next one's first.
void PauseUsage(UsagePager& pager) {
  WriteText(Edition.UsageBeforePause[kUsageLinesBeforePause - 1]);
  WriteLineEnd();
  WaitForEnter();
  pager.Rows = 0;
}

// Writes one line of the usage screen, after a pause when it and the pause
// line below it would not fit above the cursor's row with what the screen
// shows since the last pause.
void ShowUsageLine(UsagePager& pager, const char* line) {
  if (pager.Pause) {
    uint32_t rows = RowsOfLine(line);
    uint32_t room = ScreenRows() - 1u;
    if (pager.Rows > 0 && pager.Rows + rows + RowsOfLine(Edition.UsageBeforePause[kUsageLinesBeforePause - 1]) > room)
      PauseUsage(pager);
    pager.Rows += rows;
  }
  WriteText(line);
  WriteLineEnd();
}

uint32_t WalkDrive(uint8_t letter) {
  WalkStartText start;
  Clear(start);
  AppendByte(start, letter);
  AppendByte(start, ':');
  // The start path fits: it came from a current directory of the same
  // capacity.
  Append(start, Settings.StartPath);
  return WalkDirectory(start.Span());
}


}  // namespace

uint8_t ExitCodeForCount(uint32_t found) {
  return found > 255 ? kExitManyFound : static_cast<uint8_t>(found);
}

void ShowUsage(bool pause) {
  const char* const* before = Edition.UsageBeforePause;
  UsagePager pager = {pause, 1};  // the banner's row is on the screen
  for (uint8_t i = 0; i + 1 < kUsageLinesBeforePause; ++i) ShowUsageLine(pager, before[i]);
  if (pause) PauseUsage(pager);
  for (uint8_t i = 0; i < kUsageLinesAfterPause; ++i) ShowUsageLine(pager, Edition.UsageAfterPause[i]);
}

FirstWordAsk AskOfFirstWord() {
  ByteSpan word;
  if (DosWordCount() == 0 || !DosWord(1, word)) return FirstWordAsk::Search;
  if (SameLetters(word, "--help") || SpansEqual(word, SpanOf("/?"))) return FirstWordAsk::Usage;
  if (SameLetters(word, "--version")) return FirstWordAsk::Version;
  return FirstWordAsk::Search;
}

void ApplyDefaults() {
  if (Settings.MaskCount == 0) {
    Assign(Settings.Masks[0], "*.*");
    Settings.MaskCount = 1;
  }
  if (Settings.DriveCount == 0) {
    Settings.Drives[0] = static_cast<uint8_t>('A' + DosCurrentDrive());
    Settings.DriveCount = 1;
    Assign(Settings.StartPath, "\\");
  }
  PathText& start = Settings.StartPath;
  if (!Equals(start, "\\") && start.Last() == '\\') start.Length--;
  if (!Settings.ExactCase)
    for (uint8_t i = 0; i < Settings.PatternCount; ++i) FoldText(Settings.Patterns[i]);
}

void SearchStartingPoints() {
  uint8_t sectorsPerCluster = 0;
  uint16_t bytesPerSector = 0;
  if (Settings.AllDrives) {
    for (uint8_t drive = 1; drive <= 26; ++drive) {
      if (!DosAllocationInfo(drive, sectorsPerCluster, bytesPerSector)) continue;
      uint8_t letter = static_cast<uint8_t>('A' + drive - 1);
      MakeDriveCurrent(letter);
      Settings.Totals.ClusterBytes = uint32_t(sectorsPerCluster) * bytesPerSector;
      Settings.FoundCount = AddCounts(Settings.FoundCount, WalkDrive(letter));
    }
    return;
  }
  for (uint8_t i = 0; i < Settings.DriveCount; ++i) {
    MakeDriveCurrent(Settings.Drives[i]);
    // A drive that does not answer holds nothing to add up; any cluster
    // size serves.
    Settings.Totals.ClusterBytes = 512;
    if (DosAllocationInfo(0, sectorsPerCluster, bytesPerSector) && sectorsPerCluster && bytesPerSector)
      Settings.Totals.ClusterBytes = uint32_t(sectorsPerCluster) * bytesPerSector;
    Settings.FoundCount = AddCounts(Settings.FoundCount, WalkDrive(Settings.Drives[i]));
  }
}

void RunProgram() {
  DosSetBreakHandler(CloseBatchOnAbort);
  SetAbortHandler(CloseBatchOnAbort);
  WriteLineEnd();
  WriteText(kBanner);
  WriteLineEnd();
  if (DosWordCount() == 0) {
    // Plain text has no screen to pause: nobody could see the pause
    // coming, and the run would wait for a line nobody knows to type.
    ShowUsage(ShowsScreen());
    DosExit(0);
  }
  // Words that no search takes: asking for help or the version is never a
  // bad parameter, and needs no answer from the keyboard.
  switch (AskOfFirstWord()) {
    case FirstWordAsk::Usage:
      ShowUsage(false);
      DosExit(0);
    case FirstWordAsk::Version:
      DosExit(0);
    case FirstWordAsk::Search:
      break;
  }
  TakeStartDirectory(Settings.StartDirectory);
  ParseCommandLine();
  SetFoundHandler(Settings.BatchOpen ? WriteBatchLine : nullptr);
  ApplyDefaults();
  PlanWalks();
  WriteLineEnd();
  if (ShowsScreen()) WriteProgressPrefix();
  Settings.FoundCount = 0;
  SearchStartingPoints();
  if (ShowsScreen()) {
    Settings.Pager.PadColumn = GetCursorColumn();
    WriteByte('\r');
    PadToColumn();
  }
  if (Settings.BatchOpen) CloseBatchFile();
  WriteReport();
  if (!Settings.StartDirectory.Empty()) {
    MakeDriveCurrent(Settings.StartDirectory[0]);
    DosChangeDirectory(Settings.StartDirectory.Span());
  }
  DosExit(Settings.BatchWriteFailed ? kExitBatchIncomplete : ExitCodeForCount(Settings.FoundCount));
}
