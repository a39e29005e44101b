// The texts of both editions, byte for byte: usage screen, progress line,
// messages, pager, report.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "fake/fake_machine.h"
#include "lang/edition.h"
#include "screen_model.h"
#include "shared/both_editions.h"
#include "test_support.h"

using both_editions::Both;
using both_editions::In;
using both_editions::kBadParameter;
using both_editions::kBanner;
using both_editions::kProgressPrefix;
using both_editions::Rejection;
using both_editions::Same;
using fake::FakeMachine;
using fake::RunLupor;
using fake::Stamp;
using testing_support::Visible;

namespace {

// The 34 lines of the usage screen; the pause for a line of input comes
// after line 23.
const Both kUsage[] = {
    Same(""),
    {"Aufruf mit LUPOR {Parameter} [L:][Pfad][Maske] {Parameter} [L:][Pfad][Maske]",
     "Usage:     LUPOR {Parameters} [L:][Path][Mask] {Parameters} [L:][Path][Mask]"},
    {"m\x94gliche Parameter :", "possible Parameters :"},
    Same(""),
    {"-rRhHsSvVdDaAnN  - nur Dateien mit gesetzten/NICHT GESETZTEN Attributen",
     "-rRhHsSvVdDaAnN  - only Files with/WITHOUT Attributes"},
    {"-[V|N]ta.mo.jahr - nur Dateien mit bestimmtem Datumseintrag",
     "-[B|A]mo/da/year - only Files with specified Date stamp"},
    {"-[V|N]st:mi:se   - nur Dateien mit bestimmtem Zeiteintrag",
     "-[B|A]ho:mi:se   - only Files with specified Time stamp"},
    {"           [V|N] - vor/nach oder an dem Tag/zu der Zeit",
     "           [B|A] - before/after the Day/this Day or Time"},
    {"-gK|=|GGr\x94\xE1" "e     - nur Dateien mit spezifischer Gr\x94\xE1" "e",
     "-gL|=|GSize      - only Files with specified Size"},
    Same(""),
    {"/[N][A][G][D][Z] - nur Name/Attribute/Gr\x94\xE1" "e/Datum/Zeit anzeigen",
     "/[N][A][S][D][T] - show Name/Attributes/Size/Date/Time"},
    {"/                - keine Informationen anzeigen", "/                - show no Information"},
    {"/PAUSE           - liste seitenweise auf", "/PAUSE           - pause after each Page"},
    {"/1               - zeigt nur die erste Datei an", "/1               - show only first File"},
    {"/V               - durchsucht nur aktuelles Verzeichnis",
     "/THIS            - search only in actual Directory"},
    {"/ADR             - durchsucht alle Laufwerke", "/ADR             - search in all Drives"},
    {"/ERSTSUB         - zeigt erst Inhalt des Verzeichnis an",
     "/FIRSTSUB        - show Contents of Directory first"},
    {"/GROESSE         - summiert Gr\x94\xE1" "en aller gefundener Dateien",
     "/SIZE            - calculate sum of Sizes of the found Files"},
    {"/BELEGT[FD|HD]   - berechnet den von den Dateien belegten physischen Speicher",
     "/USES[FD|HD]     - calculate used physical Space of Files"},
    {"/DISKxxx         - berechnet die Anzahl der Disketten f\x81r Dateien",
     "/DISKxxx         - calculate Number of Diskettes for the Files"},
    {"             xxx - kann sein: 360,720,800,120,144,172",
     "             xxx - may be: 360,720,800,120,144,172"},
    {"/DOPPELT         - suche nach Dateien mit gleichem Namen",
     "/DUP             - search for Files with identical Name"},
    Same("    -- ENTER --"),
    {"+rRhHsSvVdDaAnN  - setze/L\x99SCHE die Attribute f\x81r gefundene Dateien",
     "+rRhHsSvVdDaAnN  - set/CLEAR Attributes for found Files"},
    {"+tt.mm.jj        - setze Datum f\x81r gefundene Dateien",
     "+mo/da/ye        - set Date stamp for found Files"},
    {"+st:mi:se        - setze Zeit f\x81r gefundene Dateien",
     "+ho:mi:se        - set Time stamp for found Files"},
    {"f\x81r ta.mo.jahr   : auch HEUTE|GESTERN|WOCHE|MONAT|JAHR",
     "for mo/da/year   : also TODAY|YESTERDAY|WEEK|MONTH|YEAR"},
    {"f\x81r st:mi_se     : auch STUNDE", "for ho:mi:se     : also HOUR"},
    Same(""),
    {"=datei.bat:'V'N' - erzeugt Batchdatei mit Text vor (V) & nach (N) Dateinamen",
     "=file.bat:'B'A'  - create Batchfile with Text before (B) & after (A) Filenames"},
    {"==datei.bat:'V'N'- erg\x84nzt Batchdatei mit Text vor (V) & nach (N) Dateinamen",
     "==file.bat:'B'A' - append Batchfile with Text before (B) & after (A) Filenames"},
    Same(""),
    // A double quote, Text, a double quote and eleven blanks before the dash.
    {"\"Text\"" + std::string(11, ' ') + "- sucht nach Text in Dateien",
     "\"Text\"" + std::string(11, ' ') + "- search for Text in Files"},
    {"$Hexzahl         - sucht nach Bytefolge", "$HexNumber       - search for Bytes in Files"},
};

TEST(EditionTexts, UsageScreenByteForByte) {
  // The loop below indexes the table up to entry 34, so a shorter table has to end the test here,
  // before anything is read past its end.
  ASSERT_EQ(std::size(kUsage), 34u);
  std::string beforePause = kBanner, afterPause;
  for (size_t i = 0; i < 34; ++i) {
    const std::string& line = In(kUsage[i]);
    // A line of at most 79 characters does not fill a row of 80 columns, so each text takes
    // exactly one row.
    EXPECT_LT(line.size(), 80u) << "line " << i + 1;
    (i < 23 ? beforePause : afterPause) += line + "\r\n";
  }
  FakeMachine m;
  // The text behind the Enter stands where a pause that read on past its line would get to; the
  // position checked at the end would then be above 2.
  m.Input = "\r\nnot read";
  auto r = RunLupor(m, "");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(Visible(r.Output), Visible(beforePause + afterPause));
  EXPECT_LE(m.InputPos, 2u) << "nothing is read past the line of the pause";
}

// The usage screen writes dates in the form the edition reads: its
// separator, and the month first where the month comes first. A date in
// that form, with its words read as numbers, is taken by a date criterion.
TEST(EditionTexts, UsageDatesAreInTheFormTheEditionReads) {
  const bool monthFirst = Edition.DateOrder == kMonthDayYear;
  // Matches date patterns such as ta.mo.jahr or mo/da/year: groups 1 and 3 are the two-letter
  // parts, group 2 is the separator, and the back reference demands the same separator again. Time
  // patterns like st:mi:se stay out because the set has no colon, and file.bat because it has no
  // second separator.
  const std::regex form("([a-z]{2})([./])([a-z]{2})\\2([a-z]{2,4})");
  std::vector<std::string> lines(Edition.UsageBeforePause, Edition.UsageBeforePause + kUsageLinesBeforePause);
  lines.insert(lines.end(), Edition.UsageAfterPause, Edition.UsageAfterPause + kUsageLinesAfterPause);
  std::vector<std::string> forms;
  for (const std::string& line : lines) {
    for (std::sregex_iterator it(line.begin(), line.end(), form), end; it != end; ++it) {
      const std::smatch& m = *it;
      forms.push_back(m.str(0));
      EXPECT_EQ(m.str(2)[0], char(Edition.DateSeparator)) << line;
      // The month part starts with m in both languages, so one letter tells where it stands: group
      // 1 of mo/da/year, group 3 of ta.mo.jahr.
      EXPECT_EQ(m.str(monthFirst ? 1 : 3)[0], 'm') << line << ": the month stands " << (monthFirst ? "first" : "second");
    }
  }
  // Without a match the checks inside the loop would not run at all, and they would pass without
  // having compared anything.
  ASSERT_FALSE(forms.empty());
  const char sep = char(Edition.DateSeparator);
  // Both forms name 5 March 1994, as 3/5/1994 or 5.3.1994. Either number is valid as a month, so
  // an edition that swapped them would still accept the date, but read 3 May and find nothing.
  std::string date = monthFirst ? std::string("3") + sep + "5" + sep + "1994" : std::string("5") + sep + "3" + sep + "1994";
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", "x", 0x20, Stamp(1994, 3, 5, 9, 0, 0));
  auto r = RunLupor(m, "C: -" + date);
  EXPECT_EQ(r.ExitCode, 1) << Visible(r.Output);
}

// On a screen of fewer rows than the usage screen's, it pauses wherever the
// screen is full: every line is on the screen at a pause or at the end, with
// the row of the Enter typed at each pause.
TEST(EditionTexts, UsageScreenPausesByTheScreensRows) {
  for (uint8_t rows : {uint8_t(25), uint8_t(12), uint8_t(6)}) {
    FakeMachine m;
    m.Rows = rows;
    for (int i = 0; i < 20; ++i) m.Input += "\r\n";  // Enter, as DOS reads it
    auto r = RunLupor(m, "");
    EXPECT_EQ(r.ExitCode, 0);
    const std::string pause = "    -- ENTER --\r\n";
    std::string echoed;  // the output with the row of each typed Enter
    std::vector<std::vector<std::string>> screens;
    size_t start = 0;
    // Cuts the output behind each pause text and replays everything up to there on the model, so
    // each snapshot holds what a reader can see while the program waits.
    for (size_t at = r.Output.find(pause); at != std::string::npos; at = r.Output.find(pause, start)) {
      echoed += r.Output.substr(start, at + pause.size() - start);
      screens.push_back(screen_model::ScreenAt(echoed, 80, rows));
      // The typed Enter moves a real screen down one row but is not in the program's output. It is
      // added only after the snapshot, since at the pause it has not been typed yet.
      echoed += "\n";
      start = at + pause.size();
    }
    echoed += r.Output.substr(start);
    // The last snapshot is the end of the run, so there is one screen more than there were pauses.
    // With two screens and one pause the input position must be 2 * 1 - 1 = 1: the carriage return
    // was read, its line feed was not.
    screens.push_back(screen_model::ScreenAt(echoed, 80, rows));
    if (rows >= 25) {
      EXPECT_EQ(screens.size(), 2u) << "one pause on a screen of 25 rows";
    }
    // Each pause took one line, its line feed included: the last pause's
    // line feed is left unread.
    EXPECT_EQ(m.InputPos, 2 * (screens.size() - 1) - 1) << int(rows) << " rows";
    for (const Both& both : kUsage) {
      std::string line = In(both);
      // An empty line would equal any blank row and prove nothing.
      if (line.empty()) continue;
      bool seen = false;
      // One snapshot is enough, but the line has to equal a whole row of it, so a text that was
      // cut or partly overwritten does not count.
      for (const auto& screen : screens)
        for (const std::string& row : screen) seen |= row == line.substr(0, line.find_last_not_of(' ') + 1);
      EXPECT_TRUE(seen) << int(rows) << " rows: \"" << line << "\" was never on the screen";
    }
  }
}

TEST(EditionTexts, ProgressLineAndListingOfOneFile) {
  FakeMachine m;
  m.DriveOf('C').Root.File("README.TXT", std::string(512, 'x'), 0x20, Stamp(1994, 3, 5, 9, 5, 0));
  auto r = RunLupor(m, "*.TXT");
  const std::string prefix = In(kProgressPrefix);
  ASSERT_EQ(prefix.size(), 25u) << "the path starts at column 25";
  Both line = {"  C:\\README.TXT [A] 512 Byte - 5.3.1994 - 9:05:00",
               "  C:\\README.TXT [A] 512 Byte - 3/5/1994 - 9:05:00"};
  Both found = {"1 Datei gefunden.", "1 File found."};
  // The listing line starts at column 0 and so covers the progress path; the prefix is then
  // written again on the next row. At the end exactly its 25 characters are blanked, so the report
  // starts on an empty row.
  std::string expected = kBanner + "\r\n" + prefix + "C:\\" + "\r" + In(line) + "\r\n" + prefix + "\r" +
                         std::string(25, ' ') + "\r" + In(found) + "\r\n";
  EXPECT_EQ(Visible(r.Output), Visible(expected));
  EXPECT_EQ(r.ExitCode, 1);
}

TEST(EditionTexts, ProgressPathOfASubdirectoryStandsAtColumn25) {
  FakeMachine m;
  m.DriveOf('C').Root.Dir("SUB").File("A.DAT", "x");
  auto r = RunLupor(m, "*.TXT");
  std::string prefix = In(kProgressPrefix);
  EXPECT_NE(r.Output.find("\r" + prefix + "C:\\SUB"), std::string::npos) << Visible(r.Output);
  EXPECT_EQ(r.ExitCode, 0);
}

TEST(EditionTexts, RejectedWordAndBadDrive) {
  struct Case {
    std::string Tail;
    Both Message;
    // In these tests it is 14 plus the offset of the rejected spot in the tail: /NOPE stands
    // behind the 6 characters of the mask and its blank, which gives 20, and the Q of CQ: at
    // offset 1 gives 15.
    size_t Marker;
  } cases[] = {
      {"*.TXT /NOPE", kBadParameter, 20},
      {"CQ:", both_editions::kBadDrive, 15},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    auto r = RunLupor(m, c.Tail);
    EXPECT_EQ(Visible(r.Output), Visible(Rejection(In(c.Message), c.Marker, c.Tail + " "))) << c.Tail;
    EXPECT_EQ(r.ExitCode, 255) << c.Tail;
  }
}

TEST(EditionTexts, BatchFileThatCannotBeOpened) {
  FakeMachine m;
  const std::string tail = "==X.BAT:'COPY'A:'";  // extending a file that is not there
  auto r = RunLupor(m, tail);
  Both cannotOpen = {"Batchdatei konnte nicht ge\x94" "ffnet werden.", "Cannot open Batchfile."};
  // The message about the failed open comes between the banner and the rejection. Rejection
  // returns its text with the banner in front, so that part is cut off. The batch word stands at
  // offset 0, hence the marker 14.
  std::string expected = kBanner + In(cannotOpen) + "\r\n" +
                         Rejection(In(kBadParameter), 14, tail + " ").substr(kBanner.size());
  EXPECT_EQ(Visible(r.Output), Visible(expected));
  EXPECT_EQ(r.ExitCode, 255);
}

// n one-byte files in the root of C:.
FakeMachine WithFiles(int n) {
  FakeMachine m;
  for (int i = 0; i < n; ++i) m.DriveOf('C').Root.File("F" + std::to_string(i) + ".TXT", "x");
  return m;
}

const Both kPrompt = {"Weiter mit beliebiger Taste...", "Press any key..."};

TEST(EditionTexts, PagerPromptAndAbortCoverTheSameRow) {
  // The abort text is written over the prompt from column 0 and must not leave the prompt's end
  // standing. German pads 21 characters with 9 blanks to reach the prompt's 30; English needs no
  // padding, with 17 over 16.
  const Both abort = {"Programm abgebrochen.         ", "Programm aborted."};
  EXPECT_GE(In(abort).size(), In(kPrompt).size()) << "the abort text covers the prompt";

  FakeMachine m = WithFiles(30);
  m.Keys = {0x011B};  // Esc
  auto r = RunLupor(m, "/N /P");
  // An aborted run ends with 254 in place of the number of files found.
  EXPECT_EQ(r.ExitCode, 254);
  std::string tail = In(kPrompt) + "\r" + In(abort) + "\r\n";
  // If the output were shorter than the tail, the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(r.Output.size(), tail.size()) << Visible(r.Output);
  EXPECT_EQ(Visible(r.Output.substr(r.Output.size() - tail.size())), Visible(tail));
}

TEST(EditionTexts, PagerGoesOnAfterAKey) {
  FakeMachine m = WithFiles(30);
  m.Keys = {0x1C0D};  // Enter
  auto r = RunLupor(m, "/N /P");
  EXPECT_EQ(r.ExitCode, 30);
  // File names count from 0, so F0 to F21 are the 22 files before the pause and F22 is the first
  // one after the key. The 8 files left do not fill another page, so one key is enough for all 30.
  EXPECT_NE(r.Output.find(In(kPrompt) + In(kProgressPrefix) + "\r  C:\\F22.TXT"), std::string::npos)
      << Visible(r.Output);
  EXPECT_TRUE(m.Keys.empty());
}

// The report, from the carriage return before the number of files found.
std::string ReportOf(const std::string& output) {
  // The count line ends this way with or without files, "Nothing found." included, so one search
  // serves every report. The last carriage return before the match is where the count line starts.
  size_t found = output.find(both_editions::kEnglish ? " found." : " gefunden.");
  if (found == std::string::npos) return "(no report)";
  return output.substr(output.rfind('\r', found));
}

// A label with blanks behind it so that its colon and blank end at
// `width` characters.
std::string Label(const std::string& label, size_t width) {
  // The width includes the colon and its blank: "Die Datei belegt" has 16 characters, so at width
  // 34 it gets 16 blanks and then those two. A label longer than width - 2 must not be passed,
  // because the unsigned count of blanks would wrap.
  return label + std::string(width - 2 - label.size(), ' ') + ": ";
}

// Starts with a blank so that it can be joined straight to a mask. When a file is found, the six
// options lead to six report lines in this order.
const Both kAllTotals = {" /GROESSE /BELEGT /BELEGTHD /BELEGTFD /DISK360 /DISK144",
                         " /SIZE /USES /USESHD /USESFD /DISK360 /DISK144"};

TEST(EditionReport, NothingFoundEvenWithEveryTotal) {
  FakeMachine m;
  // With no file found, none of the six totals is printed, not even as zero.
  auto r = RunLupor(m, "NONE.X" + In(kAllTotals));
  Both nothing = {"Keine Dateien gefunden.", "Nothing found."};
  EXPECT_EQ(Visible(ReportOf(r.Output)), Visible("\r" + In(nothing) + "\r\n"));
  EXPECT_EQ(r.ExitCode, 0);
}

TEST(EditionReport, OneFileWithEveryTotal) {
  FakeMachine m;  // clusters of 2048 bytes
  // The 512 bytes take one unit in each total: a cluster of 2048 on this drive, 4096 on a hard
  // disk and 512 on a diskette.
  m.DriveOf('C').Root.File("A.TXT", std::string(512, 'x'));
  auto r = RunLupor(m, "*.TXT" + In(kAllTotals));
  // The colons stand after 34 characters in German; in English the lines
  // are 30, 31, 29 and 29 characters long up to the colon's blank.
  Both expected = {
      "\r1 Datei gefunden.\r\n" + Label("Gr\x94\xE1" "e der Datei", 34) + "512 Byte\r\n" +
          Label("Die Datei belegt", 34) + "2048 Byte\r\n" + Label("Die Datei belegt auf Festplatte", 34) +
          "4096 Byte\r\n" + Label("Die Datei belegt auf Diskette", 34) + "512 Byte\r\n" +
          "Die Datei belegt 1 360KB-Diskette.\r\n"
          "Die Datei belegt 1 1.44MB-Diskette.\r\n",
      "\r1 File found.\r\n" + Label("Size of File", 30) + "512 Byte\r\n" + Label("The File uses", 31) +
          "2048 Byte\r\n" + Label("The File uses on Harddisk", 29) + "4096 Byte\r\n" +
          Label("The File uses on Diskette", 29) + "512 Byte\r\n" +
          "The File uses 1 360KB-Diskette.\r\n"
          "The File uses 1 1.44MB-Diskette.\r\n",
  };
  EXPECT_EQ(Visible(ReportOf(r.Output)), Visible(In(expected)));
  EXPECT_EQ(r.ExitCode, 1);
}

TEST(EditionReport, ManyFilesWithEveryTotal) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT", std::string(512, 'x'));
  // Each file is rounded up by itself before the sum. The 400000 bytes need 196 units of 2048, 98
  // of 4096 or 782 of 512; with one unit for A.TXT that gives 403456, 405504 and 400896 bytes. A
  // 360 KB diskette holds at most 368640 bytes, so two are expected. 400512 / 1024 = 391.125 is
  // shown as 391.1.
  m.DriveOf('C').Root.File("B.TXT", std::string(400000, 'x'));
  auto r = RunLupor(m, "*.TXT" + In(kAllTotals));
  // German colons after 37 characters; English 34, 34, 32 and 32.
  Both expected = {
      "\r2 Dateien gefunden.\r\n" + Label("Summe der Gr\x94\xE1" "en aller Dateien", 37) +
          "400512 Byte = 391.1 KByte\r\n" + Label("Die Dateien belegen", 37) + "403456 Byte = 394.0 KByte\r\n" +
          Label("Die Dateien belegen auf Festplatte", 37) + "405504 Byte = 396.0 KByte\r\n" +
          Label("Die Dateien belegen auf Diskette", 37) + "400896 Byte = 391.5 KByte\r\n" +
          "Die Dateien belegen 2 360KB-Disketten.\r\n"
          "Die Dateien belegen 1 1.44MB-Diskette.\r\n",
      "\r2 Files found.\r\n" + Label("Sum of Sizes of all Files", 34) + "400512 Byte = 391.1 KByte\r\n" +
          Label("The Files use", 34) + "403456 Byte = 394.0 KByte\r\n" +
          Label("The Files use    on Harddisk", 32) + "405504 Byte = 396.0 KByte\r\n" +
          Label("The Files use    on Diskette", 32) + "400896 Byte = 391.5 KByte\r\n" +
          "The Files use    2 360KB-Diskettes.\r\n"
          "The Files use    1 1.44MB-Diskette.\r\n",
  };
  EXPECT_EQ(Visible(ReportOf(r.Output)), Visible(In(expected)));
  EXPECT_EQ(r.ExitCode, 2);
}

