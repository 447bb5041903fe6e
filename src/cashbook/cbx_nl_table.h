// The NL posting table of the cash-book payment and receipt module: one row
// per nominal posting line of a posted batch. Under the newer currency
// conversion (switch DA0659) the rows go to cbnlpte.m, 152 bytes, which adds
// the item's conversion (rate, cross rate and their operators) to the
// 132-byte row of cbnlpt.m used otherwise. Both tables live in the
// cash-book directory (CBFILESDD) and are opened there by name.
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

// The table the run writes its NL posting lines to.
struct CbNlTable {
  const char* file;      // file name in the cash-book directory
  const char* dictname;  // its definition
  int length;            // row length
  bool rates;            // rows carry the item's conversion (cbnlpte.m)
};

// The NL posting table of the current company's settings.
CbNlTable cb_nl_table();

// Opens the NL posting table for update: the handle, or a negative status
// when it cannot be opened (held by another user).
int cb_nl_table_open();

// Puts the conversion of a line into a cbnlpte.m row `record`: rate `rate`
// with operator `op`, cross rate `cross` with operator `cross_op`.
void cb_nlpt_rates(char* record, double rate, char op, double cross, char cross_op);

}  // namespace tp

#endif  // TP_CASHBOOK_CBX_NL_TABLE_H_
