// Amounts in words for cheques and every other printer that writes an amount
// in words, from the cheque language files of the master directory.
//
// A language file is the table "<code>lang.m" (the code without trailing
// blanks, at most four letters or digits; "LOC" when empty) in the master
// directory, 168-byte rows described by the dictionary entry "chqlang". Its
// number records say how numbers are spoken (multipliers such as hundred or
// thousand, conditions on the quantity before a multiplier and on the
// remainder after it, connector words); its special rows (first character W,
// D or S) hold the unit and sub-unit names and the decimal separator.
#ifndef TP_CASHBOOK_CHEQUE_WORDS_H_
#define TP_CASHBOOK_CHEQUE_WORDS_H_

namespace tp {

// Lines of words a caller passes: ten buffers of this size each.
inline constexpr int kChequeLines = 10;
inline constexpr int kChequeLineSize = 101;
// Rows of a language file and of the cheque-language table.
inline constexpr int kChqlangRowLength = 168;
inline constexpr int kCheqlanRowLength = 45;

// Fills `lines` (ten lines of up to 100 characters) with `amount` in words in
// `language`. `amount` is an amount text such as "%20.*f" writes; it is
// changed in place: trimmed at both ends, its decimal point replaced by the
// language's separator character. `form` names the print form whose fields
// "line1".."line10" receive the lines (their widths bound the lines; a field
// wider than 100 holds 100); `first_line` is the first line to use, honoured
// only when system key LEGALPAPER is "INDIA".
//
// A missing language file (or a code that is not up to four letters and
// digits) logs "Missing language file:  " and the path; an empty one logs
// "Empty language file:  " and pops up "empty_language_file" once per change
// of language; both fill the ten lines with 100 asterisks. A file that cannot
// write the amount (no record for a value, a multiplier that divides by 0 or
// does not reduce the value) is logged and gives asterisks too. A word that
// fits on no remaining line logs "Text will not fit in field", writes the
// line limits to the system print output and fills the lines with asterisks.
// Returns 0 when the form has no line field (the lines stay empty), else 1.
int cheque_words(char lines[][kChequeLineSize], const char* language, char* amount,
                 const char* form, int first_line);

// The description of cheque language `code`: "" for an empty code, else the
// first 40 characters of message "cheque_lang_desc_" + the code's first three
// characters. One static buffer, valid until the next call.
const char* cheque_lang_desc(const char* code);

// Browse over the cheque languages (cheqlan.m) from `code`: the code and its
// description (cheque_lang_desc). A row chosen with F9 is read again by its
// key into `row` (kCheqlanRowLength bytes, every extension table selected)
// and its code copied to `code` (5 bytes); returns 1. Abandoned, or when the
// row cannot be read again, returns 0 with the function-key and got-key
// cells set to 1.
int cheque_lang_browse(char* code, char* row);

// Forgets the loaded language (the next call loads its file again). For
// tests, and for a run that loads a new version of a language file.
void cheque_words_reset();

}  // namespace tp

#endif  // TP_CASHBOOK_CHEQUE_WORDS_H_
