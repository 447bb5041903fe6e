/*
 * Walks the boundaries of a repeating schedule until it meets the period that holds a day.
 */
#include "cashbook/period_window.h"

#include "foundation/date_helpers.h"

namespace tp {

int period_window(int date, int start, double length, const char* unit, double offset,
                  double offset_units, int* first_out, int* last_out, int* index_out) {
  if (date == 0) return 1;
  if (start == 0) return 2;
  if (start > date) return 3;
  const double moved = offset != 0 && offset_units != 0 ? offset * offset_units : 0;
  int current = moved != 0 ? period_unit_add(start, moved, unit) : start;
  int next = current;
  int k = 1;
  for (;; ++k) {
    // Each boundary is counted from `start`, not from the one before. With start 100, periods of 7
    // days and date 110 they are 107 and 114, so the result is 107 to 113, index 1.
    next = period_unit_add(start, moved + k * length, unit);
    if (next - 1 >= date || next <= current) break;
    current = next;
  }
  if (next <= current) return 4;
  if (first_out != nullptr) *first_out = current;
  if (last_out != nullptr) *last_out = next - 1;
  if (index_out != nullptr) *index_out = k - 1;
  return 0;
}

}  // namespace tp
