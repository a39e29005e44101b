#include "search/entry.h"

#include "console/console.h"
#include "console/report.h"
#include "criteria/calendar.h"
#include "criteria/criterion_tests.h"
#include "lang/edition.h"
#include "search/changes.h"
#include "search/content_search.h"
#include "search/duplicates.h"
#include "search/wildcard.h"
#include "settings/run_settings.h"

namespace {

constexpr const char* kAttributeLetters = "RHSVDAUN";

FoundHandler foundHandler = nullptr;

// The most bytes of a time or date text: three 16-bit numbers and two
// separators.
constexpr uint32_t kStampTextBytes = 17;

// Writes a number of a stamp field; returns where it ends. Most have one
// or two digits.
uint8_t* PutNumber(uint8_t* at, uint16_t value) {
  if (value >= 100) return at + FormatDigits(value, at);
  if (value >= 10) *at++ = static_cast<uint8_t>('0' + value / 10);
  *at++ = static_cast<uint8_t>('0' + value % 10);
  return at;
}

// At least two digits: a leading zero below 10.
uint8_t* PutTwoDigits(uint8_t* at, uint16_t value) {
  if (value >= 100) return PutNumber(at, value);
  at[0] = static_cast<uint8_t>('0' + value / 10);
  at[1] = static_cast<uint8_t>('0' + value % 10);
  return at + 2;
}

// TimeText and DateText, written to `at` (room for kStampTextBytes).
uint8_t* PutTime(uint8_t* at, const StampFields& stamp) {
  at = PutNumber(at, stamp.Hour);
  *at++ = ':';
  at = PutTwoDigits(at, stamp.Minute);
  *at++ = ':';
  return PutTwoDigits(at, stamp.Second);
}

uint8_t* PutDate(uint8_t* at, const StampFields& stamp) {
  bool monthFirst = Edition.DateOrder == kMonthDayYear;
  at = PutNumber(at, monthFirst ? stamp.Month : stamp.Day);
  *at++ = Edition.DateSeparator;
  at = PutNumber(at, monthFirst ? stamp.Day : stamp.Month);
  *at++ = Edition.DateSeparator;
  return PutNumber(at, stamp.Year);
}

// The most bytes of the columns besides the path: the two leading blanks,
// the backslash, the attributes, the size, the date and the time.
constexpr uint32_t kColumnsMostBytes = 2 + 1 + (2 + 8 + 1) + (1 + kNumberBytes + 5) + 2 * (3 + kStampTextBytes);

// The longest line fits: a directory is a path, and the name and the
// other columns come to at most this.
static_assert(kListingCapacity >= kPathCapacity + kNameCapacity + kColumnsMostBytes, "a listing line fits its text");

// Each column straight into the line.
void BuildListingLine(const EntryRef& entry, const StampFields& stamp) {
  ListingText& line = Settings.Columns.ListingLine;
  const NameText& name = *entry.Name;
  ByteSpan directory = entry.Directory;
  if (directory.Length > kPathCapacity) directory.Length = kPathCapacity;  // never longer than a path
  uint8_t* at = line.Bytes;
  *at++ = ' ';
  *at++ = ' ';
  if (Settings.Columns.ShowName) {
    __builtin_memcpy(at, directory.Data, directory.Length);
    at += directory.Length;
    *at++ = '\\';
    __builtin_memcpy(at, name.Bytes, name.Length);
    at += name.Length;
  }
  if (Settings.Columns.ShowAttributes) {
    *at++ = ' ';
    *at++ = '[';
    uint8_t attributes = *entry.Attributes;
    for (uint8_t bit = 0; bit < 8; ++bit)
      if (attributes & (1u << bit)) *at++ = static_cast<uint8_t>(kAttributeLetters[bit]);
    *at++ = ']';
  }
  if (Settings.Columns.ShowSize) {
    *at++ = ' ';
    at += FormatNumber(entry.Size, at);
    __builtin_memcpy(at, " Byte", 5);
    at += 5;
  }
  if (Settings.Columns.ShowDate) {
    __builtin_memcpy(at, " - ", 3);
    at = PutDate(at + 3, stamp);
  }
  if (Settings.Columns.ShowTime) {
    __builtin_memcpy(at, " - ", 3);
    at = PutTime(at + 3, stamp);
  }
  line.Length = static_cast<uint32_t>(at - line.Bytes);
}

void WriteListingLine() {
  if (!ShowsScreen()) {
    WriteJoined(Settings.Columns.ListingLine.Span(), SpanOf("\r\n"));
    return;
  }
  uint32_t extraRows = Settings.Columns.ListingLine.Length / ScreenColumns();
  Settings.Pager.ExtraRows = static_cast<uint8_t>(extraRows > 255 ? 255 : extraRows);
  uint32_t lines = uint32_t(Settings.Pager.LinesOnPage) + Settings.Pager.ExtraRows;
  Settings.Pager.LinesOnPage = static_cast<uint8_t>(lines > 255 ? 255 : lines);
  if (Settings.Pager.LinesOnPage > PageLines()) {
    CountPageLine();
    // The prompt stands behind the progress text: the fill covers it too.
    uint8_t column = GetCursorColumn();
    if (column > Settings.Pager.PadColumn) Settings.Pager.PadColumn = column;
  }
  if (Settings.Pager.ExtraRows == 0 && WriteListingRowAtOnce(Settings.Columns.ListingLine.Span())) return;
  WriteJoined(SpanOf("\r"), Settings.Columns.ListingLine.Span());
  if (Settings.Pager.ExtraRows == 0) PadToColumn();
  EndListingRow();
}

// What entry processing does with a completed entry. Attributes beyond the
// directory bit are looked at for an attribute criterion, the attribute
// column and a change (a new stamp lifts the read-only bit for the moment
// it is written). A file is read next in a content search when no
// criterion beyond the default size bounds can turn it away first ("no
// directory" turns away no file).
uint8_t CompletionNeeds() {
  uint8_t needs = 0;
  if (((Settings.Criteria.AttrMustBeSet | Settings.Criteria.AttrMustBeClear) & ~kAttrDirectory) != 0 || Settings.Columns.ShowAttributes ||
      Settings.Changes.AttrToSet != kNoAttrChange || Settings.Changes.AttrToClear != kNoAttrChange ||
      Settings.Changes.DateToSet.Year != 0 || Settings.Changes.TimeToSet.Year != 0)
    needs |= kCompleteAttributes;
  if (Settings.ContentSearch && (Settings.Criteria.AttrMustBeSet | (Settings.Criteria.AttrMustBeClear & ~kAttrDirectory)) == 0 &&
      Settings.Criteria.StampCriteria == 0 && Settings.Criteria.SizeAbove < 0 && Settings.Criteria.SizeBelow == INT64_MAX)
    needs |= kCompleteForReading;
  return needs;
}

// The room a file takes on its drive, asked of the machine only when the
// drive's total is asked for: a file inside a container takes the room
// the container gives it.
FileRoom RoomOnDrive(const EntryRef& entry) {
  FileRoom room{entry.Size, 0};
  FullPathText path;
  if (Settings.Totals.OccupiedOnDrive && entry.Size > 0 && BuildEntryPath(entry, path))
    DosFileRoom(path.Span(), entry.Size, room.Bytes, room.Unit);
  return room;
}

}  // namespace

