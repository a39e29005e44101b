// Directory search: find first, find next, find close and the completion
// of an entry, for every drive. The volume of the pattern's directory
// (path_volume.h) makes the search; this file keeps the one table of
// searches. The 21-byte search state of the entry names a search (slot
// and generation) and the position of the entry delivered.
#include <string.h>

#include <memory>
#include <vector>

#include "platform/dos_services.h"
#include "platform/posix/completion.h"
#include "platform/posix/console.h"
#include "platform/posix/path_volume.h"
#include "platform/posix/signals.h"
#include "platform/posix/volume.h"

namespace {

constexpr uint32_t kStateMagic = 0x5350554C;  // "LUPS"
// Larger than any slot in use, so the range check in SearchOf refuses it.
constexpr uint32_t kNoSlot = 0xFFFFFFFF;

// Copied in and out of the entry with memcpy, because the entry holds it as plain bytes. Its 16
// bytes fit the 21 there.
struct SearchState {
  uint32_t Magic;
  uint32_t Slot;
  uint32_t Generation;
  uint32_t Position;
};
static_assert(sizeof(SearchState) <= kSearchStateBytes, "the search state fits the find record");

// One slot of the table. Of is null while the slot is free; Generation tells its successive users
// apart.
struct Search {
  std::unique_ptr<VolumeSearch> Of;
  uint32_t Generation = 0;
};

std::vector<Search> searches;
std::vector<uint32_t> freeSlots;

SearchState ReadState(const DirEntry& entry) {
  SearchState state;
  memcpy(&state, entry.SearchState, sizeof state);
  return state;
}

void WriteState(DirEntry& entry, const SearchState& state) { memcpy(entry.SearchState, &state, sizeof state); }

// Accepts a state only if its slot is in use by the same search. A state with slot 2, generation 0
// is refused once that search is closed, even after a new one takes slot 2, because the slot is
// then at generation 1.
VolumeSearch* SearchOf(const SearchState& state) {
  if (state.Magic != kStateMagic || state.Slot >= searches.size()) return nullptr;
  Search& search = searches[state.Slot];
  if (!search.Of || search.Generation != state.Generation) return nullptr;
  return search.Of.get();
}

// The slot must be in use: releasing it twice would list it twice as free, and two searches would
// then share it.
void Release(uint32_t slot) {
  searches[slot].Of.reset();
  searches[slot].Generation++;
  freeSlots.push_back(slot);
}

}  // namespace

bool DosFindFirst(ByteSpan pattern, uint8_t attributeMask, DirEntry& entry) {
  CheckBreak();
  DropCompleted();
  TickConsole();
  // Written before anything can fail, so after a failed find the entry names no search, and find
  // next and find close do nothing with it.
  WriteState(entry, SearchState{kStateMagic, kNoSlot, 0, 0});
  const Volume* volume = VolumeOfPattern(pattern);
  if (!volume) return false;
  std::unique_ptr<VolumeSearch> search = volume->OpenSearch(pattern, attributeMask);
  if (!search) return false;
  DirEntry found = entry;
  uint32_t position;
  // A slot is taken only after the first match, so a search that finds nothing is simply destroyed
  // on return.
  if (!search->DeliverFrom(0, found, position)) return false;
  uint32_t slot;
  if (freeSlots.empty()) {
    slot = uint32_t(searches.size());
    searches.emplace_back();
  } else {
    slot = freeSlots.back();
    freeSlots.pop_back();
  }
  searches[slot].Of = std::move(search);
  entry = found;
  // Must follow the assignment of found, which carries the state without a slot written at the
  // start.
  WriteState(entry, SearchState{kStateMagic, slot, searches[slot].Generation, position});
  searches[slot].Of->Started();
  return true;
}

bool DosFindNext(DirEntry& entry) {
  CheckBreak();
  DropCompleted();
  TickConsole();
  SearchState state = ReadState(entry);
  VolumeSearch* search = SearchOf(state);
  if (!search) return false;
  DirEntry found = entry;
  uint32_t position;
  // Resumes just past the last delivery: after position 4 it asks from 5 on, and if the match is
  // at 7, then 7 is stored. With no further match the entry is untouched and the search stays open
  // until it is closed.
  if (!search->DeliverFrom(state.Position + 1, found, position)) return false;
  entry = found;
  state.Position = position;
  WriteState(entry, state);
  return true;
}

void DosFindClose(DirEntry& entry) {
  // Dropped before the release, since the completed directory and entry are valid only while their
  // search is open.
  DropCompleted();
  SearchState state = ReadState(entry);
  if (SearchOf(state)) Release(state.Slot);
}

void DosCompleteEntry(DirEntry& entry, uint8_t needs) {
  CheckBreak();
  TickConsole();
  DropCompleted();
  SearchState state = ReadState(entry);
  // Position picks the entry this record was delivered from, not the latest one of the search. A
  // stale state changes nothing.
  if (VolumeSearch* search = SearchOf(state)) search->Complete(state.Position, entry, needs);
}

int8_t DosKnownContent(ByteSpan path) {
  const Volume* volume = VolumeOfPath(path);
  return volume ? volume->KnownContent(path) : -1;
}

bool DosEnterContainers() {
  EnterContainers();
  return true;
}
