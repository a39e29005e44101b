// The keyboard for the pager: keys from the controlling terminal, held
// Shift, Ctrl and Alt keys from a Linux virtual console.
#ifndef LUPOR_PLATFORM_POSIX_KEYBOARD_H
#define LUPOR_PLATFORM_POSIX_KEYBOARD_H

#include <stdint.h>

#include <string>

// Gives the terminal back the mode it had, if a wait changed it.
void RestoreKeyboard();
// The same from a signal handler (async-signal-safe).
void RestoreKeyboardFromSignal();

// How many leading bytes of `bytes` make the first key, and its BIOS key
// code (scan code high, character low): Esc alone is 0x011B; an escape
// sequence, Alt with a key, a UTF-8 character are one key each. Returns 0
// when the key is not complete yet; `final` says no more bytes will come,
// so what is there counts as it stands.
size_t ParseKey(const std::string& bytes, bool final, uint16_t& key);

#endif
