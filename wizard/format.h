// Texts built from a printf format in full, whatever the lengths of their
// fields: setup strings and object IDs, and lines for the message list.
// Defined here, in the header, so that a test that compiles an installer
// source into a namespace of its own (tests/README.md) gets them there too,
// with that namespace's allocator.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "wizard/wizard.h"

// Returns a new text built from a printf format and its arguments, or
// nullptr when it cannot be allocated; the caller frees it.
static inline char* FormatTextList(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  int size = vsnprintf(nullptr, 0, format, args);
  char* text = size >= 0 ? (char*)malloc((size_t)size + 1) : nullptr;
  if (text != nullptr) vsnprintf(text, (size_t)size + 1, format, again);
  va_end(again);
  return text;
}

// The same with the arguments given directly.
static inline char* FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = FormatTextList(format, args);
  va_end(args);
  return text;
}

// Appends one message line built from a printf format; nothing when the
// text cannot be allocated.
static inline void AddFormattedLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = FormatTextList(format, args);
  va_end(args);
  if (text != nullptr) AddMessageLine(text);
  free(text);
}
