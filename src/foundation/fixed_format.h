// Direct formatting of fixed-column text: the per-line paths of the posting
// runs build their lines and keys with these instead of the printf family,
// which costs several thousand instructions a call. Each call gives exactly
// the bytes of the printf conversion named beside it.
#ifndef TP_FOUNDATION_FIXED_FORMAT_H_
#define TP_FOUNDATION_FIXED_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace tp::ff {

// "%-W.Ws" (left) or "%W.Ws": at most `width` characters of `text` up to
// its first NUL, blank-padded to `width`.
void Text(std::string* out, const char* text, int width, bool left = true);
inline void Text(std::string* out, const std::string& text, int width, bool left = true) {
  Text(out, text.c_str(), width, left);
}

// "%s": `text` up to its first NUL.
inline void Text(std::string* out, const char* text) { out->append(text); }

// "%-W.Pf" (left) or "%W.Pf": `value` with `precision` decimals, at least
// `width` characters (a longer number is not cut). Width 0 is "%.Pf".
void Fixed(std::string* out, double value, int precision, int width = 0, bool left = false);

// "%Wld" or, with `zero`, "%0Wld": at least `width` characters.
void Int(std::string* out, long value, int width = 0, bool zero = false);

// `text` into `dest` of `size` bytes as snprintf leaves it: cut at size - 1
// characters, always NUL-terminated. Returns text.size(), as snprintf does.
int CopyOut(char* dest, std::size_t size, std::string_view text);

// The same into a char buffer of `size` bytes, cut and NUL-terminated as
// snprintf does: "%s" (Copy), "%.Ns" (CopyMax, N = `max`) and "%-W.Ws"
// (CopyPad, W = `width`).
int Copy(char* dest, std::size_t size, const char* text);
int CopyMax(char* dest, std::size_t size, const char* text, std::size_t max);
int CopyPad(char* dest, std::size_t size, const char* text, int width);

}  // namespace tp::ff

#endif  // TP_FOUNDATION_FIXED_FORMAT_H_
