// The fake machine's state and the platform services over it.
#include "fake/fake_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/console_row.h"
#include "platform/dos_services.h"
#include "run/run_program.h"
#include "settings/run_settings.h"

namespace fake {
namespace {

// The machine all services below work on. It is borrowed from the test and null between runs, so a
// service may only be called after SetCurrent or inside RunLupor.
FakeMachine* current = nullptr;
// Follows the cursor through everything written to the console, which is how the fake can answer
// for the cursor column.
ConsoleRow row;

// Thrown by DosExit and caught in RunLupor: it ends the program without ending the test process,
// and destructors run on the way out.
struct ExitSignal {
  int Code;
};

// One find-first and the find-nexts after it. Directory stays null when the find-first failed,
// which makes DosFindNext refuse it.
struct Search {
  Node* Directory;
  bool IsRoot;
  size_t Index;  // 0 and 1 are "." and ".." below the root
  bool Open;
};
// A search's id is its index here, so entries are marked closed and not erased during a run.
std::vector<Search> searches;

// An open handle. Path is the upper-cased text the file was opened with, used for the log and to
// match failures. A stamp set on the handle waits in NewStamp until the close.
struct OpenFile {
  Node* File;
  std::string Path;
  int64_t Position;
  uint8_t Mode;
  bool Written;
  bool StampSet;
  uint32_t NewStamp;
};
std::map<FileHandle, OpenFile> files;
// DOS keeps 0 to 4 for the standard handles. The number is not reset between runs, so a stale
// handle from an earlier run matches no file.
FileHandle nextHandle = 5;

// Blocks are held until the process ends, so pointers from DosAllocate stay valid across runs.
std::vector<std::unique_ptr<uint8_t[]>> allocations;
int64_t allocated = 0;

// Changes only the letters a to z; bytes outside ASCII stay as they are.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string ToString(ByteSpan s) { return std::string(reinterpret_cast<const char*>(s.Data), s.Length); }

// Pads with zeros to the given number of digits: Hex(1, 2) gives "0x01".
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

// Matches the path as plain text, not as a resolved place, so a test must name it the way the
// program does. The services pass upper-cased text, as the stored paths are upper-cased too.
bool ShouldFail(const std::string& operation, const std::string& path) {
  auto& failures = current->Failures;
  for (size_t i = 0; i < failures.size(); ++i) {
    if (failures[i].Operation == operation && failures[i].Path == path) {
      // A single failure is used up here, so the next try at the same operation succeeds.
      if (failures[i].Once) failures.erase(failures.begin() + long(i));
      return true;
    }
  }
  return false;
}

// A path split into its drive and the names below the root.
struct Resolved {
  int Drive;
  std::vector<std::string> Names;
};

// Upper-cases the path and makes it absolute. With DOC as the current directory of C:,
// "C:..\A.TXT" becomes "DOC\..\A.TXT" and ends as the one name A.TXT. Fails for a bad drive
// letter, a missing drive or one without a medium, but does not check that the names exist.
bool Resolve(const std::string& rawPath, Resolved& out) {
  std::string path = Upper(rawPath);
  out.Drive = current->CurrentDrive;
  size_t at = 0;
  if (path.size() >= 2 && path[1] == ':') {
    if (path[0] < 'A' || path[0] > 'Z') return false;
    out.Drive = path[0] - 'A';
    at = 2;
  }
  const Drive& drive = current->Drives[out.Drive];
  if (!drive.Exists || !drive.MediumPresent) return false;
  std::string rest = path.substr(at);
  // A path without a leading backslash starts at the drive's own current directory. At the root
  // that is empty, and the empty part before the backslash is skipped below.
  std::string full = (!rest.empty() && rest[0] == '\\') ? rest : drive.CurrentDirectory + "\\" + rest;
  out.Names.clear();
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    std::string name = full.substr(start, end - start);
    if (name == "..") {
      // ".." at the root stays at the root.
      if (!out.Names.empty()) out.Names.pop_back();
    } else if (!name.empty() && name != ".") {
      out.Names.push_back(name);
    }
    // Steps past the backslash. After the last name this gives size + 1, which ends the loop.
    start = end + 1;
  }
  return true;
}

// A name of a path names a file or directory before the volume label,
// which may share it.
Node* Child(Node& directory, const std::string& name) {
  Node* label = nullptr;
  for (auto& child : directory.Children) {
    if (child->Name != name) continue;
    // A file or directory wins at once, while a label is only remembered in case nothing else has
    // the name.
    if (!(child->Attributes & 0x08)) return child.get();
    if (!label) label = child.get();
  }
  return label;
}

// Follows the first count names. A count of 0 gives the root, and one less than all gives the
// parent, which is what DosCreate needs.
Node* Walk(const Resolved& r, size_t count) {
  Node* node = &current->Drives[r.Drive].Root;
  for (size_t i = 0; i < count; ++i) {
    // The root is let through by its address, so it need not carry the directory attribute.
    if (!node->IsDirectory() && node != &current->Drives[r.Drive].Root) return nullptr;
    node = Child(*node, r.Names[i]);
    if (!node) return nullptr;
  }
  return node;
}

// The path is upper-cased but the names in the tree are compared as stored, so a node named in
// small letters is not found.
Node* NodeAt(const std::string& path) {
  Resolved r;
  if (!Resolve(path, r)) return nullptr;
  return Walk(r, r.Names.size());
}

void Fill(DirEntry& entry, const std::string& name, uint8_t attributes, uint32_t stamp, int64_t size) {
  Assign(entry.Name, name.c_str());
  entry.Attributes = attributes;
  entry.Stamp = stamp;
  entry.Size = size;
}

// The record keeps the search's id and, as DOS does, the entry's place.
bool FillFromSearch(Search& search, DirEntry& entry) {
  uint32_t place = uint32_t(search.Index);
  // The search's id fills the first four bytes of the state and the place the next four; SearchId
  // reads only the id.
  std::memcpy(entry.SearchState + sizeof place, &place, sizeof place);
  // Below the root, places 0 and 1 are the dot entries, so place 2 is the first child. In the
  // root, place 0 already is.
  size_t dots = search.IsRoot ? 0 : 2;
  if (search.Index < dots) {
    Fill(entry, search.Index == 0 ? "." : "..", 0x10, search.Directory->Stamp, 0);
    return true;
  }
  size_t child = search.Index - dots;
  // Past the last child the call fails, but the place has been written by then; DosFindNext
  // therefore passes a copy.
  if (child >= search.Directory->Children.size()) return false;
  const Node& node = *search.Directory->Children[child];
  // Directories report size 0, as DOS does.
  Fill(entry, node.Name, node.Attributes, node.Stamp, node.IsDirectory() ? 0 : node.Size());
  return true;
}

uint32_t SearchId(const DirEntry& entry) {
  uint32_t id;
  std::memcpy(&id, entry.SearchState, sizeof id);
  return id;
}

void WriteConsole(ByteSpan bytes) {
  std::string text(reinterpret_cast<const char*>(bytes.Data), bytes.Length);
  // Only the recorded text loses its carriage returns; the cursor tracking below still gets the
  // bytes as written.
  if (current->PlainText) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  current->Output += text;
  if (current->LogOutput) current->Log.push_back("output " + text);
  TrackConsoleBytes(row, bytes);
}

}  // namespace

