// Screen picture letters and display fill characters for the data
// dictionary's column type numbers (1 text, 2 yes/no, 3 long, 5 double,
// 7 day-number date, 8 text date, ...).
#ifndef TP_MAINTENANCE_COLUMN_TYPES_H_
#define TP_MAINTENANCE_COLUMN_TYPES_H_

namespace tp {

// The picture letter that suits a column of type `type`: 'Y' yes/no (2, 50),
// 'N' number (3, 4, 5, 12, 51, 52, 60), 'M' (6), 'D' date (7, 8, 53-57), and
// 'S' text for every other type, numbers outside 1-60 included.
char column_type_letter(int type);

// The character a column of type `type` is filled with on display: '0' for
// the integer types 3, 4, 51 and 52, `fill` for 5, 6, 12 and 60, a blank for
// every other type.
char column_type_fill(int type, char fill);

}  // namespace tp

#endif  // TP_MAINTENANCE_COLUMN_TYPES_H_
