// Code page 437 and UTF-8: the host speaks UTF-8, the finder code page 437.
//
// Used for host names (8.3 view), parameter words and console output. The
// 32 control codes and 127 stay controls both ways; the graphic forms DOS
// shows for them on screen are not used.
#ifndef LUPOR_PLATFORM_POSIX_CODE_PAGE_H
#define LUPOR_PLATFORM_POSIX_CODE_PAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The Unicode character of a code page 437 byte (bytes below 128 as they are).
uint32_t Cp437ToUnicode(uint8_t c);
// The code page 437 byte of a Unicode character; false when it has none.
bool UnicodeToCp437(uint32_t u, uint8_t& c);

// Decodes the UTF-8 character at `s` (`n` bytes available). Returns its
// length in bytes and stores the character in `u`; returns 0 when the bytes
// there are not valid UTF-8 (overlong forms and surrogates included).
size_t DecodeUtf8(const uint8_t* s, size_t n, uint32_t& u);

// Appends the UTF-8 form of one character.
void AppendUtf8(std::string& out, uint32_t u);

// The UTF-8 form of code page 437 text.
std::string Cp437ToUtf8(const uint8_t* s, size_t n);

// Converts UTF-8 text to code page 437. A byte that is not valid UTF-8 is
// taken as a code page 437 byte as it stands; a character that code page
// 437 cannot hold becomes `substitute` and makes the result false.
bool Utf8ToCp437(const std::string& in, std::string& out, uint8_t substitute);

// Text from outside made safe for a terminal: every control character (C0,
// DEL, C1) and every byte that is not valid UTF-8 becomes `shown`, so an
// escape sequence in a value shows instead of acting on the screen.
std::string VisibleText(const std::string& text, char shown = '_');

// printf's form of a message, as a string (the edition's host texts are
// formats).
std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
