// Narrative codes: the user-maintained code lists of the application
// (analysis, department, reason and category codes and the like). Each list
// is a narrative type, a three-digit text ("011", "082") described in
// "cenatype.m" with its validation flag and input pictures; its codes live in
// "cenacode.m". This unit validates a code against its type, reads codes and
// their descriptions, gives the titles and pictures of types, and browses
// and selects codes.
//
// Per-type caches keep the last answers for the run (one slot per type
// number 001-999; a type whose number lies outside is read every time):
// titles, code pictures, description pictures, the last code row read and the
// last description looked up. A change of the tables during the run is not
// seen through them. A call with type "000" clears the cache of the function
// called; narr_cache_reset clears them all; every cache is cleared when the
// run ends.
#ifndef TP_FOUNDATION_NARRATIVES_H_
#define TP_FOUNDATION_NARRATIVES_H_

namespace tp {

// Narrative type row ("cenatype.m", table 1): 20 bytes.
inline constexpr int kNatypeRowLength = 20;
inline constexpr int kNatypeFlagOffset = 4;      // "n" not validated, "m" mandatory
inline constexpr int kNatypeCodePicOffset = 6;   // input picture of a code ("S10")
inline constexpr int kNatypeDescPicOffset = 13;  // input picture of a description
// Narrative code row ("cenacode.m", table 2): 75 bytes, key of 13
// characters: the type (3) and the code (10), blank-padded.
inline constexpr int kNacodeRowLength = 75;
inline constexpr int kNacodeKeyLength = 13;
inline constexpr int kNacodeCodeOffset = 3;
inline constexpr int kNacodeCodeWidth = 10;
inline constexpr int kNacodeDescOffset = 14;
inline constexpr int kNacodeDescWidth = 60;
// Longest title of a type.
inline constexpr int kNatypeTitleWidth = 30;
// Size of a picture text ("S10" and its terminator, at most 6 characters).
inline constexpr int kNatypePictureSize = 7;

// Validates `code` against narrative type `type`. -1 (valid) when the type
// row is missing or its flag is "n"; a blank code is valid when
// `blank_allowed` is set and the flag is not "m", else, with `popup` set, it
// is refused with the pop-up "blank_nacode_<type>" (without `popup` it is
// looked up like any code). A code found in "cenacode.m" is valid; a missing
// one answers 0, after the pop-up "miss_nacode_<type>" with the code when
// `popup` is set.
int nacode_check(const char* type, const char* code, int popup, int blank_allowed);

// -1 when the type row exists; otherwise 0, after the pop-up
// "invalid_narr_type" with the type when `popup` is set.
int natype_exists(const char* type, int popup);

// Reads the code row of (`type`, `code`) through the cache: a lookup of the
// same type and code as the previous lookup (of any type) answers without a
// read. Copies the 75-byte row (or what the failed read left in the type's
// cache slot) into `row` when it is given. -1 when the code exists, else 0.
// Type "000" forgets the previous lookup and answers -1.
int nacode_read(const char* type, const char* code, char* row);

// The description of the code, or "" when it does not exist. The text stays
// valid until the next lookup of the same type through nacode_desc.
const char* nacode_desc(const char* type, const char* code);

// The title of a type: the text of message "na_type_<type>" cut to 30
// characters, cached per type. Type "000" clears the cache and answers "".
const char* natype_title(const char* type);
// The input picture of a code of the type ("S10" when the type row is
// missing), cached per type. Type "000" clears the cache and answers "S10".
const char* natype_format(const char* type);
// The input picture of a description ("S60" when the type row is missing),
// cached per type. Type "000" clears the cache and answers "S60".
const char* natype_desc_format(const char* type);

// Clears every cache of this unit.
void narr_cache_reset();

// Lets the user browse the codes of `type` and pick one, starting at `code`.
// On a choice (F9) the code (10 characters) goes into `code` (11 bytes) and,
// when `description` is given, the description into it (61 bytes); returns
// -1. Otherwise 0 and the buffers are left alone. The caller's application
// context is kept.
int nacode_select(const char* type, char* code, char* description);

// The code browse of nacode_select. `result` (kNacodeRowLength bytes) holds
// the type (3) and the start code (10) on entry; on F9 it receives the
// chosen row's type and code and, from offset 14, its description; -1. A
// blank type lists the codes of every type, with a type column. When the
// browse's work table cannot be opened the pop-up "no_workfile" is shown and
// the answer is 0.
int nacode_browse_build(char* result, const char* type);

// Browses the narrative types; on F9 the chosen type row goes into `row`
// (kNatypeRowLength bytes) and the answer is -1, else 0.
int natype_browse(char* row);

// Checks a narrative type as entered: the first three characters must be
// digits (else pop-up "three_char_code") and the value between 1 and 80
// (else pop-up "out_of_range" with "080"). -1 when valid, else 0.
int natype_number_check(const char* text);

// Makes the application of a type's messages and forms current: application
// "narr_codes_<type>" of module "ce" when the type is not blank and that
// application has the form "main_narr", otherwise "narr_codes" of "ce".
void narr_app_set(const char* type);

// Writes the title of `type` into `output` (kNatypeTitleWidth + 1 bytes).
// Returns `output`.
char* natype_title_fmt(char* output, const char* type);

// Replaces the terminators within the first 10 characters of `buffer` by
// blanks and terminates it at 10 (REQUIRES: 11 bytes). Returns -1.
int pad_code10(char* buffer);

}  // namespace tp

#endif  // TP_FOUNDATION_NARRATIVES_H_
