/*
 * Builds padded columns and bounded copies, keeping no state between calls. Text, Fixed and Int
 * append to the caller's string and leave the column to Pad, except that Int lays down leading
 * zeros itself. The copy functions write into a caller's buffer and return the length wanted
 * before the cut at size, so a result of size or more tells of a truncation.
 */
#include "foundation/fixed_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tp::ff {

namespace {

void Pad(std::string* out, std::string_view body, int width, bool left) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (body.size() >= w) {
    out->append(body);
    return;
  }
  // One append of the blank field, the text copied over its start or end.
  const size_t at = out->size();
  out->append(w, ' ');
  if (!body.empty()) {
    // Right-aligned text of 3 characters in a field of 8 starts 5 past the old end.
    std::memcpy(out->data() + at + (left ? 0 : w - body.size()), body.data(), body.size());
  }
}

}  // namespace

void Text(std::string* out, const char* text, int width, bool left) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  // strnlen looks at no more than w characters, so text that fills the column needs no NUL.
  const size_t n = text == nullptr ? 0 : strnlen(text, w);
  Pad(out, std::string_view(text == nullptr ? "" : text, n), width, left);
}

void Fixed(std::string* out, double value, int precision, int width, bool left) {
  char buffer[400];
  // Up to 60 decimals, the longest double takes a sign, 309 digits, a point and the decimals: 371
  // characters, within the 400.
  if (std::isfinite(value) && precision >= 0 && precision <= 60) {
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                                 precision);
    if (r.ec == std::errc()) {
      Pad(out, std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)), width, left);
      return;
    }
  }
  // Infinities, NaNs and numbers longer than the buffer: printf's own text.
  const int n = std::snprintf(nullptr, 0, "%.*f", precision, value);
  // The first call only measures; the extra byte in the second is the string's own terminator.
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", precision, value);
  Pad(out, text, width, left);
}

void Int(std::string* out, long value, int width, bool zero) {
  char buffer[24];
  char* first = buffer;
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view body(buffer, static_cast<size_t>(r.ptr - buffer));
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (!zero || body.size() >= w) {
    Pad(out, body, width, false);
    return;
  }
  // Zeros go between the sign and the digits.
  if (*first == '-') {
    out->push_back('-');
    body.remove_prefix(1);
    // -42 in width 6 gives the sign, 6 - 1 - 2 = 3 zeros, then 42: "-00042".
    out->append(w - 1 - body.size(), '0');
  } else {
    out->append(w - body.size(), '0');
  }
  out->append(body);
}

int CopyOut(char* dest, std::size_t size, std::string_view text) {
  if (size > 0) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
  }
  return static_cast<int>(text.size());
}

int Copy(char* dest, std::size_t size, const char* text) {
  return CopyOut(dest, size, text == nullptr ? std::string_view() : std::string_view(text));
}

int CopyMax(char* dest, std::size_t size, const char* text, std::size_t max) {
  return CopyOut(dest, size, std::string_view(text == nullptr ? "" : text,
                                              text == nullptr ? 0 : strnlen(text, max)));
}

int CopyPad(char* dest, std::size_t size, const char* text, int width) {
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t n = text == nullptr ? 0 : strnlen(text, w);
  // With "abc", width 6 and size 5, room is 4: 3 characters are copied, 1 blank is added, and 6 is
  // returned.
  if (size > 0) {
    const size_t room = size - 1;
    const size_t copied = n < room ? n : room;
    if (copied > 0) std::memcpy(dest, text, copied);
    const size_t filled = w < room ? w : room;
    if (filled > copied) std::memset(dest + copied, ' ', filled - copied);
    dest[filled > copied ? filled : copied] = '\0';
  }
  return static_cast<int>(w > n ? w : n);
}

}  // namespace tp::ff
