/*
 * Creates, copies, tests and converts the values of the report language. A value pairs a type
 * descriptor with a payload, and nearly every routine switches on the descriptor's kind to learn
 * which payload member is live. Null is stored in the payload itself as a reserved number or first
 * character, so conversions must keep real results off those reserved values. val_cast is the hub:
 * it starts from a null result and fills it in only when the conversion succeeds, while the zero
 * test, the truth test and val_toint build on it or on val_tofloat.
 */
#include "reportlang/values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/dates.h"
#include "framework/settings.h"
#include "reportlang/convert.h"
#include "reportlang/driver.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"
#include "reportlang/tree.h"
#include "reportlang/units.h"

namespace tp::rsl {

namespace {

constexpr int kWork = 200;

// Does not return, so a switch can end in it without yielding a value.
[[noreturn]] void badcase(const char* routine) {
  rsl_fatal(1, "internal error in %s (rsl/eval/value)", routine);
}

void* halloc(Heap* heap, size_t n) { return heap ? heap_alloc(heap, n) : rval_alloc(n); }

// A declared length of 0 or less counts as 1, because a string buffer needs room for the null
// marker as well as the terminator.
int str_len(const Type* t) { return t->length <= 0 ? 1 : t->length; }

void overflow_warning(const char* text) {
  if (rsl_warn_overflow()) rsl_warning(nullptr, "%s", text);
}

// Copies `text` into a new string payload of the target type, cut at its
// declared length.
Payload string_payload(const char* text, Type* target) {
  // rval_new allocates the declared length plus one byte, which is exactly the bound given to
  // snprintf below.
  Payload p = rval_new(target);
  int len = str_len(target);
  std::snprintf(p.s, static_cast<size_t>(len) + 1, "%s", text);
  return p;
}

// These four kinds share the integer payload member and the null number kNullInt.
bool is_int_kind(int k) { return k == T_DATE || k == T_INT || k == T_TIME || k == T_DUR; }

// Floor of a float as a 32-bit number; false when it does not fit.
bool floor32(double x, int64_t* out) {
  double f = std::floor(x);
  // The upper bound is exclusive because 2147483647 is kNullInt and must not come out of a real
  // number. The test is written negated so that a NaN, which fails both comparisons, is refused
  // too.
  if (!(f >= -2147483648.0 && f < 2147483647.0)) return false;
  *out = static_cast<int64_t>(f);
  return true;
}

}  // namespace


// Only the amount is null: base currency and default type are filled in at once, so setting the
// amount later gives a complete record.
MoneyRec* rval_new_money(Heap* heap) {
  auto* m = static_cast<MoneyRec*>(halloc(heap, sizeof(MoneyRec)));
  m->amount = kNullFloat;
  m->currency = money_basecurr();
  m->ctype = money_default_type(nullptr, nullptr);
  return m;
}

UnitRec* rval_new_unit(Heap* heap) {
  auto* u = static_cast<UnitRec*>(halloc(heap, sizeof(UnitRec)));
  u->amount = kNullFloat;
  u->decimals = -1;
  u->unit = nullptr;
  return u;
}

// The descriptor is allocated zeroed, so the members not set here are 0.
Type* rval_strtype(int length) {
  auto* t = static_cast<Type*>(rval_calloc(1, sizeof(Type)));
  t->kind = T_STR;
  t->length = length;
  return t;
}

Type* rval_kindtype(int kind) {
  auto* t = static_cast<Type*>(rval_calloc(1, sizeof(Type)));
  t->kind = kind;
  return t;
}

// Records are built recursively, with the memory of all their fields taken from the same heap.
Payload rsl_rval_new(Type* type, Heap* heap) {
  Payload p{};
  switch (type->kind) {
    case T_STR: {
      int len = str_len(type);
      p.s = static_cast<char*>(halloc(heap, static_cast<size_t>(len) + 1));
      // Clearing the whole buffer keeps the null string terminated: it is the marker followed by
      // zeros, so strlen and rval_copy handle it like a one-character text.
      std::memset(p.s, 0, static_cast<size_t>(len) + 1);
      p.s[0] = kNullStr;
      break;
    }
    case T_FLOAT: p.f = kNullFloat; break;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: p.i = kNullInt; break;
    case T_MONEY: p.p = rval_new_money(heap); break;
    case T_UNIT: p.p = rval_new_unit(heap); break;
    case T_RECORD: {
      // The extra slot holds an empty payload after the last field, and a record without fields
      // still gets an array.
      auto* fields = static_cast<Payload*>(halloc(heap, sizeof(Payload) * (type->nfields + 1)));
      for (int i = 0; i < type->nfields; ++i) {
        Symbol* f = type->fields[i];
        // Fields with no type or of kind void get an empty payload. rval_copy and rval_tonull skip
        // fields by the same test, so the three conditions must stay in step.
        fields[i] = f && f->type && f->type->kind != T_VOID ? rsl_rval_new(f->type, heap)
                                                            : Payload{};
      }
      fields[type->nfields] = Payload{};
      p.p = fields;
      break;
    }
    default: badcase("rsl_rval_new");
  }
  return p;
}

Payload rval_new(Type* type) { return rsl_rval_new(type, nullptr); }

// The target must already hold a payload of this type, since strings, money, units and records are
// written into its existing memory. Copying into an empty payload would write through a null
// pointer.
void rval_copy(Payload* target, Payload source, const Type* type) {
  switch (type->kind) {
    case T_STR: {
      int len = str_len(type);
      size_t n = std::strlen(source.s);
      // The source may be longer than the target type allows. It is cut at the declared length, so
      // the terminator still falls inside the buffer.
      if (n > static_cast<size_t>(len)) n = static_cast<size_t>(len);
      std::memcpy(target->s, source.s, n);
      target->s[n] = '\0';
      break;
    }
    case T_FLOAT: target->f = source.f; break;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: target->i = source.i; break;
    // The whole record is copied, including the currency pointers; these point to interned codes,
    // so both records may share them.
    case T_MONEY: *pmoney(*target) = *pmoney(source); break;
    case T_UNIT: *punit(*target) = *punit(source); break;
    case T_RECORD: {
      auto* t = static_cast<Payload*>(target->p);
      auto* s = static_cast<Payload*>(source.p);
      for (int i = 0; i < type->nfields; ++i) {
        Symbol* f = type->fields[i];
        if (f && f->type && f->type->kind != T_VOID) rval_copy(&t[i], s[i], f->type);
      }
      break;
    }
    default: badcase("rval_copy");
  }
}

Payload rval_dup(Payload p, const Type* type) {
  // The cast only satisfies the parameter type, as rsl_rval_new just reads the descriptor.
  Payload d = rval_new(const_cast<Type*>(type));
  rval_copy(&d, p, type);
  return d;
}

Value val_dup(Value v) {
  // Void has no payload, and rval_new would end in badcase for it.
  if (v.type->kind == T_VOID) return v;
  return Value{v.type, rval_dup(v.p, v.type)};
}

// A record is never null as a whole, even when its fields all are, and void is always null.
bool rval_isnull(Payload p, const Type* type) {
  switch (type->kind) {
    case T_STR: return p.s[0] == kNullStr;
    case T_FLOAT: return p.f == kNullFloat;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: return pint(p) == kNullInt;
    case T_MONEY: return pmoney(p)->amount == kNullFloat;
    case T_UNIT: return punit(p)->amount == kNullFloat;
    case T_RECORD: return false;
    case T_VOID: return true;
    default: badcase("rval_isnull");
  }
}

bool val_isnull(Value v) { return rval_isnull(v.p, v.type); }

// Works in place without allocating. Money keeps its currency and a unit value its unit, since
// only the amount carries the null; a record is cleared field by field.
void rval_tonull(Payload* p, const Type* type) {
  switch (type->kind) {
    case T_STR: p->s[0] = kNullStr; break;
    case T_FLOAT: p->f = kNullFloat; break;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: p->i = kNullInt; break;
    case T_MONEY: pmoney(*p)->amount = kNullFloat; break;
    case T_UNIT: punit(*p)->amount = kNullFloat; break;
    case T_RECORD: {
      auto* f = static_cast<Payload*>(p->p);
      for (int i = 0; i < type->nfields; ++i) {
        Symbol* s = type->fields[i];
        if (s && s->type && s->type->kind != T_VOID) rval_tonull(&f[i], s->type);
      }
      break;
    }
    case T_VOID: break;
    default: badcase("rval_tonull");
  }
}

Value rval_void() { return Value{ty_void(), Payload{}}; }

Value val_int(int64_t n) {
  Payload p{};
  // The number is cut to 32 bits, and 2147483647 makes a null integer.
  p.i = static_cast<int32_t>(n);
  return Value{ty_int(), p};
}

Value val_float(double x) {
  Payload p{};
  p.f = x;
  return Value{ty_float(), p};
}

// The text is cut at len, and the value gets a descriptor of its own with that length.
Value val_strn(const char* text, int len) {
  Type* t = rval_strtype(len);
  return Value{t, string_payload(text, t)};
}

Value val_str(const char* text) { return val_strn(text, static_cast<int>(std::strlen(text))); }

Value val_kind(int kind, int64_t n) {
  Payload p{};
  p.i = static_cast<int32_t>(n);
  // A kind other than date, time or duration yields an integer.
  Type* t = kind == T_DATE ? ty_date() : kind == T_TIME ? ty_time() : kind == T_DUR ? ty_dur()
                                                                                    : ty_int();
  return Value{t, p};
}

// Splits a count of seconds: 93784 gives 1 day, 2 hours, 3 minutes and 4 seconds. Negative counts
// are refused, so val_cast passes the absolute value and writes the sign itself.
bool durtodhms(int64_t seconds, int* d, int* h, int* m, int* s) {
  if (seconds < 0) return false;
  *d = static_cast<int>(seconds / 86400);
  *h = static_cast<int>(seconds / 3600 % 24);
  *m = static_cast<int>(seconds / 60 % 60);
  *s = static_cast<int>(seconds % 60);
  return true;
}

int64_t text_to_time(const char* text) {
  int h = 0, m = 0, s = 0;
  int n = std::sscanf(text, " %d:%d:%d", &h, &m, &s);
  // Hours and minutes are required and seconds default to 0, so "9:30" gives 34200.
  if (n < 2) return -1;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
  return h * 3600 + m * 60 + s;
}

// Reads numbers each followed by a unit letter, in any order, and adds them up. A leading minus
// applies to the whole sum: "-1h 30m" gives -5400. A number without a letter is refused, and *out
// is written only on success.
bool text_to_duration(const char* text, int64_t* out) {
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  int64_t total = 0;
  bool any = false;
  while (*p) {
    while (*p == ' ') ++p;
    if (!*p) break;
    if (*p < '0' || *p > '9') return false;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + (*p - '0');
      // Checked at each digit, so neither n nor its product with 86400 can overflow 64 bits.
      if (n > 2147483647) return false;
      ++p;
    }
    while (*p == ' ') ++p;
    switch (*p) {
      case 'd': case 'D': total += n * 86400; break;
      case 'h': case 'H': total += n * 3600; break;
      case 'm': case 'M': total += n * 60; break;
      case 's': case 'S': total += n; break;
      default: return false;
    }
    ++p;
    any = true;
    // The limit lies one below kNullInt, so a valid duration never reads as null.
    if (total > 2147483646) return false;
  }
  // An empty text, blanks or a lone minus is no duration.
  if (!any) return false;
  *out = negative ? -total : total;
  return true;
}