TEST(EditionReport, DuplicateListOutOfMemory) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT");
  m.DriveOf('C').Root.Dir("SUB").File("A.TXT");
  // With no memory for the list, the second A.TXT cannot be matched to the first, so neither is
  // reported. The shortage shows only in the message; the exit code stays 0.
  m.MemoryLimit = 0;
  const Both option = {" /DOPPELT", " /DUP"};
  auto r = RunLupor(m, "*.TXT" + In(option));
  Both expected = {
      "\rKeine Dateien gefunden.\r\nZu wenig Speicher: die Liste der doppelten Namen ist unvollst\x84" "ndig.\r\n",
      "\rNothing found.\r\nOut of memory: the list of duplicate names is incomplete.\r\n"};
  EXPECT_EQ(Visible(ReportOf(r.Output)), Visible(In(expected)));
  EXPECT_EQ(r.ExitCode, 0);
}

TEST(EditionReport, BatchFileWriteError) {
  FakeMachine m;
  m.DriveOf('C').Root.File("A.TXT");
  // Three bytes are less than the batch line for A.TXT needs. The file is still counted as found,
  // but the exit code is 255 and not 1, and nothing of the line is left in the batch file.
  m.WriteRoom = 3;
  auto r = RunLupor(m, "=X.BAT:'DEL'' A.TXT");
  Both expected = {
      "\r1 Datei gefunden.\r\nSchreibfehler: die Batchdatei ist unvollst\x84" "ndig.\r\n",
      "\r1 File found.\r\nWrite error: the batch file is incomplete.\r\n"};
  EXPECT_EQ(Visible(ReportOf(r.Output)), Visible(In(expected)));
  EXPECT_EQ(r.ExitCode, 255);
  EXPECT_EQ(m.At("C:\\X.BAT")->Content, "");
}

}  // namespace
