// Legal-paper (fiscal) details: seventeen side tables, one per record type,
// whose rows stand beside parties, items, states, operation codes and the
// headers and lines of orders and documents. The four operations read,
// write, delete and unlock a row by record type.
//
// Active only while the company's legal-paper type (system key LEGALPAPER:
// "INVOICE" or "COMMERCIAL") is not 0; otherwise each operation leaves the
// error cell as it found it and returns 0. Each returns -1 when the error
// cell holds exactly 0 after it, else 0.
//
// Slot selector: 0 is catalogue slot 1 (reads), 1 slot 2 (writes), 2 slot 0
// (whole table), any other value that slot number itself.
#ifndef TP_SALESDOCS_LEGAL_PAPER_H_
#define TP_SALESDOCS_LEGAL_PAPER_H_

namespace tp {

// Record types.
inline constexpr int kLpCustomer = 1;
inline constexpr int kLpStock = 4;
inline constexpr int kLpOrderHeader = 8;
inline constexpr int kLpOrderLine = 9;
inline constexpr int kLpSupplier = 10;

// Supplier row of "plsuppl.m" (52 bytes; texts NUL-terminated).
namespace plsuppl {
inline constexpr int kRowLength = 52;
inline constexpr int kCode = 0;      // 9
inline constexpr int kState = 9;     // 3
inline constexpr int kFedId = 12;    // 19
inline constexpr int kStateId = 31;  // 21
}  // namespace plsuppl

// The catalogue table of record type `type` (1-17), or -1.
int lp_table(int type);
// The row length of record type `type`, or 0.
int lp_length(int type);

// Reads a row of type `type` into `row` with `read_selector` 1 (by `key`),
// 2 (next) or 3 (previous); any other selector reads nothing. `lock` 1 locks
// the row.
int lp_read(int read_selector, int slot_selector, char* key, int lock, void* row, int type);

// Operation 4 writes `row` as a new row; 5 rewrites the stored row with the
// row's key, every part of it (read with a lock first; a missing or locked
// row writes nothing) and then releases the lock on slot 2. The answer is the status
// of the write or rewrite. Type 8 and 9 rows have their in-memory price bits
// (offsets 294 and 147) set to 0 first, in the caller's row.
int lp_write(int operation, int slot_selector, void* row, int type);

// Deletes the row with key `key`; with an empty key the slot's current row.
// A key that is not found erases nothing (-2 in the error cell). For stock
// items (type 4) the slot is closed afterwards.
int lp_delete(int slot_selector, const char* key, int type);

// Releases the row locks on the slot's handle.
int lp_unlock(int slot_selector, int type);

}  // namespace tp

#endif  // TP_SALESDOCS_LEGAL_PAPER_H_
