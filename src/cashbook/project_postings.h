// The project posting file and its poster: every posting that carries a
// project reaches the project ledger through a project posting file, one
// 431-character line per posting written with pr_write_posting, which
// project_postings then posts into the project ledger.
//
// Stand-in until the project ledger postings are built: project_postings
// posts nothing; it deletes the file it is handed and answers success.
#ifndef TP_CASHBOOK_PROJECT_POSTINGS_H_
#define TP_CASHBOOK_PROJECT_POSTINGS_H_

#include <cstdio>

namespace tp {

#pragma pack(push, 1)
// One line of the project posting file (410 bytes): the texts NUL-terminated
// one byte wider than their columns (the period seven bytes), the numbers
// as doubles and the two flags as single characters (NUL prints as blank).
struct PrPostingRecord {
  char project[21];
  char expense[21];
  char period[7];      // two-digit year and period
  char group[11];      // nominal posting group number
  char nl_code[17];
  char reference[11];
  char second_ref[11];
  char account[11];
  char description[41];
  char line_desc[21];
  char source[3];      // "PL", "SL", "CB", "NL", "RL", "ST"
  char anal1[11];
  char anal2[11];
  char anal3[11];
  char date[9];
  char code[11];
  char unit[11];
  double quantity;
  double rate;
  double amount;
  char flag1;
  char flag2;
  char doc_kind[4];    // "INV", "CRN", "PMT", "REC", "JRN" (DA0589)
  char doc_field[9];
  char order1[21];
  char order2[41];
  char text_key[31];   // under DA0583 the key of a general text
  char pb_code1[10];
  char pb_code2[10];
  double quantity2;
  char last_code[11];
};
static_assert(sizeof(PrPostingRecord) == 410);
#pragma pack(pop)

// Writes `record` as one line of the project posting file `file`: the
// texts "%-*.*s" in their widths, the quantity and rate "%20.6f", the amount
// "%20.5f", the flags, the further texts, the second quantity "%20.6f", the
// last code, then "\n".
void pr_write_posting(FILE* file, const PrPostingRecord* record);

// Posts project posting file `file` into the project ledger and deletes the
// file. Non-zero (-1) on success, 0 on failure.
int project_postings(const char* file);

}  // namespace tp

#endif  // TP_CASHBOOK_PROJECT_POSTINGS_H_
