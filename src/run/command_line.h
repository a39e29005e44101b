// The command line: each parameter word, classified by its first character.
#ifndef LUPOR_RUN_COMMAND_LINE_H
#define LUPOR_RUN_COMMAND_LINE_H

// Applies every parameter word in order. Returns when all were accepted;
// otherwise reports the first rejected word and ends with exit code 255.
void ParseCommandLine();
// "." and the this-directory option.
void TakeCurrentDirectory();
// A search argument holding a colon: the letters before it.
void ParseDriveLetters();

#endif
