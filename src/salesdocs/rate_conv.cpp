// Rate-and-operator conversions.
#include "salesdocs/rate_conv.h"

#include "framework/text.h"

namespace tp {
namespace {

// A null operator reads as '\0', which matches none of the branches in Convert and so gives 0.
char OpChar(const char* op) { return op != nullptr ? op[0] : '\0'; }

// One conversion; `reverse` exchanges '*' and '/'.
double Convert(double amount, int decimals, double rate, const char* op, bool reverse) {
  char c = OpChar(op);
  // Exchanging the operator first lets one set of branches serve both directions. 'R' is its own
  // inverse and needs no exchange.
  if (reverse && c == '*') {
    c = '/';
  } else if (reverse && c == '/') {
    c = '*';
  }
  // Stays 0 for an unknown operator, a zero rate, or 'R' on a zero amount; the tests below also
  // keep out division by zero.
  double result = 0;
  if (c == '*' && rate != 0) {
    result = amount * rate;
  } else if (c == '/' && rate != 0) {
    result = amount / rate;
  } else if (c == 'R' && amount != 0) {
    result = 1 / amount;
  }
  return fw::veskround(result, decimals, 0);
}

// True when (rate1, op1) followed by (rate2, op2) cancel: equal rates and
// operators that are '*' and '/' (`same` false) or equal '*'/'/' (`same` true).
bool Cancel(double rate1, const char* op1, double rate2, const char* op2, bool same) {
  // The comparison is exact, so rates that differ only in the last bits go through both
  // conversions and both roundings.
  if (rate1 != rate2) return false;
  const char a = OpChar(op1), b = OpChar(op2);
  if ((a != '*' && a != '/') || (b != '*' && b != '/')) return false;
  return same ? a == b : a != b;
}

}  // namespace

double rate_apply(double amount, int decimals, double rate, const char* op) {
  return Convert(amount, decimals, rate, op, false);
}

double rate_reverse(double amount, int decimals, double rate, const char* op) {
  return Convert(amount, decimals, rate, op, true);
}

double rate_convert(double amount, int decimals, double rate, const char* op) {
  return rate_apply(amount, decimals, rate, op);
}

double rate_unconvert(double amount, int decimals, double rate, const char* op) {
  return rate_reverse(amount, decimals, rate, op);
}

double rate_apply_two(double amount, int decimals, double rate1, const char* op1, double rate2,
                      const char* op2) {
  if (Cancel(rate1, op1, rate2, op2, false)) return amount;
  // The first result is rounded before the second step uses it: 10 at 2 decimals, '/' 3 then '*'
  // 6, gives 3.33 and then 19.98, not 20.
  return rate_apply(rate_apply(amount, decimals, rate1, op1), decimals, rate2, op2);
}

double rate_reverse_two(double amount, int decimals, double rate1, const char* op1, double rate2,
                        const char* op2) {
  if (Cancel(rate1, op1, rate2, op2, false)) return amount;
  return rate_reverse(rate_reverse(amount, decimals, rate1, op1), decimals, rate2, op2);
}

double rate_reverse_apply(double amount, int decimals, double rate1, const char* op1,
                          double rate2, const char* op2) {
  // Going backward by '*' divides, and going forward by '*' multiplies, so here equal operators
  // cancel.
  if (Cancel(rate1, op1, rate2, op2, true)) return amount;
  return rate_apply(rate_reverse(amount, decimals, rate1, op1), decimals, rate2, op2);
}

}  // namespace tp
