/*
 * Evaluates expression trees: ev_expr recurses through the nodes, computes the operands and passes
 * them to the function for the operator. Those functions mostly share one pattern: a null operand
 * gives void at once, ty_op is called with the operand types, and then the pair of kinds selects a
 * rule. The order of the kind tests matters, since each later test relies on the earlier ones
 * having returned. Dates are counted in days, times and durations in seconds, so mixed arithmetic
 * scales by 86400. Failed conversions normally become void, while integer division by zero raises
 * a run error.
 */
#include "reportlang/eval.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "reportlang/builtins.h"
#include "reportlang/convert.h"
#include "reportlang/exec.h"
#include "reportlang/input.h"
#include "reportlang/money.h"
#include "reportlang/picture.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/units.h"

namespace tp::rsl {

namespace {

// Width of the text form of a value that is not a string, and also the longest text ev_using can
// produce.
constexpr int kTextForm = 128;
constexpr int kMaxString = 30000;

enum { S = T_STR, D = T_DATE, F = T_FLOAT, I = T_INT, M = T_MONEY, TM = T_TIME, DU = T_DUR,
       U = T_UNIT };

// For operators and kinds that should not reach a switch. Being noreturn, it lets those functions
// end without a return value after the switch.
[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/eval)", routine);
}

bool null_of(Value v) { return val_isnull(v); }

double as_float(Value v, bool* null) { return val_tofloat(v, null); }

// The value as a 32-bit number of the integer kinds; *null when it does not
// convert.
int64_t as_int(Value v, bool* null) {
  // The returned number means something only while *null is false, so callers test the flag before
  // using it.
  Value i = val_cast(v, ty_int());
  *null = val_isnull(i);
  return pint(i.p);
}

// A string operand on the right of a time or duration: float, then integer.
int64_t as_int_via_float(Value v, bool* null) {
  if (v.type->kind != T_STR) return as_int(v, null);
  Value f = val_cast(v, ty_float());
  return as_int(f, null);
}

int64_t as_kind(Value v, Type* t, bool* null) {
  // The number is in the kind's own measure: days for a date, seconds for a time or duration.
  Value c = val_cast(v, t);
  *null = val_isnull(c);
  return pint(c.p);
}

// A 32-bit result of the date, time and duration kinds: void when it does
// not fit (or would read as null).
Value kind_result(int kind, int64_t n) {
  // The top value 2147483647 is shut out although it fits in 32 bits, while -2147483648 is let
  // through. Callers compute in 64 bits so that the excess is still visible here.
  if (n < -2147483648LL || n >= 2147483647LL) return rval_void();
  return val_kind(kind, n);
}

Value money_value(double amount, const MoneyRec* like) {
  MoneyRec* m = rval_new_money(nullptr);
  m->amount = amount;
  // Takes the currency and its type from the pattern value but not its amount. The currency
  // pointer is shared with the pattern, not duplicated.
  if (like) {
    m->currency = like->currency;
    m->ctype = like->ctype;
  }
  Payload p{};
  p.p = m;
  return Value{ty_money(), p};
}

Value unit_value(double amount, const char* unit, int decimals) {
  UnitRec* u = rval_new_unit(nullptr);
  u->amount = amount;
  u->unit = unit;
  u->decimals = static_cast<int16_t>(decimals);
  Payload p{};
  p.p = u;
  return Value{ty_unit(), p};
}

// The amount in the base currency (converted at the rate in force); *null
// when the currency has no definition or no rate.
double money_base_amount(const MoneyRec* m, bool* null) {
  // Works on a copy because the conversion overwrites its argument, and the operand may still
  // belong to a variable.
  MoneyRec c = *m;
  money_tobase_inplace(&c);
  *null = c.amount == kNullFloat;
  return c.amount;
}

// Both unit values converted into their common unit (rule F); false when
// the two units have no common unit. With `lose` a missing common unit
// leaves both quantities unconverted and without unit (rule V).
bool unit_meet(const UnitRec* l, const UnitRec* r, UnitRec* a, UnitRec* b, bool lose) {
  *a = *l;
  *b = *r;
  // On a false return the two outputs are plain copies and must not be combined. On true, an
  // amount may still be kNullFloat after conversion, which is why callers test both amounts
  // afterwards.
  bool none = false;
  const char* common = unit_common(l->unit, r->unit, &none);
  if (none) {
    if (!lose) return false;
    a->unit = b->unit = nullptr;
    return true;
  }
  // A side without a unit is taken to be in the common unit already: its quantity stays and only
  // the unit is filled in.
  if (a->unit) un_convert(a, common, ' ');
  else a->unit = common;
  if (b->unit) un_convert(b, common, ' ');
  else b->unit = common;
  return true;
}

// The result takes the sign of the left operand: -7 by 3 gives -1, and 7 by -3 gives 1. ev_idiv's
// modulus follows the right operand instead.
double float_rem(double l, double r) { return std::copysign(std::fmod(std::fabs(l), std::fabs(r)), l); }

// Has no test for a zero divisor. ev_muldiv and ev_rem check the right operand before they choose
// a rule that ends here.
double apply(int op, double l, double r) {
  switch (op) {
    case O_ADD: return l + r;
    case O_SUB: return l - r;
    case O_MUL: return l * r;
    case O_DIV: return l / r;
    case O_REM: return float_rem(l, r);
    default: badcase("apply");
  }
}

// For a positive b the result lies in 0 to b - 1, also for a negative a: -3600 by 86400 gives
// 82800, an hour before midnight.
int64_t floor_mod(int64_t a, int64_t b) {
  int64_t m = a % b;
  return m < 0 ? m + b : m;
}

// Rule A (and U): both as floats.
Value rule_float(int op, Value l, Value r) {
  bool nl, nr;
  double a = as_float(l, &nl), b = as_float(r, &nr);
  if (nl || nr) return rval_void();
  return val_float(apply(op, a, b));
}

// Rule Y: money with a number.
Value rule_money_number(int op, Value l, Value r) {
  // Whichever side holds the money, the operands keep their order, so 30 minus money of 100 gives
  // -70. The currency stays that of the money operand and no exchange rate is needed.
  bool money_left = l.type->kind == T_MONEY;
  const MoneyRec* m = pmoney(money_left ? l.p : r.p);
  bool null;
  double n = as_float(money_left ? r : l, &null);
  if (null) return rval_void();
  double x = money_left ? apply(op, m->amount, n) : apply(op, n, m->amount);
  if (op == O_REM && money_left) x = float_rem(m->amount, n);
  return money_value(x, m);
}

// Rule E: a unit value with a number.
Value rule_unit_number(int op, Value l, Value r) {
  // Same scheme as for money: the order of the operands is kept, and the result inherits the unit
  // and its decimals from the unit operand.
  bool unit_left = l.type->kind == T_UNIT;
  const UnitRec* u = punit(unit_left ? l.p : r.p);
  bool null;
  double n = as_float(unit_left ? r : l, &null);
  if (null) return rval_void();
  double x = unit_left ? apply(op, u->amount, n) : apply(op, n, u->amount);
  return unit_value(x, u->unit, u->decimals);
}

// Rule S: a duration with a number or unit (or the reverse).
Value rule_duration_number(int op, Value l, Value r) {
  bool dur_left = l.type->kind == T_DUR;
  bool null;
  Value other = dur_left ? r : l;
  // The number becomes an integer before the arithmetic, so a fractional factor does not scale by
  // its fraction. The product of two 32-bit numbers fits in 64 bits; kind_result then turns 86400
  // * 30000 = 2592000000 into void.
  Value f = val_cast(other, ty_float());
  int64_t n = as_int(f, &null);
  if (null) return rval_void();
  int64_t d = pint((dur_left ? l : r).p);
  int64_t a = dur_left ? d : n, b = dur_left ? n : d;
  int64_t x;
  switch (op) {
    case O_MUL: x = a * b; break;
    case O_DIV:
      // Still needed after the zero test in ev_muldiv: a divisor such as 0.4 is not zero itself
      // but can become 0 as an integer.
      if (b == 0) return rval_void();
      x = a / b;
      break;
    case O_REM:
      if (b == 0) return rval_void();
      x = a % b;
      break;
    default: badcase("ev_muldiv");
  }
  return kind_result(T_DUR, x);
}

// Rule T: money with money, in the base currency.
Value rule_money_money_float(int op, Value l, Value r) {
  bool nl, nr;
  // Both amounts are converted even when the currencies are equal, so a missing rate gives void
  // here, whereas ev_addsub and ev_cmp use the amounts of equal currencies directly.
  double a = money_base_amount(pmoney(l.p), &nl), b = money_base_amount(pmoney(r.p), &nr);
  if (nl || nr) return rval_void();
  return val_float(apply(op, a, b));
}

// Rule V: unit with unit as floats.
Value rule_unit_unit_float(int op, Value l, Value r) {
  UnitRec a, b;
  // The return value can be ignored: with `lose` set, unit_meet does not fail.
  unit_meet(punit(l.p), punit(r.p), &a, &b, true);
  if (a.amount == kNullFloat || b.amount == kNullFloat) return rval_void();
  return val_float(apply(op, a.amount, b.amount));
}

}  // namespace

