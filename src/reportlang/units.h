// Stock units of the report language: definitions from `st_unit_desc` and
// each unit's conversions from `st_unit_conv`, read on first use and kept
// for the run.
#ifndef TP_REPORTLANG_UNITS_H_
#define TP_REPORTLANG_UNITS_H_

#include <string>

namespace tp::rsl {

struct UnitConversion {
  UnitConversion* next = nullptr;
  const char* to = nullptr;  // interned
  char alt = ' ';            // alternative-unit flag
  char method = '*';         // '*', '/' or 'R'
  double factor = 0;
};

struct StockUnit {
  const char* code = nullptr;  // interned
  std::string description;
  std::string long_description;
  int decimals = -1;
  UnitConversion* conversions = nullptr;  // the table's rows in reverse order
};

// The unit of an interned code; null when the code is null, longer than 6
// characters or not in `st_unit_desc` (read once per code).
StockUnit* unit_find(const char* code);
// The first conversion of `from` to `to` with flag `alt` (any flag when alt
// is 0), or null.
UnitConversion* unit_conversion(const StockUnit* from, const char* to, char alt);
// Forgets every unit (a new run; tests).
void units_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_UNITS_H_
