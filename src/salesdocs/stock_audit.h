// The stock audit trail: one 2914-byte record per stock movement, kept either
// in one table, stkaud.m (the single layout), or, once the company has been
// switched to the split layout (system key STAUDITNT reads "CONVERTED"), in
// two tables under the same key: stkaudh.m with the record's first 1902 bytes
// and stkauds.m with the key and the remaining 1012 bytes. Callers always
// pass and receive whole records; st_audit_op works on the layout in force.
// The record's extension columns (stkaudt.m, stauds.m) travel in a 401-byte
// extension buffer through the extension-aware operations.
#ifndef TP_SALESDOCS_STOCK_AUDIT_H_
#define TP_SALESDOCS_STOCK_AUDIT_H_

namespace tp {

// Lengths of the record, its split halves and its extension buffer.
inline constexpr int kStockAuditRecord = 2914;
inline constexpr int kStockAuditHeader = 1902;
inline constexpr int kStockAuditSecond = 1024;
inline constexpr int kStockAuditKey = 12;  // key text (10) and NUL, zero-filled
inline constexpr int kStockAuditExtension = 401;

// The stock audit tables.
inline constexpr int kStockAuditTable = 64;         // stkaud.m
inline constexpr int kStockAuditHeaderTable = 648;  // stkaudh.m
inline constexpr int kStockAuditSecondTable = 649;  // stkauds.m

// 1 when system key STAUDITNT (read mode "10") reads exactly "CONVERTED",
// else 0. Read once, then kept until the run ends. Keeps the error cell.
int st_audit_converted();

// Opens the audit trail of company directory `directory` (with or without a
// trailing "/"): stkaudh.m in the split layout, stkaud.m in the single one,
// with AOpen in `open_mode` (pass-through flag 0 for mode 2, else 1).
// Returns the handle or a negative status (also in the error cell).
int st_audit_open(const char* directory, int open_mode);

// The operations of st_audit_op.
enum StockAuditOperation {
  kStockAuditWriteX = 1,     // write with extension rows
  kStockAuditWrite = 2,      // write
  kStockAuditReadX = 3,      // read by key with extension rows
  kStockAuditRead = 4,       // read by key
  kStockAuditNext = 5,       // read next
  kStockAuditNextX = 6,      // read next with extension rows
  kStockAuditRewrite = 7,    // rewrite
  kStockAuditRewriteX = 8,   // rewrite with extension rows
  kStockAuditPreviousX = 9,  // read previous with extension rows
  kStockAuditDeleteX = 10,   // delete with the stkaudt.m row
};

// Performs `operation` on the audit trail opened as `handle` (by
// st_audit_open) for the layout in force. `key` is the record key for the
// reads by key and the delete (in/out for next and previous reads); `lock`
// locks the row read; `record` is the whole 2914-byte record; `extension` the
// 401-byte extension buffer of the extension-aware operations (may be null
// for the others). The status of the operation is left in the error cell and
// returned (0 or more success, negative failure).
//
// Split layout: a read fills `record` (and `extension`) only when both halves
// are found; it stops at the first half that fails, and a header without its
// second half reports -2 (missing). Writes act on the header first, then on
// the second half, and leave the second one's status. A rewrite (or delete)
// finds the second half by the record's key with lock before it rewrites (or
// deletes) it; a rewrite whose second half is missing writes it anew.
// An operation outside 1..10 ends the program with the message
// "invalid_audit_type".
int st_audit_op(int operation, int handle, char* key, int lock, char* record, void* extension);

// The record: the 1902 header bytes, then bytes 12-1023 of the second row.
void st_audit_join(char* record, const char* header, const char* second);

// The record's halves: the header is its first 1902 bytes; the second row is
// zeroed, takes the record key (the NUL-terminated text at the start of the
// header, at most 11 characters) at its start and bytes 1902-2913 of the
// record from byte 12.
void st_audit_split(const char* record, char* header, char* second);

// Switches company directory `directory` to the split layout: creates
// stkaudh.m and stkauds.m there when they do not exist (tables that exist
// are kept with their rows) and records STAUDITNT "CONVERTED" in its
// system-key table, with the description of message "audit_key_desc".
// Nothing is done when the directory's STAUDITNT already reads "CONVERTED".
// Rows of stkaud.m are not moved. Returns 0, or the negative status of the
// step that failed (also in the error cell).
int st_audit_convert(const char* directory);

}  // namespace tp

#endif  // TP_SALESDOCS_STOCK_AUDIT_H_
