// Picture formatting of numbers, dates, times and durations for `using`.
// Each writes at most `size` - 1 characters and a NUL into `out`; a value
// that does not fit fills the result with one "*" per picture character.
#ifndef TP_REPORTLANG_PICTURE_H_
#define TP_REPORTLANG_PICTURE_H_

#include <cstdint>

namespace tp::rsl {

void picture_number(char* out, int size, const char* picture, double value, int decimals);
// False when the date, time or duration cannot be split.
bool picture_date(char* out, int size, const char* picture, int32_t date);
bool picture_time(char* out, int size, const char* picture, int32_t time);
bool picture_duration(char* out, int size, const char* picture, int32_t duration);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_PICTURE_H_
