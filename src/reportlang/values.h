// Values of the report language: a type descriptor and an 8-byte payload,
// with the null form of every kind, conversions between kinds, the zero and
// truth tests and rounding.
#ifndef TP_REPORTLANG_VALUES_H_
#define TP_REPORTLANG_VALUES_H_

#include <cstdint>

#include "reportlang/heap.h"
#include "reportlang/symtab.h"
#include "reportlang/types.h"

namespace tp::rsl {

inline constexpr int32_t kNullInt = 2147483647;
inline constexpr double kNullFloat = 1e37;
inline constexpr char kNullStr = 1;

struct MoneyRec {
  double amount;
  const char* currency;  // interned code
  const char* ctype;     // interned currency-type code
};

struct UnitRec {
  double amount;
  int16_t decimals;  // -1: the unit's own
  const char* unit;  // interned code or null
};

struct Value {
  Type* type;
  Payload p;
};

// A new null payload of the type on `heap` (null: the current value heap).
Payload rsl_rval_new(Type* type, Heap* heap);
Payload rval_new(Type* type);
void rval_copy(Payload* target, Payload source, const Type* type);
Payload rval_dup(Payload p, const Type* type);
Value val_dup(Value v);
bool rval_isnull(Payload p, const Type* type);
bool val_isnull(Value v);
void rval_tonull(Payload* p, const Type* type);
Value rval_void();
MoneyRec* rval_new_money(Heap* heap);
UnitRec* rval_new_unit(Heap* heap);
Type* rval_strtype(int length);
Type* rval_kindtype(int kind);

// Value constructors on the current value heap.
Value val_int(int64_t n);
Value val_float(double x);
Value val_str(const char* text);            // a string exactly as long as the text
Value val_strn(const char* text, int len);  // a string of declared length len
Value val_kind(int kind, int64_t n);        // date, time or duration number

// Conversion to the target type (a new value on the current value heap).
Value val_cast(Value v, Type* target);
bool val_iszero(Value v);
bool val_truth(Value v);
int32_t val_toint(Value v);
double val_tofloat(Value v, bool* null);
double val_round(double x, double unit, int method);
Value val_today();
Value val_now();

// Accessors.
inline int32_t pint(Payload p) { return static_cast<int32_t>(p.i); }
inline MoneyRec* pmoney(Payload p) { return static_cast<MoneyRec*>(p.p); }
inline UnitRec* punit(Payload p) { return static_cast<UnitRec*>(p.p); }

// The text of a money or unit amount as val_cast makes it.
void money_text(char* out, int size, const MoneyRec* m);
void unit_text(char* out, int size, const UnitRec* u);

// Time and duration texts and their parsing (time: -1 on failure).
bool durtodhms(int64_t seconds, int* d, int* h, int* m, int* s);
int64_t text_to_time(const char* text);
bool text_to_duration(const char* text, int64_t* out);

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_VALUES_H_
