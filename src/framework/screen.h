// Forms, fields, function keys and menus.
//
// A form is read from resources/forms/<ledger>/<application>/<form>.form under
// home_dir(), in the application named last with setapp(). Form file format,
// one statement a line, '#' starts a comment, texts in double quotes (\" and
// \\ inside), rows 1-24 and columns 1-80 of the screen:
//
//   label   <row> <col> "text"                      fixed text
//   field   <name> <row> <col> <picture> [rows=<n>] [display] [init="text"]
//   box     <row> <col> <height> <width>            a frame cleared and drawn
//                                                   under the form (pop-up forms)
//   section <name>   ...   end                      fields between belong to the
//                                                   section (cleared by clearsub)
//
// Rows 1-2 hold the header, row 22 the message line, rows 23-24 the key legend.
// A field with rows=<n> is an array: elements 1..n on n screen rows from its
// row. A display field is shown but never entered. init= is the value
// getinitval() gives.
//
// Pictures: "S<n>" text of at most n characters; "U<n>" the same upper-cased;
// "L1" y or n (stored lower case); "Y1" y or n (stored upper case); "D8" a date
// dd/mm/yy ("D10" dd/mm/yyyy); "N<w>.<d>" ("N<w>") a number of at most w
// characters and d decimals. A leading '-' ("-S1") shows the field without
// entering it. Every picture takes an empty entry. A refused entry shows its
// message on the message line and the same field is asked again.
//
// Input: Return, Tab and Down take the entry and move to the next field (after
// the last, the first); Back-tab and Up to the previous. The keys set with
// allowkey()/setkeys() end input (F1 and F9 when none are set); the ending key
// is left in *Getfnkey() and *Getgotkey(), the field where input ended in
// Getfieldnum(). F1 drops what was typed into the current field; any other
// ending key first takes it (refused: input goes on).
#ifndef TP_FRAMEWORK_SCREEN_H_
#define TP_FRAMEWORK_SCREEN_H_

#include <string>
#include <vector>

