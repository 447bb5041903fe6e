// The lowest layer of the application library: column captions from the
// message catalogue, the standard field validators and their message
// convention, checked allocation, fixed-width packing and unpacking at a
// running offset, sequence-number texts and the debug pop-ups.
#ifndef TP_FOUNDATION_BASE_HELPERS_H_
#define TP_FOUNDATION_BASE_HELPERS_H_

#include <cstddef>
#include <string_view>

namespace tp {

// Validator flags (an int bit set).
inline constexpr int kCheckSilent = 1;       // refuse without any message
inline constexpr int kCheckEmptyValid = 2;   // an empty value is valid
inline constexpr int kCheckShowText = 0x40;  // show the field-name argument as text in a box

// The text order used by keyed lists: the framework's text comparison
// (fw::_scomp) over texts that need not be NUL-terminated. Both texts are
// compared as if blank-padded to the same width, byte by byte as unsigned
// characters, so trailing blanks do not count and a character below the
// blank sorts before the end of a text ("A\x01" before "A"), as keys do in
// the tables. Returns a negative number, 0 or a positive number as a sorts
// before, equal to or after b.
int text_collate(std::string_view a, std::string_view b);

// The text of the message "c_" followed by the first 18 characters of `name`
// (the column's caption). The result lives in the message catalogue's
// rotating buffers: use it at once.
const char* col_caption(const char* name);

// 0 when `text` begins with "%%" (the catalogue's text for an id it does not
// know), else 1.
int caption_found(const char* text);

// Size in bytes of a label text (at most 78 characters).
inline constexpr int kFieldLabelSize = 79;

// The label text of `field` on `form`, in the next of 20 rotating label
// buffers. When the form has a field named field + "_:" (the first 18
// characters of the name) the label is the field's caption (col_caption, at
// most 78 characters); when that label field is at least two characters
// wider than the caption, the caption is blank-padded to the field's width
// (at most 78) with ':' in the last place ("Customer   :" in a 12-character
// field). Otherwise the label is empty. The error cell is kept.
const char* field_label(const char* form, const char* field);

// Puts the label of `field` into the first element of the array field
// field + "_:" of `form`. Returns fw::putarray's status (-2 when missing).
int field_label_put(const char* form, const char* field);

// Declares display field `n` of the current form as the field field + "_:"
// holding the label of `field` (fw::AccessScreen kind 6, the form's
// picture). Returns AccessScreen's result.
int field_label_show(int n, const char* field);

// Validators. Each takes, after its values, the field name, a second field
// name, a field-number cell (may be null) and the validator flags; returns 1
// when the value is valid, else 0 after reporting through field_error_msg.

// Valid when `answer` contains one of Y, y, N, n (the whole answer is then
// turned to upper case in place), or is empty with kCheckEmptyValid. Message
// "invalid_yes".
int check_yes_no(char* answer, const char* field, const char* field2, int* fieldno, int flags);
// Valid when the day number is above 0, or 0 with kCheckEmptyValid. Message
// "invalid_date".
int check_date(int day, const char* field, const char* field2, int* fieldno, int flags);
// Valid when `to` is empty or `from` does not collate after it. Message
// "invalid_range".
int check_range(const char* from, const char* to, const char* field, const char* field2,
                int* fieldno, int flags);
// Valid when `to` is 0 or not before `from`. Message "invalid_date_range".
int check_date_range(int from, int to, const char* field, const char* field2, int* fieldno,
                     int flags);

// 0 when `value` collates before `low`, or (`high` not empty and) after
// `high`; else 1.
int text_in_range(const char* low, const char* high, const char* value);
// 0 when `value` is below `low`, or (`high` not 0 and) above `high`; else 1.
int int_in_range(int low, int high, int value);

// Reports a refused field value. Nothing with kCheckSilent. With
// kCheckShowText a box shows `field` as a text with the message
// "press_label". Otherwise the message id, cut to 18 characters, gets "_p"
// and is popped up with the field's caption (col_caption of `field`) when
// `field` is not empty, else "_n" and is popped up without argument.
// Then, when `fieldno` is given, it receives the declared field number
// (fw::getfieldno) of `field2` when that is not empty, else of `field`, so
// that input can resume there (0 when the field is not declared).
void field_error_msg(const char* id, const char* field, const char* field2, int* fieldno,
                     int flags);

// A heap block: with count 0 or less `size` uninitialised bytes, else
// count x size zeroed bytes. The caller releases it with std::free. When the
// memory cannot be had the program ends through fw::aborterr with the
// message "out_of_memory" naming `caller`.
void* chk_alloc(int count, std::size_t size, const char* caller);

// Copies `length` characters of `source` from 0-based position *offset (less
// when the source ends first) into `dest`, NUL-terminated, and adds `length`
// to *offset. REQUIRES: dest holds length + 1 bytes.
void cpsubstr_at(char* dest, const char* source, int* offset, int length);

// Writes `text` left-justified, cut or blank-padded to `width` characters,
// followed by a NUL, at buffer + *offset and adds `width` to *offset.
// REQUIRES: the buffer holds *offset + width + 1 bytes.
void padstr_at(char* buffer, const char* text, int* offset, int width);

// new = fw::veskround(amount x factor, decimals); stores new in *previous and
// returns new minus the value *previous held before.
double round_delta(double factor, double amount, double* previous, int decimals);

// `value` printed right-aligned and blank-padded to `width` with no decimals
// ("%*.0f") in one module buffer, valid until the next call. A width above 20
// ends the program with "EncodeSequenceNumber length too long".
const char* EncodeSequenceNumber(double value, int width);
// The largest sequence number of `width` digits as text ("999" for 3).
const char* max_sequence_number(int width);
// "999999".
const char* max_sequence_number_6();

// The program code of `program` ("cb:cbpmtif" gives "cbpmtif"; null or
// empty: the running program) from fw::getprogname, or "" when it gives none.
const char* prog_name(const char* program);
// The description of `program` from fw::prognamedesc, or "" when it gives
// none.
const char* prog_name_desc(const char* program);

// Debug pop-ups. Each shows one line in a box and returns the key pressed;
// F1 ends the program (fw::finish(0)). With `keys` set the keys F1-F9 are
// allowed and the box has the title "Debug" and the message "pop_debug_keys"
// as its legend, otherwise any key answers (the allowed keys are cleared),
// with no title and the legend "Debug - F1 stop, !F1 go". The got-key cell
// (fw::Getgotkey) is kept as it was. Without a screen driver the pop-up takes
// the framework's default answer, which is F1 when F1 is allowed: with `keys`
// set, a debug pop-up in a run without a screen ends the program.

// Shows `text`.
int debug_text_popup(const char* text, int keys);
// Shows name " = " and the character.
int debug_char_popup(const char* name, char value, int keys);
// Shows name " = " and the value with 18 decimals, trailing zeros removed
// (one digit kept after the point).
int debug_real_popup(const char* name, double value, int keys);
// Shows "errcode = %d (%s)" with the error cell and its status name.
int debug_errcode_popup(int keys);
// Shows name " = " and "TRUE" (-1), "FALSE" (0) or "Invalid value : %d".
int debug_truth_popup(const char* name, int value, int keys);
// Shows name " = >" text "<".
int debug_string_popup(const char* name, const char* text, int keys);
// Shows name " = >" and the date text of the day number (empty for 0) "<".
int debug_date_popup(const char* name, int day, int keys);
// Shows name " = " and the value.
int debug_long_popup(const char* name, long value, int keys);

}  // namespace tp

#endif  // TP_FOUNDATION_BASE_HELPERS_H_
