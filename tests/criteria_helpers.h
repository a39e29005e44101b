// Small helpers for the criterion parser and test suites: byte spans from
// literals, and the parser chains the command line runs for "-" and "+"
// words (attribute letters on the text as typed, the rest upper-cased).
#ifndef LUPOR_TESTS_CRITERIA_HELPERS_H
#define LUPOR_TESTS_CRITERIA_HELPERS_H

#include <string>

#include "criteria/criterion_parsers.h"
#include "criteria/fold.h"
#include "platform/text.h"

inline ByteSpan Span(const std::string& s) {
  return ByteSpan{reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())};
}

inline WordText Folded(const std::string& s) {
  WordText t;
  Assign(t, Span(s));
  FoldText(t);
  return t;
}

// A "-" word without its leading "-".
inline bool ApplyCriterion(const std::string& text) {
  WordText up = Folded(text);
  return ParseAttrCriterion(Span(text)) || ParseDateCriterion(up.Span()) ||
         ParseTimeCriterion(up.Span()) || ParseSizeCriterion(up.Span());
}

// A "+" word without its leading "+".
inline bool ApplyChange(const std::string& text) {
  WordText up = Folded(text);
  return ParseAttrChange(Span(text)) || ParseDateToSet(up.Span()) || ParseTimeToSet(up.Span());
}

#endif
