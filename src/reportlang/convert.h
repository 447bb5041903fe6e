// Money conversion between currencies (with the rounding of money on
// assignment), unit conversion between stock units, text files through the
// framework, and progress reports.
#ifndef TP_REPORTLANG_CONVERT_H_
#define TP_REPORTLANG_CONVERT_H_

#include <cstdio>
#include <string>

#include "reportlang/values.h"

namespace tp::rsl {

FILE* rsl_topen(const char* path, const char* mode);
void rsl_tclose(FILE* file);

// Converts a money record in place into `currency` under currency type
// `ctype`. The same currency changes nothing; no definition or no rate gives
// a null amount in the base currency with the default currency type.
void money_ipconvert(MoneyRec* m, const char* currency, const char* ctype);
// A new money value converted (any other value is cast to money first).
Value money_convert_value(Value v, const char* currency, const char* ctype);
// The value in the base currency under its own type: void for a null.
Value money_tobase(Value v);
void money_tobase_inplace(MoneyRec* m);
// Rounds the amount to its currency's smallest unit and rounding method
// (unchanged when the currency has no definition or is null).
void money_round(MoneyRec* m);
// The number of display decimals of a currency, -1 when it has none.
int money_decimals(const char* currency);

// Converts a unit record in place into unit `target` with the
// alternative-unit flag `alt`.
void un_convert(UnitRec* u, const char* target, char alt);
Value unit_convert_value(Value v, const char* target, char alt);
// The unit two quantities meet in (the finer of two convertible units), or
// null. *none is set when there is no common unit of two units.
const char* unit_common(const char* a, const char* b, bool* none);
// The unit step of assigning `value` to the unit storage `target`:
// `declared` when the target's declaration gave its unit. Returns the value
// to copy over the target.
Value unit_assign_prepare(UnitRec* target, Value value, bool declared);

// Progress: "label: text" in a pop-up (screen mode) or rewritten in place
// on the terminal; nothing without -p.
void rsl_progress(const char* label, const char* text);
// The terminal line update: the characters to write to turn the line `old`
// into `line` (backspaces, the changed rest, blanks over leftovers and
// backspaces back to the end).
std::string progress_update(const std::string& old, const std::string& line);
void convert_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_CONVERT_H_