// Packs a date and time the DOS way, the date in the high half. 5 March 1994, 9:05:00 gives 14 *
// 512 + 3 * 32 + 5 = 0x1C65 and 9 * 2048 + 5 * 32 = 0x48A0, so 0x1C6548A0. Seconds are halved, so
// an odd one is rounded down.
uint32_t Stamp(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = uint32_t((year - 1980) * 512 + month * 32 + day) & 0xFFFF;
  uint32_t time = uint32_t(hour * 2048 + minute * 32 + second / 2) & 0xFFFF;
  return date << 16 | time;
}

// Adds a child without looking for one of the same name. The node has its own allocation, so the
// returned reference stays valid when more children are added.
Node& Node::File(const std::string& name, const std::string& content, uint8_t attributes, uint32_t stamp) {
  auto node = std::make_unique<Node>();
  node->Name = name;
  node->Content = content;
  node->Attributes = attributes;
  // Stamp 0 asks for the default, so a file that really has stamp 0 must get it through the node
  // afterwards.
  node->Stamp = stamp ? stamp : fake::Stamp(1994, 3, 5, 9, 5, 0);
  Children.push_back(std::move(node));
  return *Children.back();
}

// The directory bit is always added, so callers give only the other attributes.
Node& Node::Dir(const std::string& name, uint8_t attributes, uint32_t stamp) {
  Node& node = File(name, "", attributes | 0x10, stamp);
  return node;
}

