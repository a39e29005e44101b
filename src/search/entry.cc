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

// The number's decimal form, as much of it as fits; straight into the
// text when the longest form fits.
template <uint32_t N>
void AppendNumber(Text<N>& text, int64_t value) {
  if (N - text.Length >= kNumberBytes)
    text.Length += FormatNumber(value, text.Bytes + text.Length);
  else
    Append(text, NumberText(value));
}

// At least two digits: a leading zero below 10.
template <uint32_t N>
void AppendTwoDigits(Text<N>& text, uint16_t value) {
  if (value >= 100) {
    AppendNumber(text, value);
    return;
  }
  AppendByte(text, static_cast<uint8_t>('0' + value / 10));
  AppendByte(text, static_cast<uint8_t>('0' + value % 10));
}

void BuildListingLine(const EntryRef& entry, const StampFields& stamp) {
  ListingText& line = Settings.Columns.ListingLine;
  Assign(line, "  ");
  if (Settings.Columns.ShowName) {
    Append(line, entry.Directory);
    AppendByte(line, '\\');
    Append(line, *entry.Name);
  }
  if (Settings.Columns.ShowAttributes) {
    Append(line, " [");
    Append(line, AttributeLetters(*entry.Attributes));
    Append(line, "]");
  }
  if (Settings.Columns.ShowSize) {
    Append(line, " ");
    AppendNumber(line, entry.Size);
    Append(line, " Byte");
  }
  if (Settings.Columns.ShowDate) {
    Append(line, " - ");
    Append(line, DateText(stamp));
  }
  if (Settings.Columns.ShowTime) {
    Append(line, " - ");
    Append(line, TimeText(stamp));
  }
}

void WriteListingLine() {
  if (!ShowsScreen()) {
    WriteSpan(Settings.Columns.ListingLine.Span());
    WriteLineEnd();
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
  WriteByte('\r');
  WriteSpan(Settings.Columns.ListingLine.Span());
  if (Settings.Pager.ExtraRows == 0) PadToColumn();
  WriteLineEnd();
  CountPageLine();
  WriteProgressPrefix();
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
  Clear(text);
  AppendNumber(text, stamp.Hour);
  AppendByte(text, ':');
  AppendTwoDigits(text, stamp.Minute);
  AppendByte(text, ':');
  AppendTwoDigits(text, stamp.Second);
  return text;
}

Text<24> DateText(const StampFields& stamp) {
  Text<24> text;
  Clear(text);
  bool monthFirst = Edition.DateOrder == kMonthDayYear;
  AppendNumber(text, monthFirst ? stamp.Month : stamp.Day);
  AppendByte(text, Edition.DateSeparator);
  AppendNumber(text, monthFirst ? stamp.Day : stamp.Month);
  AppendByte(text, Edition.DateSeparator);
  AppendNumber(text, stamp.Year);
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
  WalkPlan plan{needs, EveryNameMatches(), (needs & kCompleteForReading) != 0, patterns, count,
                !Settings.ExactCase, onlyShows};
  DosPlanWalk(plan);
}

void ReportEntry(WalkFrame& frame, EntryRef& entry) {
  AddToTotals(entry.Size);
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
  if (!NameMatches(e.Name.Span())) return;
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
