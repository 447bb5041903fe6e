// Small lookups of the shipping and nominal-analysis screens: the browse of
// general address codes ("ceaddr.m") and the row of the ten-row analysis
// array that holds the current screen field.
#ifndef TP_MAINTENANCE_ADDR_BROWSE_H_
#define TP_MAINTENANCE_ADDR_BROWSE_H_

namespace tp {

inline constexpr int kAddrTable = 59;
inline constexpr int kAddrRowLength = 429;

// Browses the address codes (columns code, name and description) from the
// code in `code`; 1 when a row was chosen (F9), its code then copied into
// `code` (11 bytes) and the row in `row` (429 bytes), else 0. `title` is a
// message id, or null for no title.
int addr_browse(char* code, char* row, const char* title);

// The index (0-9) of the row of the ten-row analysis array whose field
// "nl_code", "vat_code", "amount", "gorv", "goods_vat", "expense_code" or
// "project_code" is the current screen field, into `out` and returned; 10
// when none is.
int* nl_line_field_row(int* out);

}  // namespace tp

#endif  // TP_MAINTENANCE_ADDR_BROWSE_H_
