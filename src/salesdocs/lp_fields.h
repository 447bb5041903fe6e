// Field access on the fixed byte rows of the legal-paper, shipping and
// sales-tax units: texts NUL-terminated (or blank-padded) within a width,
// 8-byte doubles and 4-byte ints at byte offsets, without alignment.
#ifndef TP_SALESDOCS_LP_FIELDS_H_
#define TP_SALESDOCS_LP_FIELDS_H_

#include <cstring>
#include <string>

namespace tp::lpf {

// The text at `at`, at most `width` bytes, cut at the first NUL.
inline std::string Str(const char* row, int at, int width) {
  const char* p = row + at;
  size_t n = 0;
  while (n < static_cast<size_t>(width) && p[n] != '\0') ++n;
  return std::string(p, n);
}
// The same with trailing blanks removed.
inline std::string Trim(const char* row, int at, int width) {
  std::string s = Str(row, at, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
inline std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// Writes `text` cut to width - 1 characters, NUL-terminated, the rest of the
// width zeroed.
inline void Put(char* row, int at, int width, const std::string& text) {
  std::memset(row + at, 0, static_cast<size_t>(width));
  std::memcpy(row + at, text.data(), text.size() < static_cast<size_t>(width) ? text.size()
                                                                             : width - 1);
}
inline double GetD(const char* row, int at) {
  double v;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}
inline void PutD(char* row, int at, double v) { std::memcpy(row + at, &v, sizeof v); }
inline int GetI(const char* row, int at) {
  int v;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}
inline void PutI(char* row, int at, int v) { std::memcpy(row + at, &v, sizeof v); }
inline bool Blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

}  // namespace tp::lpf

#endif  // TP_SALESDOCS_LP_FIELDS_H_
