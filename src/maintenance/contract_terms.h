// The instalment lines of contracts ("rbconp.m", RBFILESDD) and of service
// contracts ("sbcservp.m", SBFILESDD) as the payment-details entry keeps
// them: a handle holder per table and, per table, the same record
// operations, which translate between a table row and the details and line
// records of the entry (bills/cmpaydet.h).
//
// Keys: the owner cut or blank-padded to its width (53 for contracts, 30 for
// services) followed by the line number blank-padded to 3 ("7" is "7  ").
// Results are 1/0 with the framework status left in the error cell; nothing
// is shown here.
#ifndef TP_MAINTENANCE_CONTRACT_TERMS_H_
#define TP_MAINTENANCE_CONTRACT_TERMS_H_

#include "bills/cmpaydet.h"

namespace tp {

// Row lengths and owner widths of the two tables.
inline constexpr int kRbconpRowLength = 126;
inline constexpr int kRbconpOwnerWidth = 53;
inline constexpr int kSbcservpRowLength = 103;
inline constexpr int kSbcservpOwnerWidth = 30;

// Handle holders: 1 opens with open mode `value` (the path from the
// directory key, read with mode "01", rebuilt while closed), 2 closes and
// sets -1, 3 returns the handle, 4 sets it to `value`.
int rbconp_handle(int operation, int value);
int sbcservp_handle(int operation, int value);

// Reads a line of `owner` into `details` and `line`: mode 'D' the line
// `line_no`, 'N' the owner's next line after the last read. 0 when none (a
// next line of another owner ends the owner's lines).
int rbconp_line_read(char mode, const char* owner, const char* line_no, int lock,
                     PayDetails* details, PayTermsLine* line);
int sbcservp_line_read(char mode, const char* owner, const char* line_no, int lock,
                       PayDetails* details, PayTermsLine* line);
// Writes the line of `owner` from the two records.
int rbconp_line_write(const char* owner, const PayDetails* details, const PayTermsLine* line);
int sbcservp_line_write(const char* owner, const PayDetails* details, const PayTermsLine* line);
// Deletes the row last read with lock.
int rbconp_line_delete(const char* owner, const PayTermsLine* line);
int sbcservp_line_delete(const char* owner, const PayTermsLine* line);
// Deletes every line of `owner` (the table is opened and closed again).
void rbconp_delete_all(const char* owner);
void sbcservp_delete_all(const char* owner);
// The payment-details screen for `owner` with a 60-byte work record; the
// customer row, its extension row and the display-only flag pass through.
int rbconp_pay_details(const char* owner, int unused, const char* customer_row,
                       const char* customer_ext, int display_only);
int sbcservp_pay_details(const char* owner, int unused, const char* customer_row,
                         const char* customer_ext, int display_only);

// Row-level operations. `key_row` holds the key at its start.
int rbconp_read_key(char* key_row, int lock, char* row);
int sbcservp_read_key(char* key_row, int lock, char* row);
// The next row after the last read into `row`; 1 only when it belongs to
// `owner` (trailing blanks ignored). At the end of the table the table is
// positioned at its start and -4 kept.
int rbconp_read_next(const char* owner, int lock, char* row);
int sbcservp_read_next(const char* owner, int lock, char* row);
// '1' writes `row`; '2' rewrites the stored row of the same key only when
// it differs (nothing written and 1 when equal); '3' deletes the current row.
int rbconp_update(char* row, char mode);
int sbcservp_update(char* row, char mode);

// Between a row and the records.
void rbconp_get_details(const char* row, PayDetails* details);
void sbcservp_get_details(const char* row, PayDetails* details);
void rbconp_put_details(const PayDetails* details, char* row);
void sbcservp_put_details(const PayDetails* details, char* row);
void rbconp_get_line(const char* row, PayTermsLine* line);
void sbcservp_get_line(const char* row, PayTermsLine* line);
void rbconp_put_line(const char* owner, const PayTermsLine* line, char* row);
void sbcservp_put_line(const char* owner, const PayTermsLine* line, char* row);

}  // namespace tp

#endif  // TP_MAINTENANCE_CONTRACT_TERMS_H_
