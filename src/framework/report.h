// Reports, spooling and the run log.
//
// Print channels. A channel is a numbered output (>= 1): a spooled report
// opened by spoolopn, or the run log opened by sysopen. A print form is
// started on a channel with useprint and its sections are printed with
// printfld / printhdx (or printout from bound fields); the form in use last
// is the current one. Closing a channel ends every form that uses it, so the
// previous form becomes current again.
//
// Spooled reports are plain text files in the company's spool directory
// (<company>/spool/, created when missing) named
// "<program>_<yyyymmdd>_<n>.txt": the program name with every character
// other than a letter, digit, '-' or '_' turned into '_', today's date, and
// the first number n from 1 not yet used that day. Each page begins with the
// page heading (a form feed precedes every page but the first), then the
// running header (the section printed last with printhdx).
//
// The run log is one append-only text file per company, <company>/log/run.log.
// Every line written through a form or printlog is prefixed with
// "dd/mm/yyyy hh:mm:ss <program> <user>: " so that entries of runs that
// interleave stay attributable; the run log has no pages.
//
// Report definitions: resources/reports/<ledger>/<application>/<form>.rpt,
// looked up in the application named last with setapp, then
// resources/reports/common/<form>.rpt. A form without a definition, or a
// section the definition lacks, prints one line: the section name and its
// fields as "name=value" pairs, so nothing printed is lost. The format:
//
//   # comment
//   page_length = 60          # lines per page, 0 = no pages (default 60)
//   page_heading = page_head  # section printed at the top of every page
//   overflow = report         # a section that does not fit is not printed
//                             # (see Getprinterr); default: a new page
//   area = rem_detail 12      # a scroll area: the section fills at most 12
//                             # lines in a row (see Getprinterr below)
//   [message_line]
//   |{batch_number:8} {payment_no:10} {value:>20} {reason}
//
// A section is a "[name]" line followed by its output lines, each written
// after a '|' exactly as it stands (trailing blanks are dropped on output).
// Placeholders: {name} the value trimmed of blanks; {name:W} the value
// left-aligned and blank-padded or cut to W characters; {name:>W} the trimmed
// value right-aligned in W; {a|b|c} the first of the fields given; {*} every
// field given that no other placeholder of the section names, as
// "name=value"; "{{" and "}}" are literal braces. Besides the fields a caller
// gives, every section may use: company (the company's name), program (the
// spool's program, else the running program), description (the program's
// description), date (today, dd/mm/yyyy), time (hh:mm:ss), page, user and
// report_header (the text given to printspc, else empty).
// Without a page_heading the heading is the company, date and page number on
// one line, the program and its description on the next, and an empty line.
#ifndef TP_FRAMEWORK_REPORT_H_
#define TP_FRAMEWORK_REPORT_H_

#include <cstdio>
#include <string>

namespace fw {

// Spool kinds the callers pass: a program's report, a printed list, a job.
// Every kind spools to a text file.
inline constexpr int kSpoolReport = 2;
inline constexpr int kSpoolList = 4;
inline constexpr int kSpoolJob = 29;

// Lines per page of a form that does not say.
inline constexpr int kDefaultPageLength = 60;

// Opens a spooled report for `program` (null or empty: the running program).
// *spool receives the channel to start print forms on, *output the channel
// of its direct output (the same file; see print_text). `kind` and
// `report_id` identify the report to the caller and do not change the file.
// Returns 0, or -1 with both cells -1 when the spool file cannot be created.
int spoolopn(int kind, const char* program, int* spool, int* output, const char* report_id);

// Hands spool `channel` a report header text (trimmed of nothing): every
// section printed on the channel may show it as the field "report_header".
// Returns 0, or -1 when the channel is not an open spool.
int printspc(int channel, const char* text);

// Creates a new spool file for `program` (null or empty: the running
// program) under the naming above and opens it for writing; *path receives
// its path. Null when it cannot be created.
FILE* spool_new_file(const char* program, std::string* path);

// Closes a spooled report (both channels; either may already be closed).
// Returns 0, or -1 when neither was open.
int spoolcl(int spool, int output);

// Path of the file behind a channel; empty for a channel that is not open.
std::string spool_path(int channel);

// The company's spool directory (<company>/spool) and run log
// (<company>/log/run.log).
std::string spool_dir();
std::string run_log_path();

// Starts print form `form` on `channel` (its definition is taken from the
// current application now) and makes it current; starting a form already in
// use starts it afresh. With `channel` 0 an already started form becomes
// current again; a form not yet started is started on the current form's
// channel. Returns 0, or -1 when the channel is not open (or, with 0, there
// is no form in use).
int useprint(const char* form, int channel = 0);

// Ends print form `form`; the form used before it becomes current. Returns 0,
// or -1 when the form is not in use.
int endprint(const char* form);

// Prints `section` of the current form with the given fields: pairs of field
// name and value (const char* texts; a null value is empty), ended by a null
// name. Returns 0, or -1 when no form is in use.
int printfld(const char* section, ...);
// The width of field `field` on print form `form`: the width W of its first
// placeholder "{field:W}" or "{field:>W}" in any section of the form's
// definition (found as useprint finds it). 0 when the form has no definition,
// the field no placeholder, or its placeholder no width.
int print_field_width(const char* form, const char* field);

// As printfld; the section also becomes the running header, printed again
// under the page heading of every following page of the channel.
int printhdx(const char* section, ...);

// Makes the next lines printed on a spool channel begin a new page (nothing
// before the first page, nor on the run log). Returns 0, or -1 when the
// channel is not open.
int print_new_page(int channel);

// Writes `text` directly onto a channel as it stands (lines counted for the
// page; no prefix on the run log). Returns 0, or -1 when the channel is not open.
int print_text(int channel, const char* text);

// Binds print field number `n` (from 1) to `field`, whose value is read from
// `buffer` (a NUL-terminated text) when printout prints it. REQUIRES: the
// buffer stays valid until then. The screen driver's field declarations
// (usefield, AccessScreen) bind their fields here too.
void print_bind_field(int n, const char* field, const char* buffer);
// Forgets every bound print field.
void print_unbind_fields();

// Prints `section` of the current form with bound fields 1..count.
// Returns 0, or -1 when no form is in use.
int printout(const char* section, int count);
// Same as printout (fields bound through the newer field declarations).
int newprintout(const char* section, int count);

// The print-status cell: 0 after a section was printed; -1 when the
// section did not fit on the current page of a form whose definition says
// "overflow = report" - its lines were then not printed, and the caller
// starts the next page (print_new_page, its headings) and prints them again.
//
// Scroll areas. A form definition may give a section a number of lines it
// may fill in a row ("area = rem_detail 12"): the area fills as the section
// is printed and empties when another section of the form is printed (or by
// scrollcr); while it is full the section is not printed and the
// print-status cell holds -1.
int* Getprinterr();
// Empties the scroll area `area` of the current form. Returns 0, or -1 when
// no form is in use.
int scrollcr(const char* area);

// Opens the run log for appending. Returns its channel, or -1 when the log
// cannot be opened.
int sysopen();
// Closes a run-log channel. Returns 0, or -1 when it was not open.
int sysclose(int channel);
// Same as sysclose (`flag` is not used).
int syscloseex(int channel, int flag);

// Writes the given texts (const char*, ended by a null pointer) to the run
// log, one entry line each. Returns 0, or -1 when the log cannot be opened.
int printlog(const char* text, ...);

// Closes every channel and ends every form (tests; also run at the end of
// the run) and forgets cached report definitions.
void reset_reports();

}  // namespace fw

#endif  // TP_FRAMEWORK_REPORT_H_
