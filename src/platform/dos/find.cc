// Directory search: functions 4Eh and 4Fh with the transfer area set by 1Ah.
//
// DOS keeps a search's state in the first 21 bytes of the transfer area.
// They travel in the DirEntry's search state, so that searches of several
// directory levels can be open at once over one transfer area: each find
// next puts its entry's bytes back first.
#include "platform/dos/interrupts.h"
#include "platform/dos_services.h"

namespace {

// The find record of DOS.
constexpr uint32_t kRecordAttributes = 21;
constexpr uint32_t kRecordTime = 22;
constexpr uint32_t kRecordDate = 24;
constexpr uint32_t kRecordSize = 26;
constexpr uint32_t kRecordName = 30;
constexpr uint32_t kRecordNameBytes = 13;

uint8_t transferArea[128];

void SetTransferArea() {
  Registers r{kFunctionSetTransferArea, 0, 0, Offset(transferArea), 0, 0};
  CallDos(r);
}

uint16_t RecordWord(uint32_t at) { return uint16_t(transferArea[at] | transferArea[at + 1] << 8); }

void CopyRecord(DirEntry& entry) {
  for (uint32_t i = 0; i < kSearchStateBytes; ++i) entry.SearchState[i] = transferArea[i];
  entry.Attributes = transferArea[kRecordAttributes];
  entry.Stamp = PackedStamp(RecordWord(kRecordDate)) << 16 | RecordWord(kRecordTime);
  entry.Size = int64_t(uint32_t(RecordWord(kRecordSize)) | uint32_t(RecordWord(kRecordSize + 2)) << 16);
  uint32_t length = 0;
  while (length < kRecordNameBytes && transferArea[kRecordName + length]) ++length;
  Assign(entry.Name, ByteSpan{transferArea + kRecordName, length});
}

}  // namespace

bool DosFindFirst(ByteSpan pattern, uint8_t attributeMask, DirEntry& entry) {
  DosPath p;
  if (!ToDosPath(pattern, p)) return false;
  SetTransferArea();
  Registers r{kFunctionFindFirst, 0, attributeMask, Offset(p.Bytes), 0, 0};
  if (!CallDos(r)) return false;
  CopyRecord(entry);
  return true;
}

bool DosFindNext(DirEntry& entry) {
  SetTransferArea();
  for (uint32_t i = 0; i < kSearchStateBytes; ++i) transferArea[i] = entry.SearchState[i];
  Registers r{kFunctionFindNext, 0, 0, 0, 0, 0};
  if (!CallDos(r)) return false;
  CopyRecord(entry);
  return true;
}

void DosFindClose(DirEntry&) {}

void DosCompleteEntry(DirEntry&, uint8_t) {}
void DosPlanWalk(const WalkPlan&) {}

// DOS has no reader of containers: they stay files.
bool DosEnterContainers() { return false; }
int8_t DosKnownContent(ByteSpan) { return -1; }
