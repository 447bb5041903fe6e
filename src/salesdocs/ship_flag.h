// The code that the shipping-details screens keep for the validation
// messages: the result code to show when a caller asks for code 0.
#ifndef TP_SALESDOCS_SHIP_FLAG_H_
#define TP_SALESDOCS_SHIP_FLAG_H_

namespace tp {

// With a non-zero `set`, stores `value`; returns the code kept (0 until one
// is stored). The code lives for the run.
int ship_flag(int set, int value);

}  // namespace tp

#endif  // TP_SALESDOCS_SHIP_FLAG_H_
