// Currencies, currency types, default currency types and exchange rates of
// the report language, read from the dictionary tables `currency`,
// `currency_type`, `currency_def_type` and `currency_rate` on first use and
// kept for the run. Codes are interned (code_intern) and compared by address.
#ifndef TP_REPORTLANG_MONEY_H_
#define TP_REPORTLANG_MONEY_H_

#include <string>

namespace tp::rsl {

struct Currency {
  const char* code;  // interned
  std::string description;
  int precision = 0;          // display decimals 0..9
  double smallest = 0.01;     // smallest unit
  int rounding = 2;           // 0..3, the methods of val_round
  char method = '*';          // conversion method: '*' or '/'
  struct RateEntry* rates = nullptr;
};

struct CurrencyType {
  const char* code;
  std::string description;
  int frequency = 0;  // 0 by date, 1 by period, 2 by year
};

struct RateEntry {
  RateEntry* next = nullptr;
  const char* to = nullptr;
  const char* ctype = nullptr;
  double rate = 0;
  bool usable = false;
  bool taken = false;
  int frequency = 0;
  std::string year;
  int date = 0;
  std::string period;
};

// The interned copy of `text` exactly as it stands (null gives null).
const char* code_intern(const char* text);
// The base currency: system key BASECURR as three characters, interned. A
// missing key ends the run.
const char* money_basecurr();
// The currency of an interned code; null when the code is null, has 4 or more
// characters or has no row in `currency` (read once per code).
Currency* money_find(const char* code);
// The currency type of an interned code; null when not defined.
CurrencyType* money_type_find(const char* code);
// The default currency type of a module and transaction type (null: "sy" and
// ""), falling back to (module, ""), ("sy", type), ("sy", ""). Ends the run
// when none is defined.
const char* money_default_type(const char* module = nullptr, const char* txtype = nullptr);
// The usable rate from `from` to currency `to` under currency type `ctype`,
// or null.
RateEntry* money_rate(Currency* from, const char* ctype, const char* to);
// Forgets everything (a new run; tests).
void money_reset();
// Number of rows read from the four tables (tests: an undefined code is read
// once).
long money_reads();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_MONEY_H_