Node& Node::Label(const std::string& name) {
  return File(name, "", 0x08);
}

// Returns the first child of that name, label or not, where Child prefers files and directories.
Node* Node::Find(const std::string& name) {
  for (auto& child : Children)
    if (child->Name == name) return child.get();
  return nullptr;
}

// Index 2 is drive C:, which is there from the start.
FakeMachine::FakeMachine() { Drives[2].Exists = true; }

// The letter must be a capital from A to Z, as it is turned straight into an index: 'D' gives 3.
Node& FakeMachine::AddDrive(char letter, uint8_t sectorsPerCluster, uint16_t bytesPerSector) {
  Drive& drive = Drives[letter - 'A'];
  drive.Exists = true;
  drive.SectorsPerCluster = sectorsPerCluster;
  drive.BytesPerSector = bytesPerSector;
  return drive.Root;
}

// Path lookup reads the current machine, so this one is put in its place for the moment and the
// old one restored. Tests can thus look at the disk after a run, when no machine is current.
Node* FakeMachine::At(const std::string& path) {
  FakeMachine* saved = current;
  current = this;
  Node* node = NodeAt(path);
  current = saved;
  return node;
}

// The weekday is taken as given and not worked out from the date, so the caller must keep the two
// in step.
void FakeMachine::SetClock(int year, int month, int day, int weekday, int hour, int minute, int second) {
  Year = year, Month = month, Day = day, Weekday = weekday;
  Hour = hour, Minute = minute, Second = second;
}

void FakeMachine::FailOnce(const std::string& operation, const std::string& path) {
  Failures.push_back({operation, Upper(path), true});
}
void FakeMachine::FailAlways(const std::string& operation, const std::string& path) {
  Failures.push_back({operation, Upper(path), false});
}

FakeMachine& Current() { return *current; }
// MemoryLimit is a budget per machine made current.
void SetCurrent(FakeMachine* machine) {
  current = machine;
  if (machine) SetConsoleRowWidth(row, machine->Columns);
  allocated = 0;
}

// Runs the whole program once. Output, settings, searches and open files start afresh, while the
// disk, the log, planned failures and the clock carry over, so a test can chain runs on one
// machine. The exit code stays -1 if the program returns without calling DosExit.
RunResult RunLupor(FakeMachine& machine, const std::string& tail) {
  current = &machine;
  allocated = 0;
  machine.CommandTail = tail;
  machine.Output.clear();
  ResetConsoleRow(row, machine.Columns);
  searches.clear();
  files.clear();
  ResetRunSettings();
  RunResult result{"", -1};
  // Only the exit is caught. The runtime errors thrown below, such as for a missing key, go on to
  // the test.
  try {
    RunProgram();
  } catch (const ExitSignal& exit) {
    result.ExitCode = exit.Code;
  }
  result.Output = machine.Output;
  // The fake itself checks that each search was closed and leaves the finding in the log for the
  // tests to see.
  for (auto& search : searches)
    if (search.Open) machine.Log.push_back("search left open");
  current = nullptr;
  return result;
}

}  // namespace fake

using namespace fake;

// ---- The platform services ------------------------------------------------

uint8_t DosCurrentDrive() { return current->CurrentDrive; }

// Here drive 0 is A:. A drive that does not exist is logged, but the current one stays.
void DosSelectDrive(uint8_t drive) {
  current->Log.push_back(std::string("select ") + char('A' + drive));
  if (drive < 26 && current->Drives[drive].Exists) current->CurrentDrive = drive;
}

