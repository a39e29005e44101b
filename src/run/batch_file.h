// The batch file: one line for every entry reported.
#ifndef LUPOR_RUN_BATCH_FILE_H
#define LUPOR_RUN_BATCH_FILE_H

#include "platform/text.h"

// Takes the batch parameter that starts at Settings.CurrentParam (a word
// beginning with "="), with as many further words as its texts span; sets
// Settings.ParseError to 1 when it is malformed. The file itself is opened
// by OpenBatchFile once the whole command line has been accepted.
void TakeBatchParameter();
// Creates, empties or extends the file asked for. On failure writes the
// message and sets Settings.ParseError to 1.
void OpenBatchFile();
// One line: text before, blank, directory path, backslash, name, blank,
// text after, line end. Nothing while no batch file is open.
void WriteBatchLine(ByteSpan directory, ByteSpan name);
// Writes out the buffer and closes the file.
void CloseBatchFile();

#endif
