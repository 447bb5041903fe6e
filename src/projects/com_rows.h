// Small helpers over the fixed-width byte rows of the commitment and project
// tables: texts NUL-terminated within their width, doubles and ints at byte
// offsets. Internal to src/projects.
#ifndef TP_PROJECTS_COM_ROWS_H_
#define TP_PROJECTS_COM_ROWS_H_

#include <algorithm>
#include <cstring>
#include <string>

namespace tp::comrow {

inline double GetD(const void* row, int at) {
  double v;
  std::memcpy(&v, static_cast<const char*>(row) + at, sizeof v);
  return v;
}
inline void PutD(void* row, int at, double v) {
  std::memcpy(static_cast<char*>(row) + at, &v, sizeof v);
}
inline int GetI(const void* row, int at) {
  int v;
  std::memcpy(&v, static_cast<const char*>(row) + at, sizeof v);
  return v;
}
inline void PutI(void* row, int at, int v) {
  std::memcpy(static_cast<char*>(row) + at, &v, sizeof v);
}
// The text of `width` bytes at `at`, up to its first NUL.
inline std::string GetT(const void* row, int at, int width) {
  const char* p = static_cast<const char*>(row) + at;
  return std::string(p, strnlen(p, static_cast<size_t>(width)));
}
// Writes `text` into the field of `size` bytes at `at`: at most size - 1
// characters, the rest NUL.
inline void PutT(void* row, int at, int size, const std::string& text) {
  char* p = static_cast<char*>(row) + at;
  std::memset(p, 0, static_cast<size_t>(size));
  std::memcpy(p, text.data(), std::min(text.size(), static_cast<size_t>(size - 1)));
}
// `text` without trailing blanks.
inline std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}
inline bool Blank(const std::string& text) { return Trim(text).empty(); }
// Fixed-width texts are equal when they differ only in trailing blanks.
inline bool Same(const std::string& a, const std::string& b) { return Trim(a) == Trim(b); }
// `text` cut or blank-padded to `width` characters.
inline std::string Pad(const std::string& text, int width) {
  std::string t = text.substr(0, static_cast<size_t>(width));
  t.resize(static_cast<size_t>(width), ' ');
  return t;
}

}  // namespace tp::comrow

#endif  // TP_PROJECTS_COM_ROWS_H_