// Unlike in DosSelectDrive, 0 means the current drive and 1 is A:. The text has no leading
// backslash, so the root gives an empty one.
bool DosCurrentDirectory(uint8_t drive, PathText& out) {
  Clear(out);
  int d = drive == 0 ? current->CurrentDrive : drive - 1;
  if (d < 0 || d >= 26 || !current->Drives[d].Exists) return false;
  const std::string& dir = current->Drives[d].CurrentDirectory;
  return Assign(out, dir.c_str());
}

bool DosChangeDirectory(ByteSpan path) {
  std::string text = ToString(path);
  current->Log.push_back("chdir " + text);
  Resolved r;
  if (!Resolve(text, r)) return false;
  Node* node = Walk(r, r.Names.size());
  // The root has no names and is accepted without the directory test.
  if (!node || (!node->IsDirectory() && !r.Names.empty())) return false;
  std::string dir;
  // Two names A and B are stored as "A\B", the form Resolve puts in front of relative paths. The
  // current drive does not change.
  for (size_t i = 0; i < r.Names.size(); ++i) dir += (i ? "\\" : "") + r.Names[i];
  current->Drives[r.Drive].CurrentDirectory = dir;
  return true;
}

bool DosAllocationInfo(uint8_t drive, uint8_t& sectorsPerCluster, uint16_t& bytesPerSector) {
  int d = drive == 0 ? current->CurrentDrive : drive - 1;
  current->Log.push_back(std::string("allocinfo ") + char('A' + d));
  if (d < 0 || d >= 26 || !current->Drives[d].Exists || !current->Drives[d].MediumPresent) return false;
  sectorsPerCluster = current->Drives[d].SectorsPerCluster;
  bytesPerSector = current->Drives[d].BytesPerSector;
  return true;
}

// A negative room on the node means that the service has no figure for this file.
bool DosFileRoom(ByteSpan path, int64_t, int64_t& bytes, uint32_t& unit) {
  Node* node = NodeAt(Upper(ToString(path)));
  if (!node || node->RoomBytes < 0) return false;
  bytes = node->RoomBytes;
  unit = node->RoomUnit;
  return true;
}

// Supports just the pattern "*.*" behind a path; others find nothing. The attribute argument is
// ignored, so every child is returned, hidden ones and labels included.
bool DosFindFirst(ByteSpan pattern, uint8_t, DirEntry& entry) {
  std::string text = Upper(ToString(pattern));
  current->Log.push_back("findfirst " + text);
  uint32_t id = uint32_t(searches.size());
  std::memcpy(entry.SearchState, &id, sizeof id);
  // The slot is made before anything can fail, so a failed search also has an id. It counts as
  // open until DosFindClose is called for it.
  searches.push_back({nullptr, false, 0, true});
  if (ShouldFail("findfirst", text)) return false;
  size_t slash = text.rfind('\\');
  if (slash == std::string::npos || text.substr(slash + 1) != "*.*") return false;
  Resolved r;
  // The backslash is kept: "C:\" resolves to the root, while "C:" alone would mean the drive's
  // current directory.
  if (!Resolve(text.substr(0, slash + 1), r)) return false;
  Node* dir = Walk(r, r.Names.size());
  if (!dir || (!r.Names.empty() && !dir->IsDirectory())) return false;
  Search& search = searches.back();
  search.Directory = dir;
  search.IsRoot = r.Names.empty();
  return FillFromSearch(search, entry);
}

bool DosFindNext(DirEntry& entry) {
  uint32_t id = SearchId(entry);
  if (id >= searches.size() || !searches[id].Directory || !searches[id].Open) return false;
  Search& search = searches[id];
  // Working on a copy leaves the caller's entry untouched at the end of the directory.
  DirEntry next = entry;
  search.Index++;
  if (!FillFromSearch(search, next)) {
    // The place goes back to the last entry, so further calls end the same way. If the machine
    // repeats at the end, true is returned with the entry unchanged, and the caller sees the last
    // one again.
    search.Index--;
    return current->FindNextRepeatsAtEnd;
  }
  entry = next;
  return true;
}

void DosFindClose(DirEntry& entry) {
  uint32_t id = SearchId(entry);
  if (id < searches.size()) searches[id].Open = false;
}

