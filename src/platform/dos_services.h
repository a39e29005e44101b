// The DOS and BIOS services the finder calls: the only door out of the core.
//
// Every operation has its DOS meaning. Each machine implements all of them in
// one static library (posix/, dos/, and the tests' fake machine); the
// executable links exactly one. Nothing here is reported to the user: the
// core decides what a failure means.
#ifndef LUPOR_PLATFORM_DOS_SERVICES_H
#define LUPOR_PLATFORM_DOS_SERVICES_H

#include <stdint.h>

#include "platform/limits.h"
#include "platform/text.h"

// A file's date and time as DOS packs them: date word in the high 16 bits
// (year-1980:7, month:4, day:5), time word in the low 16 bits (hour:5,
// minute:6, second/2:5).
typedef uint32_t PackedStamp;

// Attribute bits of a directory entry.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
// Find mask: ordinary, read-only, hidden and system files, the volume label
// and directories.
constexpr uint8_t kFindAllEntries = 63;

constexpr uint32_t kSearchStateBytes = 21;

typedef Text<kNameCapacity> NameText;
typedef Text<kPathCapacity> PathText;

// One directory entry, in the order of the DOS find record.
struct DirEntry {
  uint8_t SearchState[kSearchStateBytes];  // the platform's; never read above it
  uint8_t Attributes;
  PackedStamp Stamp;
  int64_t Size;
  NameText Name;  // 8.3 form, upper case; "." and ".." in subdirectories
};

// ---- Drives and directories --------------------------------------------

// The current drive, 0 for A:.
uint8_t DosCurrentDrive();
// Selects a drive (0 for A:). Whether it worked is seen by reading
// DosCurrentDrive back: it is unchanged when the drive cannot be selected.
void DosSelectDrive(uint8_t drive);
// The current directory of a drive (0 = current drive, 1 = A:), without the
// drive letter and without the leading backslash: empty at the root.
// Returns false when the drive does not exist; `out` is then empty. A
// directory longer than the capacity is reported as a failure, never cut.
bool DosCurrentDirectory(uint8_t drive, PathText& out);
// Changes the current directory (a path with or without a drive letter).
// Returns false when it failed.
bool DosChangeDirectory(ByteSpan path);
// Allocation information of a drive (0 = current drive, 1 = A:). Returns
// false (DOS: 0xFF sectors per cluster) when the drive does not exist or has
// no readable medium.
bool DosAllocationInfo(uint8_t drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector);
// The room the file at `path` (of `size` bytes, as found) takes where it
// lies, when that is not its size in the clusters DosAllocationInfo gives
// for its drive: `bytes` (its size, or the bytes an archive packs it into)
// rounded up to whole `unit`s (1: not rounded), as for a file inside a
// disk image or an archive. Returns false where the drive's clusters hold
// it, as they hold every file on DOS; `bytes` and `unit` are then unchanged.
bool DosFileRoom(ByteSpan path, int64_t size, int64_t& bytes, uint32_t& unit);

// ---- Directory search --------------------------------------------------

// Starts a search of `pattern` (a directory path, a backslash and "*.*") with
// the attribute mask, and fills `entry` with the first entry in directory
// order. Returns false when there is none; `entry` is then unchanged.
// The entry is filled with its name and whether it is a directory (bit
// 0x10); DosCompleteEntry fills the rest.
bool DosFindFirst(ByteSpan pattern, uint8_t attributeMask, DirEntry& entry);
// Fills `entry` with the next entry of the same search. Returns false when
// there is none, and leaves `entry` exactly as it was.
bool DosFindNext(DirEntry& entry);
// Ends a search early or late; a no-op where DOS keeps no state. The walker
// calls it once for every find first, whatever the result.
void DosFindClose(DirEntry& entry);
// Completes an entry that a find delivered: attributes, stamp and size.
// Does nothing on machines whose find record is already complete. `needs`
// says what the caller does with it: without kCompleteAttributes it looks
// at no attribute but the directory bit, and a machine that keeps
// attributes apart from the rest (the host, in an extended attribute) may
// leave the others unread; with kCompleteForReading a file is opened for
// reading next, by the path of its directory and name, and a machine may
// open it already.
constexpr uint8_t kCompleteAttributes = 1;
constexpr uint8_t kCompleteForReading = 2;
void DosCompleteEntry(DirEntry& entry, uint8_t needs);

// ---- The walks' plan ----------------------------------------------------

// What entry processing asks of every entry in every walk of the run, told
// once before the first walk, so that a machine may do that work ahead.
// Where a machine does nothing ahead, both calls are no-ops.
struct WalkPlan {
  uint8_t Needs;        // what DosCompleteEntry is asked for a name that matches
  bool EveryName;       // every name matches
  // Otherwise whether a name matches the masks: pure, so a machine may ask
  // it on any thread to complete ahead the entries the walk will complete.
  bool (*NameTaken)(ByteSpan name);
  bool SearchContents;  // every completed file (no directory) is searched next
  const ByteSpan* Patterns;  // the patterns searched for, folded when Folded
  uint8_t PatternCount;
  bool Folded;          // file bytes pass through FoldChar before they are compared
  // No entry is changed and no batch file written: what the run writes to
  // standard output is all it does, and a machine whose standard output
  // has gone (a pipe that its reader closed) may end it as a break does.
  bool OnlyShows;
};
void DosPlanWalk(const WalkPlan& plan);
// Whether the file at `path`, which DosCompleteEntry completed last, holds
// one of the planned patterns, when the machine knows it already: 1 yes,
// 0 no, -1 not known (the caller searches it).
int8_t DosKnownContent(ByteSpan path);

