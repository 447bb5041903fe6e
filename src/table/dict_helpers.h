// Helpers over the data dictionary: finding a table's definition and its
// primary key, formatting, converting, comparing and checking column values
// by their type code, checking table, column and key names that a user
// types, and browsing the dictionary's tables, columns and keys.
//
// Values are handed over as pointers to the value itself (not to the row):
// texts as their bytes (NUL-terminated or blank-padded within the column's
// length), numbers as the binary value of the column's length (ints of 2, 4
// or 8 bytes; doubles of 8 bytes or floats of 4). How each type code is held
// and shown:
//   1, 4   text                  the text
//   2      "Y" or "N"            one character (shown as the first letter of
//                                the messages "yes" / "no")
//   3      long int              "%ld"
//   5      double                "%.*f" with the precision, else encnum
//   7      day number            date text ("" for 0 or less)
//   8      day number as text    date text
//   9      time in seconds       time text (numtim in Get_timfmt)
//   10     time as text          time text
//   11     duration in seconds   "H hours_word M minutes_word S seconds_word"
//   51     short int             "%d"
//   52     int                   "%d"
//   53     date as text          the text (a date where a date is expected)
//   58     duration in minutes   "H hours_word M minutes_word"
//   59     time of day, minutes  time text of minutes x 60
//
// The messages named below are shown (pop-ups) only where a call's message
// flag asks for them. Internal errors end the program through fw::aborterr.
#ifndef TP_TABLE_DICT_HELPERS_H_
#define TP_TABLE_DICT_HELPERS_H_

#include <memory>
#include <string>

#include "framework/dictionary.h"