void money_text(char* out, int size, const MoneyRec* m) {
  int decimals = money_decimals(m->currency);
  // With a negative number of decimals the plain "%f" form prints six.
  if (decimals >= 0)
    std::snprintf(out, static_cast<size_t>(size), "%.*f", decimals, m->amount);
  else
    std::snprintf(out, static_cast<size_t>(size), "%f", m->amount);
}

void unit_text(char* out, int size, const UnitRec* u) {
  // The value's own decimals, else its unit's.
  int decimals = u->decimals;
  if (decimals < 0 && u->unit) {
    if (const StockUnit* unit = unit_find(u->unit)) decimals = unit->decimals;
  }
  if (decimals >= 0)
    std::snprintf(out, static_cast<size_t>(size), "%.*f", decimals, u->amount);
  else
    std::snprintf(out, static_cast<size_t>(size), "%f", u->amount);
}

// The float of a value; *null when it is or converts to null.
double val_tofloat(Value v, bool* null) {
  *null = false;
  if (val_isnull(v)) {
    *null = true;
    return kNullFloat;
  }
  switch (v.type->kind) {
    case T_STR: {
      char* end = nullptr;
      double x = std::strtod(v.p.s, &end);
      // Null only when no number could be read at all: "abc" is null, "0" is a real zero, and
      // "12abc" gives 12.
      if (end == v.p.s && x == 0) *null = true;
      return x;
    }
    case T_FLOAT: return v.p.f;
    case T_MONEY: return pmoney(v.p)->amount;
    case T_UNIT: return punit(v.p)->amount;
    case T_DATE: case T_INT: case T_TIME: case T_DUR: return pint(v.p);
    default: badcase("val_cast");
  }
}

