// Sales-order audit trail: sales-order headers (table 44) and their EC-trade
// rows (table 37) keep an audit trail of their own. For each column that the
// order audit control table "opaudd.m" chooses, every creation, amendment or
// deletion of a row writes one line to "opaud.m" with the column's new value
// and a sequence number; a column that asks for a reason has the user enter
// a reason code and two lines of notes ("opaudr.m").
//
// The writers of those rows call in around their writes: they keep a copy of
// the row when they read it (sop_audit_save) and ask for the audit after
// writing, rewriting or deleting it. Every call keeps the framework's error
// cell as the caller left it, so the status of the caller's own write
// survives.
#ifndef TP_AUDIT_SOP_AUDIT_H_
#define TP_AUDIT_SOP_AUDIT_H_

#include <cstdint>

namespace tp {

inline constexpr int kOrderHeaderTable = 44;
inline constexpr int kOrderHeaderEcTable = 37;
inline constexpr int kOrderAuditControlTable = 56;
inline constexpr int kOrderAuditTable = 57;
inline constexpr int kOrderAuditReasonTable = 58;
inline constexpr int kOrderHeaderLength = 1542;
inline constexpr int kOrderHeaderEcLength = 74;

#pragma pack(push, 1)

// A control row of "opaudd.m". 51 bytes.
struct OrderAuditControl {
  char table_name[20];  // "sop_order_header"; any other name: the EC rows
  char column_name[20];
  char pad1;
  char on_create;  // "Y": audit when a row is created
  char pad2;
  char on_amend;
  char pad3;
  char on_delete;
  char pad4;
  char reason_type[4];  // narrative type of the reason code; empty: no reason
};
static_assert(sizeof(OrderAuditControl) == 51);

// An audit line of "opaud.m". 186 bytes.
struct OrderAuditLine {
  char table_name[20];
  char order_key[10];
  char sequence[12];  // right-aligned
  char nul;
  char event[2];  // "C", "A" or "D"
  char column_name[21];
  int32_t column_type;
  char char_value[41];  // type 1, at most 40 characters
  int32_t long_value;   // type 3
  double double_value;  // type 5
  int32_t date_value;   // type 7
  char ddmmyy_value[9];  // type 53, at most 8 characters
  int32_t audit_date;
  int32_t audit_time;
  char audit_user[9];
  char audit_program[33];
};
static_assert(sizeof(OrderAuditLine) == 186);

// A reason of "opaudr.m". 150 bytes.
struct OrderAuditReason {
  char sequence[13];
  char reason_type[4];
  char reason_code[11];
  char notes1[61];
  char notes2[61];
};
static_assert(sizeof(OrderAuditReason) == 150);

#pragma pack(pop)

// Keeps a copy of `row` of table `table` in slot `slot` (0-5). Does nothing
// when the error cell is negative, for another slot or another table.
void sop_audit_save(int slot, int table, const void* row);
// Audits a newly written row: event "C", every column flagged for it. Does
// nothing when the error cell is negative.
void sop_audit_create(int table, const void* row);
// Audits a rewritten row against the slot's copy (event "A", the flagged
// columns whose values differ), then keeps the row in the slot.
void sop_audit_amend(int slot, int table, const void* row);
// Audits the deletion of the row kept in the slot: event "D".
void sop_audit_delete(int slot, int table);

// The audit of one row: every audited column of table `table_name` flagged
// for `event`, for "A" only those whose values differ between `old_row` and
// `new_row`; the line's order key from `key_row`.
void sop_audit_compare(const char* table_name, const void* old_row, const void* new_row,
                       const void* key_row, char event);

// The next audit sequence number as 12 characters into `output` (13 bytes):
// from system key CEAUSEQNO (locked, stepped and written back) when it
// exists and is not "SEQNO", else from the framework's sequence. True when
// one was produced.
bool audit_seqno(char* output);

// Forgets the loaded columns and the kept copies (tests, and the end of a
// run).
void sop_audit_reset();

}  // namespace tp

#endif  // TP_AUDIT_SOP_AUDIT_H_
