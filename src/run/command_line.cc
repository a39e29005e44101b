/*
 * Turns the command line into Settings, one word at a time, and leaves the work itself to later
 * code. ParseCommandLine loads each word into Settings.CurrentParam, and ParseParam hands it on by
 * its first byte to a Take function, which stores the result or sets Settings.ParseError. The loop
 * then looks at that error and moves the column that marks where a word begins. A batch parameter
 * may use up several words by moving ParamIndex on. Its file is opened after the loop.
 */
#include "run/command_line.h"

#include "criteria/criterion_parsers.h"
#include "criteria/fold.h"
#include "lang/edition.h"
#include "platform/dos_services.h"
#include "run/batch_file.h"
#include "run/current_drive.h"
#include "run/parameter_words.h"
#include "search/duplicates.h"
#include "settings/run_settings.h"

namespace {

// Ties a suffix of the DISK keyword to its flag in TotalSettings by member pointer, so TakeDisk
// needs one loop and a new size needs one more row.
struct DiskFlag {
  const char* Suffix;
  uint8_t TotalSettings::*Flag;
};
const DiskFlag kDiskFlags[] = {
    {"360", &TotalSettings::Disk360}, {"720", &TotalSettings::Disk720}, {"800", &TotalSettings::Disk800},
    {"120", &TotalSettings::Disk120}, {"144", &TotalSettings::Disk144}, {"172", &TotalSettings::Disk172},
};

bool StartsWith(ByteSpan text, const char* prefix) {
  ByteSpan p = SpanOf(prefix);
  return text.Length >= p.Length && SpansEqual(SubSpan(text, 0, p.Length), p);
}

bool Is(ByteSpan text, const char* keyword) { return SpansEqual(text, SpanOf(keyword)); }

void UpperCaseParam() { FoldText(Settings.CurrentParam); }

ByteSpan ParamRest() { return SubSpan(Settings.CurrentParam.Span(), 1); }

// Takes the text behind the opening quote in the case it was typed; one closing quote is dropped,
// so "Abc" is kept as Abc. Once kMaxPatterns are held, a further one is passed over without an
// error.
void TakeTextPattern() {
  if (Settings.PatternCount >= kMaxPatterns) return;
  ByteSpan text = ParamRest();
  if (text.Length > 0 && text.Data[text.Length - 1] == '"') text.Length--;
  Assign(Settings.Patterns[Settings.PatternCount++], text);
  Settings.ContentSearch = 1;
}

void TakeBytePattern() {
  if (Settings.PatternCount >= kMaxPatterns) return;
  WordText& target = Settings.Patterns[Settings.PatternCount++];
  Clear(target);
  // The bytes are parsed straight into the claimed slot; on failure the count steps back, so a
  // half-filled slot is not counted as a pattern.
  if (!ParseHexBytes(ParamRest(), target)) {
    Settings.PatternCount--;
    Settings.ParseError = kBadParameter;
  }
  Settings.ContentSearch = 1;
}

// The attribute parser gets the word as typed, the others a folded copy. The first parser to
// accept ends the chain, so their order matters.
void TakeCriterion() {
  WordText upper;
  Assign(upper, Settings.CurrentParam);
  FoldText(upper);
  ByteSpan folded = SubSpan(upper.Span(), 1);
  bool accepted = ParseAttrCriterion(ParamRest()) || ParseDateCriterion(folded) ||
                  ParseTimeCriterion(folded) || ParseSizeCriterion(folded);
  Settings.ParseError = accepted ? kParseOk : kBadParameter;
}

void TakeChange() {
  WordText upper;
  Assign(upper, Settings.CurrentParam);
  FoldText(upper);
  ByteSpan folded = SubSpan(upper.Span(), 1);
  bool accepted = ParseAttrChange(ParamRest()) || ParseDateToSet(folded) || ParseTimeToSet(folded);
  Settings.ParseError = accepted ? kParseOk : kBadParameter;
}

// A keyword that begins with "BELEGT" (or the edition's word): the suffix
// chooses the rule.
void TakeOccupied(ByteSpan suffix) {
  if (suffix.Length == 0)
    Settings.Totals.OccupiedOnDrive = 1;
  else if (Is(suffix, "FD"))
    Settings.Totals.OccupiedOnDiskette = 1;
  else if (Is(suffix, "HD"))
    Settings.Totals.OccupiedOnHardDisk = 1;
  else
    Settings.ParseError = kBadOccupiedSuffix;
}

void TakeDisk(ByteSpan suffix) {
  for (const DiskFlag& disk : kDiskFlags) {
    if (Is(suffix, disk.Suffix)) {
      Settings.Totals.*disk.Flag = 1;
      return;
    }
  }
  Settings.ParseError = kBadParameter;
}

void TakeOption() {
  UpperCaseParam();
  ByteSpan k = ParamRest();
  // Column letters come first: what that parser accepts is never compared with the keywords below.
  if (ParseColumnLetters(k)) return;
  ByteSpan occupied = SpanOf(Edition.KeywordOccupied);
  if (Is(k, "1"))
    Settings.StopAfterFirst = 1;
  else if (Is(k, Edition.KeywordThisDirectory))
    TakeCurrentDirectory();
  else if (Is(k, Edition.KeywordExactCase))
    Settings.ExactCase = 1;
  else if (Is(k, Edition.KeywordContentsFirst))
    Settings.EntryBeforeContents = 0;
  else if (Is(k, Edition.KeywordSumSizes))
    Settings.Totals.SumSizes = 1;
  else if (Is(k, "PAUSE") || Is(k, "P"))
    Settings.Pager.PauseEachPage = 1;
  else if (Is(k, "ADR"))
    Settings.AllDrives = 1;
  else if (Is(k, Edition.KeywordDuplicates)) {
    Settings.Duplicates.DuplicatesOnly = 1;
    StartDuplicateList();
  } else if (StartsWith(k, Edition.KeywordOccupied))
    TakeOccupied(SubSpan(k, occupied.Length));
  else if (Is(k, Edition.KeywordInside)) {
    if (!DosEnterContainers()) Settings.ParseError = kBadParameter;
  } else if (StartsWith(k, "DISK"))
    TakeDisk(SubSpan(k, 4));
  else
    Settings.ParseError = kBadParameter;
}

void TakeSearchArgument() {
  UpperCaseParam();
  ByteSpan word = Settings.CurrentParam.Span();
  // A colon anywhere makes the word a list of drives instead of a mask.
  if (FindByte(word, ':') >= 0) {
    ParseDriveLetters();
    return;
  }
  if (!IsValidMaskText(word)) {
    Settings.ParseError = kBadParameter;
    return;
  }
  if (Settings.MaskCount < kMaxMasks) Assign(Settings.Masks[Settings.MaskCount++], word);
}

void ParseParam() {
  ByteSpan word = Settings.CurrentParam.Span();
  switch (word.Data[0]) {
    case '=': TakeBatchParameter(); return;
    case '"': TakeTextPattern(); return;
    case '$': TakeBytePattern(); return;
    case '-': TakeCriterion(); return;
    case '+': TakeChange(); return;
    case '/': TakeOption(); return;
  }
  // Tested before the masks, since a lone dot would otherwise go to the mask check.
  if (Is(word, "."))
    TakeCurrentDirectory();
  else
    TakeSearchArgument();
}

}  // namespace