Value ev_addsub(int op, Value l, Value r) {
  // Null operands leave before ty_op sees the types, so the rules below may read the payloads of
  // both sides.
  if (null_of(l) || null_of(r)) return rval_void();
  ty_op(op, l.type, r.type);
  int lk = l.type->kind, rk = r.type->kind;
  bool add = op == O_ADD;
  bool nl = false, nr = false;
  // Money and units first.
  if (lk == M && rk == M) {
    const MoneyRec* a = pmoney(l.p);
    const MoneyRec* b = pmoney(r.p);
    double x = a->amount, y = b->amount;
    MoneyRec like = *a;
    // Compares pointers, not text. With the same currency the amounts are used as they are and no
    // rate is needed; otherwise both go to the base currency, and the result is in that currency,
    // not in the left operand's.
    if (a->currency != b->currency) {
      MoneyRec ca = *a, cb = *b;
      money_tobase_inplace(&ca);
      money_tobase_inplace(&cb);
      if (ca.amount == kNullFloat || cb.amount == kNullFloat) return rval_void();
      x = ca.amount;
      y = cb.amount;
      like = ca;
    }
    return money_value(add ? x + y : x - y, &like);
  }
  if (lk == M || rk == M) return rule_money_number(op, l, r);
  if (lk == U && rk == U) {
    UnitRec a, b;
    // A sum needs a common unit, so its absence gives void. Products and comparisons pass true
    // instead and go on with the bare quantities.
    if (!unit_meet(punit(l.p), punit(r.p), &a, &b, false)) return rval_void();
    if (a.amount == kNullFloat || b.amount == kNullFloat) return rval_void();
    // The more precise operand sets the decimals: 0 and 2 give 2. A negative count means none is
    // set, so a set one wins over it.
    int dec = a.decimals > b.decimals ? a.decimals : b.decimals;
    return unit_value(add ? a.amount + b.amount : a.amount - b.amount, a.unit, dec);
  }
  // Dates.
  if (lk == D || rk == D) {
    if (lk == D && rk == D) {  // Q
      int64_t a = pint(l.p), b = pint(r.p);
      // Days become seconds: 3 days apart gives 259200. The 32-bit limit allows 24855 days
      // (2147472000 seconds); a difference of 24856 days gives void.
      return kind_result(T_DUR, (a - b) * 86400);
    }
    if (!add && (lk == S || rk == S)) {  // Q with a string as a date
      int64_t a = lk == D ? pint(l.p) : as_kind(l, ty_date(), &nl);
      int64_t b = rk == D ? pint(r.p) : as_kind(r, ty_date(), &nr);
      if (nl || nr) return rval_void();
      return kind_result(T_DUR, (a - b) * 86400);
    }
    if (lk == D) {
      int64_t a = pint(l.p);
      if (rk == DU) {  // H
        // The division drops part of a day towards zero: 90000 seconds moves the date by 1 day,
        // 80000 seconds by none.
        int64_t days = pint(r.p) / 86400;
        return kind_result(T_DATE, add ? a + days : a - days);
      }
      // Reached for addition alone, since a subtraction with a string was handled as a date
      // difference above. That is why the seconds are added without looking at the operator.
      if (rk == S) {  // K
        int64_t secs = as_kind(r, ty_dur(), &nr);
        if (nr) return rval_void();
        return kind_result(T_DATE, a + secs / 86400);
      }
      int64_t b = as_int(r, &nr);  // G
      if (nr) return rval_void();
      return kind_result(T_DATE, add ? a + b : a - b);
    }
    int64_t b = pint(r.p);
    if (lk == DU) return kind_result(T_DATE, pint(l.p) / 86400 + b);  // I
    // A string that reads as a duration yields seconds and is divided down to days, while a
    // float's number counts as days directly. If the duration reading fails, the operand is tried
    // again as a plain number of days.
    if (lk == S || lk == F) {  // J
      int64_t days = as_kind(l, ty_dur(), &nl);
      if (!nl && lk == S) days /= 86400;
      if (nl) {
        Value f = val_cast(l, ty_float());
        days = as_int(f, &nl);
        if (nl) return rval_void();
      }
      return kind_result(T_DATE, days + b);
    }
    int64_t a = as_int(l, &nl);  // G
    if (nl) return rval_void();
    return kind_result(T_DATE, a + b);
  }
  // Times.
  if (lk == TM || rk == TM) {
    // The one time rule that does not wrap: 01:00 minus 02:00 is a duration of -3600 seconds.
    if (lk == TM && rk == TM) return kind_result(T_DUR, pint(l.p) - pint(r.p));  // R
    if (rk == TM && (lk == S || lk == F)) {  // M
      int64_t secs = as_kind(l, ty_dur(), &nl);
      if (nl) {
        Value f = val_cast(l, ty_float());
        secs = as_int(f, &nl);
        if (nl) return rval_void();
      }
      // Wraps around midnight: 7200 seconds plus 23:00 (82800) makes 90000, which becomes 3600, or
      // 01:00. The result is below 86400, so val_kind can be used without the range test of
      // kind_result.
      return val_kind(T_TIME, floor_mod(secs + pint(r.p), 86400));
    }
    int64_t a = lk == TM ? pint(l.p) : as_int(l, &nl);  // L
    // A string on the right goes through float here, not through a duration as the string on the
    // left does above.
    int64_t b = rk == TM ? pint(r.p) : as_int_via_float(r, &nr);
    if (nl || nr) return rval_void();
    return val_kind(T_TIME, floor_mod(add ? a + b : a - b, 86400));
  }
  // Durations.
  if (lk == DU || rk == DU) {
    int64_t a, b;
    if (lk == S || lk == F) {  // P
      Value f = val_cast(l, ty_float());
      a = as_int(f, &nl);
      b = pint(r.p);
    } else if (lk == U) {  // E: the duration as its seconds
      // With the unit on the left the result is a unit value in that unit. With the unit on the
      // right the next branch applies and the result is a duration.
      return rule_unit_number(op, l, r);
    } else {  // N (a unit on the right counts as its quantity rounded down)
      a = lk == DU ? pint(l.p) : as_int(l, &nl);
      b = rk == DU ? pint(r.p) : as_int_via_float(r, &nr);
    }
    if (nl || nr) return rval_void();
    return kind_result(T_DUR, add ? a + b : a - b);
  }
  if (lk == U || rk == U) return rule_unit_number(op, l, r);
  if (lk == I && rk == I) {  // B: 32-bit wrap
    // Unsigned arithmetic makes the wrap well defined, where signed overflow would not be:
    // 2147483647 + 1 gives -2147483648.
    uint32_t a = static_cast<uint32_t>(pint(l.p)), b = static_cast<uint32_t>(pint(r.p));
    return val_int(static_cast<int32_t>(add ? a + b : a - b));
  }
  return rule_float(op, l, r);
}

