/*
 * Looks up currencies, currency types, default types and conversion rates in the dictionary tables
 * and keeps the answers, failures included, for the thread until money_reset. Codes are interned,
 * so equal codes share one address, and the caches and rate lists compare addresses instead of
 * text. Callers must therefore pass codes that came from code_intern. Only rates into the base
 * currency are read from the table; money_rate works out the others from those. Rows with invalid
 * settings end in a fatal message, while a missing row mostly gives null.
 */
#include "reportlang/money.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/dates.h"
#include "framework/db.h"
#include "framework/db_dict.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "reportlang/columns.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/money)", routine);
}

// `defined` false with a null type records that the row was looked for and not found.
struct DefType {
  CurrencyType* type = nullptr;
  bool defined = false;
};

// Everything the lookups remember. The maps and rate lists hold plain pointers into the stores, so
// these are deques: adding at the end does not move existing entries. The set likewise keeps its
// strings in place as it grows, so interned addresses stay valid until the reset.
struct State {
  std::unordered_set<std::string> codes;
  const char* base = nullptr;
  // Entries by interned address; a null entry: looked up, not defined.
  std::map<const char*, Currency*> currencies;
  std::map<const char*, CurrencyType*> types;
  std::map<std::pair<const char*, const char*>, DefType> defaults;
  std::deque<Currency> currency_store;
  std::deque<CurrencyType> type_store;
  std::deque<RateEntry> rate_store;
  DictTable currency, ctype, deftype, rate;
  bool dates_known = false;
  std::string year;  // two digits
  int today = 0;
  std::string nlperiod;
  // Counts single reads and the rows visited by rate scans.
  long reads = 0;
};

thread_local std::unique_ptr<State> t_state;

State& st() {
  if (!t_state) t_state = std::make_unique<State>();
  return *t_state;
}

// Done once per state, so a run that passes midnight keeps the day it started with. A missing
// NLPERIOD becomes empty text. The year 2005 gives "05".
void dates() {
  State& s = st();
  if (s.dates_known) return;
  int d, m, y;
  fw::today(&d, &m, &y);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", y % 100);
  s.year = buf;
  s.today = fw::dmytodate(d, m, y);
  const char* p = fw::syskey("NLPERIOD", 1);
  s.nlperiod = p ? p : "";
  while (!s.nlperiod.empty() && s.nlperiod.back() == ' ') s.nlperiod.pop_back();
  s.dates_known = true;
}

// Reads the row of `t` whose key 0 equals `key`; true with the row.
bool read_row(const DictTable& t, const std::vector<char>& key, std::vector<char>* row) {
  *row = fw::db_recfor(t.desc);
  int h = fw::db_open(t.desc, 0);
  // A table that cannot be opened looks like a missing row to the callers.
  if (h < 0) return false;
  ++st().reads;
  int s = fw::db_read(h, 1, 0, 0, key.data(), row->data(), -1);
  fw::db_close(h);
  return s >= 0;
}

// Fills the record from its row. Without a row it returns early and leaves the null entry that
// money_find made.
void load_currency(Currency* c) {
  State& s = st();
  s.currency.describe("currency", "currency");
  std::vector<char> key = fw::db_keyfor(s.currency.desc, 0);
  s.currency.key_text(key.data(), 0, 0, c->code);
  // The key has the base currency as a second part in some dictionaries, so the part count is
  // checked first.
  if (s.currency.desc->keys[0].nparts() > 1)
    s.currency.key_text(key.data(), 0, 1, money_basecurr());
  std::vector<char> row;
  if (!read_row(s.currency, key, &row)) return;
  c->description = s.currency.text(row.data(), s.currency.col("description"));
  std::string prec = s.currency.text(row.data(), s.currency.col("display_precision"));
  // An empty field becomes a blank, which fails the range check below like other bad values.
  char p = prec.empty() ? ' ' : prec[0];
  if (p < '0' || p > '9') rsl_fatal(1, "money error: bad precision `%c' for money `%s'", p, c->code);
  c->precision = p - '0';
  c->smallest = s.currency.number(row.data(), s.currency.col("smallest_unit"));
  std::string rnd = s.currency.text(row.data(), s.currency.col("rounding_method"));
  char r = rnd.empty() ? ' ' : rnd[0];
  if (r < '0' || r > '3')
    rsl_fatal(1, "money error: bad rounding method `%c' for money `%s'", r, c->code);
  c->rounding = r - '0';
  std::string conv = s.currency.text(row.data(), s.currency.col("conversion_method"));
  char m = conv.empty() ? ' ' : conv[0];
  if (m != '*' && m != '/')
    rsl_fatal(1, "money error: bad conversion method `%c' for money `%s'", m, c->code);
  c->method = m;
  // Entered only after all fields passed their checks; this replaces the null entry.
  s.currencies[c->code] = c;
}

