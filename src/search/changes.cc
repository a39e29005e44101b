#include "search/changes.h"

#include "criteria/calendar.h"
#include "platform/dos_services.h"
#include "settings/run_settings.h"

namespace {

// A directory or the volume label has no stamp the finder can write.
constexpr uint8_t kNotAFile = kAttrDirectory | kAttrVolumeLabel;

// Writes `stamp` to the entry's file; true when every service involved said
// it was done. Where a read-only file cannot be opened for writing (DOS, a
// host directory), its read-only bit is lifted for the moment and put back
// whatever happens; no other attribute is touched. When the bit cannot be
// put back, the entry shows the attributes the file is left with. A
// machine that opens a read-only file to take a stamp (an image drive,
// whose stamp is one write of its own) has its read-only bit left alone,
// so that nothing can leave the file writable.
bool ApplyStampChange(EntryRef& entry, const FullPathText& path, PackedStamp stamp) {
  uint8_t attributes = *entry.Attributes;
  if (attributes & kNotAFile) return false;
  bool lifted = false;
  FileHandle file = DosOpen(path.Span(), kOpenReadWrite);
  if (file < 0 && (attributes & kAttrReadOnly)) {
    if (!DosSetAttributes(path.Span(), static_cast<uint8_t>(attributes & ~kAttrReadOnly))) return false;
    lifted = true;
    file = DosOpen(path.Span(), kOpenReadWrite);
  }
  bool done = false;
  if (file >= 0) {
    done = DosSetFileStamp(file, stamp);
    DosClose(file);
  }
  if (lifted && !DosSetAttributes(path.Span(), attributes))
    *entry.Attributes = static_cast<uint8_t>(attributes & ~kAttrReadOnly);
  return done;
}

}  // namespace

// The stamp is computed as the changes ask (the time change writes the new
// date as well), but the entry takes a stamp only once the file took it, and
// new attributes only once they were set: a refused change, or one that
// could not be tried, leaves the old value shown. The stamp shown is the
// packed one, so an odd second shows as the even second the file holds.
void ApplyChanges(EntryRef& entry, StampFields& stamp) {
  if (Settings.Changes.DateToSet.Year == 0 && Settings.Changes.TimeToSet.Year == 0 &&
      Settings.Changes.AttrToSet == kNoAttrChange)
    return;
  FullPathText path;
  bool addressable = BuildEntryPath(entry, path);
  StampFields computed = stamp;
  PackedStamp held = *entry.Stamp;
  if (Settings.Changes.DateToSet.Year != 0) {
    computed.Year = Settings.Changes.DateToSet.Year;
    computed.Month = Settings.Changes.DateToSet.Month;
    computed.Day = Settings.Changes.DateToSet.Day;
    PackedStamp packed = PackStamp(computed);
    if (addressable && ApplyStampChange(entry, path, packed)) held = packed;
  }
  if (Settings.Changes.TimeToSet.Year != 0) {
    computed.Hour = Settings.Changes.TimeToSet.Hour;
    computed.Minute = Settings.Changes.TimeToSet.Minute;
    computed.Second = Settings.Changes.TimeToSet.Second;
    PackedStamp packed = PackStamp(computed);
    if (addressable && ApplyStampChange(entry, path, packed)) held = packed;
  }
  if (held != *entry.Stamp) {
    *entry.Stamp = held;
    stamp = UnpackStamp(held);
  }
  if (Settings.Changes.AttrToSet != kNoAttrChange) {
    uint8_t changed = static_cast<uint8_t>((*entry.Attributes | Settings.Changes.AttrToSet) & ~Settings.Changes.AttrToClear);
    if (addressable && DosSetAttributes(path.Span(), changed)) *entry.Attributes = changed;
  }
}