// ---- Containers ------------------------------------------------------------

// Asks the machine to enter the containers a walk meets as files (disk
// images, archives), each found as a directory of the same name whose
// entries are the container's. Returns false where the machine cannot; it
// then goes on showing them as files.
bool DosEnterContainers();

// ---- Files ---------------------------------------------------------------

typedef int32_t FileHandle;  // negative: no file
constexpr uint8_t kOpenRead = 0;
constexpr uint8_t kOpenReadWrite = 2;
// Standard output as a file handle: writes to it are console output.
constexpr FileHandle kStandardOutput = 1;
constexpr uint8_t kSeekFromStart = 0;
constexpr uint8_t kSeekFromEnd = 2;

// Attributes of a file or directory by path; false when it cannot be read.
bool DosGetAttributes(ByteSpan path, uint8_t& attributes);
// Sets them; false when refused (the file then keeps the ones it had).
bool DosSetAttributes(ByteSpan path, uint8_t attributes);
// Opens an existing file. Fails on directories, the volume label, and files
// the machine will not open in that mode.
FileHandle DosOpen(ByteSpan path, uint8_t mode);
// Creates a file, or empties an existing one, for writing.
FileHandle DosCreate(ByteSpan path);
// Reads up to `count` bytes; returns the number read (0 at the end) or -1.
int32_t DosRead(FileHandle file, uint8_t* buffer, uint32_t count);
// Writes; returns the number written or -1.
int32_t DosWrite(FileHandle file, const uint8_t* buffer, uint32_t count);
// Moves the file position; returns the new position or -1.
int64_t DosSeek(FileHandle file, int64_t offset, uint8_t origin);
// Cuts the file at its current position (DOS: a write of 0 bytes).
bool DosTruncate(FileHandle file);
// Gives the open file a new stamp, stored when it is closed.
bool DosSetFileStamp(FileHandle file, PackedStamp stamp);
void DosClose(FileHandle file);
// Whether an open file is a character device (CON, PRN, the console).
bool DosIsDevice(FileHandle file);

// ---- Clock ---------------------------------------------------------------

struct DosDate {
  uint16_t Year;    // 1980 to 2099
  uint8_t Month;    // 1 to 12
  uint8_t Day;      // 1 to 31
  uint8_t Weekday;  // 0 Sunday to 6 Saturday
};
struct DosTime {
  uint8_t Hour, Minute, Second, Hundredths;
};
DosDate DosGetDate();
DosTime DosGetTime();

// ---- Process ---------------------------------------------------------------

// The parameter words, 1 to DosWordCount(); word 0 is the program's own
// path (empty where the machine does not know it). A word is a run of
// characters above 32 of the command line. Returns false when the word holds
// a character that code page 437 cannot carry; `word` then still shows it
// as well as it can, for the echo line.
uint32_t DosWordCount();
bool DosWord(uint32_t index, ByteSpan& word);

// Ends the process with an exit code.
[[noreturn]] void DosExit(uint8_t code);

// Memory for data that grows during the run (the duplicate index). Returns
// null when there is no more; it is never given back.
void* DosAllocate(uint32_t bytes);

// ---- Console ---------------------------------------------------------------

// Writes code page 437 bytes to standard output.
void DosWriteOutput(ByteSpan bytes);
// Reads one byte from standard input; -1 at the end of input.
int32_t DosReadInputByte();

// Column of the cursor on the active display page, 0 = leftmost.
uint8_t BiosCursorColumn();
// Moves the cursor within its row; the next character lands there.
void BiosSetCursorColumn(uint8_t column);

// ---- Screen ----------------------------------------------------------------

// The size of the screen in character cells: the BIOS's text mode on DOS,
// the terminal on the host, 80 x 25 where nothing can be asked.
struct ScreenSize {
  uint8_t Columns;  // 1 to 255
  uint8_t Rows;     // 1 to 255
};
ScreenSize BiosScreenSize();
// Columns that the echo of the break key takes where the cursor stands (a
// terminal's "^C"): the progress line leaves them free at the end of its
// row, so that the echo does not wrap. 0 where nothing echoes it there.
uint8_t BiosBreakEchoColumns();
// Whether standard output is plain text (on the host: a pipe or a file)
// rather than a screen. Plain text holds no progress line, no cursor moves,
// no fills and no pager prompts, and the machine ends its lines with a line
// feed alone.
bool DosPlainTextOutput();

// Keyboard status word: byte 0x17 of the BIOS data area in the low byte,
// 0x18 in the high byte.
uint16_t BiosKeyboardFlags();
// Whether a keystroke is waiting, without taking it.
bool BiosKeyWaiting();
// Takes the next keystroke: scan code in the high byte, character in the low.
uint16_t BiosReadKey();
// Called by a polling loop between passes: lets the machine sleep until
// something may have changed, instead of burning a processor. Returns at
// once where there is nothing to wait on.
void BiosIdle();

// Called once before the finder starts: lets the machine note who to tell
// when a break (Ctrl-C) ends the run, so an open batch file is closed.
typedef void (*BreakHandler)();
void DosSetBreakHandler(BreakHandler handler);

#endif