Value ev_neg(int op, Value v) {
  if (null_of(v)) return rval_void();
  ty_op(op, v.type, nullptr);
  switch (v.type->kind) {
    case T_STR: {
      bool null;
      double x = as_float(v, &null);
      if (null) return rval_void();
      return val_float(-x);
    }
    case T_FLOAT: return val_float(-v.p.f);
    // Negating as unsigned avoids signed overflow for -2147483648, which comes back unchanged.
    case T_INT: return val_int(static_cast<int32_t>(0u - static_cast<uint32_t>(pint(v.p))));
    case T_MONEY: return money_value(-pmoney(v.p)->amount, pmoney(v.p));
    case T_UNIT: {
      const UnitRec* u = punit(v.p);
      return unit_value(-u->amount, u->unit, u->decimals);
    }
    default: badcase("ev_neg");
  }
}

Value ev_muldiv(int op, Value l, Value r) {
  if (null_of(l) || null_of(r)) return rval_void();
  ty_op(op, l.type, r.type);
  // Division by zero quietly gives void, tested before the kinds so that the rules below need not
  // repeat it. ev_idiv raises a run error instead.
  if (op == O_DIV && val_iszero(r)) return rval_void();
  int lk = l.type->kind, rk = r.type->kind;
  if (lk == M && rk == M) return rule_money_money_float(op, l, r);
  if (lk == U && rk == U) return rule_unit_unit_float(op, l, r);
  // A duration divided by a duration is a plain ratio: 7200 by 3600 gives the float 2. It must
  // precede the next test, which would also match.
  if (lk == DU && rk == DU) return rule_float(op, l, r);  // W
  if (lk == DU || rk == DU) return rule_duration_number(op, l, r);
  if (op == O_DIV && rk == M) return rule_float(op, l, r);  // U
  // U; money divided by a unit keeps its currency (Y, below).
  if (op == O_DIV && rk == U && lk != U && lk != M) return rule_float(op, l, r);
  if (lk == M || rk == M) return rule_money_number(op, l, r);
  if (lk == U || rk == U) return rule_unit_number(op, l, r);
  if (op == O_MUL && lk == I && rk == I) {
    // Multiplies in 64 bits and keeps the low 32: 100000 * 100000 gives 1410065408. Integer
    // division has no such case and falls to rule_float, so 7 / 2 is 3.5.
    int64_t x = static_cast<int64_t>(pint(l.p)) * pint(r.p);
    return val_int(static_cast<int32_t>(static_cast<uint32_t>(x)));
  }
  return rule_float(op, l, r);
}

