// The German edition.
#include "lang/edition.h"

// The initializer is positional, so entries must keep the member order of EditionTable; swapping
// two strings still compiles and exchanges their meaning. Keywords and letters are upper case
// because the parsers compare bytes exactly with upper-cased text. "V24.12.95" first fails as a
// date, since "V2" is no number; then V is taken as "before" and the rest gives day 24, month 12,
// year 1995. LetterLess must differ from the fixed 'G' for "greater", as ParseSizeCriterion tests
// it first. A literal is split after a hex escape because a following hex digit, like the "e"
// behind \xE1, would otherwise join the escape.
const EditionTable Edition = {
    {
        "",
        "Aufruf mit LUPOR {Parameter} [L:][Pfad][Maske] {Parameter} [L:][Pfad][Maske]",
        "m\x94" "gliche Parameter :",
        "",
        "-rRhHsSvVdDaAnN  - nur Dateien mit gesetzten/NICHT GESETZTEN Attributen",
        "-[V|N]ta.mo.jahr - nur Dateien mit bestimmtem Datumseintrag",
        "-[V|N]st:mi:se   - nur Dateien mit bestimmtem Zeiteintrag",
        "           [V|N] - vor/nach oder an dem Tag/zu der Zeit",
        "-gK|=|GGr\x94\xE1" "e     - nur Dateien mit spezifischer Gr\x94\xE1" "e",
        "",
        "/[N][A][G][D][Z] - nur Name/Attribute/Gr\x94\xE1" "e/Datum/Zeit anzeigen",
        "/                - keine Informationen anzeigen",
        "/PAUSE           - liste seitenweise auf",
        "/1               - zeigt nur die erste Datei an",
        "/V               - durchsucht nur aktuelles Verzeichnis",
        "/ADR             - durchsucht alle Laufwerke",
        "/ERSTSUB         - zeigt erst Inhalt des Verzeichnis an",
        "/GROESSE         - summiert Gr\x94\xE1" "en aller gefundener Dateien",
        "/BELEGT[FD|HD]   - berechnet den von den Dateien belegten physischen Speicher",
        "/DISKxxx         - berechnet die Anzahl der Disketten f\x81" "r Dateien",
        "             xxx - kann sein: 360,720,800,120,144,172",
        "/DOPPELT         - suche nach Dateien mit gleichem Namen",
        "    -- ENTER --",
    },
    {
        "+rRhHsSvVdDaAnN  - setze/L\x99" "SCHE die Attribute f\x81" "r gefundene Dateien",
        "+tt.mm.jj        - setze Datum f\x81" "r gefundene Dateien",
        "+st:mi:se        - setze Zeit f\x81" "r gefundene Dateien",
        "f\x81" "r ta.mo.jahr   : auch HEUTE|GESTERN|WOCHE|MONAT|JAHR",
        "f\x81" "r st:mi_se     : auch STUNDE",
        "",
        "=datei.bat:'V'N' - erzeugt Batchdatei mit Text vor (V) & nach (N) Dateinamen",
        "==datei.bat:'V'N'- erg\x84" "nzt Batchdatei mit Text vor (V) & nach (N) Dateinamen",
        "",
        "\"Text\"           - sucht nach Text in Dateien",
        "$Hexzahl         - sucht nach Bytefolge",
    },
    "Weiter mit beliebiger Taste...",  // PagerPrompt
    "Programm abgebrochen.         ",  // PagerAbort
    "Durchsuche Verzeichnis : ",  // ProgressPrefix
    "Falscher Parameter!",  // BadParameter
    "Falscher Laufwerksbuchstabe!",  // BadDriveLetter
    "Batchdatei konnte nicht ge\x94" "ffnet werden.",  // BatchCannotOpen
    "Keine Dateien gefunden.",  // NothingFound
    "1 Datei gefunden.",  // OneFileFound
    " Dateien gefunden.",  // FilesFound
    "Gr\x94\xE1" "e der Datei                 : ",  // SizeLineOne
    "Summe der Gr\x94\xE1" "en aller Dateien     : ",  // SizeLineMany
    "Die Datei belegt ",  // OccupiesOne
    "Die Dateien belegen ",  // OccupiesMany
    "               : ",  // DriveLine
    "auf Festplatte : ",  // HardDiskLine
    "auf Diskette   : ",  // DisketteLine
    "Diskette",  // DisketteSingular
    "Disketten",  // DisketteCountPlural
    "Zu wenig Speicher: die Liste der doppelten Namen ist unvollst\x84" "ndig.",  // DuplicatesIncomplete
    "Schreibfehler: die Batchdatei ist unvollst\x84" "ndig.",  // BatchIncomplete
    "V",  // KeywordThisDirectory
    "GK",  // KeywordExactCase
    "ERSTSUB",  // KeywordContentsFirst
    "GROESSE",  // KeywordSumSizes
    "DOPPELT",  // KeywordDuplicates
    "BELEGT",  // KeywordOccupied
    "INNEN",  // KeywordInside
    "HEUTE",  // WordToday
    "GESTERN",  // WordYesterday
    "WOCHE",  // WordWeek
    "MONAT",  // WordMonth
    "JAHR",  // WordYear
    "STUNDE",  // WordHour
    'V', 'N', 'K', 'G', 'Z', '.', kDayMonthYear,
};
