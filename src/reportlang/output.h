// The output side of a running report: `write` to report outputs (streams
// with their events, printed to files or spool jobs) and to transfer tables,
// the print statements and the statements that shape a printed block.
#ifndef TP_REPORTLANG_OUTPUT_H_
#define TP_REPORTLANG_OUTPUT_H_

#include "reportlang/actions.h"
#include "reportlang/symtab.h"
#include "reportlang/tree.h"
#include "reportlang/values.h"

namespace tp::rsl {

// Empties the output state (before the program runs).
void ou_init();
// `write` of an output record; `statement` is the write statement. Returns
// the integer 1.
Value ou_write(Symbol* output, Node* statement);
// One print statement; `event_kind` is the running event's kind (-1 from the
// program section).
void ou_print(Node* statement, int event_kind);
// Ends every report output (sorted outputs are processed here) and closes
// the transfer tables.
void ou_finish();
// `header of n rows` (statement kind O_HEADER) and `trailer of n rows`
// (O_TRAILER), `retain n rows`, `need n rows` and `newpage`.
void ou_headtrail(int statement_kind, Value rows);
void ou_retain(Value rows);
void ou_need(Value rows);
void ou_newpage();

// Transfer tables: one row per write; closed at the end of the run; dropped
// before the run (RWNEWTRN).
Value transout_write(Symbol* output);
void transout_close_all();
void transout_drop(OutputStruct* outputs);

// Report-definition printing: the report id ("%s_%s" of report and
// application, cut to 36 characters) and the registration of the print
// outputs before the run.
void rsl_set_report_id(const char* id);
const char* rsl_report_id();
void rdef_output_prepare(const Program& program);

// Paper types: the page length of paper type `name` (a name of exactly 8
// characters may be completed in place: `name` holds at least 11 bytes).
// False when the paper type is unknown.
bool papertype_open(char* name, int* base_length, int* printable);
// The page length of a paper type: the printable lines when above 0, else
// the base length plus them; 66 when that is not above 0.
int paper_page_length(int base_length, int printable);
// The user's paper mapping: 0 with the mapped name in `out` (at least 11
// bytes), or a negative state. The outcome is kept per paper name.
int paper_map(const char* name, char* out);

// Closes what the output side holds without running events (a run that
// ends early), and forgets its state.
void output_reset();

}  // namespace tp::rsl

#endif  // TP_REPORTLANG_OUTPUT_H_
