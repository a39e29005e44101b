#include "search/changes.h"

#include "criteria/calendar.h"
#include "platform/dos_services.h"

namespace {

// A directory or the volume label has no stamp the finder can write.
constexpr uint8_t kNotAFile = kAttrDirectory | kAttrVolumeLabel;

// Writes the entry's stamp to its file. A read-only file cannot be opened
// for writing, so its read-only bit is lifted for the moment and put back
// whatever happens; no other attribute is touched.
void ApplyStampChange(const EntryRef& entry, const FullPathText& path) {
  uint8_t attributes = *entry.Attributes;
  if (attributes & kNotAFile) return;
  bool lifted = false;
  if (attributes & kAttrReadOnly) {
    if (!DosSetAttributes(path.Span(), static_cast<uint8_t>(attributes & ~kAttrReadOnly))) return;
    lifted = true;
  }
  FileHandle file = DosOpen(path.Span(), kOpenReadWrite);
  if (file >= 0) {
    DosSetFileStamp(file, *entry.Stamp);
    DosClose(file);
  }
  if (lifted) DosSetAttributes(path.Span(), attributes);
}

}  // namespace

void ApplyChanges(EntryRef& entry, StampFields& stamp) {
  FullPathText path;
  bool addressable = BuildEntryPath(entry, path);
  if (Settings.DateToSet.Year != 0) {
    stamp.Year = Settings.DateToSet.Year;
    stamp.Month = Settings.DateToSet.Month;
    stamp.Day = Settings.DateToSet.Day;
    *entry.Stamp = PackStamp(stamp);
    if (addressable) ApplyStampChange(entry, path);
  }
  if (Settings.TimeToSet.Year != 0) {
    stamp.Hour = Settings.TimeToSet.Hour;
    stamp.Minute = Settings.TimeToSet.Minute;
    stamp.Second = Settings.TimeToSet.Second;
    *entry.Stamp = PackStamp(stamp);
    if (addressable) ApplyStampChange(entry, path);
  }
  if (Settings.AttrToSet != kNoAttrChange) {
    uint8_t changed = static_cast<uint8_t>((*entry.Attributes | Settings.AttrToSet) & ~Settings.AttrToClear);
    *entry.Attributes = changed;
    if (addressable) DosSetAttributes(path.Span(), changed);
  }
}
