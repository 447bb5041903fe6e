// Reading and writing the fields of a fixed-layout row buffer: texts are
// NUL-terminated within their slot, amounts are native doubles; Fmt formats
// a text the way printf would, for lines and keys built from fields.
#ifndef TP_TABLE_ROW_FIELDS_H_
#define TP_TABLE_ROW_FIELDS_H_

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace tp::rowf {

// The text of a slot: up to `width` bytes or its NUL, trailing blanks dropped.
inline std::string Field(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Puts `v` into a slot of `width` bytes, cut to width - 1 and NUL-filled.
inline void PutT(char* row, int offset, int width, const std::string& v) {
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::memcpy(row + offset, v.data(), std::min(v.size(), static_cast<size_t>(width - 1)));
}

inline double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

inline void PutD(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }

// printf into a string, whatever its length.
inline std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

}  // namespace tp::rowf

#endif  // TP_TABLE_ROW_FIELDS_H_
