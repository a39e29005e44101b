// Cases that run against both editions.
//
// Each test executable links one edition table and is built with
// LUPOR_TEST_ENGLISH set to 0 (German) or 1 (English). A case gives what
// differs between the editions in both forms, as a `Both`, and `In` picks
// the form of the edition under test; everything else in the case is the
// same for both.
#ifndef LUPOR_TESTS_SHARED_BOTH_EDITIONS_H
#define LUPOR_TESTS_SHARED_BOTH_EDITIONS_H

#include <string>

#ifndef LUPOR_TEST_ENGLISH
#error "LUPOR_TEST_ENGLISH must be 0 or 1: the edition these cases run against"
#endif

namespace both_editions {

constexpr bool kEnglish = LUPOR_TEST_ENGLISH != 0;

// A text, a command tail or an expected output in the German and the
// English form.
struct Both {
  std::string German;
  std::string English;
};

// The form of the edition under test.
inline const std::string& In(const Both& both) { return kEnglish ? both.English : both.German; }

// The same text in both editions.
inline Both Same(const std::string& text) { return {text, text}; }

inline const Both kProgressPrefix = {"Durchsuche Verzeichnis : ", "Searching in Directory : "};
inline const Both kBadParameter = {"Falscher Parameter!", "Bad Parameter!"};
inline const Both kBadDrive = {"Falscher Laufwerksbuchstabe!", "Bad Drive!"};

inline const std::string kBanner = "\r\nLupor Version 4.1\r\n";

// The output of a run whose word was rejected: message, marker line with
// the corner under the word at `markerColumn`, and the echo line after the
// fake machine's program path.
inline std::string Rejection(const std::string& message, size_t markerColumn, const std::string& echo) {
  return kBanner + message + "\r\n" + std::string(markerColumn - 1, '-') + "\xBF" + "\r\n" +
         "C:\\LUPOR.EXE " + echo;
}

}  // namespace both_editions

#endif