void load_type(CurrencyType* t) {
  State& s = st();
  s.ctype.describe("currency_type", "currency_type");
  std::vector<char> key = fw::db_keyfor(s.ctype.desc, 0);
  s.ctype.key_text(key.data(), 0, 0, t->code);
  std::vector<char> row;
  if (!read_row(s.ctype, key, &row)) return;
  t->description = s.ctype.text(row.data(), s.ctype.col("description"));
  std::string f = s.ctype.text(row.data(), s.ctype.col("frequency"));
  char c = f.empty() ? ' ' : f[0];
  // The number selects how rates are compared: 0 by date, 1 by year and period, 2 by year alone.
  if (c == 'S') t->frequency = 0;
  else if (c == 'P') t->frequency = 1;
  else if (c == 'Y') t->frequency = 2;
  else rsl_fatal(1, "money error: bad frequency `%c' for type `%s'", c, t->code);
  s.types[t->code] = t;
}

DefType& default_entry(const char* module, const char* txtype) {
  State& s = st();
  auto k = std::make_pair(module, txtype);
  auto it = s.defaults.find(k);
  if (it != s.defaults.end()) return it->second;
  // Inserted before the read, so a missing row is remembered too. References into a map stay valid
  // while others are added.
  DefType& e = s.defaults[k];
  s.deftype.describe("currency_def_type", "currency_def_type");
  std::vector<char> key = fw::db_keyfor(s.deftype.desc, 0);
  s.deftype.key_text(key.data(), 0, 0, module);
  s.deftype.key_text(key.data(), 0, 1, txtype);
  std::vector<char> row;
  if (!read_row(s.deftype, key, &row)) return e;
  std::string code = s.deftype.text(row.data(), s.deftype.col("currency_type"));
  // money_type_find searches by address, so the text from the row has to be interned first.
  const char* type = code_intern(code.c_str());
  CurrencyType* t = money_type_find(type);
  if (!t)
    rsl_fatal(1,
              "money error: bad default currency type `%s' for module `%s' transaction type `%s'",
              type, module, txtype);
  e.type = t;
  e.defined = true;
  return e;
}

// Reads the fields of a rate row.
struct RateRow {
  std::string currency, type, base, year, period;
  int date = 0;
  double rate = 0;
};

RateRow rate_fields(const char* row) {
  State& s = st();
  const DictTable& t = s.rate;
  RateRow r;
  r.currency = t.text(row, t.col("currency_code"));
  r.type = t.text(row, t.col("currency_type"));
  r.base = t.text(row, t.col("base_currency"));
  r.year = t.text(row, t.col("year"));
  r.date = t.integer(row, t.col("from_date"));
  r.period = t.text(row, t.col("period"));
  r.rate = t.number(row, t.col("rate"));
  // These checks run on each row a scan visits, before it is known whether the row concerns the
  // wanted currency. A bad row of another currency can therefore be fatal too.
  if (r.type.empty())
    rsl_fatal(1, "money error: missing type on conversion record from `%s' to `%s'",
              r.currency.c_str(), r.base.c_str());
  if (r.base.empty())
    rsl_fatal(1, "money error: missing base on conversion record for `%s'", r.currency.c_str());
  if (r.year.empty())
    rsl_fatal(1, "money error: missing year on conversion record from `%s' to `%s'",
              r.currency.c_str(), r.base.c_str());
  return r;
}

// Makes the row the best one so far. Besides the year, only the field that rate_better compares
// for this frequency is kept.
void rate_set(RateEntry* e, const RateRow& r) {
  e->usable = true;
  e->rate = r.rate;
  // Rates are used as divisors in money_rate, so zero cannot be accepted.
  if (r.rate == 0) rsl_fatal(1, "money error: zero conversion rate to `%s' type `%s'", e->to, e->ctype);
  e->year = r.year;
  switch (e->frequency) {
    case 0: e->date = r.date; break;
    case 1: e->period = r.period; break;
    case 2: break;
    default: badcase("set");
  }
  e->taken = true;
}

