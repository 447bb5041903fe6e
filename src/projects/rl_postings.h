// Resource postings: the resource ledger's side of the postings that reach
// it from other ledgers. Nominal journal posting writes one fixed-width line
// per journal line with resource details into a resource posting file with
// rl_posting_line_write and hands the file to rl_postings_import, which
// posts each line into the resource ledger: a transaction row in "rlta.m"
// numbered from RLSEQNUM and, for the line's project and every project above
// it, one row in each of eight summary tables.
//
// The import runs inside its caller's transaction and commits nothing.
#ifndef TP_PROJECTS_RL_POSTINGS_H_
#define TP_PROJECTS_RL_POSTINGS_H_

#include <cstdio>

namespace tp {

// One line of the resource posting file: the 27 texts NUL-terminated one
// byte wider than their columns, the transaction date as a day number (0:
// none), three amounts and two flag characters (NUL prints as blank).
struct RlPostingRecord {
  char project[21];
  char expense[21];
  char res_period[6];
  char period[5];  // two-digit year and period
  char calendar[11];
  char res_type[11];
  char resource[11];
  char unit[11];
  char text1[11];
  char flag[2];
  char reference1[17];
  char nl_code[17];
  char narrative[10][41];
  char text2[11];
  char reference2[17];
  char text3[11];
  char journal_ref[12];
  char line_desc[11];
  int date = 0;
  double quantity = 0;
  double amount = 0;
  double value = 0;
  char flag1 = '\0';
  char flag2 = '\0';
};

// Writes `record` as one line of `file`: the 27 texts "%-*.*s" in their
// widths (20, 20, 5, 4, 10, 10, 10, 10, 10, 1, 16, 16, ten times 40, 10,
// 16, 10, 11, 10), then "%6d%20.6f%20.6f%20.5f%c%c\n".
void rl_posting_line_write(FILE* file, const RlPostingRecord* record);

// The length of a line of the file without its line feed, and the longest
// line the import reads.
inline constexpr int kRlPostingLineLength = 657;
inline constexpr int kRlPostingLineMax = 669;

// Splits one line of the file (without its line feed) into `record`: the
// texts at their columns (trailing blanks dropped), the day number and the
// three amounts as numbers, the two flags as they stand. A line shorter
// than the format reads as blank in its missing columns. Returns false,
// with the name of the column in *bad_column, when a number column holds
// anything but one number padded with blanks (a blank column reads as 0).
bool rl_posting_line_read(const char* line, RlPostingRecord* record, const char** bad_column);

// Imports resource posting file `file` into the resource ledger: each line
// becomes a transaction row and updates the summary rows of its project and
// of every project above it. Messages go to the run log (form
// "rl_sys_form"). The file is deleted afterwards, whatever the outcome.
// When every line was imported and the last one belongs to the project
// period PRPERIOD, RLTRANPOST becomes "YES" and RLGLRECON "NO".
// Returns -1 when every line was imported; 0 when a line failed (the lines
// after it are not read; the rows of the lines before it stay written, so a
// caller that cannot accept a part posting rolls back its transaction), when
// the file cannot be opened, or when "rlta.m" cannot be opened.
int rl_postings_import(const char* file);

// The number of decimal places of resource unit `unit` ("rlun.m"; 2 for a
// unit not on file). Operation 1 always reads the table; any other
// operation answers the remembered value unless `unit` differs from the
// unit asked last.
int rlun_flag(int op, const char* unit);

// The next transaction sequence number (10 characters, module buffer):
// operation 1 steps the counter key RLSEQNUM and answers the new value; any
// other operation answers the last value given, stepping only when none has
// been given yet. When the key is missing or cannot be stepped the answer is
// the text of message "rlseqnum_missing", blank-padded or cut to 10.
const char* rl_next_seqnum(int op);

// The description (40 characters, module buffer) of resource `code` from
// "rlrs.m", remembered for the code asked last. A resource not on file gives
// blanks and, when `log` is a run-log channel (> 0), the line
// "resource_missing" with the code on the run log's current form.
const char* rl_resource_desc(const char* code, int log);

}  // namespace tp

#endif  // TP_PROJECTS_RL_POSTINGS_H_
