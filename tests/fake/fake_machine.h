// The tests' DOS machine: drives in memory with exact directory order,
// attributes, stamps, sizes and contents; a fixed clock; a scripted
// keyboard; captured output and exit code; a log of the operations called;
// and failures injected on purpose.
//
// A test builds a FakeMachine, then RunLupor runs the whole program on it
// and returns every byte written and the exit code.
#ifndef LUPOR_TESTS_FAKE_FAKE_MACHINE_H
#define LUPOR_TESTS_FAKE_FAKE_MACHINE_H

#include <stdint.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake {

// A stamp from its six numbers, packed as DOS packs it.
uint32_t Stamp(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

struct Node {
  std::string Name;  // 8.3, upper case
  uint8_t Attributes = 0x20;
  uint32_t Stamp = 0;
  std::string Content;  // a file's bytes; its size unless SizeOverride >= 0
  int64_t SizeOverride = -1;
  bool Locked = false;  // opening it fails, as a file another program holds
  // The room it takes where it lies, as a file inside a container takes
  // it: RoomBytes rounded up to RoomUnit; -1: its drive's clusters.
  int64_t RoomBytes = -1;
  uint32_t RoomUnit = 1;
  std::vector<std::unique_ptr<Node>> Children;  // a directory's entries, in order

  bool IsDirectory() const { return Attributes & 0x10; }
  int64_t Size() const { return SizeOverride >= 0 ? SizeOverride : int64_t(Content.size()); }
  // Adds entries; returns the new one so a test can fill it.
  Node& File(const std::string& name, const std::string& content = "", uint8_t attributes = 0x20,
             uint32_t stamp = 0);
  Node& Dir(const std::string& name, uint8_t attributes = 0x10, uint32_t stamp = 0);
  Node& Label(const std::string& name);
  Node* Find(const std::string& name);
};

struct Drive {
  bool Exists = false;
  bool MediumPresent = true;
  uint8_t SectorsPerCluster = 4;
  uint16_t BytesPerSector = 512;
  Node Root;
  std::string CurrentDirectory;  // without drive and leading backslash
};

struct Failure {
  std::string Operation;  // "open", "create", "read", "setattr", "getattr", "stamp", "findfirst"
  std::string Path;       // upper case, as the program passes it
  bool Once;
};

class FakeMachine {
 public:
  FakeMachine();

  // Adds drive `letter` (an empty root) and returns its root.
  Node& AddDrive(char letter, uint8_t sectorsPerCluster = 4, uint16_t bytesPerSector = 512);
  Drive& DriveOf(char letter) { return Drives[letter - 'A']; }
  // The node at a full path such as "C:\DOS\X.TXT", or null.
  Node* At(const std::string& path);

  void SetClock(int year, int month, int day, int weekday, int hour = 12, int minute = 0,
                int second = 0);
  void FailOnce(const std::string& operation, const std::string& path);
  void FailAlways(const std::string& operation, const std::string& path);

  Drive Drives[26];
  uint8_t CurrentDrive = 2;  // C:
  int Year = 1994, Month = 3, Day = 5, Weekday = 6, Hour = 12, Minute = 0, Second = 0;

  // Keyboard: keys waiting, and how many polls of the status word see a
  // held modifier (HeldFlags) before it is let go.
  std::deque<uint16_t> Keys;
  uint16_t HeldFlags = 0;
  int HeldPolls = 0;

  // The screen: its size, and whether standard output is plain text (a
  // pipe or file on the host: no screen, lines end in a line feed alone).
  uint8_t Columns = 80;
  uint8_t Rows = 25;
  uint8_t BreakEchoColumns = 0;  // the break key's echo at the cursor
  bool PlainText = false;

  std::string Input;  // standard input
  size_t InputPos = 0;
  std::string ProgramPath = "C:\\LUPOR.EXE";
  std::string CommandTail;  // split into words at characters of code 32 and below

  // Bytes the program may take through the allocation service; -1 no limit.
  int64_t MemoryLimit = -1;
  // Bytes the files may still take, a disk filling up: a write beyond them
  // writes what fits and says so by its count; -1 no limit.
  int64_t WriteRoom = -1;

  std::string Output;
  std::vector<std::string> Log;  // "open C:\X.TXT 2", "setattr C:\X.TXT 0x21", ...
  // With LogOutput, every console write is logged too, as "output " and
  // its bytes, so a test sees what was written before an operation.
  bool LogOutput = false;
  std::vector<Failure> Failures;
  // A find next that, at the end of a directory, reports an entry all the
  // same and leaves the record as it was.
  bool FindNextRepeatsAtEnd = false;
  // Opens a read-only file for writing, as a machine that only takes a
  // stamp through such a handle may (an image drive).
  bool OpensReadOnlyForWriting = false;
  // Whether the machine can enter containers (a DOS machine cannot), and
  // whether it was asked to.
  bool CanEnterContainers = false;
  bool EntersContainers = false;
};

struct RunResult {
  std::string Output;
  int ExitCode;
};

// Runs the whole program on `machine` with the command tail `tail` and the
// settings in their start state.
RunResult RunLupor(FakeMachine& machine, const std::string& tail);

// The machine the platform functions act on while a program runs.
FakeMachine& Current();
// Makes `machine` (or none, for null) the one the platform functions act on
// outside RunLupor, for unit tests that call the core directly.
void SetCurrent(FakeMachine* machine);

}  // namespace fake

#endif