Value ev_rem(int op, Value l, Value r) {
  if (null_of(l) || null_of(r)) return rval_void();
  ty_op(op, l.type, r.type);
  if (val_iszero(r)) return rval_void();
  int lk = l.type->kind, rk = r.type->kind;
  if (lk == M && rk == M) return rule_money_money_float(op, l, r);
  if (lk == U && rk == U) return rule_unit_unit_float(op, l, r);
  if (lk == DU && rk == DU) return rule_float(op, l, r);
  // Only the left operand decides the kind of a mixed remainder. A number with money, a unit or a
  // duration on the right ends as a float at the bottom.
  if (lk == DU) return rule_duration_number(op, l, r);
  if (lk == M) return rule_money_number(op, l, r);
  if (lk == U) return rule_unit_number(op, l, r);
  bool nl, nr;
  double a = as_float(l, &nl), b = as_float(r, &nr);
  if (nl || nr || b == 0) return rval_void();
  return val_float(float_rem(a, b));
}

Value ev_idiv(int op, Value l, Value r) {
  if (null_of(l) || null_of(r)) return rval_void();
  ty_op(op, l.type, r.type);
  if (val_iszero(r)) rsl_runerror(0, "attempt to divide by zero");
  bool nl, nr;
  int64_t a = as_int(l, &nl), b = as_int(r, &nr);
  if (nl || nr) return rval_void();
  // Repeats the test after conversion, because a divisor like 0.4 passes the first one and can
  // still become 0 as an integer.
  if (b == 0) rsl_runerror(0, "attempt to divide by zero");
  // Truncates towards zero: -7 by 2 gives -3. The 64-bit operands keep -2147483648 by -1 from
  // overflowing in the division; the cast then wraps the quotient.
  if (op == O_MDIV) return val_int(static_cast<int32_t>(a / b));
  int64_t m = a % b;
  // Moves the remainder to the sign of the divisor: -7 by 3 has m = -1 and becomes 2, while 7 by
  // -3 has m = 1 and becomes -2. A zero remainder stays zero.
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return val_int(static_cast<int32_t>(m));
}