// The result starts as a null of the target type, so each early return of r below means that the
// conversion yields null.
Value val_cast(Value v, Type* target) {
  int from = v.type->kind;
  int to = target->kind;
  if (to == T_RECORD || to == T_VOID) badcase("val_cast");
  Value r{target, rval_new(target)};
  // A void source counts as null and leaves here with a null of the target type, so of the two
  // kinds tested next only a record gets that far.
  if (val_isnull(v)) return r;
  if (from == T_RECORD || from == T_VOID) badcase("val_cast");
  if (to == T_STR) {
    char work[kWork];
    work[0] = '\0';
    int len = str_len(target);
    bool ok = true;
    switch (from) {
      case T_STR:
        // Compares declared lengths, not the text itself, so the warning may come although the
        // text fits; hence "(possible)".
        if (len < str_len(v.type) && static_cast<int>(std::strlen(v.p.s)) > 0)
          overflow_warning("(possible) string overflow");
        std::snprintf(r.p.s, static_cast<size_t>(len) + 1, "%s", v.p.s);
        return r;
      case T_FLOAT: std::snprintf(work, sizeof work, "%f", v.p.f); break;
      case T_MONEY: money_text(work, sizeof work, pmoney(v.p)); break;
      case T_UNIT: unit_text(work, sizeof work, punit(v.p)); break;
      case T_INT: std::snprintf(work, sizeof work, "%d", pint(v.p)); break;
      case T_DATE: {
        int d, m, y;
        // A number that is no valid date leaves ok false and the result null.
        ok = fw::datetodmy(pint(v.p), &d, &m, &y);
        if (ok) std::snprintf(work, sizeof work, "%02d/%02d/%04d", d, m, y);
        if (len < 10) overflow_warning("(possible) string overflow");
        break;
      }
      case T_TIME: {
        int64_t t = pint(v.p);
        ok = t >= 0 && t < 86400;
        if (ok)
          std::snprintf(work, sizeof work, "%02d:%02d:%02d", static_cast<int>(t / 3600),
                        static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
        if (len < 8) overflow_warning("(possible) string overflow");
        break;
      }
      case T_DUR: {
        int64_t t = pint(v.p);
        int d, h, m, s;
        ok = durtodhms(t < 0 ? -t : t, &d, &h, &m, &s);
        if (ok)
          std::snprintf(work, sizeof work, "%s%02dd %02dh %02dm %02ds", t < 0 ? "-" : "", d, h, m,
                        s);
        // The usual form, as in "-01d 02h 03m 04s", takes 16 characters with its sign and 15
        // without.
        if (len < 16) overflow_warning("(possible) string overflow");
        break;
      }
      default: badcase("val_cast");
    }
    if (!ok) return r;  // null
    // Numbers are measured by their actual text; dates, times and durations were already checked
    // against a fixed width above. The text is cut to the declared length in either case.
    if ((from == T_FLOAT || from == T_INT || from == T_MONEY || from == T_UNIT) &&
        static_cast<int>(std::strlen(work)) > len)
      overflow_warning("string overflow");
    std::snprintf(r.p.s, static_cast<size_t>(len) + 1, "%s", work);
    return r;
  }
  if (is_int_kind(to)) {
    int64_t n = kNullInt;
    switch (from) {
      case T_STR: {
        if (to == T_INT) {
          char* end = nullptr;
          long x = std::strtol(v.p.s, &end, 10);
          if (x == 0 && end == v.p.s) return r;
          // 2147483647 is refused along with larger numbers, since it would be stored as null.
          if (x < -2147483648L || x >= 2147483647L) return r;
          n = x;
        } else if (to == T_DATE) {
          n = fw::datchk(v.p.s);
          if (n < 0) return r;
        } else if (to == T_TIME) {
          n = text_to_time(v.p.s);
          if (n < 0) return r;
        } else if (!text_to_duration(v.p.s, &n)) {
          return r;
        }
        break;
      }
      case T_FLOAT:
        // Rounds down, not toward zero: 2.7 becomes 2 and -2.7 becomes -3. An amount outside the
        // 32-bit range gives null.
        if (!floor32(v.p.f, &n)) return r;
        break;
      case T_MONEY:
        if (!floor32(pmoney(v.p)->amount, &n)) return r;
        break;
      case T_UNIT:
        if (!floor32(punit(v.p)->amount, &n)) return r;
        break;
      // Dates, integers, times and durations pass their stored number on unchanged.
      default: n = pint(v.p); break;
    }
    r.p.i = static_cast<int32_t>(n);
    return r;
  }
  bool null = false;
  // Only the amount crosses over. The currency, or the unit and its decimals, stay as rval_new set
  // them, even from money to money.
  double x = val_tofloat(v, &null);
  if (null) return r;
  if (to == T_FLOAT) r.p.f = x;
  else if (to == T_MONEY) pmoney(r.p)->amount = x;
  else if (to == T_UNIT) punit(r.p)->amount = x;
  return r;
}

// Null counts as zero, and so does a string in which no number can be read.
bool val_iszero(Value v) {
  switch (v.type->kind) {
    case T_STR: case T_FLOAT: case T_MONEY: case T_UNIT: {
      bool null = false;
      double x = val_tofloat(v, &null);
      return null || x == 0.0;
    }
    case T_INT: case T_DUR: return pint(v.p) == kNullInt || pint(v.p) == 0;
    default: badcase("val_iszero");
  }
}

// False for void, null and zero. Dates, times and records raise a run-time error here, before
// val_iszero would end in badcase.
bool val_truth(Value v) {
  int k = v.type->kind;
  if (k == T_DATE || k == T_TIME || k == T_RECORD)
    rsl_runerror(0, "a `%s' value cannot be used where a truth value is required", kind_name(k));
  if (k == T_VOID) return false;
  return !val_iszero(v);
}

// Fractions are rounded down as in val_cast, and a null or unconvertible value comes back as
// kNullInt, which callers must expect.
int32_t val_toint(Value v) {
  int k = v.type->kind;
  if (k == T_DATE || k == T_TIME || k == T_RECORD || k == T_VOID) badcase("val_toint");
  Value i = val_cast(v, ty_int());
  return pint(i.p);
}

namespace {

// Snaps a quotient to a whole number lying within 1e-5 of it (relative to
// the whole number, at most 1e-5 absolute).
double round_snap(double v) {
  double t = std::trunc(v);
  // Keeps the cast to int64_t and the later i + 1 in range; NaN and larger quotients return
  // unchanged.
  if (!(t > -9.2e18 && t < 9.2e18)) return v;
  auto i = static_cast<int64_t>(t);
  // The tolerance is 0 for the whole number 0 and 1e-5 for the others, so a tiny quotient is not
  // snapped to zero and method 0 still rounds it up.
  auto tol = [](int64_t n) {
    double a = std::fabs(static_cast<double>(n)) * 1e-5;
    return a < 1e-5 ? a : 1e-5;
  };
  if (tol(i) >= std::fabs(static_cast<double>(i) - v)) return static_cast<double>(i);
  // Truncation puts 2.999999 at 2, so the next whole number has to be tried as well; here it gives
  // 3.
  if (tol(i + 1) >= std::fabs(static_cast<double>(i + 1) - v)) return static_cast<double>(i + 1);
  return v;
}

}  // namespace

// Rounds the magnitude to a multiple of unit and puts the sign back. Method 0 goes away from zero,
// 1 toward zero, 2 to the nearest with halves away from zero, 3 to the nearest with halves toward
// zero. With unit 1, -2.5 gives -3 by method 2 and -2 by method 3. The unit must not be 0, as it
// divides.
double val_round(double x, double unit, int method) {
  double q = std::fabs(x) / unit;
  double r;
  switch (method) {
    case 0: r = std::ceil(round_snap(q)); break;
    // Without the snap, 0.3 in units of 0.1 would divide to just under 3 and round down to 2.
    case 1: r = std::floor(round_snap(q)); break;
    case 2: r = std::floor(round_snap(q + 0.5)); break;
    case 3: r = std::ceil(round_snap(q - 0.5)); break;
    default: badcase("val_round");
  }
  r *= unit;
  return x < 0 ? -r : r;
}

Value val_today() {
  int d, m, y;
  fw::today(&d, &m, &y);
  int n = fw::dmytodate(d, m, y);
  if (n == -1) rsl_runerror(0, "invalid date - today!");
  return val_kind(T_DATE, n);
}

Value val_now() {
  // The system time goes through the same parser as time texts, so a malformed one shows as -1.
  int64_t t = text_to_time(fw::Getsystime());
  if (t < 0) rsl_runerror(0, "invalid time - now!");
  return val_kind(T_TIME, t);
}

}  // namespace tp::rsl