void DosCompleteEntry(DirEntry&, uint8_t) {}
void DosPlanWalk(const WalkPlan&) {}
int8_t DosKnownContent(ByteSpan) { return -1; }

// The flag is raised only on a machine that allows it, so a test can tell a granted request from a
// mere attempt in the log.
bool DosEnterContainers() {
  current->Log.push_back("entercontainers");
  if (!current->CanEnterContainers) return false;
  current->EntersContainers = true;
  return true;
}

bool DosGetAttributes(ByteSpan path, uint8_t& attributes) {
  std::string text = Upper(ToString(path));
  // Logged before the failure check, so attempts that fail show up as well.
  current->Log.push_back("getattr " + text);
  if (ShouldFail("getattr", text)) return false;
  Node* node = NodeAt(text);
  if (!node) return false;
  attributes = node->Attributes;
  return true;
}

bool DosSetAttributes(ByteSpan path, uint8_t attributes) {
  std::string text = Upper(ToString(path));
  // Setting 0x01 on C:\X.TXT is logged as "setattr C:\X.TXT 0x01".
  current->Log.push_back("setattr " + text + " " + Hex(attributes, 2));
  if (ShouldFail("setattr", text)) return false;
  Node* node = NodeAt(text);
  if (!node) return false;
  // The directory and volume-label bits say what an entry is; DOS will not
  // change them.
  if ((attributes ^ node->Attributes) & 0x18) return false;
  node->Attributes = attributes;
  return true;
}

FileHandle DosOpen(ByteSpan path, uint8_t mode) {
  std::string text = Upper(ToString(path));
  current->Log.push_back("open " + text + " " + std::to_string(mode));
  if (ShouldFail("open", text)) return -1;
  Node* node = NodeAt(text);
  // Directories, labels and locked files cannot be opened in any mode.
  if (!node || node->IsDirectory() || (node->Attributes & 0x08) || node->Locked) return -1;
  // A read-only file opens for reading; other modes need a machine that lets them through.
  if (mode != kOpenRead && (node->Attributes & 0x01) && !current->OpensReadOnlyForWriting) return -1;
  FileHandle handle = nextHandle++;
  files[handle] = {node, text, 0, mode, false, false, 0};
  return handle;
}

FileHandle DosCreate(ByteSpan path) {
  std::string text = Upper(ToString(path));
  current->Log.push_back("create " + text);
  if (ShouldFail("create", text)) return -1;
  Resolved r;
  if (!Resolve(text, r) || r.Names.empty()) return -1;
  // Walks to the parent only, since the last name need not exist yet.
  Node* dir = Walk(r, r.Names.size() - 1);
  if (!dir || (r.Names.size() > 1 && !dir->IsDirectory())) return -1;
  Node* node = dir->Find(r.Names.back());
  if (node) {
    // 0x09 joins the label bit 0x08 and the read-only bit 0x01. Other existing files are emptied
    // but keep their attributes.
    if (node->IsDirectory() || (node->Attributes & 0x09) || node->Locked) return -1;
    node->Content.clear();
    // A size forced by the test goes together with the old content.
    node->SizeOverride = -1;
  } else {
    node = &dir->File(r.Names.back(), "", 0x20,
                      Stamp(current->Year, current->Month, current->Day, current->Hour, current->Minute,
                            current->Second));
  }
  FileHandle handle = nextHandle++;
  // Written is true from the start, so a created file gets the clock's stamp at the close even if
  // nothing is written.
  files[handle] = {node, text, 0, kOpenReadWrite, true, false, 0};
  return handle;
}

// Returns -1 on failure and 0 at the end, also when a seek went past it. With 10 bytes and
// position 8, a request for 4 returns 2.
int32_t DosRead(FileHandle handle, uint8_t* buffer, uint32_t count) {
  auto it = files.find(handle);
  if (it == files.end()) return -1;
  OpenFile& file = it->second;
  if (ShouldFail("read", file.Path)) return -1;
  const std::string& content = file.File->Content;
  if (file.Position >= int64_t(content.size())) return 0;
  size_t n = std::min<size_t>(count, content.size() - size_t(file.Position));
  std::memcpy(buffer, content.data() + file.Position, n);
  file.Position += int64_t(n);
  return int32_t(n);
}