Text<8> AttributeLetters(uint8_t attributes) {
  Text<8> letters;
  Clear(letters);
  for (uint8_t bit = 0; bit < 8; ++bit)
    if (attributes & (1u << bit)) AppendByte(letters, static_cast<uint8_t>(kAttributeLetters[bit]));
  return letters;
}

Text<24> TimeText(const StampFields& stamp) {
  Text<24> text;
  text.Length = static_cast<uint32_t>(PutTime(text.Bytes, stamp) - text.Bytes);
  return text;
}

Text<24> DateText(const StampFields& stamp) {
  Text<24> text;
  text.Length = static_cast<uint32_t>(PutDate(text.Bytes, stamp) - text.Bytes);
  return text;
}

void SetFoundHandler(FoundHandler handler) { foundHandler = handler; }

void PlanWalks() {
  ByteSpan patterns[kMaxPatterns];
  uint8_t count = Settings.PatternCount < kMaxPatterns ? Settings.PatternCount : kMaxPatterns;
  for (uint8_t i = 0; i < count; ++i) patterns[i] = Settings.Patterns[i].Span();
  uint8_t needs = CompletionNeeds();
  bool onlyShows = Settings.Changes.AttrToSet == kNoAttrChange && Settings.Changes.DateToSet.Year == 0 &&
                   Settings.Changes.TimeToSet.Year == 0 && !foundHandler;
  Settings.EveryNameMatches = EveryNameMatches();
  WalkPlan plan{needs, Settings.EveryNameMatches != 0, NameMatches, (needs & kCompleteForReading) != 0, patterns, count,
                !Settings.ExactCase, onlyShows};
  DosPlanWalk(plan);
}

void ReportEntry(WalkFrame& frame, EntryRef& entry) {
  AddToTotals(entry.Size, RoomOnDrive(entry));
  if (foundHandler) foundHandler(entry.Directory, entry.Name->Span());
  StampFields stamp = UnpackStamp(*entry.Stamp);
  ApplyChanges(entry, stamp);
  frame.FoundCount = AddCounts(frame.FoundCount, 1);
  Settings.Pager.PadColumn = GetCursorColumn();
  if (!(Settings.Columns.ShowName | Settings.Columns.ShowAttributes | Settings.Columns.ShowSize | Settings.Columns.ShowDate |
        Settings.Columns.ShowTime))
    return;
  BuildListingLine(entry, stamp);
  WriteListingLine();
}

void ProcessEntry(WalkFrame& frame) {
  DirEntry& e = frame.Entry;
  if (IsDotName(e.Name)) return;
  if (!Settings.EveryNameMatches && !NameMatches(e.Name.Span())) return;
  DosCompleteEntry(e, CompletionNeeds());
  if (!MatchesAttrCriteria(e.Attributes)) return;
  if (!MatchesStampCriteria(e.Stamp)) return;
  if (!MatchesSizeCriteria(e.Size)) return;

  EntryRef current{frame.DirectoryPath->Span(), &e.Name, &e.Attributes, &e.Stamp, e.Size};
  bool contains = true;
  if (Settings.ContentSearch && !(e.Attributes & kAttrDirectory)) {
    FullPathText path;
    contains = BuildEntryPath(current, path) && FileContainsText(path.Span(), !Settings.ExactCase);
  }
  DupRecord* earlier = nullptr;
  if (Settings.Duplicates.DuplicatesOnly) {
    earlier = LookUpName(frame);
    if (!earlier) return;
  }
  if (!contains) return;
  if (earlier && earlier->Count == 1) {
    EntryRef first{ByteSpan{earlier->DirectoryPath, earlier->DirectoryLength}, &earlier->Name,
                   &earlier->Attributes, &earlier->Stamp, earlier->Size};
    ReportEntry(frame, first);
  }
  ReportEntry(frame, current);
}
