// Filling the fields of a printed cheque to their full width with the fill
// text of system key CHEQUEFILL, and the cheque's security line.
//
// The keys are read at every use: CHEQUEFILL (the fill text; filling is on
// when it is not empty), CHEQPAYSUF (a suffix after the payee's name and in
// the security line) and CHEQCURRS (the text between the currency and the
// amount in the security line). Field widths come from the print form named
// with cheque_fill_form; only widths from 1 to 240 are filled. Each result
// lives in a buffer of its operation (the lines of words: one per line
// number 1-13) until the operation is called again for that buffer.
#ifndef TP_CASHBOOK_CHEQUE_FILL_H_
#define TP_CASHBOOK_CHEQUE_FILL_H_

namespace tp {

// Stores `name` as the print form when `set` is non-zero; returns the stored
// name ("" until one is set).
const char* cheque_fill_form(const char* name, int set);

// The width of `field` on the stored print form; 0 when it has none.
int cheque_field_width(const char* field);

// 1 when CHEQUEFILL is not empty, else 0.
int cheque_fill_on();

// The CHEQUEFILL text repeated `n` times ("" for 0 or less).
const char* cheque_fill_text(int n);

// The payee's name (at most 35 characters are used) for `field`, filled or
// not: the name without trailing blanks, the CHEQPAYSUF text and the fill of
// what is left of the field's width (at least one fill). A field of no width
// (or wider than 240) gives the name unchanged.
const char* cheque_fill_payee(const char* name, const char* field);

// The amount in figures for `field` when filling is on: two fills, the
// amount in the locale's number format, and the fill of the width left after
// the amount (as given, trailing blanks removed in `amount`'s buffer) and the
// two fills (at least one). Filling off, or a field of no width, gives
// `amount` itself.
const char* cheque_fill_amount(char* amount, const char* field);

// A line of the amount in words for `field`, line `line_no` (1-13), when
// filling is on: the text (trailing blanks removed, in `text`'s buffer too)
// followed by the fill of the rest of the field's width (at least one).
// Filling off gives `text` itself; a field of no width, or a line number
// above 13, the text unchanged.
const char* cheque_fill_line(char* text, const char* field, int line_no);

// The security line for `field`: `first_text` with every blank removed, the
// CHEQCURRS text, `amount` trimmed at both ends (both changed in their
// buffers), the CHEQPAYSUF text and the fill of the rest of the width (at
// least one). A field of no width (or wider than 240) gives "".
const char* cheque_security_line(char* first_text, char* amount, const char* field);

}  // namespace tp

#endif  // TP_CASHBOOK_CHEQUE_FILL_H_
