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

// The text order used by keyed lists and range checks: trailing blanks are
// ignored, the rest is compared byte by byte as unsigned characters. Returns
// a negative number, 0 or a positive number as a sorts before, equal to or
// after b.
int text_collate(std::string_view a, std::string_view b);

// The text of the message "c_" followed by the first 18 characters of `name`
// (the column's caption). The result lives in the message catalogue's
// rotating buffers: use it at once.
const char* col_caption(const char* name);

// 0 when `text` begins with "%%" (the catalogue's text for an id it does not
// know), else 1.
int caption_found(const char* text);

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
// The field-number cell is left as it was.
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

// `value` printed right-aligned and blank-padded to `width` with no decimals
// ("%*.0f") in one module buffer, valid until the next call. A width above 20
// ends the program with "EncodeSequenceNumber length too long".
const char* EncodeSequenceNumber(double value, int width);
// The largest sequence number of `width` digits as text ("999" for 3).
const char* max_sequence_number(int width);
// "999999".
const char* max_sequence_number_6();

// Debug pop-ups. Each shows one line in a box and returns the key pressed;
// F1 ends the program (fw::finish(0)). With `keys` set the box has the title
// "Debug" and the message "pop_debug_keys" as its legend, otherwise no title
// and the legend "Debug - F1 stop, !F1 go".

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
// Shows name " = " and the value.
int debug_long_popup(const char* name, long value, int keys);

}  // namespace tp

#endif  // TP_FOUNDATION_BASE_HELPERS_H_