int32_t DosWrite(FileHandle handle, const uint8_t* buffer, uint32_t count) {
  // Console output needs no open file and is never cut by the room limit.
  if (handle == kStandardOutput) {
    WriteConsole(ByteSpan{buffer, count});
    return int32_t(count);
  }
  auto it = files.find(handle);
  if (it == files.end() || it->second.Mode == kOpenRead) return -1;
  OpenFile& file = it->second;
  if (ShouldFail("write", file.Path)) return -1;
  // Models a disk filling up: with room for 10, a write of 16 stores 10 and returns 10, and the
  // next one returns 0. Overwriting uses up room too, and a negative value means no limit.
  if (current->WriteRoom >= 0) {
    if (int64_t(count) > current->WriteRoom) count = uint32_t(current->WriteRoom);
    current->WriteRoom -= count;
  }
  std::string& content = file.File->Content;
  // A write after a seek past the end fills the gap with zero bytes.
  if (int64_t(content.size()) < file.Position) content.resize(size_t(file.Position), '\0');
  // Replaces what lies under the new bytes and appends the rest: 4 bytes at position 8 of 10
  // replace 2 and make the length 12.
  content.replace(size_t(file.Position), std::min<size_t>(count, content.size() - size_t(file.Position)),
                  reinterpret_cast<const char*>(buffer), count);
  file.Position += count;
  file.Written = true;
  return int32_t(count);
}

int64_t DosSeek(FileHandle handle, int64_t offset, uint8_t origin) {
  auto it = files.find(handle);
  if (it == files.end()) return -1;
  int64_t base = origin == kSeekFromEnd ? int64_t(it->second.File->Content.size()) : 0;
  // Origin 1 counts from the present position; what is neither this nor the end counts from the
  // start.
  if (origin == 1) base = it->second.Position;
  if (base + offset < 0) return -1;
  it->second.Position = base + offset;
  return it->second.Position;
}

// Cuts the file at the position but never lengthens it when the position lies past the end.
bool DosTruncate(FileHandle handle) {
  auto it = files.find(handle);
  if (it == files.end() || it->second.Mode == kOpenRead) return false;
  std::string& content = it->second.File->Content;
  if (it->second.Position < int64_t(content.size())) content.resize(size_t(it->second.Position));
  it->second.Written = true;
  return true;
}

// The stamp is only noted here and reaches the file at the close, so writes made after this call
// do not undo it.
bool DosSetFileStamp(FileHandle handle, PackedStamp stamp) {
  auto it = files.find(handle);
  if (it == files.end()) return false;
  current->Log.push_back("stamp " + it->second.Path + " " + Hex(stamp, 8));
  if (ShouldFail("stamp", it->second.Path)) return false;
  it->second.StampSet = true;
  it->second.NewStamp = stamp;
  return true;
}

void DosClose(FileHandle handle) {
  auto it = files.find(handle);
  if (it == files.end()) return;
  OpenFile& file = it->second;
  current->Log.push_back("close " + file.Path);
  // A stamp set by the program wins over the clock's. A handle that was only read leaves the
  // file's stamp alone.
  if (file.StampSet)
    file.File->Stamp = file.NewStamp;
  else if (file.Written)
    file.File->Stamp = Stamp(current->Year, current->Month, current->Day, current->Hour, current->Minute,
                             current->Second);
  files.erase(it);
}

bool DosIsDevice(FileHandle handle) { return handle == kStandardOutput; }

DosDate DosGetDate() {
  return DosDate{uint16_t(current->Year), uint8_t(current->Month), uint8_t(current->Day),
                 uint8_t(current->Weekday)};
}

// The clock stands still during calls, so repeated readings agree; the hundredths are always 0.
DosTime DosGetTime() {
  return DosTime{uint8_t(current->Hour), uint8_t(current->Minute), uint8_t(current->Second), 0};
}

