// Stock status codes (narrative type "062") and held codes ("063"): the
// quantity of each warehouse and product under each code (ststcode.m), the
// audit rows of every status and held change (ststataud.m, stheldaud.m), a
// line's current codes (stquea.m) and a browse of the quantities by code.
// The tables live in the stock directory of the stock settings block.
#ifndef TP_SALESDOCS_STOCK_STATUS_H_
#define TP_SALESDOCS_STOCK_STATUS_H_

namespace tp {

inline constexpr int kStatusCodeRowLength = 44;
inline constexpr int kLineStatusTable = 448;  // stquea.m
inline constexpr int kLineStatusRowLength = 85;

// A line's current codes, filled by the three readers below.
struct StCurrentStatus {
  char status_code[11];
  char status_desc[31];
  char held_flag;
  char held_code[11];
  char held_desc[31];
};
const StCurrentStatus& st_current_status();

// A change of a line's status or held state.
struct StStatusChange {
  char line_key[23];  // warehouse (2) + product (20)
  char held_flag[2];  // new held flag, "y" or "n"
  double qty;         // new quantity
  char reference[32];
  char reference2[11];
  char status_code[11];  // new status code
  char held_code[11];    // new held code
  char old_held_flag;
  char old_status_code[11];
  char old_held_code[11];
  double old_qty;
  int new_line;
  int add_anyway;
};

// Open the table in the stock directory on first use and return the handle;
// on failure the cell stays -1 and "stcode_file_failure",
// "saud_file_failure" or "haud_file_failure" is shown.
int st_status_open(int open_mode);
int st_status_audit_open(int open_mode);
int st_held_audit_open(int open_mode);

// Reads the stquea.m row of `key` (the caller's 30-character line key) into
// the current status and returns its held flag ('n' for a missing row).
char st_status_get(char* held_flag, const char* key);
// The same reading; copies the held code ("HELD" for a held line with a blank
// code) into `held_code` (11 bytes) and returns it.
const char* st_held_get(char* held_code, const char* key);
// The same reading; copies the status code into `status_code` (11 bytes) and
// returns it.
const char* st_status_code_get(char* status_code, const char* key);

// The held quantity (code type "063") of the warehouse and product of
// `line_key` (warehouse 2 + product 20), rounded to the quantity decimals:
// one SQL sum on an SQL table, else the rows read one by one.
double st_status_qty(const char* line_key);
// The same sum read row by row, whatever the table.
double st_status_qty_by_rows(const char* line_key);

// Maintains the held and status quantities of a line's change and writes
// its audit rows. Returns 0, or the negative handle of a table that did not
// open.
int st_status_update(const StStatusChange& change);

// Browse of the quantities of `line_key` under code type `code_type` ("062"
// status, "063" held). Returns the browse's key (9 when a row was chosen).
int st_status_browse(const char* line_key, const char* code_type);

// The current time as "HH:MM:SS" (`seconds` set) or "HH:MM" into `out`
// (9 bytes).
char* st_time_text(char* out, int seconds);

}  // namespace tp

#endif  // TP_SALESDOCS_STOCK_STATUS_H_
