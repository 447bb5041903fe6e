// Use types and codes, excise types and codes, their two matrices and the
// tax forms of the common ledger: row layouts, key builders and splitters,
// browses, existence checks, matrix lookups and cached descriptions.
//
// Every table is read through slot 1 by its catalogue number. The browses run
// in the caller's application, set no title and return 1 when a row was
// chosen (F9), else 0. The existence checks return 1 found, 0 not, and -1 for
// a blank code the caller allows (without reading).
#ifndef TP_MAINTENANCE_USE_CODES_H_
#define TP_MAINTENANCE_USE_CODES_H_

namespace tp {

namespace usecode {
inline constexpr int kUseTypeTable = 189;       // ceusetyp.m
inline constexpr int kExciseTypeTable = 192;    // ceextyp.m
inline constexpr int kUseCodeTable = 188;       // ceusecod.m
inline constexpr int kExciseCodeTable = 191;    // ceexcod.m
inline constexpr int kUseMatrixTable = 190;     // ceusemat.m
inline constexpr int kExciseMatrixTable = 193;  // ceexmat.m
inline constexpr int kTaxFormTable = 227;       // ceforms.m
inline constexpr int kNarrativeTable = 2;       // cenacode.m

// Use and excise types: class letter at 0, code (10) at 1, description at 12.
inline constexpr int kTypeRowLength = 43;
inline constexpr int kTypeCode = 1;
inline constexpr int kTypeDesc = 12;
// Use codes: code (10) at 0, description (30) at 11.
inline constexpr int kUseCodeRowLength = 42;
inline constexpr int kUseCodeDesc = 11;
// Excise codes (`excise_row`): code (3) at 0, description (20) at 4, no-rate
// flag at 42, rate in per cent (double) at 66.
inline constexpr int kExciseRowLength = 74;
inline constexpr int kExciseDesc = 4;
inline constexpr int kExciseNoRate = 42;
inline constexpr int kExciseRate = 66;
// Matrices: item type (10) and account type (10) at 0, description at 21,
// the use code (10) or excise code (3) at 52.
inline constexpr int kUseMatrixRowLength = 63;
inline constexpr int kExciseMatrixRowLength = 56;
inline constexpr int kMatrixDesc = 21;
inline constexpr int kMatrixCode = 52;
// Tax forms: ledger indicator at 0, form name (10) at 1, issue/collect
// indicator at 11, description at 13.
inline constexpr int kTaxFormRowLength = 44;
inline constexpr int kTaxFormDesc = 13;
}  // namespace usecode

// Key builders: each writes into `out` and returns it. `out` holds the key
// and its NUL.
char* use_type_key(char* out, char class_letter, const char* code);
char* excise_type_key(char* out, char class_letter, const char* code);
char* use_matrix_key(char* out, const char* item_type, const char* account_type);
char* excise_matrix_key(char* out, const char* item_type, const char* account_type);
char* tax_form_key(char* out, const char* ledger, const char* form, const char* issue);
char* form_group_key(char* out, const char* a, const char* b, const char* c, const char* d);
char* letter_key(char* out, char letter, const char* a, const char* b, const char* c,
                 const char* d);
// Splitters: the parts of a key, trailing blanks removed. Outputs hold their
// part's width + 1 bytes (a null output is skipped).
void use_type_key_split(const char* key, char* class_letter, char* code);
void excise_type_key_split(const char* key, char* class_letter, char* code);
void use_matrix_key_split(const char* key, char* item_type, char* account_type);
void excise_matrix_key_split(const char* key, char* item_type, char* account_type);
void tax_form_key_split(const char* key, char* ledger, char* form, char* issue);
void form_group_key_split(const char* key, char* a, char* b, char* c, char* d);
void letter_key_split(const char* key, char* a, char* b, char* c, char* d);

// Browses. `code` holds 11 bytes (excise codes 4); the list starts at it.
// Class 'A' lists customer/supplier types, any other class stock/service types.
int use_type_browse(int handle, char* code, char class_letter);
int excise_type_browse(int handle, char* code, char class_letter);
int use_code_browse(int handle, char* code);
int excise_code_browse(int handle, char* code);
// The two types (11 bytes each) in and out.
int use_matrix_browse(int handle, char* item_type, char* account_type);
int excise_matrix_browse(int handle, char* item_type, char* account_type);
// `ledger` 2 bytes, `form` 11, `issue` 2, in and out.
int tax_form_browse(int handle, char* ledger, char* form, char* issue);

// Existence checks. With `report`, a missing type row shows
// "file_row_missing" (type 3); the code checks let the read report it.
int use_type_check(char class_letter, const char* code, int report, int blank_allowed);
int excise_type_check(char class_letter, const char* code, int report, int blank_allowed);
int use_code_check(const char* code, int report, int blank_allowed);
int excise_code_check(const char* code, int report, int blank_allowed);
// Reads the excise code into `row` (74 bytes).
int excise_code_fetch(const char* code, char* row, int report, int blank_allowed);
// Both modes go to file_read_report unchanged.
int tax_form_check(const char* ledger, const char* form, const char* issue, int message_mode,
                   int blank_mode);

// Matrix lookups: 1 with the use code (11 bytes) / excise code (4 bytes) in
// `result`, else 0 with `result` unchanged.
int use_code_for(char* result, const char* account_type, const char* item_type);
int excise_code_for(char* result, const char* account_type, const char* item_type);
// The same by a ready 20-character matrix key.
int use_matrix_lookup(char* result, const char* key);
int excise_matrix_lookup(char* result, const char* key);

// Cached descriptions: a code differing from the last one asked is read;
// "" when it is missing. Module buffers.
const char* excise_code_desc(const char* code);
const char* use_code_desc(const char* code);
// The description of `code` in narrative type "019"; "" for a blank or
// missing code.
const char* narrative_019_text(const char* code);

// Forgets the cached descriptions (tests).
void use_codes_reset();

}  // namespace tp

#endif  // TP_MAINTENANCE_USE_CODES_H_