namespace {
std::vector<std::string> Words() {
  std::vector<std::string> words;
  std::string word;
  for (char c : current->CommandTail) {
    // The cast keeps bytes from 128 up from turning negative and being taken for blanks. Quotes
    // have no special meaning.
    if (static_cast<unsigned char>(c) <= 32) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}
// Owns the text that the spans from DosWord point into, so these hold until the words are split
// again.
std::vector<std::string> wordCache;
}  // namespace

uint32_t DosWordCount() {
  // Split anew because the command tail changes from run to run. DosWord trusts a filled cache, so
  // this call has to come first in a run.
  wordCache = Words();
  return uint32_t(wordCache.size());
}

// Word 0 is the program's path, and the words of the command tail count from 1. An index past the
// last gives an empty span and false.
bool DosWord(uint32_t index, ByteSpan& word) {
  if (index == 0) {
    word = ByteSpan{reinterpret_cast<const uint8_t*>(current->ProgramPath.data()),
                    uint32_t(current->ProgramPath.size())};
    return true;
  }
  if (wordCache.empty()) wordCache = Words();
  if (index > wordCache.size()) {
    word = ByteSpan{nullptr, 0};
    return false;
  }
  const std::string& w = wordCache[index - 1];
  word = ByteSpan{reinterpret_cast<const uint8_t*>(w.data()), uint32_t(w.size())};
  return true;
}

// Does not return: the exception unwinds the program up to RunLupor.
void DosExit(uint8_t code) {
  current->Log.push_back("exit " + std::to_string(code));
  throw ExitSignal{code};
}

void* DosAllocate(uint32_t bytes) {
  // A refused request is not counted, so a smaller one may still fit. With 4000 of 4096 bytes
  // used, 97 fail and 96 succeed. A negative limit means no budget.
  if (current->MemoryLimit >= 0 && allocated + bytes > current->MemoryLimit) return nullptr;
  allocated += bytes;
  allocations.push_back(std::make_unique<uint8_t[]>(bytes));
  return allocations.back().get();
}

void DosWriteOutput(ByteSpan bytes) { WriteConsole(bytes); }

int32_t DosReadInputByte() {
  if (current->InputPos >= current->Input.size()) return -1;
  // Passing through unsigned char makes byte 0xFF come back as 255 and not as the -1 that marks
  // the end.
  return static_cast<unsigned char>(current->Input[current->InputPos++]);
}

uint8_t BiosCursorColumn() { return row.Column; }

ScreenSize BiosScreenSize() { return ScreenSize{current->Columns, current->Rows}; }

bool DosPlainTextOutput() { return current->PlainText; }

uint8_t BiosBreakEchoColumns() { return current->BreakEchoColumns; }

void BiosSetCursorColumn(uint8_t column) {
  // A cursor move in plain text is a mistake of the program, so the test stops with an error.
  if (current->PlainText) throw std::runtime_error("a cursor move in plain text");
  uint8_t bytes[kMaxScreenColumns + 1];
  uint32_t n = CursorMoveBytes(row, column, bytes);
  // The move goes out as ordinary console bytes, so it appears in the output and brings the
  // tracked row up to date.
  WriteConsole(ByteSpan{bytes, n});
}

uint16_t BiosKeyboardFlags() {
  // Held keys last for a number of polls, not for a time: with HeldPolls at 3, three calls see the
  // flags and the fourth gets 0.
  if (current->HeldPolls > 0) {
    current->HeldPolls--;
    return current->HeldFlags;
  }
  return 0;
}

bool BiosKeyWaiting() { return !current->Keys.empty(); }

uint16_t BiosReadKey() {
  // The real call would wait for a key; here nobody can press one, so the test fails at once.
  if (current->Keys.empty()) throw std::runtime_error("no key in the fake keyboard");
  uint16_t key = current->Keys.front();
  current->Keys.pop_front();
  return key;
}

void BiosIdle() {
  // With no key queued and none held, nothing could ever end the wait. Throwing turns an endless
  // loop into a failed test.
  if (current->Keys.empty() && current->HeldPolls == 0)
    throw std::runtime_error("the pager waits for a key the test never gives");
}

void DosSetBreakHandler(BreakHandler) {}
