// A counter text stepped under a mask: letters and digits count, other mask
// characters are fixed positions.
#ifndef TP_MAINTENANCE_MASK_STEP_H_
#define TP_MAINTENANCE_MASK_STEP_H_

namespace tp {

// Steps `text` in place by one under `mask`. `classes` names the mask
// character of letter positions (first character) and of digit positions
// (second). Mask and text are walked from their right ends together: a
// letter position steps its letter ("Z" wraps to "A", "z" to "a", a blank
// becomes "A"), a digit position its digit ("9" wraps to "0", a blank
// becomes "0"); any other mask character is passed over by the carry. The
// walk stops at the first position that steps without wrapping, or when mask
// or text runs out. Returns -1.
int mask_step(const char* mask, const char* classes, char* text);

}  // namespace tp

#endif  // TP_MAINTENANCE_MASK_STEP_H_