void ParseCommandLine() {
  Settings.ParseError = kParseOk;
  Settings.ParamIndex = 1;
  Clear(Settings.StartPath);
  Settings.Changes.DateToSet.Year = 0;
  Settings.Changes.TimeToSet.Year = 0;
  ByteSpan program;
  DosWord(0, program);
  // Columns count from 1 with one blank between words: after a program name of 5 bytes the first
  // word starts at 7, and if that has 4 bytes, the next at 12.
  Settings.MarkerColumn = program.Length + 2;

  uint32_t count = DosWordCount();
  while (Settings.ParamIndex <= count) {
    uint32_t first = Settings.ParamIndex;
    if (TakeParamWord(first))
      ParseParam();
    else
      Settings.ParseError = kBadParameter;
    if (Settings.ParseError != kParseOk) ReportBadParameter();
    // Covers every word the parameter used, not just its first.
    for (uint32_t i = first; i <= Settings.ParamIndex; ++i) {
      ByteSpan word;
      DosWord(i, word);
      Settings.MarkerColumn += word.Length + 1;
    }
    Settings.ParamIndex++;
  }

  // The batch file is touched only now that every word has been accepted.
  if (Settings.BatchRequested) {
    OpenBatchFile();
    if (Settings.ParseError != kParseOk) {
      // The column has moved past the last word by now, so the one saved with the batch parameter
      // is put back.
      Settings.MarkerColumn = Settings.BatchMarkerColumn;
      SetLastWordTaken(count);
      ReportBadParameter();
    }
  }
}

// Replaces the drives gathered so far with one. "C:\DOS" gives drive C and the start path "\DOS".
void TakeCurrentDirectory() {
  Text<kPathCapacity> directory;
  if (!TakeStartDirectory(directory)) {
    Settings.ParseError = kBadParameter;
    return;
  }
  Settings.Drives[0] = directory[0];
  Settings.DriveCount = 1;
  Assign(Settings.StartPath, SubSpan(directory.Span(), 2));
}

// Each byte before the colon is a drive, so "CD:" adds C and D, and each is made current in turn.
void ParseDriveLetters() {
  ByteSpan word = Settings.CurrentParam.Span();
  int32_t colon = FindByte(word, ':');
  bool marked = false;
  for (int32_t i = 0; i < colon && Settings.DriveCount < kMaxDrives; ++i) {
    uint8_t letter = word.Data[i];
    Settings.Drives[Settings.DriveCount++] = letter;
    if (!MakeDriveCurrent(letter)) {
      Settings.ParseError = kBadDriveLetter;
      // Only the first bad letter moves the marker: with X refused in "CDX:", it goes 2 columns
      // right.
      if (!marked) Settings.MarkerColumn += static_cast<uint32_t>(i);
      marked = true;
    }
  }
}
