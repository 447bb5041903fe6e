// Resource postings: the resource ledger's side of the postings that reach
// it from other ledgers. Nominal journal posting writes one fixed-width line
// per journal line with resource details into a resource posting file with
// rl_posting_line_write and hands the file to rl_postings_import.
//
// Stand-in until the resource-postings import is built: rl_postings_import
// posts nothing; it deletes the file it is handed and answers success.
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
  char period[5];       // two-digit year and period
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

// Imports resource posting file `file` into the resource ledger and deletes
// the file. -1 when every line was imported, 0 on failure.
int rl_postings_import(const char* file);

}  // namespace tp

#endif  // TP_PROJECTS_RL_POSTINGS_H_
