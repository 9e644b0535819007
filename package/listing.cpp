#include "package/listing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "package/records.h"
#include "platform/paths.h"

namespace {

// One CP850 character as ShowCp850 shows it, into `out` (up to 4 bytes, not
// zero-ended). Returns the bytes written.
size_t ShowCharacter(unsigned char c, char out[4]) {
  if (c < 0x20 || c == 0x7F) {
    static const char hex[] = "0123456789ABCDEF";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex[c >> 4];
    out[3] = hex[c & 0xF];
    return 4;
  }
  uint32_t u = c < 0x80 ? c : vorn::paths::Cp850CodePoint(c);
  if (u < 0x80) {
    out[0] = (char)u;
    return 1;
  }
  if (u < 0x800) {
    out[0] = (char)(0xC0 | u >> 6);
    out[1] = (char)(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = (char)(0xE0 | u >> 12);
  out[1] = (char)(0x80 | ((u >> 6) & 0x3F));
  out[2] = (char)(0x80 | (u & 0x3F));
  return 3;
}

// The columns CP850 text takes as ShowCp850 shows it.
size_t Cp850Columns(const char* text) {
  size_t columns = 0;
  for (const unsigned char* p = (const unsigned char*)text; *p; ++p)
    columns += *p < 0x20 || *p == 0x7F ? 4 : 1;
  return columns;
}

// Appends to the zero-ended `text` of `size` bytes, cutting what does not fit.
void Append(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Append(char* text, size_t size, const char* format, ...) {
  size_t used = strlen(text);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(text + used, size - used, format, args);
  va_end(args);
}

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A CP850 text's line of PrintPackageTexts.
void PutTextLine(FILE* out, const char* label, const char* text, size_t length) {
  fputs(label, out);
  if (text != nullptr)
    PutCp850(out, text, length);
  else
    fputs("(none)", out);
  fputc('\n', out);
}

}  // namespace

size_t ShowCp850(const char* text, size_t length, char* out) {
  size_t columns = 0;
  for (size_t i = 0; i < length; i++) {
    size_t n = ShowCharacter((unsigned char)text[i], out);
    columns += n == 4 ? 4 : 1;
    out += n;
  }
  *out = '\0';
  return columns;
}

void PutCp850(FILE* out, const char* text, size_t length) {
  char shown[4];
  for (size_t i = 0; i < length; i++) fwrite(shown, 1, ShowCharacter((unsigned char)text[i], shown), out);
}

void FormatIsoTime(int64_t seconds, char out[32]) {
  time_t t = (time_t)seconds;
  struct tm parts {};
  if (gmtime_r(&t, &parts) == nullptr || strftime(out, 32, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
    snprintf(out, 32, "%" PRId64, seconds);
}

void DescribeIntact(char* text, size_t size, uint16_t crc, uint64_t covered) {
  snprintf(text, size, "intact (CRC 0x%04X over %" PRIu64 " bytes)", crc, covered);
}

void DescribeDamage(char* text, size_t size, uint64_t fileSize, const uint8_t* trailer, uint16_t computed) {
  if (size == 0) return;
  snprintf(text, size, "damaged: ");
  if (trailer == nullptr || fileSize < TRAILER_SIZE) {
    Append(text, size, "%" PRIu64 " bytes, too short for the 50-byte trailer", fileSize);
    return;
  }
  if (memcmp(trailer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_COMPARED) != 0) {
    Append(text, size, "no trailer signature in the last 50 bytes");
    return;
  }
  uint64_t covered = fileSize - TRAILER_SIZE;
  uint32_t storedLength = Le32(trailer + TRAILER_LENGTH_OFFSET);
  uint16_t storedCrc = (uint16_t)(trailer[TRAILER_CRC_OFFSET] | trailer[TRAILER_CRC_OFFSET + 1] << 8);
  if (storedLength != covered)
    Append(text, size, "stored length %" PRIu32 " differs from the %" PRIu64 " bytes in front of the trailer",
           storedLength, covered);
  if (storedCrc != computed)
    Append(text, size, "%sCRC differs: stored 0x%04X, computed 0x%04X", storedLength != covered ? "; " : "",
           storedCrc, computed);
  if (storedLength == covered && storedCrc == computed)
    Append(text, size, "the file changed while it was read");
}

void PrintPackageTexts(FILE* out, const char* title, const char* intro, size_t introLength,
                       int64_t licenceLength, const char* defaultDir) {
  PutTextLine(out, "title: ", title, title != nullptr ? strlen(title) : 0);
  PutTextLine(out, "intro: ", intro, introLength);
  if (licenceLength >= 0)
    fprintf(out, "licence: %" PRId64 " %s\n", licenceLength, licenceLength == 1 ? "byte" : "bytes");
  else
    fputs("licence: (none)\n", out);
  PutTextLine(out, "default dir: ", defaultDir, defaultDir != nullptr ? strlen(defaultDir) : 0);
}

void PrintFileTable(FILE* out, const ListingRow* rows, size_t count) {
  static const ListingRow head = {{"name", "kind", "title", "time stamp", "stored", "decoded"}};
  size_t width[LISTING_COLUMNS] = {};
  for (size_t row = 0; row <= count; row++) {
    const ListingRow& r = row == 0 ? head : rows[row - 1];
    for (int c = 0; c < LISTING_COLUMNS; c++) {
      const char* cell = r.cell[c] != nullptr ? r.cell[c] : "";
      size_t columns = c <= LISTING_TITLE ? Cp850Columns(cell) : strlen(cell);
      if (columns > width[c]) width[c] = columns;
    }
  }
  fprintf(out, "%zu %s:\n", count, count == 1 ? "file" : "files");
  for (size_t row = 0; row <= count; row++) {
    const ListingRow& r = row == 0 ? head : rows[row - 1];
    for (int c = 0; c < LISTING_COLUMNS; c++) {
      const char* cell = r.cell[c] != nullptr ? r.cell[c] : "";
      bool cp850 = c <= LISTING_TITLE;
      int pad = (int)(width[c] - (cp850 ? Cp850Columns(cell) : strlen(cell)));
      fputs("  ", out);
      if (c >= LISTING_STORED) fprintf(out, "%*s", pad, "");
      if (cp850)
        PutCp850(out, cell, strlen(cell));
      else
        fputs(cell, out);
      if (c < LISTING_STORED) fprintf(out, "%*s", pad, "");
    }
    fputc('\n', out);
  }
}
