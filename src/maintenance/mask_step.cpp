/*
 * Counts a masked text up by one from its right end, carrying leftwards past each place that
 * wraps.
 */
#include "maintenance/mask_step.h"

#include <cstring>

namespace tp {

int mask_step(const char* mask, const char* classes, char* text) {
  if (mask == nullptr || classes == nullptr || text == nullptr) return -1;
  const char letter = classes[0];
  // With empty classes the second character is not read.
  const char digit = letter != 0 ? classes[1] : 0;
  size_t m = std::strlen(mask);
  size_t t = std::strlen(text);
  while (m > 0 && t > 0) {
    const char kind = mask[--m];
    char& c = text[--t];
    if (kind == letter && letter != 0) {
      if (c == ' ') {
        c = 'A';
        return -1;
      }
      if (c == 'Z' || c == 'z') {
        // Both cases lie 25 codes above their first letter: 'Z' is 90 and 'A' 65, 'z' 122 and 'a'
        // 97.
        c = static_cast<char>(c - 25);
        continue;
      }
      ++c;
      return -1;
    }
    if (kind == digit && digit != 0) {
      if (c == ' ') {
        c = '0';
        return -1;
      }
      if (c == '9') {
        c = '0';
        continue;
      }
      ++c;
      return -1;
    }
  }
  return -1;
}

}  // namespace tp
