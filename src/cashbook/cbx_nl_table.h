// The NL posting table of the cash-book payment and receipt module: one row
// per nominal posting line of a posted batch. With system key CBNLEXT "YES"
// the rows go to cbnlptx.m, 191 bytes, keyed by the line's code key (bank
// and nominal code) and a sequence within it, with the item's analysis
// codes. Otherwise, under the newer currency conversion (switch DA0659) the
// rows go to cbnlpte.m, 152 bytes, which adds the item's conversion (rate,
// cross rate and their operators) to the 132-byte row of cbnlpt.m used
// otherwise. The tables live in the cash-book directory (CBFILESDD) and are
// opened there by name.
#ifndef TP_CASHBOOK_CBX_NL_TABLE_H_
#define TP_CASHBOOK_CBX_NL_TABLE_H_

#include <string>

namespace tp {

// Offsets of the rows of both tables.
namespace cbnlptrow {
inline constexpr int kLength = 132;          // cbnlpt.m
inline constexpr int kExtendedLength = 152;  // cbnlpte.m
inline constexpr int kRate1 = 132;           // double: the item's rate
inline constexpr int kCrossRate = 140;       // double: its cross rate
inline constexpr int kRate1Op = 148;         // the rate's operator and a NUL
inline constexpr int kCrossOp = 150;         // the cross rate's operator and a NUL
}  // namespace cbnlptrow

// Offsets of the rows of cbnlptx.m (CBNLEXT "YES").
namespace cbnlptxrow {
inline constexpr int kLength = 191;
inline constexpr int kBank = 0;       // 16, blank-padded
inline constexpr int kCode = 16;      // 16, blank-padded
inline constexpr int kSequence = 32;  // 6 digits, "%06.0f"
inline constexpr int kLine = 38;      // the line: bytes 34-131 of a cbnlpt.m row
inline constexpr int kLineFrom = 34;
inline constexpr int kLineLength = 98;
inline constexpr int kAnalysis[3] = {136, 147, 158};  // 10 and a NUL each
inline constexpr int kRate1 = 169;      // double
inline constexpr int kCrossRate = 177;  // double
inline constexpr int kRate1Op = 185;    // operator and a NUL
inline constexpr int kCrossOp = 187;    // operator and a NUL
inline constexpr double kMaxSequence = 999999;
}  // namespace cbnlptxrow

// The table the run writes its NL posting lines to.
struct CbNlTable {
  const char* file;      // file name in the cash-book directory
  const char* dictname;  // its definition
  int length;            // row length
  bool rates;            // rows carry the item's conversion (DA0659)
  bool sequenced;        // cbnlptx.m: rows by code key and sequence
};

// The NL posting table of the current company's settings.
CbNlTable cb_nl_table();

// Opens the NL posting table for update: the handle, or a negative status
// when it cannot be opened (held by another user).
int cb_nl_table_open();

// Puts the conversion of a line into a cbnlpte.m row `record`: rate `rate`
// with operator `op`, cross rate `cross` with operator `cross_op`.
void cb_nlpt_rates(char* record, double rate, char op, double cross, char cross_op);

// The next sequence of code key `bank` + `code` in the cbnlptx.m table open
// at `handle`: 1 for a code key without rows, else one more than the
// highest in use. 0 when 999999 is in use (the code key is full).
double cb_nlpt_next_seq(int handle, const std::string& bank, const std::string& code);

// Builds the cbnlptx.m row `out` (191 bytes, cleared first) of line record
// `line` (a cbnlpt.m row; with `rates`, followed by the conversion of a
// cbnlpte.m row) with sequence `sequence` and the item's analysis codes
// `analysis` (A to C). False, with nothing built, when the bank, the code or
// an analysis code is too long for its field or the sequence lies outside
// 1-999999.
bool cb_nlpt_record(char* out, const char* line, bool rates, const std::string analysis[3],
                    double sequence);

}  // namespace tp

#endif  // TP_CASHBOOK_CBX_NL_TABLE_H_
