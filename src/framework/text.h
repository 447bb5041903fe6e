// Fixed-width strings and numbers: substrings by 1-based start and length,
// joins, trimming and comparison of blank-padded texts, the framework's two
// string work areas, the highest collating character, number checks, number
// texts and the one money rounding (veskround).
//
// Texts are NUL-terminated char buffers; a destination is always given with
// its size in bytes (including the NUL) where the call says so, and nothing
// is written beyond it. A null source text counts as the empty text.
#ifndef TP_FRAMEWORK_TEXT_H_
#define TP_FRAMEWORK_TEXT_H_

namespace fw {

// ---------------------------------------------------------------------------
// Work areas

// Size in bytes of each of the two string work areas.
inline constexpr int kWorkAreaSize = 1024;

// Work area 0 or 1 (any other number is taken modulo 2). String calls given a
// null destination write their result into the next work area in turn, so a
// result stays valid until the second string call after it: use it at once.
char* Getworkarea(int which);

// ---------------------------------------------------------------------------
// Fixed-width strings

// Copies at most `length` characters of `source` starting at the 1-based
// position `start` into `dest`, NUL-terminated and cut to `size` - 1
// characters. The copy stops at the end of the source: a start beyond it gives
// the empty text; a start below 1 counts as 1; a negative length as 0. The
// destination may overlap the source. With a null `dest` the result goes into
// the next work area (size capped at kWorkAreaSize). Nothing is written when
// `size` is 0 or less. Returns the destination.
char* s_cpsubstr(char* dest, const char* source, int start, int length, int size);

// s_cpsubstr without a size.
// REQUIRES: `dest` holds at least `length` + 1 bytes.
char* _cpsubstr(char* dest, const char* source, int start, int length);

// Joins `count` texts (const char*, null counts as empty) into `dest`, cut to
// `size` - 1 characters and NUL-terminated. A text may be the destination
// itself (appending to a buffer in place works). With a null `dest` the result
// goes into the next work area. Returns the destination.
char* s_joinstr(char* dest, int size, int count, ...);

// Removes trailing blanks (spaces) from `text` in place. Returns `text`.
char* s_rspace(char* text);

// Compares two texts bytewise (as unsigned characters), trailing blanks not
// counting: "YES  " equals "YES" and "" equals "   ". Returns a negative
// number, 0 or a positive number as `a` collates before, equal to or after `b`.
int _scomp(const char* a, const char* b);

// The length of `text` without its trailing blanks.
int clplen(const char* text);

// Copies `text` left-justified into exactly `width` characters (cut, or
// blank-padded on the right) followed by a NUL. Returns `dest`.
// REQUIRES: `dest` holds at least `width` + 1 bytes.
char* strpad(char* dest, const char* text, int width);

// The highest collating character under the bytewise comparison that keys and
// _scomp use (byte 0xFF). Used to mark the open upper end of key ranges.
char GetHighCharVal();

// A text of `n` highest collating characters (n cut to 0..255). The text is
// constant: it stays valid for the whole run.
const char* HighChar(int n);

// ---------------------------------------------------------------------------
// Numbers

// Size in bytes that a destination of encnum must hold.
inline constexpr int kNumTextSize = 40;

// Checks that `text` is a plain decimal number with at most `decimals` digits
// written after the decimal point (a negative `decimals` sets no limit) and
// stores its value in *value.
//
// Accepted: blanks (space, tab, CR, LF) before and after; one leading "+" or
// "-"; digits with at most one "." (at least one digit in all: "1.", ".5").
// An empty or all-blank text is the number 0 (callers that need a value test
// for blank first). Refused: letters, exponents, thousands separators, blanks
// inside the number, a sign without digits, a trailing or doubled sign, more
// decimals than allowed (trailing zeros count: "1.50" has 2 decimals).
//
// A number of more than kExactDigits significant digits (from its first
// non-zero digit to its units or its last non-zero decimal, whichever is
// later: 10^15, 1000000000000000.01, 12345678901234567890) is refused: a
// double does not hold it exactly, and the stored value would differ from
// the text.
//
// Returns 0 for a number (value stored); -1 for a text that is not a number,
// -2 for a number with too many decimals, -3 for a number of more than
// kExactDigits significant digits (value left as it was in both).
inline constexpr int kExactDigits = 15;
int numchk(const char* text, double* value, int decimals);

// Checks a number typed in display form: the local number format of
// Get_numfmt (thousands separators in groups of three, the decimal point
// character), blanks around it and one leading sign allowed; an empty text is
// refused. Returns 0 and stores the value in *value when valid; otherwise -1,
// with the text of message "invalid_number" (argument: the text) in `error`
// (cut to `size` - 1 characters; `error` may be null).
int numval(const char* text, double* value, char* error, int size);

// Writes `value` as a plain decimal text (no exponent, "." as decimal point,
// no thousands separators) into `dest`:
//  - decimals < 0 (the default): the value to 15 significant digits with
//    trailing zeros after the point removed ("123.45", "100", "0.3" for the
//    double nearest 0.1 + 0.2);
//  - decimals >= 0: rounded with veskround and written with exactly that many
//    decimals (decimals above 15 count as 15).
// Values of 1e15 and more (in magnitude) are written to 15 significant
// digits in exponent form, which numchk refuses. A negative zero is "0".
// Returns `dest`.
// REQUIRES: `dest` holds at least kNumTextSize bytes.
char* encnum(char* dest, double value, int decimals = -1);

// The framework's number format text: character 4 (0-based) is the thousands
// separator ("X" or blank: ",", "S": a blank), character 5 the decimal point
// character (blank: "."). This system's format is "    X." (1,234.56).
const char* Get_numfmt();

// Rewrites the number in `text` (blanks around it allowed) in the local
// number format of Get_numfmt, in place and right-justified within the
// text's present length: "   1234567.5" becomes "   1,234,567.5". When the
// separators do not fit in that length the number is written without them.
// A text that is not a plain number (see numchk) is left unchanged.
// Returns `text`.
char* locnfmt(char* text);

// The one money rounding: `value` rounded to `decimals` places, half away from
// zero, as a person would round the number's decimal text.
//
// Rule: the value is first written with 15 significant digits (the precision
// a double holds reliably); that decimal text is rounded half away from zero
// at `decimals` places; the result is the double nearest the rounded decimal.
// So 1.005 (held as 1.00499999999999989...) gives 1.01, -2.675 gives -2.68,
// 0.5 at 0 decimals gives 1, and 9999999999.995 gives 10000000000.00. Values
// with more than 15 significant digits before the rounding place, infinities
// and NaN are returned unchanged; a negative `decimals` returns the value
// unchanged; the result is never a negative zero. `flag` is kept for callers
// and has no effect.
double veskround(double value, int decimals, int flag = 0);

}  // namespace fw

#endif  // TP_FRAMEWORK_TEXT_H_