namespace fw {

// Blanks the screen: header, legend, message line and every shown value.
void blkscn();
// Opens form `form` of the current application and makes it current. Returns
// the status, also left in the error cell: 0, -2 when the form file is missing
// (or the name is not a plain name), -1 when it cannot be read.
int openform(const char* form);
// Makes the open form `form` current (drawn on top). 0, or -2 when not open.
int useform(const char* form);
// Closes form `form`; the form opened last before it becomes current. 0 or -2.
int closform(const char* form);
// Shows the screen heading: version label and company on row 1, the period
// line and the period dates on row 2.
void header(const char* version_label, const char* company, const char* period_line,
            const char* period_dates);
// Copies the form's initial value of `field` (init=) into buffer (at most
// size - 1 characters and a NUL). Returns 1, or 0 when the form or the field
// has none (buffer untouched).
int getinitval(const char* form, const char* field, char* buffer, int size);

// Declares input field n (from 1) as element `element` of `field` on the form
// current at input time (element 0 or 1: the first). The field is edited in
// `buffer` under `picture` ("" or null: the form's picture).
// REQUIRES: buffer holds at least the picture's width + 1 bytes, NUL-terminated.
// Returns 0, or -1 for n < 1.
int usefield(int n, const char* field, int element, char* buffer, const char* picture);
// Declaration kinds of AccessScreen.
inline constexpr int kAccessText = 0;     // text in a char buffer, edited under the picture
inline constexpr int kAccessInt = 3;      // an int, `width` digits
inline constexpr int kAccessDouble = 4;   // a double, `width` characters, `decimals`
inline constexpr int kAccessDisplay = 6;  // a text shown, never entered
// Declares field n: `kind` above, on `form` (null: the form current at input
// time), `picture` for kAccessText and kAccessDisplay (null or "": the form's),
// element `occurrence` of `field`, bound to `buffer`. `flags` is unused.
// Returns 0, or -1 for a bad kind or n < 1.
int AccessScreen(int kind, const char* form, const char* picture, int n, const char* field,
                 int occurrence, int width, void* buffer, int decimals, int flags);
// A field's own validation: called with the field's buffer after an entry
// was taken into it; 0 keeps the input on the field (the routine shows its
// own message), anything else lets it go on.
using FieldCheck = int (*)(char* buffer);
// Gives declared field n the validation `check` (null: none). Returns 0, or
// -1 when field n is not declared.
int fieldvalid(int n, FieldCheck check);
// Forgets every field declaration (a screen that declares only some of its
// numbered fields starts from none).
void clear_declarations();
// Shows declared fields 1..count and takes input over them from field `start`.
// Returns the ending key (also in *Getfnkey()). `flag` is unused.
int get(int count, int start, int flag);
// Same as get().
int newget(int count, int start, int flag);
// Same as get() over fields 1..count from `start`; `flag`, `first_pass` and
// `mode` are unused.
int enewget(int flag, int count, int start, int first_pass, int mode);
// Declares the listed fields of `form` (triples: const char* field, char*
// buffer, const char* picture; ended by a null pointer) as fields 1..k, makes
// the form current and takes input from field `start`. Returns the ending key.
int getfield(const char* form, int start, int flag, ...);
// Shows declared fields 1..count as their buffers hold them. Returns 0.
int newput(int count);
// Puts texts into fields of `form` (pairs: const char* field, const char*
// text; ended by a null pointer). Returns 0, or -2 when a field is missing
// (the others are still put).
int putfield(const char* form, ...);
// Puts `text` into element `element` of array field `field` (1..rows; 0 the
// first). Returns 0, or -2 when the form, field or element is missing.
int putarray(const char* form, const char* field, int element, const char* text);
// Clears the shown values of section `name` of `form`, or of the section that
// holds field `name`, or of that field alone. Returns 0, or -2 when not found.
int clearsub(const char* form, const char* name);
// The element bounds of `field` on `form`: 1 and its rows (a plain field: 1
// and 1). Returns 1, or 0 when the form or field is missing.
int arraylim(const char* form, const char* field, int* first, int* last);
// The number of the declared field that is `field`, element `occurrence`
// (0 or 1: the first); 0 when none is.
int getfieldno(const char* field, int occurrence);
// The field number where the last input stood or ended; 0 before any.
int Getfieldnum();
// The name of the current form; "" when none.
const char* Get_useform();
// Field enquiry: 1 when `form` (opened if need be) has `field`, with its
// width in *length (may be null); else 0. A name that is not a screen form's
// field is looked up on the print form of that name (print_field_width in
// report.h). `reserved` is unused.
int fieldenq(const char* form, void* reserved, const char* field, int* length);
// Whether `form` (opened if need be; null: the current form) has `field`:
// 0 no, 1 as a field that is only shown, 2 as a field that takes input.
int FieldExistence(const char* form, const char* field);
// Splits one statement of a form file into words: blanks separate, double
// quotes group (\" and \\ escape inside), '#' outside a word starts a
// comment. False with *error set on an unterminated text.
bool form_words(const std::string& line, std::vector<std::string>* words, std::string* error);
// Brings the screen up to date (the terminal is redrawn). `flag` is unused.
void scrflush(int flag);

// Sets the key legend lines (const char* texts ended by a null pointer); a
// null or empty first text clears it.
void fkeys(const char* legend, ...);
// Sets the keys that end input (key codes ended by 0); allowkey(0) clears.
void allowkey(int key, ...);
// Sets the keys that end input, each followed by three values (ended by a
// key 0): the first value 2 takes the current field's entry first (refused:
// input goes on), 1 takes it only when it is valid.
void setkeys(int key, ...);
// Waits for one key and returns it (also in *Getgotkey()); with keys set by
// allowkey only those, else any. A typed text counts as Return. `flag` is unused.
int getkey(int flag);
// The label of a key ("F9", "Return").
const char* getlabel(int key);
// The got-key cell: the last key read by any input, pop-up or browse.
int* Getgotkey();
// Records where the next input is asked (kind "GET", "GETFIELD", "VALIDGET",
// "GETKEY", "MENU"; source path and line). The scripted transcript shows it.
void WRecordSourceLocation(const char* kind, const char* path, int line);
// A menu over declared fields 1..count (their texts are the lines), from line
// `start`: Up, Down and Tab move, a typed number picks a line; the keys set
// with allowkey end it (F1 and F9 when none). Returns the key; the chosen
// line is Getfieldnum().
int menu(int count, int start, int flag);
// Asks whether to delete the current row. 1 when confirmed, else 0 (also
// without a driver). `handle`, `flag` and `row` are unused.
int confdel(int handle, int flag, const void* row);
// Takes a password after `prompt` without echo into buffer (at most size - 1
// characters and a NUL). Returns 9 when entered, 1 when abandoned (buffer
// emptied). The entry is never shown, logged or written to the transcript.
int entpass(const char* prompt, char* buffer, int size);
// Sets the display attribute of the values put next (0 normal, 1
// highlighted). Returns the previous one.
int chattr(int attribute);
// The display attribute of element `element` (1..rows; 0 the first) of
// `field` on `form` (null: the current form): the attribute its value was
// put with, 0 when it holds none; -1 when the form, field or element is
// missing.
int fieldattr(const char* form, const char* field, int element);

// For a program run attended (it will show forms): ends it with a usage
// error (exit status 2, fw::usage_error) when nobody can answer them, that
// is when there are no scripted keys (TALLYPORT_KEYS) and standard input or
// output is no terminal. Returns when input can be taken.
void require_input_source();

// True once an input was answered as abandon because there was nothing to
// read: the scripted entries ran out, or there is no driver. A loop that
// refuses F1 ends the run on it instead of asking again.
bool input_ended();

// A report file the run has written (a spool file). When an attended run
// ends, its last screen is followed by a line "Report: <path>" for each.
void report_written(const std::string& path);

// The screen as it stands, 24 lines with trailing blanks removed (for tests
// and diagnostics).
std::vector<std::string> screen_lines();
// Forgets every form, declaration, key setting and the driver (which writes
// its final screen first). For tests.
void reset_screen();

}  // namespace fw

#endif  // TP_FRAMEWORK_SCREEN_H_
