// Linked into the fully static installer program only, in place of two
// parts of the C library that would bring its message catalogues, locale
// loader and wide-character printing along (some 80 KB of a static link).
//
// The program never leaves the C locale (it calls no setlocale), where the
// C library's message lookup returns the text it is given: the two lookups
// below do the same without the catalogue loader. A failed assertion writes
// one line, as the C library's does, and aborts.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void Put(const char* text) {
  ssize_t written = write(STDERR_FILENO, text, strlen(text));
  (void)written;
}

}  // namespace

extern "C" {

char* __dcgettext(const char* domain, const char* message, int category) {
  (void)domain;
  (void)category;
  return const_cast<char*>(message);
}

char* dcgettext(const char* domain, const char* message, int category) {
  return __dcgettext(domain, message, category);
}

[[noreturn]] void __assert_fail(const char* assertion, const char* file, unsigned int line, const char* function) {
  char number[16];
  int at = sizeof number;
  number[--at] = 0;
  do number[--at] = (char)('0' + line % 10); while ((line /= 10) != 0 && at > 0);
  Put("vorn: ");
  Put(file);
  Put(":");
  Put(number + at);
  Put(": ");
  Put(function ? function : "?");
  Put(": assertion `");
  Put(assertion);
  Put("' failed\n");
  abort();
}

}  // extern "C"
