// Duplicate names. The records form a list in the order the names were
// first met (Settings.Duplicates.DupListHead to DupListTail); beside it a
// hash index of open addressing finds a name's record in constant time, so
// a run costs time in proportion to the entries it looks up, not to entries
// times names.
//
// All memory comes from DosAllocate and is never given back. A record and
// its directory path are one allocation; entries of one directory met in a
// row share one copy of the path. The index doubles when it is three
// quarters full; the old table is simply left behind.
//
// When memory runs out, no further name is recorded and
// Settings.Duplicates.DupOutOfMemory is set. Names recorded before that are
// still found, so every entry listed really has an earlier entry of its
// name; but a name first met afterwards can be missed, and the report says
// that the list is incomplete.
#include "search/duplicates.h"

#include "settings/run_settings.h"

namespace {

// The index header; the slots follow it in the same allocation.
struct DupIndexTable {
  uint32_t Capacity;  // a power of two
  uint32_t Used;
  DupRecord** Slots;
  // The directory path of the record made last, to be shared by the next
  // record of the same directory.
  const uint8_t* LastPath;
  uint32_t LastPathLength;
};

constexpr uint32_t kFirstCapacity = 64;

// The list's first record: it holds no entry and its empty name matches no
// entry name.
DupRecord listStart;

DupIndexTable* Index() { return static_cast<DupIndexTable*>(Settings.Duplicates.DupIndex); }

uint32_t HashName(ByteSpan name) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (uint32_t i = 0; i < name.Length; ++i) {
    h ^= name.Data[i];
    h *= 16777619u;
  }
  return h;
}

// A table of `capacity` empty slots, or null when there is no memory.
DupIndexTable* NewTable(uint32_t capacity) {
  constexpr uint32_t kSlot = sizeof(DupRecord*);
  if (capacity > (0xFFFFFFFFu - sizeof(DupIndexTable)) / kSlot) return nullptr;
  void* memory = DosAllocate(sizeof(DupIndexTable) + capacity * kSlot);
  if (!memory) return nullptr;
  DupIndexTable* table = static_cast<DupIndexTable*>(memory);
  table->Capacity = capacity;
  table->Used = 0;
  table->Slots = reinterpret_cast<DupRecord**>(table + 1);
  for (uint32_t i = 0; i < capacity; ++i) table->Slots[i] = nullptr;
  table->LastPath = nullptr;
  table->LastPathLength = 0;
  return table;
}

// The slot that holds `name`'s record, or the empty slot where it belongs.
DupRecord** SlotFor(DupIndexTable* table, ByteSpan name) {
  uint32_t mask = table->Capacity - 1;
  uint32_t i = HashName(name) & mask;
  for (;;) {
    DupRecord** slot = &table->Slots[i];
    if (!*slot || SpansEqual((*slot)->Name.Span(), name)) return slot;
    i = (i + 1) & mask;
  }
}

// Makes room for one more record. Returns false when the index is full and
// no bigger one can be had.
bool MakeRoom() {
  DupIndexTable* old = Index();
  if (!old) {
    Settings.Duplicates.DupIndex = NewTable(kFirstCapacity);
    return Settings.Duplicates.DupIndex != nullptr;
  }
  if ((old->Used + 1) * 4 <= old->Capacity * 3) return true;
  if (old->Capacity > 0x7FFFFFFFu) return false;
  DupIndexTable* table = NewTable(old->Capacity * 2);
  if (!table) return false;
  for (uint32_t i = 0; i < old->Capacity; ++i)
    if (old->Slots[i]) *SlotFor(table, old->Slots[i]->Name.Span()) = old->Slots[i];
  table->Used = old->Used;
  table->LastPath = old->LastPath;
  table->LastPathLength = old->LastPathLength;
  Settings.Duplicates.DupIndex = table;
  return true;
}

// A new record for the frame's entry, its directory path shared with the
// record before it when the directory is the same. Null without memory.
DupRecord* NewRecord(DupIndexTable* table, const WalkFrame& frame) {
  ByteSpan path = frame.DirectoryPath->Span();
  bool share = table->LastPath && SpansEqual(ByteSpan{table->LastPath, table->LastPathLength}, path);
  uint32_t pathBytes = share ? 0 : path.Length;
  void* memory = DosAllocate(sizeof(DupRecord) + pathBytes);
  if (!memory) return nullptr;
  DupRecord* record = static_cast<DupRecord*>(memory);
  if (share) {
    record->DirectoryPath = const_cast<uint8_t*>(table->LastPath);
  } else {
    record->DirectoryPath = reinterpret_cast<uint8_t*>(record + 1);
    for (uint32_t i = 0; i < path.Length; ++i) record->DirectoryPath[i] = path.Data[i];
    table->LastPath = record->DirectoryPath;
    table->LastPathLength = path.Length;
  }
  record->DirectoryLength = path.Length;
  const DirEntry& e = frame.Entry;
  record->Attributes = e.Attributes;
  record->Stamp = e.Stamp;
  record->Size = e.Size;
  record->Name = e.Name;
  record->Count = 0;
  record->Next = nullptr;
  return record;
}

}  // namespace

void StartDuplicateList() {
  listStart = DupRecord{};
  Settings.Duplicates.DuplicatesOnly = 1;
  Settings.Duplicates.DupListHead = &listStart;
  Settings.Duplicates.DupListTail = &listStart;
  Settings.Duplicates.DupListNext = nullptr;
  Settings.Duplicates.DupListCurrent = nullptr;
  Settings.Duplicates.DupIndex = nullptr;
  Settings.Duplicates.DupOutOfMemory = 0;
}

DupRecord* LookUpName(WalkFrame& frame) {
  ByteSpan name = frame.Entry.Name.Span();
  Settings.Duplicates.DupListCurrent = nullptr;
  DupIndexTable* table = Index();
  if (table) {
    DupRecord* record = *SlotFor(table, name);
    if (record) {
      if (record->Count != 0xFFFFFFFFu) record->Count++;
      Settings.Duplicates.DupListCurrent = record;
      return record;
    }
  }
  if (name.Length == 0 || Settings.Duplicates.DupOutOfMemory) return nullptr;
  if (!MakeRoom()) {
    Settings.Duplicates.DupOutOfMemory = 1;
    return nullptr;
  }
  table = Index();
  DupRecord* record = NewRecord(table, frame);
  if (!record) {
    Settings.Duplicates.DupOutOfMemory = 1;
    return nullptr;
  }
  *SlotFor(table, name) = record;
  table->Used++;
  Settings.Duplicates.DupListTail->Next = record;
  Settings.Duplicates.DupListTail = record;
  return nullptr;
}