// Only a strictly later row wins, so on a tie the one found first stays. By period, year 05 period
// 3 beats year 04 period 12.
bool rate_better(const RateEntry* e, const RateRow& r) {
  if (!e->taken) return true;
  switch (e->frequency) {
    case 0: return r.date > e->date;
    case 1: {
      int ry = std::atoi(r.year.c_str()), ey = std::atoi(e->year.c_str());
      return ry > ey || (ry == ey && std::atoi(r.period.c_str()) > std::atoi(e->period.c_str()));
    }
    case 2: return std::atoi(r.year.c_str()) > std::atoi(e->year.c_str());
    default: badcase("better");
  }
}

bool rate_future(const RateEntry* e, const RateRow& r) {
  State& s = st();
  switch (e->frequency) {
    case 0: return r.date > s.today;
    // The year is not compared, because the forward pass that asks this reads rows of the current
    // year only.
    case 1: return std::atoi(r.period.c_str()) > std::atoi(s.nlperiod.c_str());
    case 2: return false;
    default: badcase("future");
  }
}

// Tries the exact key for today, the current period or the year; then the latest row of this year
// that is not in the future; then the latest of earlier years. If all fail, the entry stays
// unusable.
void load_rate(const Currency* from, RateEntry* e) {
  State& s = st();
  dates();
  s.rate.describe("currency_rate", "currency_rate");
  const DictTable& t = s.rate;
  std::vector<char> key = fw::db_keyfor(t.desc, 0);
  t.key_text(key.data(), 0, 0, s.year.c_str());
  t.key_text(key.data(), 0, 1, from->code);
  t.key_text(key.data(), 0, 2, e->ctype);
  t.key_text(key.data(), 0, 3, e->to);
  switch (e->frequency) {
    case 0:
      t.key_int(key.data(), 0, 4, s.today);
      t.key_text(key.data(), 0, 5, "");
      break;
    case 1:
      t.key_int(key.data(), 0, 4, 0);
      t.key_text(key.data(), 0, 5, s.nlperiod.c_str());
      break;
    case 2:
      t.key_int(key.data(), 0, 4, 0);
      t.key_text(key.data(), 0, 5, "");
      break;
    default: badcase("load_rate");
  }
  std::vector<char> row = fw::db_recfor(t.desc);
  int h = fw::db_open(t.desc, 0);
  if (h < 0) return;
  ++s.reads;
  if (fw::db_read(h, 1, 0, 0, key.data(), row.data(), -1) >= 0) {
    rate_set(e, rate_fields(row.data()));
    fw::db_close(h);
    return;
  }
  // Such a period has no leading number, so atoi gives 0 and the passes below could not place it
  // in order. Only an exact match counts for it.
  if (e->frequency == 1 && (s.nlperiod[0] == 'O' || s.nlperiod[0] == 'A')) {
    fw::db_close(h);
    return;
  }
  auto wanted = [&](const RateRow& r) {
    return r.currency == from->code && r.type == e->ctype && r.base == e->to;
  };
  // The prefix leaves out date and period, so the scan meets this year's rows whatever those are.
  int plen = t.keylen(0, 4);
  // Forward pass over the rows of this year.
  for (int st2 = fw::db_scan(h, 1, 0, key.data(), plen, row.data());
       st2 >= 0 && std::memcmp(fw::db_scankey(h), key.data(), static_cast<size_t>(plen)) == 0;
       st2 = fw::db_next(h, row.data())) {
    ++s.reads;
    RateRow r = rate_fields(row.data());
    if (!wanted(r)) continue;
    // Rows come in key order, so those after a future one are later still. With today at 250 and
    // rows at 100, 200 and 300, the row at 200 is kept.
    if (rate_future(e, r)) break;
    if (rate_better(e, r)) rate_set(e, r);
  }
  if (!e->taken) {
    // Backward pass: the rows below this year's prefix, latest year first.
    int st2 = fw::db_scan(h, 1, 0, key.data(), plen, row.data());
    // With no row under the prefix to start from, the scan is started without a key.
    if (st2 < 0) st2 = fw::db_scan(h, 5, 0, key.data(), 0, row.data());
    for (; st2 >= 0; st2 = fw::db_prev(h, row.data())) {
      if (std::memcmp(fw::db_scankey(h), key.data(), static_cast<size_t>(plen)) >= 0) continue;
      ++s.reads;
      RateRow r = rate_fields(row.data());
      if (!wanted(r)) continue;
      if (rate_better(e, r)) rate_set(e, r);
      // The walk goes to lower keys and the year leads the key. Once a rate of 04 is held, a row
      // of 03 shows that nothing better follows.
      if (e->taken && std::atoi(e->year.c_str()) > std::atoi(r.year.c_str())) break;
    }
  }
  fw::db_endscan(h);
  fw::db_close(h);
}

}  // namespace

