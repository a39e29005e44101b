// The batch file: one line for every entry reported.
#ifndef LUPOR_RUN_BATCH_FILE_H
#define LUPOR_RUN_BATCH_FILE_H

#include "platform/text.h"

// Takes the batch parameter that starts at Settings.CurrentParam (a word
// beginning with "="), with as many further words as its texts span, and
// leaves Settings.ParamIndex at the last word taken; sets
// Settings.ParseError to 1 when it is malformed or a text does not fit
// whole. Touches no file: OpenBatchFile opens it once the whole command
// line has been accepted, so a rejected command line destroys nothing.
void TakeBatchParameter();
// Creates, empties or extends the file the last accepted batch parameter
// named, on the drive that was current when that parameter was read; the
// empty name means standard output. On failure writes the message and sets
// Settings.ParseError to 1.
void OpenBatchFile();
// One line: text before, blank, directory path, backslash, name, blank,
// text after, line end. Nothing while no batch file is open.
void WriteBatchLine(ByteSpan directory, ByteSpan name);
// Writes out the buffer and closes the file; does nothing when none is open,
// so the end of the run, the pager's abort and a break may all call it.
void CloseBatchFile();

#endif