namespace {

Value truth_int(bool t) { return val_int(t ? 1 : 0); }

// Expects a three-way result of which only the sign counts, so it serves both strcmp and sign_of.
bool relation(int op, int c) {
  switch (op) {
    case O_LT: return c < 0;
    case O_LE: return c <= 0;
    case O_EQ: return c == 0;
    case O_NE: return c != 0;
    case O_GE: return c >= 0;
    case O_GT: return c > 0;
    default: badcase("ev_cmp");
  }
}

template <typename T>
int sign_of(T a, T b) {
  // Compares instead of subtracting, which could overflow for integers. A NaN is neither less nor
  // greater and so counts as equal.
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

Value ev_cmp(int op, Value l, Value r) {
  if (null_of(l) || null_of(r)) return rval_void();
  ty_op(op, l.type, r.type);
  int lk = l.type->kind, rk = r.type->kind;
  bool nl = false, nr = false;
  if (lk == S && rk == S) {
    // Trailing blanks do not count: "ab" and "ab  " are equal. The rest is compared byte by byte,
    // so case matters.
    Value a = ev_clip(O_CLIP, l), b = ev_clip(O_CLIP, r);
    int c = std::strcmp(a.p.s, b.p.s);
    return truth_int(relation(op, c));
  }
  // The order sets the precedence: a date pulls the other side to a date, then a time does the
  // same. A string becomes a duration only against a duration. Pairs left at -1, such as a
  // duration with a float, go on to the money, unit and float tests below.
  int meet = -1;  // kind the two meet in
  if (lk == D || rk == D) meet = D;
  else if (lk == TM || rk == TM) meet = TM;
  else if ((lk == S && rk == DU) || (lk == DU && rk == S)) meet = DU;
  else if ((lk == I || lk == DU) && (rk == I || rk == DU)) meet = I;
  if (meet == D || meet == TM || meet == DU) {
    Type* t = meet == D ? ty_date() : meet == TM ? ty_time() : ty_dur();
    int64_t a = lk == meet ? pint(l.p) : as_kind(l, t, &nl);
    int64_t b = rk == meet ? pint(r.p) : as_kind(r, t, &nr);
    if (nl || nr) return rval_void();
    return truth_int(relation(op, sign_of(a, b)));
  }
  // Reads both payloads as they are, with no conversion: a duration counts seconds, so one of 90
  // seconds equals the integer 90.
  if (meet == I) return truth_int(relation(op, sign_of<int64_t>(pint(l.p), pint(r.p))));
  if (lk == M && rk == M) {
    const MoneyRec* a = pmoney(l.p);
    const MoneyRec* b = pmoney(r.p);
    double x = a->amount, y = b->amount;
    if (a->currency != b->currency) {
      x = money_base_amount(a, &nl);
      y = money_base_amount(b, &nr);
      if (nl || nr) return rval_void();
    }
    return truth_int(relation(op, sign_of(x, y)));
  }
  if (lk == U && rk == U) {
    // Units without a common unit compare their quantities unconverted.
    UnitRec a, b;
    unit_meet(punit(l.p), punit(r.p), &a, &b, true);
    if (a.amount == kNullFloat || b.amount == kNullFloat) return rval_void();
    return truth_int(relation(op, sign_of(a.amount, b.amount)));
  }
  // A string compared with a number ends here and is compared as a number: "10" is greater than 9,
  // although as text it would sort lower.
  double a = as_float(l, &nl), b = as_float(r, &nr);
  if (nl || nr) return rval_void();
  return truth_int(relation(op, sign_of(a, b)));
}

Value ev_andor(int op, Value l, Value r) {
  // 1 true, 0 false, -1 null.
  auto tri = [](Value v) { return val_isnull(v) ? -1 : (val_truth(v) ? 1 : 0); };
  int a = tri(l), b = tri(r);
  int result;
  if (op == O_AND) {
    if (a == 0 || b == 0) result = 0;
    else if (a == -1 || b == -1) result = -1;
    else result = 1;
  } else if (op == O_OR) {
    if (a == 1 || b == 1) result = 1;
    else if (a == -1 || b == -1) result = -1;
    else result = 0;
  } else {
    badcase("ev_andor");
  }
  // Null comes back as an integer holding kNullInt, not as void, so the result is an integer in
  // every case.
  return result == -1 ? val_int(kNullInt) : val_int(result);
}

Value ev_not(int op, Value v) {
  if (null_of(v)) return rval_void();
  ty_op(op, v.type, nullptr);
  return val_int(val_truth(v) ? 0 : 1);
}

Value ev_isnull(int op, Value v) {
  if (v.type->kind == T_RECORD)
    rsl_runerror(0, "operation `%s' is invalid on type `%s'", ty_opname(op), "record");
  // Here null is the answer and not an obstacle, so the result is 1 or 0 and never null.
  return val_int(val_isnull(v) ? 1 : 0);
}

namespace {

// The text form of a value (strings as they stand); void when it has none.
Value text_form(Value v) {
  // A string is returned as the same value, not as a copy, so a caller that wants to change the
  // text must duplicate it first, as ev_tolower does.
  if (v.type->kind == T_STR) return v;
  return val_cast(v, rval_strtype(kTextForm));
}

}  // namespace

Value ev_clip(int op, Value v) {
  if (null_of(v)) return rval_void();
  ty_op(op, v.type, nullptr);
  Value t = text_form(v);
  if (val_isnull(t)) return rval_void();
  size_t n = std::strlen(t.p.s);
  while (n > 0 && t.p.s[n - 1] == ' ') --n;
  // Builds a new string because the shortened text needs its own terminator and the operand must
  // stay intact. Only blanks are removed, not tabs; a text of blanks alone becomes empty.
  return val_str(std::string(t.p.s, n).c_str());
}

Value ev_cat(int op, Value l, Value r) {
  if (null_of(l) || null_of(r)) return rval_void();
  ty_op(op, l.type, r.type);
  // Strings keep their trailing blanks when joined; other kinds are clipped, so the padding of
  // their text form does not end up inside the result.
  Value a = l.type->kind == T_STR ? l : ev_clip(O_CLIP, l);
  Value b = r.type->kind == T_STR ? r : ev_clip(O_CLIP, r);
  if (val_isnull(a) || val_isnull(b)) return rval_void();
  std::string text = std::string(a.p.s) + b.p.s;
  return val_str(text.c_str());
}

Value ev_slice(int op, Value s, Value from, Value to) {
  if (null_of(s) || null_of(from) || null_of(to)) return rval_void();
  ty_op(op, s.type, nullptr);
  Value t = s.type->kind == T_STR ? s : ev_clip(O_CLIP, s);
  bool nf, nt;
  int64_t f = as_int(from, &nf), e = as_int(to, &nt);
  if (val_isnull(t) || nf || nt || e < f) return rval_void();
  // Limits the length before the loop, which would otherwise run for as long as the requested
  // range, whatever the length of the text.
  if (e - f + 1 > kMaxString) e = f + kMaxString - 1;
  int64_t len = static_cast<int64_t>(std::strlen(t.p.s));
  std::string out;
  // Positions count from 0 and both ends are included. Places outside the text become blanks:
  // "abcd" from 2 to 5 gives "cd  ", and from -1 to 1 gives " ab".
  for (int64_t p = f; p <= e; ++p) out += (p >= 0 && p < len) ? t.p.s[p] : ' ';
  return val_str(out.c_str());
}

Value ev_space(int op, Value count) {
  if (null_of(count)) return rval_void();
  ty_op(op, count.type, nullptr);
  bool null;
  int64_t n = as_int(count, &null);
  if (null) return rval_void();
  // A negative count gives an empty string, not null, and a count above 30000 is cut to 30000.
  if (n < 0) n = 0;
  if (n > kMaxString) n = kMaxString;
  return val_str(std::string(static_cast<size_t>(n), ' ').c_str());
}

Value ev_using(int op, Value v, Value picture) {
  if (null_of(v) || null_of(picture)) return rval_void();
  ty_op(op, v.type, picture.type);
  Value pic = picture.type->kind == T_STR ? picture : ev_clip(O_CLIP, picture);
  if (val_isnull(pic)) return rval_void();
  char out[kTextForm + 1];
  out[0] = '\0';
  // Cleared only by the date, time and duration pictures, whose failure gives void. The numeric
  // pictures report nothing back.
  bool ok = true;
  switch (v.type->kind) {
    case T_DATE: ok = picture_date(out, sizeof out, pic.p.s, pint(v.p)); break;
    case T_TIME: ok = picture_time(out, sizeof out, pic.p.s, pint(v.p)); break;
    case T_DUR: ok = picture_duration(out, sizeof out, pic.p.s, pint(v.p)); break;
    case T_MONEY: {
      int decimals = money_decimals(pmoney(v.p)->currency);
      picture_number(out, sizeof out, pic.p.s, pmoney(v.p)->amount, decimals);
      break;
    }
    case T_UNIT: {
      // The value's own decimals, else those of its unit, else the picture's.
      const UnitRec* u = punit(v.p);
      int decimals = u->decimals;
      if (decimals < 0) {
        const StockUnit* unit = unit_find(u->unit);
        decimals = unit ? unit->decimals : -1;
      }
      picture_number(out, sizeof out, pic.p.s, u->amount, decimals);
      break;
    }
    case T_FLOAT: picture_number(out, sizeof out, pic.p.s, v.p.f, -1); break;
    // Integers and strings are formatted as floats, with -1 for no decimals of their own. A string
    // that is not a number gives void.
    default: {
      bool null;
      double x = as_float(v, &null);
      if (null) return rval_void();
      picture_number(out, sizeof out, pic.p.s, x, -1);
      break;
    }
  }
  if (!ok) return rval_void();
  return val_str(out);
}

namespace {

// The number of a round or trunc operand; remembers a money or unit value.
bool round_operand(int op, Value v, double* x, Value* keep) {
  if (null_of(v)) return false;
  ty_op(op, v.type, nullptr);
  *keep = v;
  bool null;
  *x = as_float(v, &null);
  return !null;
}

// Puts the rounded number back into the kind it came from: money keeps its currency, and a unit
// value keeps its unit and decimals. An integer or a numeric string comes back as a float.
Value round_result(double x, Value keep) {
  if (keep.type->kind == T_MONEY) return money_value(x, pmoney(keep.p));
  if (keep.type->kind == T_UNIT) return unit_value(x, punit(keep.p)->unit, punit(keep.p)->decimals);
  return val_float(x);
}

}  // namespace

Value ev_round(Node* arguments) {
  Node* args[3] = {nullptr, nullptr, nullptr};
  int n = tree_count(arguments);
  // Must precede tree_flatten, because args has room for exactly three nodes.
  if (n < 1 || n > 3) badcase("ev_round");
  tree_flatten(args, arguments, 0);
  Value v = ev_expr(args[0]);
  Value step_v = n >= 2 ? ev_expr(args[1]) : rval_void();
  Value method_v = n >= 3 ? ev_expr(args[2]) : rval_void();
  // A missing or null method, or one outside 0 to 3, means 2; a missing or null step means 1. Only
  // a step of exactly 0 makes the whole result void.
  int method = 2;
  if (n >= 3 && !val_isnull(method_v)) {
    bool null;
    int64_t m = as_int(method_v, &null);
    if (!null) method = (m < 0 || m > 3) ? 2 : static_cast<int>(m);
  }
  double step = 1.0;
  if (n >= 2 && !val_isnull(step_v)) {
    bool null;
    double s = as_float(step_v, &null);
    if (!null) step = s;
  }
  if (step == 0) return rval_void();
  double x;
  Value keep;
  if (!round_operand(O_ROUND, v, &x, &keep)) return rval_void();
  return round_result(val_round(x, step, method), keep);
}

Value ev_trunc(int op, Value v) {
  double x;
  Value keep;
  if (!round_operand(op, v, &x, &keep)) return rval_void();
  // Cuts towards zero: -2.7 becomes -2. Money is cut on its amount and keeps its currency.
  return round_result(std::trunc(x), keep);
}

Value ev_tolower(Value v) {
  if (null_of(v)) return rval_void();
  ty_op(O_TOLOWER, v.type, nullptr);
  Value t = text_form(v);
  if (val_isnull(t)) return rval_void();
  // The copy is essential: the loop writes into the text, and for a string operand t is the
  // operand itself. Only the letters A to Z change.
  Value r{t.type, rval_dup(t.p, t.type)};
  for (char* p = r.p.s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return r;
}

int val_differ(Value a, Value b) {
  bool na = val_isnull(a), nb = val_isnull(b);
  if (na != nb) return 1;
  Value c = ev_cmp(O_NE, a, b);
  // Two nulls do not differ, and neither do two values whose comparison gives null, for instance
  // because one cannot be converted. A single null was settled above as a difference.
  return val_isnull(c) ? 0 : (val_truth(c) ? 1 : 0);
}

Value ev_expr(Node* node) {
  if (!node) return rval_void();
  switch (node->op) {
    case O_ASSIGN: {
      Value v = ev_expr(node->right);
      return rsl_assign(node->left, v);
    }
    case O_ADD: case O_SUB: {
      // The right operand is evaluated before the left, here and in the other binary cases. The
      // order shows when the operands have effects, such as an assignment or a read.
      Value r = ev_expr(node->right);
      Value l = ev_expr(node->left);
      return ev_addsub(node->op, l, r);
    }
    case O_MUL: case O_DIV: {
      Value r = ev_expr(node->right);
      Value l = ev_expr(node->left);
      return ev_muldiv(node->op, l, r);
    }
    case O_MDIV: case O_MOD: {
      Node* args[2] = {nullptr, nullptr};
      // The two arguments hang as a list under left, not as left and right. The count must be
      // checked first because the array holds just two.
      if (tree_count(node->left) != 2) badcase("ev_idiv");
      tree_flatten(args, node->left, 0);
      Value r = ev_expr(args[1]);
      Value l = ev_expr(args[0]);
      return ev_idiv(node->op, l, r);
    }
    case O_REM: {
      Value r = ev_expr(node->right);
      Value l = ev_expr(node->left);
      return ev_rem(node->op, l, r);
    }
    case O_NEG: return ev_neg(node->op, ev_expr(node->left));
    case O_CAT: {
      Value r = ev_expr(node->right);
      Value l = ev_expr(node->left);
      return ev_cat(node->op, l, r);
    }
    case O_SLICE: {
      // The bounds are a pair under the right child: its left is the first position, its right the
      // last.
      Value to = ev_expr(node->right->right);
      Value from = ev_expr(node->right->left);
      Value s = ev_expr(node->left);
      return ev_slice(node->op, s, from, to);
    }
    case O_LT: case O_LE: case O_EQ: case O_NE: case O_GE: case O_GT: {
      Value r = ev_expr(node->right);
      Value l = ev_expr(node->left);
      return ev_cmp(node->op, l, r);
    }
    case O_AND: case O_OR: {
      // Both sides are evaluated even when one already decides the result, so effects in either
      // operand happen every time.
      Value r = ev_expr(node->right);
      Value l = ev_expr(node->left);
      return ev_andor(node->op, l, r);
    }
    case O_NOT: return ev_not(node->op, ev_expr(node->left));
    case O_READ:
      // The operand must be a variable flagged as an input record. Testing the operator first
      // keeps sym from being read on another kind of node.
      if (!node->left || node->left->op != O_VAR || !(node->left->sym->flags & S_INREC))
        rsl_runerror(node->pos.line, "Can only `read' from an input stream");
      return in_read(node->left->sym);
    case O_ISNULL: return ev_isnull(node->op, ev_expr(node->left));
    case O_DOT: case O_VAR: return var_rvalue(node);
    case O_CLIP: return ev_clip(node->op, ev_expr(node->left));
    case O_SPACE: return ev_space(node->op, ev_expr(node->left));
    case O_USING: {
      Value pic = ev_expr(node->right);
      Value v = ev_expr(node->left);
      return ev_using(node->op, v, pic);
    }
    // Passes the node, not its value, because the old value belongs to the variable and is lost
    // once the operand is evaluated. The name, unit and money functions below likewise take the
    // unevaluated node.
    case O_OLD: return var_oldvalue(node->left);
    case O_TRUNC: return ev_trunc(node->op, ev_expr(node->left));
    case O_ROUND: return ev_round(node->left);
    case O_TOLOWER: return ev_tolower(ev_expr(node->left));
    case O_UNITNAME: return ev_unitname(node->left);
    case O_UNITVALUE: return ev_unitvalue(node->left);
    case O_MONEYNAME: return ev_moneyname(node->left);
    case O_MONEYTYPE: return ev_moneytype(node->left);
    case O_MONEYBASE: return ev_moneybase(node->left);
    case O_MONEYUNIT: return ev_moneyunit(node->left);
    case O_MONEYVALUE: return ev_moneyvalue(node->left);
    case O_NAMEOF: case O_STRLEN: case O_GETENV: case O_GETSYSKEY: case O_GETMSG: case O_SYSTEM:
    case O_HIGHCHAR: case O_STRPOS: case O_USERNAME: case O_COMPANY:
      return ev_builtin(node);
    case O_ID: badcase("ev_expr(O_ID)");
    case O_INT: {
      Payload p{};
      p.i = static_cast<int32_t>(node->ival);
      // A numeric literal takes the type recorded in its node, so that field must be set before
      // evaluation.
      return Value{node->type, p};
    }
    case O_FLOAT: {
      Payload p{};
      p.f = node->fval;
      return Value{node->type, p};
    }
    case O_STR: return val_str(node->str);
    case O_TODAY: return val_today();
    case O_NOW: return val_now();
    case O_NULL: return rval_void();
    default: rsl_runerror(node->pos.line, "illegal operation (%d)", node->op);
  }
}

}  // namespace tp::rsl
