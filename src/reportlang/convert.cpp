/*
 * Converts money and stock-unit amounts and keeps the progress line. The two in-place routines
 * look up a rate or conversion from the source side, apply its method to the amount and then
 * relabel the record; the value-returning functions duplicate or cast first and call them.
 * Currency and unit codes are compared as pointers, so callers must pass interned codes. When no
 * conversion exists the amount becomes null instead of keeping a number under the wrong label. The
 * progress functions share the last line written, so that only its changed tail is sent.
 */
#include "reportlang/convert.h"

#include <cstdio>
#include <string>

#include "framework/files.h"
#include "framework/popups.h"
#include "reportlang/driver.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/types.h"
#include "reportlang/units.h"

namespace tp::rsl {

namespace {

[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/convert)", routine);
}

constexpr size_t kProgressWidth = 49;
// Opened at the first terminal report and kept open by convert_reset; while opening fails it stays
// null and the next report tries again.
FILE* g_tty = nullptr;  // one per process
thread_local std::string t_last;
thread_local bool t_shown = false;

}  // namespace

FILE* rsl_topen(const char* path, const char* mode) { return fw::topen(path, mode, 0); }
void rsl_tclose(FILE* file) { fw::tclose(file); }

void money_ipconvert(MoneyRec* m, const char* currency, const char* ctype) {
  if (m->currency == currency) return;
  Currency* def = money_find(m->currency);
  RateEntry* rate = def ? money_rate(def, ctype, currency) : nullptr;
  if (def && rate) {
    if (m->amount != kNullFloat) {
      // The method belongs to the source currency: with a rate of 1.25, an amount of 100 becomes
      // 125 under '*' and 80 under '/'.
      if (def->method == '*') m->amount *= rate->rate;
      else if (def->method == '/') m->amount /= rate->rate;
      else badcase("money_ipconvert");
    }
    // A null amount also reaches this point: it stays null but takes the new currency and type.
    m->currency = currency;
    m->ctype = ctype;
    return;
  }
  m->amount = kNullFloat;
  m->currency = money_basecurr();
  m->ctype = money_default_type(nullptr, nullptr);
}

Value money_convert_value(Value v, const char* currency, const char* ctype) {
  Value r = v.type->kind == T_MONEY ? val_dup(v) : val_cast(v, ty_money());
  money_ipconvert(pmoney(r.p), currency, ctype);
  return r;
}

Value money_tobase(Value v) {
  if (val_isnull(v)) return rval_void();
  if (pmoney(v.p)->currency == money_basecurr()) return val_dup(v);
  return money_convert_value(v, money_basecurr(), pmoney(v.p)->ctype);
}

void money_tobase_inplace(MoneyRec* m) {
  if (m->amount == kNullFloat || m->currency == money_basecurr()) return;
  money_ipconvert(m, money_basecurr(), m->ctype);
}

void money_round(MoneyRec* m) {
  if (m->amount == kNullFloat) return;
  Currency* c = money_find(m->currency);
  if (!c || c->smallest <= 0) return;
  m->amount = val_round(m->amount, c->smallest, c->rounding);
}

int money_decimals(const char* currency) {
  Currency* c = money_find(currency);
  return c ? c->precision : -1;
}

void un_convert(UnitRec* u, const char* target, char alt) {
  if (u->unit && target) {
    if (u->unit == target) return;
    StockUnit* from = unit_find(u->unit);
    UnitConversion* e = unit_conversion(from, target, alt);
    if (e) {
      if (u->amount != kNullFloat) {
        switch (e->method) {
          case '*': u->amount *= e->factor; break;
          case '/': u->amount /= e->factor; break;
          // Reciprocal units: with factor 100, an amount of 4 becomes 25.
          case 'R': u->amount = e->factor / u->amount; break;
          default: badcase("un_convert");
        }
      }
      StockUnit* to = unit_find(target);
      u->unit = target;
      u->decimals = static_cast<int16_t>(to ? to->decimals : -1);
      return;
    }
  } else if (!target) {
    // Without a target the unit is dropped and the number kept.
    u->unit = nullptr;
    u->decimals = -1;
    return;
  } else {
    // A bare number adopts a known target unit unchanged, as there is nothing to convert from.
    StockUnit* to = unit_find(target);
    if (to) {
      u->unit = target;
      u->decimals = static_cast<int16_t>(to->decimals);
      return;
    }
  }
  u->amount = kNullFloat;
  u->unit = nullptr;
  u->decimals = -1;
}

Value unit_convert_value(Value v, const char* target, char alt) {
  Value r = v.type->kind == T_UNIT ? val_dup(v) : val_cast(v, ty_unit());
  un_convert(punit(r.p), target, alt);
  return r;
}

const char* unit_common(const char* a, const char* b, bool* none) {
  *none = false;
  if (!a) return b;
  if (!b || a == b) return a;
  UnitConversion* ab = unit_conversion(unit_find(a), b, 0);
  UnitConversion* ba = unit_conversion(unit_find(b), a, 0);
  if (!ab && !ba) {
    *none = true;
    return nullptr;
  }
  // With a conversion in one direction only, its target is the common unit.
  if (!ab || !ba) return ab ? ab->to : ba->to;
  auto mult = [](const UnitConversion* e) { return e->method == '*' ? e->factor : 1 / e->factor; };
  // The finer unit is the one that gives the larger number: if a to b multiplies by 12 and b to a
  // divides by 12, then 12 > 1/12 picks b.
  return mult(ab) > mult(ba) ? b : a;
}

Value unit_assign_prepare(UnitRec* target, Value value, bool declared) {
  target->decimals = -1;
  if (value.type->kind != T_UNIT) return value;
  const char* before = punit(value.p)->unit;
  if (target->unit && declared) {
    // The target keeps its declared unit, so the value is converted to it; otherwise the target
    // takes over the value's unit and decimals.
    value = unit_convert_value(value, target->unit, ' ');
  } else {
    target->decimals = punit(value.p)->decimals;
    target->unit = before;
  }
  return value;
}

std::string progress_update(const std::string& old, const std::string& line) {
  size_t same = 0;
  while (same < old.size() && same < line.size() && old[same] == line[same]) ++same;
  // From "a: 12" to "a: 9" three characters agree: two backspaces, "9", then a blank and a
  // backspace for the leftover digit.
  std::string out(old.size() - same, '\b');
  out += line.substr(same);
  if (old.size() > line.size()) {
    size_t extra = old.size() - line.size();
    out += std::string(extra, ' ');
    out += std::string(extra, '\b');
  }
  return out;
}

void rsl_progress(const char* label, const char* text) {
  // No interrupt flag to look at here: in screen mode the driver's SIGINT
  // handler ends the run at once.
  if (!rsl_progress_on()) return;
  std::string line = std::string(label) + ": " + text;
  // Cut before it is stored, so that t_last matches what the terminal shows.
  if (line.size() > kProgressWidth) line.resize(kProgressWidth);
  if (rsl_screen_mode()) {
    fw::popup(line.c_str(), nullptr);
    return;
  }
  if (!g_tty) g_tty = fw::topen("/dev/tty", "w");
  if (!g_tty) return;
  std::fputs(t_shown ? progress_update(t_last, line).c_str() : line.c_str(), g_tty);
  t_last = line;
  t_shown = true;
  std::fflush(g_tty);
}

void convert_reset() {
  t_last.clear();
  t_shown = false;
}

}  // namespace tp::rsl
