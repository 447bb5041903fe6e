// Print lists of a legal-paper (fiscal) document: the bills raised for the
// order's invoice, the exemption comments that apply to its lines and the
// package counts per fiscal classification, built as keyed lists ready for
// printing; and the word-wrap step that joins texts into print lines.
#ifndef TP_SALESDOCS_LEGAL_PAPER_PRINT_H_
#define TP_SALESDOCS_LEGAL_PAPER_PRINT_H_

#include "foundation/linkedlist.h"

namespace tp {

// Bill list records (25 bytes; unique key: the running number).
inline constexpr int kLpBillRecord = 25;
// Classification list records (80 bytes; key 0 the code, key 1 the running
// number).
inline constexpr int kLpClassRecord = 80;
// Comment list records (299 bytes; key 0 comment code, tag and block
// number; key 1 the running number); the print line at 58.
inline constexpr int kLpCommentRecord = 299;
inline constexpr int kLpCommentLine = 58;
inline constexpr int kLpPrintWidth = 241;

// Fills the three lists of order `order` (the lists are set up and created
// here). A line whose divisor is 0 or less counts its quantity as packages.
void lp_print_lists(const char* order, int comment_handle, int narrative_handle,
                    int bills_handle, int header_handle, int row_handle, int line_handle,
                    int line_row_handle, llist* comments, llist* classes, llist* bills,
                    int width);
// Adds the bills whose second key is `key` (running numbers from
// *running + 1); with none, one record holding the fallback text.
void lp_bill_lines(int bills_handle, const char* key, llist* bills, int* running,
                   const char* fallback);
// Adds standard comment `code` wrapped at `width` under `tag`; a comment
// listed before under the same tag is not added again. 0 when the comment
// does not exist.
int lp_comment_lines(int comment_handle, const char* code, llist* comments, int* running,
                     int width, const char* tag);
// Adds `count` packages to classification `code` (a narrative code of type
// "019"). 0 when the code does not exist.
int lp_class_add(int narrative_handle, const char* code, llist* classes, int* running,
                 int count);
// Line 1: each classification with its package count; line 2: each code.
int lp_class_text(char* line1, char* line2, llist* classes);
// One line of the bills' texts.
int lp_bill_text(char* line, llist* bills);
// Appends as much of `text` to `line` as fits in `width`, breaking at one of
// `breaks`; `rest` receives what was left (beginning with the break
// character). A word longer than the width on an empty line gives `width`
// stars. -1 when some text was taken.
int lp_wrap_take(char* line, const char* text, char* rest, const char* breaks, int width);

}  // namespace tp

#endif  // TP_SALESDOCS_LEGAL_PAPER_PRINT_H_
