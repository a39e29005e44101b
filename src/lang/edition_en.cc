// The English edition.
#include "lang/edition.h"

// Including edition.h matters beyond the type: its extern declaration gives this const object
// external linkage, without which other sources could not link to it. Entries follow the member
// order, and a missing usage line would leave a null pointer at the end of its array. With '/' and
// kMonthDayYear, "05/24/95" is read as first 5, second 24, then stored as month 5, day 24, year
// 1995. The separator must stay different from ':', because ParseStampText looks for it first and
// would treat times as dates. The column letters 'S' and 'T' must avoid N, A and D, which
// ParseColumnLetters matches itself.
const EditionTable Edition = {
    {
        "",
        "Usage:     LUPOR {Parameters} [L:][Path][Mask] {Parameters} [L:][Path][Mask]",
        "possible Parameters :",
        "",
        "-rRhHsSvVdDaAnN  - only Files with/WITHOUT Attributes",
        "-[B|A]mo/da/year - only Files with specified Date stamp",
        "-[B|A]ho:mi:se   - only Files with specified Time stamp",
        "           [B|A] - before/after the Day/this Day or Time",
        "-gL|=|GSize      - only Files with specified Size",
        "",
        "/[N][A][S][D][T] - show Name/Attributes/Size/Date/Time",
        "/                - show no Information",
        "/PAUSE           - pause after each Page",
        "/1               - show only first File",
        "/THIS            - search only in actual Directory",
        "/ADR             - search in all Drives",
        "/FIRSTSUB        - show Contents of Directory first",
        "/SIZE            - calculate sum of Sizes of the found Files",
        "/USES[FD|HD]     - calculate used physical Space of Files",
        "/DISKxxx         - calculate Number of Diskettes for the Files",
        "             xxx - may be: 360,720,800,120,144,172",
        "/DUP             - search for Files with identical Name",
        "    -- ENTER --",
    },
    {
        "+rRhHsSvVdDaAnN  - set/CLEAR Attributes for found Files",
        "+mo/da/ye        - set Date stamp for found Files",
        "+ho:mi:se        - set Time stamp for found Files",
        "for mo/da/year   : also TODAY|YESTERDAY|WEEK|MONTH|YEAR",
        "for ho:mi:se     : also HOUR",
        "",
        "=file.bat:'B'A'  - create Batchfile with Text before (B) & after (A) Filenames",
        "==file.bat:'B'A' - append Batchfile with Text before (B) & after (A) Filenames",
        "",
        "\"Text\"           - search for Text in Files",
        "$HexNumber       - search for Bytes in Files",
    },
    "Press any key...",  // PagerPrompt
    "Programm aborted.",  // PagerAbort
    "Searching in Directory : ",  // ProgressPrefix
    "Bad Parameter!",  // BadParameter
    "Bad Drive!",  // BadDriveLetter
    "Cannot open Batchfile.",  // BatchCannotOpen
    "Nothing found.",  // NothingFound
    "1 File found.",  // OneFileFound
    " Files found.",  // FilesFound
    "Size of File                : ",  // SizeLineOne
    "Sum of Sizes of all Files       : ",  // SizeLineMany
    "The File uses ",  // OccupiesOne
    "The Files use    ",  // OccupiesMany
    "               : ",  // DriveLine
    "on Harddisk  : ",  // HardDiskLine
    "on Diskette  : ",  // DisketteLine
    "Diskette",  // DisketteSingular
    "Diskettes",  // DisketteCountPlural
    "Out of memory: the list of duplicate names is incomplete.",  // DuplicatesIncomplete
    "Write error: the batch file is incomplete.",  // BatchIncomplete
    "THIS",  // KeywordThisDirectory
    "CAP",  // KeywordExactCase
    "FIRSTSUB",  // KeywordContentsFirst
    "SIZE",  // KeywordSumSizes
    "DUP",  // KeywordDuplicates
    "USES",  // KeywordOccupied
    "INSIDE",  // KeywordInside
    "TODAY",  // WordToday
    "YESTERDAY",  // WordYesterday
    "WEEK",  // WordWeek
    "MONTH",  // WordMonth
    "YEAR",  // WordYear
    "HOUR",  // WordHour
    'B', 'A', 'L', 'S', 'T', '/', kMonthDayYear,
};
