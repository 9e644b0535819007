// The trace of VORN_TRACE: one event a line, fields separated by one TAB, text
// fields UTF-8 with \t \n \r \\ and other control bytes as \xHH. Flushed line
// by line. Silent when VORN_TRACE is unset.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vorn::trace {

bool Enabled();
// Opens the trace named by VORN_TRACE ("-" is standard error); called by the
// platform's main, and again by tests after they change the variable. A
// regular file there is emptied only when it is none of the program's own
// inputs (host::NoteOwnInput); a directory, block device, socket or a link
// to a regular file is refused; a FIFO or character device is written to.
// A refusal, and a write that fails later, is one line on standard error
// with the reason, and the program goes on without a trace.
void Open();
void Close();

// A field: either a number or text (text is converted from CP850 and escaped).
struct Field {
  Field(long long n) : text(std::to_string(n)), isText(false) {}
  Field(int n) : text(std::to_string(n)), isText(false) {}
  Field(unsigned n) : text(std::to_string(n)), isText(false) {}
  Field(unsigned long n) : text(std::to_string(n)), isText(false) {}
  Field(long n) : text(std::to_string(n)), isText(false) {}
  Field(const char* s) : text(s ? s : ""), isText(true) {}
  Field(std::string_view s) : text(s), isText(true) {}
  Field(const std::string& s) : text(s), isText(true) {}
  static Field Raw(std::string s) { Field f(0); f.text = std::move(s); f.isText = false; return f; }
  std::string text;
  bool isText;
};

// Writes "event<TAB>field<TAB>field...\n".
void Event(std::string_view event, std::initializer_list<Field> fields);
// A `note` with free text (CP850 or plain ASCII).
void Note(std::string_view text);

// Escapes CP850 text for a trace field (exposed for tests).
std::string Escape(std::string_view cp850);
// Escapes \t \n \r \\ and the other control bytes as \xHH, byte by byte and
// without any conversion; bytes from 0x80 up pass unchanged. The desktop
// store writes its fields this way too.
std::string EscapeBytes(std::string_view text);

// Raw input (a script's word, a setting's value, a file name) as an error
// message shows it: escaped as EscapeBytes does, so that no control byte
// reaches a terminal, and cut after its first `maxBytes` bytes (at the start
// of a UTF-8 character) with "..." and the whole length behind
// ("frobfrob... (10485760 bytes)"). Quoted puts it in double quotes.
std::string Shown(std::string_view raw, size_t maxBytes = 64);
std::string Quoted(std::string_view raw, size_t maxBytes = 64);

}  // namespace vorn::trace
