#include "run/run_program.h"

#include "console/console.h"
#include "console/report.h"
#include "criteria/fold.h"
#include "lang/edition.h"
#include "platform/dos_services.h"
#include "run/batch_file.h"
#include "run/command_line.h"
#include "run/run_settings.h"
#include "search/walker.h"

namespace {

constexpr const char* kBanner = "Lupor Version 4.1";
constexpr uint8_t kCtrlZ = 0x1A;
// A drive letter, a colon and the start path: the text the walker is given.
typedef Text<kPathCapacity + 2> WalkStartText;

void CloseBatchOnAbort() {
  if (Settings.BatchOpen) CloseBatchFile();
}

void WriteLines(const char* const* lines, uint8_t count) {
  for (uint8_t i = 0; i < count; ++i) {
    WriteText(lines[i]);
    WriteLineEnd();
  }
}

// Reads and drops one line of standard input; the end of input or Ctrl-Z
// ends the wait as well.
void WaitForEnter() {
  for (;;) {
    int32_t c = DosReadInputByte();
    if (c < 0 || c == '\r' || c == '\n' || c == kCtrlZ) return;
  }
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

bool MakeDriveCurrent(uint8_t letter) {
  if (letter < 'A' || letter > 'Z') return false;
  uint8_t drive = static_cast<uint8_t>(letter - 'A');
  DosSelectDrive(drive);
  return DosCurrentDrive() == drive;
}

bool TakeStartDirectory(Text<kPathCapacity>& out) {
  PathText directory;
  Clear(out);
  if (!DosCurrentDirectory(0, directory)) return false;
  AppendByte(out, static_cast<uint8_t>('A' + DosCurrentDrive()));
  AppendByte(out, ':');
  AppendByte(out, '\\');
  if (!Append(out, directory)) {
    Clear(out);
    return false;
  }
  return true;
}

void ShowUsage() {
  WriteLines(Edition.UsageBeforePause, kUsageLinesBeforePause);
  WaitForEnter();
  WriteLines(Edition.UsageAfterPause, kUsageLinesAfterPause);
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
      Settings.ClusterBytes = uint32_t(sectorsPerCluster) * bytesPerSector;
      Settings.FoundCount = AddCounts(Settings.FoundCount, WalkDrive(letter));
    }
    return;
  }
  for (uint8_t i = 0; i < Settings.DriveCount; ++i) {
    MakeDriveCurrent(Settings.Drives[i]);
    // A drive that does not answer holds nothing to add up; any cluster
    // size serves.
    Settings.ClusterBytes = 512;
    if (DosAllocationInfo(0, sectorsPerCluster, bytesPerSector) && sectorsPerCluster && bytesPerSector)
      Settings.ClusterBytes = uint32_t(sectorsPerCluster) * bytesPerSector;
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
    ShowUsage();
    DosExit(0);
  }
  TakeStartDirectory(Settings.StartDirectory);
  ParseCommandLine();
  ApplyDefaults();
  WriteLineEnd();
  WriteText(Edition.ProgressPrefix);
  Settings.FoundCount = 0;
  SearchStartingPoints();
  Settings.PadColumn = GetCursorColumn();
  WriteByte('\r');
  PadToColumn();
  if (Settings.BatchOpen) CloseBatchFile();
  WriteReport();
  if (!Settings.StartDirectory.Empty()) {
    MakeDriveCurrent(Settings.StartDirectory[0]);
    DosChangeDirectory(Settings.StartDirectory.Span());
  }
  DosExit(Settings.BatchWriteFailed ? kExitBatchIncomplete : ExitCodeForCount(Settings.FoundCount));
}
