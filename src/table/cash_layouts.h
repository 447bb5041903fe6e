// The purchase- and sales-ledger cash batches ("plcash.m", "slcash.m" and
// the refunds "slrefd.m", which has the sales-ledger row) in their two row
// layouts, and the sales-ledger cash-header mirror ("slcashh.m").
//
// All code works with the full row layout. A company with the SQL row layout
// (fw::Ansisql() true, the default) stores the cash rows shorter: a stretch
// that no program reads or writes (and the sales-ledger row's tail) is left
// out. The wrappers below convert between the two around every row
// operation; on a native-layout company they pass the caller's row through.
//
// Wrappers leave the status of their row operation in the error cell
// (fw::Geterrcode) and return nothing. A failed read leaves the caller's row
// unchanged.
#ifndef TP_TABLE_CASH_LAYOUTS_H_
#define TP_TABLE_CASH_LAYOUTS_H_

namespace tp {

namespace plcash {
inline constexpr int kTable = 409;
inline constexpr int kFullLength = 1814;
inline constexpr int kSqlLength = 1256;
inline constexpr int kExtLength = 935;  // with the two exchange amounts after the 919 bytes of the payment-currency columns
// Full-layout offsets.
inline constexpr int kKey = 0;  // 30: 28 characters, "/001" on a document's first row
inline constexpr int kCashDate = 30;
inline constexpr int kBank = 40;
inline constexpr int kName = 44;
inline constexpr int kAlpha = 78;
inline constexpr int kCurrency = 88;
inline constexpr int kReference = 92;
inline constexpr int kCodeChar = 104;
inline constexpr int kCashValue = 106;    // double
inline constexpr int kAmount2 = 114;      // double
inline constexpr int kUnallocated = 122;  // double
inline constexpr int kAmount4 = 130;      // double
inline constexpr int kAmount5 = 138;      // double
inline constexpr int kAmount6 = 146;      // double
inline constexpr int kExchRate = 154;     // double
inline constexpr int kAllocRef = 162;     // 12 x 31
inline constexpr int kAllocAmount = 534;  // 8 x 31 doubles
inline constexpr int kAllocFlag = 782;    // 2 x 31
inline constexpr int kPostFlag = 844;
inline constexpr int kCodes = 846;  // 11 x 3
inline constexpr int kUser = 879;
inline constexpr int kSysDate = 890;
inline constexpr int kSysTime = 899;
inline constexpr int kNotCarried = 908;  // 558 bytes the SQL layout leaves out
inline constexpr int kCode3 = 1466;
inline constexpr int kEffDate = 1470;
inline constexpr int kPeriod = 1479;
inline constexpr int kYear = 1482;
inline constexpr int kAllocUsed = 1487;     // 2 x 31
inline constexpr int kAllocAmount2 = 1549;  // 8 x 31 doubles
inline constexpr int kPostText = 1797;
inline constexpr int kSlots = 31;
}  // namespace plcash

namespace slcash {
inline constexpr int kTable = 488;
inline constexpr int kRefundTable = 793;
inline constexpr int kFullLength = 1952;
inline constexpr int kSqlLength = 1266;
inline constexpr int kExtLength = 1000;
// Full-layout offsets beyond the first 908 bytes, which the purchase-ledger
// row shares.
inline constexpr int kChar = 908;
inline constexpr int kNotCarried = 909;  // 558 bytes
inline constexpr int kCode3 = 1467;
inline constexpr int kEffDate = 1471;
inline constexpr int kPeriod = 1480;
inline constexpr int kYear = 1483;
inline constexpr int kChar2 = 1488;
inline constexpr int kAmount = 1489;  // double
inline constexpr int kAllocUsed = 1497;
inline constexpr int kAllocAmount2 = 1559;
inline constexpr int kPostText = 1807;
inline constexpr int kTail = 1824;  // 128 bytes the SQL layout leaves out
}  // namespace slcash

namespace slcashh {
inline constexpr int kTable = 1159;
inline constexpr int kLength = 269;
}  // namespace slcashh

// Converters. Direction 1: full row to SQL row; 0: SQL row to full row. The
// target is cleared to zero bytes first; texts copied field by field stop at
// their terminator and never run past their width.
void plcash_conv(int direction, char* sql_row, char* full_row);
void slcash_conv(int direction, char* sql_row, char* full_row);

// Row length of plcash.m / slcash.m as stored in the current company.
int plcash_stored_length();
int slcash_stored_length();

// ---- plcash.m. `row` is a full row (1814 bytes), `x` the 919-byte
// extension record; members with an extension record select every active
// extension table of plcash.m first.
void plcash_sql_read(int handle, char* key, int lock, char* row);
void plcash_sql_read_next(int handle, char* key, int lock, char* row);
void plcash_sql_read_prev(int handle, char* key, int lock, char* row);
void plcash_sql_read_first(int handle, char* key, int lock, char* row);
void plcash_sql_read_last(int handle, char* key, int lock, char* row);
void plcash_sql_read_ix(int handle, char* key, int key_index, int lock, char* row);
void plcash_sql_read_next_ix(int handle, char* key, int key_index, int lock, char* row);
void plcash_sql_read_prev_ix(int handle, char* key, int key_index, int lock, char* row);
void plcash_sql_read_first_ix(int handle, char* key, int key_index, int lock, char* row);
void plcash_sql_read_last_ix(int handle, char* key, int key_index, int lock, char* row);
void plcash_sql_readx(int handle, char* key, int lock, char* row, void* x);
void plcash_sql_readx_next(int handle, char* key, int lock, char* row, void* x);
void plcash_sql_readx_ix(int handle, char* key, int key_index, int lock, char* row, void* x);
void plcash_sql_readx_next_ix(int handle, char* key, int key_index, int lock, char* row, void* x);
// The next row through slot 0 of `table` without a lock: table 409 with its
// extension rows (scan flag set), any other table (REQUIRES: with the
// plcash.m row) plainly.
void plcash_sql_scan_next(int table, char* key, char* row, void* x);
void plcash_sql_write(int handle, const char* row);
void plcash_sql_write_0(int handle, const char* row);
void plcash_sql_writex(int handle, const char* row, const void* x);
void plcash_sql_rewrite(int handle, const char* row);
void plcash_sql_rewritex(int handle, const char* row, const void* x);

// ---- slcash.m and slrefd.m. `row` is a full row (1952 bytes), `x` the
// 1000-byte extension record or null (then the plain by-handle operation is
// made). With `refund` non-zero the operation is on slrefd.m (793).
void slcash_sql_readx(int handle, char* key, int lock, char* row, void* x, int refund);
void slcash_sql_readx_next(int handle, char* key, int lock, char* row, void* x, int refund);
void slcash_sql_readx_prev(int handle, char* key, int lock, char* row, void* x);
void slcash_sql_readx_first(int handle, char* key, int lock, char* row, void* x);
void slcash_sql_readx_last(int handle, char* key, int lock, char* row, void* x);
void slcash_sql_readx_ix(int handle, char* key, int key_index, int lock, char* row, void* x,
                         int refund);
void slcash_sql_readx_next_ix(int handle, char* key, int key_index, int lock, char* row, void* x,
                              int refund);
void slcash_sql_readx_prev_ix(int handle, char* key, int key_index, int lock, char* row, void* x);
void slcash_sql_readx_first_ix(int handle, char* key, int key_index, int lock, char* row, void* x);
void slcash_sql_readx_last_ix(int handle, char* key, int key_index, int lock, char* row, void* x);
void slcash_sql_scan_next(char* key, char* row, void* x, int refund);
// Insert and rewrite; a sales-ledger row (not a refund) that was stored is
// then mirrored into the cash headers (slcashh_mirror). The error cell keeps
// the cash row's own status.
void slcash_sql_writex(int handle, const char* row, const void* x, int refund);
void slcash_sql_writex_0(int handle, const char* row, const void* x);  // no mirror
void slcash_sql_rewritex(int handle, const char* row, const void* x, int refund);

// ---- Cash headers. With switch DA0848 on (asked on every call) and a row
// key whose characters from the 25th on are exactly "/001": builds the
// header (slcashh_build) and writes it, or rewrites the one of that key.
// Failures are not reported; the error cell is left as the mirror's last
// operation left it (the wrappers restore their own status).
void slcashh_mirror(const char* full_row);
// Deletes the header of the row's document under the same conditions.
void slcashh_delete(const char* full_row);
// The 269-byte header of a sales-ledger full row: "0" characters over the
// whole row, then the first 24 key characters and every other field copied
// (texts up to and including their terminator).
void slcashh_build(const char* full_row, char* header);

}  // namespace tp

#endif  // TP_TABLE_CASH_LAYOUTS_H_
