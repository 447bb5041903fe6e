// Conversions of amounts and quantities between two units by a rate and an
// operator. The operator's first character counts: '*' the rate multiplies in
// the forward direction, '/' it divides, 'R' the result is 1 divided by the
// amount (the rate is not used); any other character gives 0. A rate of 0
// means that no conversion is defined and gives 0 (callers that want a
// missing rate to leave an amount unchanged test for 0 or 1 first). Every
// result is rounded with veskround to the caller's decimals.
#ifndef TP_SALESDOCS_RATE_CONV_H_
#define TP_SALESDOCS_RATE_CONV_H_

namespace tp {

// Forward: '*' amount x rate, '/' amount / rate, 'R' 1 / amount.
double rate_apply(double amount, int decimals, double rate, const char* op);
// Backward: '*' amount / rate, '/' amount x rate, 'R' 1 / amount.
double rate_reverse(double amount, int decimals, double rate, const char* op);

// The further entry points of the two one-rate conversions; they behave
// exactly as rate_apply and rate_reverse.
double rate_convert(double amount, int decimals, double rate, const char* op);
double rate_unconvert(double amount, int decimals, double rate, const char* op);

// rate_apply by (rate1, op1), then rate_apply of that rounded result by
// (rate2, op2). When rate1 == rate2 and one operator is '*' and the other
// '/', the amount is returned unchanged and unrounded.
double rate_apply_two(double amount, int decimals, double rate1, const char* op1, double rate2,
                      const char* op2);
// The same with rate_reverse twice (same shortcut).
double rate_reverse_two(double amount, int decimals, double rate1, const char* op1, double rate2,
                        const char* op2);
// rate_reverse by (rate1, op1), then rate_apply by (rate2, op2); when the
// rates are equal and both operators are '*' or both '/', the amount is
// returned unchanged and unrounded.
double rate_reverse_apply(double amount, int decimals, double rate1, const char* op1,
                          double rate2, const char* op2);

}  // namespace tp

#endif  // TP_SALESDOCS_RATE_CONV_H_