// Equal texts give the same pointer, which stays valid until money_reset.
const char* code_intern(const char* text) {
  if (!text) return nullptr;
  return st().codes.insert(text).first->c_str();
}

const char* money_basecurr() {
  State& s = st();
  if (s.base) return s.base;
  int notfound = 0;
  fw::syskey("BASECURR", 1, nullptr, &notfound);
  if (notfound) rsl_fatal(1, "system key BASECURR (the base currency) is missing");
  s.base = code_intern(rsl_basecurr_key());
  return s.base;
}

Currency* money_find(const char* code) {
  if (!code || std::strlen(code) >= 4) return nullptr;
  State& s = st();
  // The search is by address; a copy of the same text that was not interned would miss the entry.
  auto it = s.currencies.find(code);
  if (it != s.currencies.end()) return it->second;
  // The null entry stays if no row is found, so an unknown code is looked up once.
  s.currencies[code] = nullptr;
  Currency& c = s.currency_store.emplace_back();
  c.code = code;
  load_currency(&c);
  // Read from the map instead of returning &c, since the load may have found no row.
  return s.currencies[code];
}

CurrencyType* money_type_find(const char* code) {
  if (!code) return nullptr;
  State& s = st();
  auto it = s.types.find(code);
  if (it != s.types.end()) return it->second;
  s.types[code] = nullptr;
  CurrencyType& t = s.type_store.emplace_back();
  t.code = code;
  load_type(&t);
  return s.types[code];
}

const char* money_default_type(const char* module, const char* txtype) {
  const char* sy = code_intern("sy");
  const char* empty = code_intern("");
  const char* m = module ? module : sy;
  const char* t = txtype ? txtype : empty;
  // From the most specific to the most general: module and transaction type, module alone, then
  // the same two for "sy". A null module makes the last two repeat the first two, which the cache
  // answers.
  const std::pair<const char*, const char*> tries[] = {{m, t}, {m, empty}, {sy, t}, {sy, empty}};
  for (auto& [mm, tt] : tries) {
    DefType& e = default_entry(mm, tt);
    if (e.defined) return e.type->code;
  }
  rsl_fatal(1, "money error: missing default currency type record");
}

// Null means that no rate is known. A failed search leaves an unusable entry in the list, so
// asking again does not read the table again.
RateEntry* money_rate(Currency* from, const char* ctype, const char* to) {
  if (!from) return nullptr;
  for (RateEntry* e = from->rates; e; e = e->next)
    if (e->to == to && e->ctype == ctype) return e->usable ? e : nullptr;
  CurrencyType* type = money_type_find(ctype);
  if (!type) rsl_fatal(1, "money error: unknown currency type `%s'", ctype);
  State& s = st();
  // The nested money_rate calls below may add entries, but the deque keeps this address valid.
  RateEntry* e = &s.rate_store.emplace_back();
  e->to = to;
  e->ctype = ctype;
  e->frequency = type->frequency;
  e->next = from->rates;
  from->rates = e;
  const char* base = money_basecurr();
  if (to == base) {
    load_rate(from, e);
  } else if (from->code == base) {
    Currency* target = money_find(to);
    RateEntry* r = target ? money_rate(target, ctype, base) : nullptr;
    if (r) {
      // The target's rate leads into the base, so it is turned round to suit the method of `from`.
      // A rate of 4 becomes 0.25 when both use the same method; when one multiplies and the other
      // divides, 4 already fits.
      e->rate = target->method == from->method ? 1 / r->rate : r->rate;
      e->usable = true;
    }
  } else {
    Currency* target = money_find(to);
    RateEntry* r1 = target ? money_rate(from, ctype, base) : nullptr;
    RateEntry* r2 = r1 ? money_rate(target, ctype, base) : nullptr;
    if (r1 && r2) {
      // Goes through the base. With rates 6 and 3 the result is 2 for equal methods and 18 for
      // different ones.
      e->rate = target->method == from->method ? r1->rate / r2->rate : r1->rate * r2->rate;
      e->usable = true;
    }
  }
  return e->usable ? e : nullptr;
}

// Pointers handed out before this, interned codes among them, are no longer valid afterwards.
void money_reset() { t_state.reset(); }

long money_reads() { return st().reads; }

}  // namespace tp::rsl