namespace tp {

// Releases a description with fw::db_undescribe.
struct DescriptionDeleter {
  void operator()(fw::DbDescription* d) const { fw::db_undescribe(d); }
};
// An owned dictionary description.
using DescriptionPtr = std::unique_ptr<fw::DbDescription, DescriptionDeleter>;

// The dictionary tables that OpenDictTable opens.
inline constexpr int kDictTables = 1;
inline constexpr int kDictColumns = 2;
inline constexpr int kDictKeys = 3;
inline constexpr int kDictJoins = 4;

// ---------------------------------------------------------------------------
// Lookups

// Reads the dictionary's table of tables (open in `dict_handle`, as
// OpenDictTable(kDictTables) gives it) by its file-name key for `file_name`
// ("plsupp.m"; the dot is dropped) and takes the row of type "S" or "A" whose
// directory key equals `dirkey` (any directory key when `dirkey` is null or
// blank). Returns the number of definitions found, 0 or 1; the one found is
// copied into `row` (fw::kDictTableRowLength bytes) unless `row` is null. A
// second match ends the program with "More than 1 table definition for "
// followed by `file_name`.
int FindTableDef(int dict_handle, const char* file_name, const char* dirkey, char* row);

// The description of table `name` (dictionary or file name). A table the
// dictionary does not describe ends the program with the message
// "db_describe_failed" (the table's name; `routine` names the caller in the
// run log). Never null.
DescriptionPtr DescribeTable(const char* name, const char* routine);

// The description text of table `name`; "" when the dictionary has none. The
// text lives in a static buffer that the next call overwrites.
const char* table_description_text(const char* name);

// Opens the dictionary's table of tables (kDictTables), columns
// (kDictColumns), keys (kDictKeys) or joins (kDictJoins) at its path under
// the directory of system key RWDICTDD, with open mode `mode` (0 read, 1
// update). Returns the handle (the caller closes it with fw::dbi_close), or
// a negative status (-1 for another `which`).
int OpenDictTable(int which, int mode);

// True when the framework can allocate an SQL statement (it is freed again).
bool db_sql_available();

// The primary key of `desc`: when its key-kind flag is set, the first key not
// marked as allowing duplicates; otherwise the first key marked unique. When
// there is none: with `routine` the program ends with "failed to find
// primary key in " followed by `routine`; without, the answer is null. The
// key points into `desc`.
const fw::DbKey* PrimaryKeyDef(const fw::DbDescription& desc, const char* routine);

// Where the primary key lies in a row: the offset of its first column, its
// length (the sum of its columns' lengths) and its number of columns; any
// out-argument may be null. No primary key ends the program as PrimaryKeyDef
// does (routine "PrimaryKeyProperties"); a first column missing from the
// description ends it with "PrimaryKeyProperties can't find column".
void PrimaryKeyProperties(const fw::DbDescription& desc, int* offset, int* length,
                          int* column_count);

// True when `column` (trailing blanks ignored) is one of the columns of key
// `key` of `desc`.
bool KeyHasColumn(const char* column, const fw::DbKey& key, const fw::DbDescription& desc);

// Finds column `name` (trailing blanks ignored) of `desc`. True when found,
// with the column in *column and its index in *index (each may be null).
bool find_column(const fw::DbDescription& desc, const char* name, const fw::DbColumn** column,
                 int* index);

// The length of the longest column name of `desc` and, in *name (may be
// null), that name (the first of equal lengths). 0 for no columns.
int longest_column_name(const fw::DbDescription& desc, std::string* name);

// Display width of a column of type `type` and length `length`: 1 for types
// 2 and 50; 5 for 3, 4, 51, 52; 15 for 5, 6, 12, 60; 8 for 7, 8, 53-57; the
// length (at most 78) for any other type.
int db_display_width(int type, int length);

// ---------------------------------------------------------------------------
// Values

// Writes `value` of type `type` as text (see the table above) into `out`,
// cut to `size` characters. Text types take `length` characters, or the
// text up to its NUL when `length` is 0. `precision` is a decimal count as
// text for type 5 (null or blank: the framework's number text). Returns true
// for a known type; false (and an empty text) for any other type or a null
// value.
// REQUIRES: `out` holds size + 1 bytes.
bool DbValToString(char* out, const void* value, int type, int length, const char* precision,
                   int size);

// Writes the display text of `value` into `out`, cut to `size` characters.
// With `unit_flag` 1 the value is a period-unit code and shows its unit's
// text (period_unit_text); an empty code shows "". Other values go through
// DbValToString and DbValConvert to display form. Returns true when shown;
// when not shown and `unknown_flag` is 1 the text is the message
// "unknown_value" (else empty). A null value is never shown.
// REQUIRES: `out` holds size + 1 bytes.
bool DbValToExternal(char* out, const void* value, int type, int unit_flag, int length,
                     const char* precision, int size, int unknown_flag);

// Converts between stored text and display text of type `type`: direction
// 'I' display to stored, any other letter stored to display.
//  - 1, 4, 9, 10, 11, 58, 59: copied.
//  - 2: to display "Y"/"N" become the first letters of "yes"/"no"; from
//    display those letters (either case) become "Y"/"N"; others are copied.
//  - 3, 5, 51, 52: to display the number in the local format (locnfmt),
//    left-trimmed; from display it is checked with numval (refused: its text
//    is shown with "press_label", false) and written as a plain number.
//  - 7, 8, 53: to display fmtdat, from display valdat (the stored date text
//    "dd/mm/yy"); an invalid date shows "invalid_date" (false). A blank text
//    stays empty either way.
//  - others: shows "cannot_valid_dbtype" (false).
// `out` and `in` may be the same buffer.
// REQUIRES: `out` holds at least 41 bytes and strlen(in) + 1.
bool DbValConvert(char* out, const char* in, int type, char direction);

// Writes `value` of `column` as the text of an entry field into `out`:
// types 1 (at most 200 characters), 3, 5 ("%.*f" with `precision`), 7 and 8
// (date text), 9 (time text), 52, 53 (the text, at most 200 characters,
// written as a date text when it is a date). Returns false for other types.
// REQUIRES: `out` holds 201 bytes.
bool DbValToEdit(const fw::DbColumn& column, char* out, const void* value, int precision);

// Compares two values of `column`: negative, 0 or positive as `a` is below,
// equal to or above `b`. Types 1 and 8 as texts of the column's length,
// upper-cased unless `exact` (a terminated-text column compared exactly
// takes the texts as they stand); 3, 7, 9, 52 as numbers; 5 as numbers
// after rounding both to `precision` with veskround (-1: unrounded); 53 by
// the day numbers of the date texts; any other type: equal.
int CompareDbVal(const fw::DbColumn& column, const void* a, const void* b, int precision,
                 bool exact);

// Checks `text` typed for `column`: type 1 its length without trailing
// blanks within the column's length ("too_many_characters"); 3 and 52 a
// number without decimals ("too_many_dec"); 5 a number in display form
// (numval; its text is shown with "press_label"); 7, 8, 53 a date in the
// first 8 characters ("invalid_date"); other types "cannot_valid_dbtype".
// Messages show only with `show`. True when valid.
bool CheckDbValue(const fw::DbColumn& column, const char* text, bool show);

// Whether rows `a` and `b` of `desc` differ in column `index`, or (index -1)
// in any column; rows equal over the whole row length are equal at once.
// Columns compare as ColumnsDiffer says.
// REQUIRES: both rows hold desc.reclen bytes.
bool RecordsDiffer(const fw::DbDescription& desc, int index, const char* a, const char* b);

// Whether the values `a` and `b` of `column` differ: equal bytes over the
// column's length are equal; values of text types 1, 4, 8, 10, 53 compare as
// texts (bytes after a terminating NUL do not count; columns longer than 1000
// characters that are not NUL-terminated differ); other types differ.
bool ColumnsDiffer(const fw::DbColumn& column, const void* a, const void* b);

// True when column `column` of table `table` (a table whose name begins
// "rb_") holds a period unit.
bool rb_unit_column(const char* table, const char* column);

// ---------------------------------------------------------------------------
// Checks of typed names. `show` asks for the messages.

// True when table `name` exists and its type letter is among `letters`
// (null or "" accepts all). Messages: "table_blank", "invalid_table_type"
// (name), "table_missing" (name). The description goes to *desc when `desc`
// is not null (released otherwise, and left empty on failure).
bool CheckTable(const char* name, const char* letters, bool show, DescriptionPtr* desc);

// CheckTable for a non-blank name; a blank name answers `blank_answer`
// (with "table_blank" when that is false and `show` is set).
bool check_table_opt(const char* name, const char* letters, bool show, bool blank_answer);

// True when `desc` has column `column` and its type fits `letter`: ' ' (or
// '\0') accepts any type, 'A' types 1, 3, 5, 7, 53, 'E' those and 8, 9, 52;
// any other letter none. Messages: "column_missing" (column, table),
// "invalid_column_type" (column, table). The column and its index go to
// *found and *index (each may be null).
bool CheckColumn(const fw::DbDescription& desc, const char* column, char letter, bool show,
                 const fw::DbColumn** found, int* index);

// Checks table `table` (as CheckTable with `letters`) and then its column
// `column` (as CheckColumn with `letter`); a blank column answers
// `blank_answer` (with "column_blank" when that is false and `show` is set).
bool check_column_opt(const char* column, const char* table, char letter, const char* letters,
                      bool show, bool blank_answer);

// True when table `table` checks (as CheckTable with `letters`) and
// `number` is a whole number from 0 to the table's key count; else
// "keyno_missing" (number, table).
bool check_key_number(const char* number, const char* table, const char* letters, bool show);

// ---------------------------------------------------------------------------
// Screens and browses

// Lines of key-column captions on a form.
inline constexpr int kKeyColumnLines = 8;
inline constexpr int kKeyColumnCaption = 21;

// Fills `captions` with "%-18.18s :" of each column of `key` (empty beyond
// its columns) and declares for each of the 8 lines the display fields
// "key_column_name" (element i, picture "S20", the caption) and
// "range_separator" (element i, picture "S1": "-" when `separator` is set and
// the line has a column, else empty) as fields *field_count + 1 onwards on
// the form current at input time. Returns the new *field_count.
int key_columns_screen(char (*captions)[kKeyColumnCaption], int* field_count, const fw::DbKey& key,
                       const fw::DbDescription& desc, bool separator);

// The same captions and separators put into the array fields
// "key_column_name" and "range_separator" of form `form`.
void key_columns_put(const char* form, char (*captions)[kKeyColumnCaption], const fw::DbKey& key,
                     const fw::DbDescription& desc, bool separator);

// Browses the dictionary's tables ("table_name", "description") whose type
// letter is among `letters` (null or "" all), from the table `name`, under
// the title "browse_tables_title". True when one was chosen (F9): its name
// replaces `name`.
// REQUIRES: `name` holds fw::kDictNameLength + 1 bytes.
bool BrowseTables(char* name, const char* letters);

// Browses the columns of table `table` ("column_name") by name, from the
// column `column`, under the title "browse_columns_title" (table). True when
// one was chosen: its name replaces `column`.
// REQUIRES: `column` holds fw::kDictNameLength + 1 bytes.
bool BrowseColumns(char* column, const char* table);

// Browses the keys of table `table` ("key_name", "key_number", "part_1" to
// "part_8") under the title message `title` (null: "browse_keys_title"),
// with the table as its argument. True when one was chosen: its number goes
// to `number` as "%d".
// REQUIRES: `number` holds 5 bytes.
bool BrowseKeys(char* number, const char* table, const char* title);

}  // namespace tp

#endif  // TP_TABLE_DICT_HELPERS_H_
