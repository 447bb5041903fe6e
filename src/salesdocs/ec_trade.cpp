/*
 * Keeps the EC-trade extension rows behind one process-wide context, g_ec, which ec_trade_in_use
 * fills on its first call. Callers must make that call first, because the ordinary row readers and
 * writers answer 0 until the switch in the context is on. Each row kind is an index into one small
 * table giving its catalogue number and length, and the shared helpers use these to pick a handle,
 * read by primary key and write or rewrite. ec_podet_update builds on those public readers and
 * writers, while the registration-number and warehouse-state look-ups work without the switch and
 * remember earlier answers.
 */
#include "salesdocs/ec_trade.h"

#include "audit/sop_audit.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "salesdocs/ec_validation.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Where the rows of one kind are stored and how long they are; ec_kind_table and ec_kind_length
// guard the index for callers.
struct KindInfo {
  int table;   // catalogue number, -1: none
  int length;  // row bytes
};

// By kind 0-14.
constexpr KindInfo kKinds[15] = {
    {29, 64},  {31, 64},  {33, 70},  {32, 70},  {30, 70},  {34, 13}, {35, 21}, {36, 37},
    {37, 74},  {39, 74},  {-1, 0},   {38, 130}, {40, 130}, {41, 130}, {43, 130}};

// Reads without a caller's handle use this slot too, not only writes, so both go through the same
// handle of a table.
constexpr int kEcWriteSlot = 2;

// The run's EC context.
struct EcContext {
  // True until ec_trade_in_use has finished its first run; from then on the stored answer is
  // returned and later changes to the system keys are not seen.
  bool first_call = true;
  int in_use = 0;
  char st_dir[32] = {};
  char po_dir[32] = {};
  char op_dir[32] = {};
  char sl_dir[32] = {};
  char pl_dir[32] = {};
  char is_dir[32] = {};
  char home_state[4] = {};
  char nonec_state[4] = {};
  // Filled by is_extra_value_kind on demand with 1 or 2, which leaves 0 free to mean unread.
  int extra_value_kind = 0;  // 0: not read yet
  // Tells a remembered answer from the initial state: without it, a first question about the blank
  // state would match the empty regno_state and never be looked up.
  bool regno_known = false;
  char regno_state[8] = {};
  char regno[31] = {};
};

EcContext g_ec;

// Strips blanks only, not tabs or other white space; null and all-blank text both give an empty
// string.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

// `cell` must be one of the 32-byte context fields; a longer directory is cut to 31 characters.
void LoadDirectory(const char* key, char* cell) {
  std::snprintf(cell, 32, "%s", Trimmed(syskey_val(key, "00")).c_str());
}

void LoadState(const char* key, char* cell) {
  if (!syskey_exists(key)) return;  // a missing key keeps the previous code
  // Trimming comes before the cut, so leading blanks do not use up the three characters: "  ABCD"
  // is kept as "ABC".
  std::snprintf(cell, 4, "%.3s", Trimmed(syskey_val(key, "00")).c_str());
}

bool Installed(const char* key) { return Trimmed(syskey_val(key, "00")) == "YES"; }

// Opens slot 2 of `table` with its extension tables, without a message.
bool OpensQuietly(int table) { return file_open(table, kEcWriteSlot, 0) >= 0; }

// Copies `key` into a key buffer of the catalogue path's size.
void KeyCopy(char* out, const char* key) {
  // `out` needs kMaxKeyLength + 1 bytes; a null key becomes an empty one and a longer key is cut.
  std::snprintf(out, kMaxKeyLength + 1, "%s", key ? key : "");
}

// Reads the row of `key` by the primary index through `h` into `row`
// (`length` bytes; cleared when missing, may be null). True when found.
bool ReadInto(int h, const char* key, char* row, int length, int lock = 0) {
  char k[kMaxKeyLength + 1];
  KeyCopy(k, key);
  // The longest row kind has 130 bytes, so this holds any of them; `length` must never exceed it.
  // Reading here first means `row` receives either a complete found row or zeros, never the
  // remains of a failed read.
  char buffer[ecline::kRowLength] = {};
  bool found = h >= 0 && ARead(h, fw::kReadDirect, k, 1, lock, buffer, length) >= 0;
  if (row) {
    if (found) {
      std::memcpy(row, buffer, static_cast<size_t>(length));
    } else {
      std::memset(row, 0, static_cast<size_t>(length));
    }
  }
  return found;
}

// The handle of kind `kind`: the caller's or slot 2 of its table.
int KindHandle(int kind, int handle, int use_handle) {
  // `handle` is ignored unless `use_handle` is set, which is why callers without one pass -1 and
  // 0.
  return use_handle ? handle : file_handle(ec_kind_table(kind), kEcWriteSlot);
}

bool BlankKey(const char* row) {
  // 30 is the key length of a document line. Header rows have a 25-byte key, and there the scan
  // relies on the key's terminator to stop before the state code that follows it.
  for (int i = 0; i < 30 && row[i] != '\0'; ++i) {
    if (row[i] != ' ') return false;
  }
  return true;
}

// Writes `row` through `h` ('W') or rewrites the stored row of its key
// (rewrites need the row read with lock). True on success.
bool WriteOrRewrite(int h, const char* row, int length, char op, int write_flag) {
  if (h < 0) return false;
  // `write_flag` matters only for a new row; a rewrite below passes its own fixed flag.
  if (op == 'W') return AWrite(h, row, length, write_flag) >= 0;
  char scratch[ecline::kRowLength];
  // The key stands at offset 0 in every row kind, so the new row itself can serve as the search
  // key. The read both proves that a stored row exists and makes it the locked current row that
  // ARewrite replaces.
  if (!ReadInto(h, row, scratch, length, 1)) return false;
  return ARewrite(h, row, length, 1) >= 0;
}

std::string FormatDecimals(const char* format, double value, int decimals) {
  char text[64];
  // `format` must take the decimals as an int before the double, in the manner of "%-.*f"; 2.5
  // with 3 decimals gives "2.500".
  std::snprintf(text, sizeof text, format, decimals, value);
  return text;
}

void PutText(char* out, const std::string& text) {
  // A null target is skipped, so callers can ask for one text without the other; others need 32
  // bytes.
  if (out) std::snprintf(out, 32, "%s", text.c_str());
}

// Any kind other than 11, 12 and 14 falls through to the purchase-invoice lines rather than being
// refused.
int DetailKindTable(int kind) {
  if (kind == kEcOrderLine) return ec_kind_table(kEcOrderLine);
  if (kind == kEcInvoiceLine) return ec_kind_table(kEcInvoiceLine);
  if (kind == kEcMovementLine) return ec_kind_table(kEcMovementLine);
  return ec_kind_table(kEcPurchaseInvoiceLine);
}

}  // namespace

double ec_double(const char* row, int offset) {
  double v;
  // Offsets such as 21, 53 and 69 are not multiples of 8, so the bytes are copied instead of being
  // read through a double pointer.
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void ec_set_double(char* row, int offset, double value) {
  std::memcpy(row + offset, &value, sizeof value);
}

int ec_kind_table(int kind) { return kind >= 0 && kind <= 14 ? kKinds[kind].table : -1; }

int ec_kind_length(int kind) { return kind >= 0 && kind <= 14 ? kKinds[kind].length : 0; }

int ec_trade_in_use() {
  if (!g_ec.first_call) return g_ec.in_use;
  // The key look-ups and trial opens below may change the run's error code; it is put back before
  // returning so that asking this question does not disturb a status the caller still has to
  // examine.
  int saved = *fw::Geterrcode();
  LoadDirectory("STFILESDD", g_ec.st_dir);
  LoadDirectory("POFILESDD", g_ec.po_dir);
  LoadDirectory("OPFILESDD", g_ec.op_dir);
  LoadDirectory("SLFILESDD", g_ec.sl_dir);
  LoadDirectory("PLFILESDD", g_ec.pl_dir);
  LoadDirectory("ISFILESDD", g_ec.is_dir);
  LoadState("ECSTATE", g_ec.home_state);
  LoadState("NONECSTATE", g_ec.nonec_state);
  // The tests stop at the first success: when the customer table opens, the stock and supplier
  // tables are not tried here.
  bool in_use = (Installed("SL_INSTAL") && OpensQuietly(ec_kind_table(kEcCustomer))) ||
                (Installed("ST_INSTAL") && OpensQuietly(ec_kind_table(4))) ||
                (Installed("PL_INSTAL") && OpensQuietly(ec_kind_table(kEcSupplier)));
  g_ec.in_use = in_use ? -1 : 0;
  g_ec.first_call = false;
  *fw::Geterrcode() = saved;
  return g_ec.in_use;
}

const char* ec_home_state() {
  // The caller gets a copy, so writing to it cannot alter the context. The next call overwrites
  // it; the non-EC code has its own buffer, so both results can be used together.
  static char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%s", g_ec.home_state);
  return buffer;
}

const char* ec_nonec_state() {
  static char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%s", g_ec.nonec_state);
  return buffer;
}

const char* ec_directory(const char* key) {
  std::string k = key ? key : "";
  // These pointers lead straight into the context, so ec_trade_reset blanks the text behind a
  // pointer kept from earlier.
  if (k == "STFILESDD") return g_ec.st_dir;
  if (k == "POFILESDD") return g_ec.po_dir;
  if (k == "OPFILESDD") return g_ec.op_dir;
  if (k == "SLFILESDD") return g_ec.sl_dir;
  if (k == "PLFILESDD") return g_ec.pl_dir;
  if (k == "ISFILESDD") return g_ec.is_dir;
  return "";
}

int ec_party_read(const char* code, char* row, int by_name, const char* company) {
  if (!g_ec.in_use) return 0;
  char key[32];
  std::snprintf(key, sizeof key, "%s", code ? code : "");
  char buffer[ecparty::kRowLength] = {};
  int found = 0;
  // `by_name` only selects the ledger: both branches search by the party's code through the
  // primary index.
  if (!by_name) {
    int h = file_handle(ec_kind_table(kEcCustomer), kEcWriteSlot);
    found = h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, buffer, ecparty::kRowLength) >= 0;
  } else {
    int h = -1;
    co_open_table(company ? company : "", nullptr, "plsuppe.m", fw::kOpenRead, &h, 1, 0);
    found = h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, buffer, ecparty::kRowLength) >= 0;
    if (h >= 0) {
      // Closing may overwrite the error code, so the status of the read is carried across it for
      // the caller.
      int status = *fw::Geterrcode();
      fw::dbi_close(h);
      *fw::Geterrcode() = status;
    }
  }
  if (row) {
    if (found) {
      std::memcpy(row, buffer, ecparty::kRowLength);
    } else {
      std::memset(row, 0, ecparty::kRowLength);
    }
  }
  return found ? -1 : 0;
}

int ec_ext_read(const char* key, char* row, int kind, int handle, int use_handle) {
  // Returning here leaves `row` as it was; it is cleared only after a look-up that missed, so
  // callers must test the result before using the row.
  if (!g_ec.in_use || (kind != kEcOrderHeader && kind != kEcInvoiceHeader)) return 0;
  char k[32];
  std::snprintf(k, sizeof k, "%s", key ? key : "");
  char buffer[echeader::kRowLength] = {};
  int h = use_handle ? handle : file_handle(ec_kind_table(kind), kEcWriteSlot);
  bool found = h >= 0 && ARead(h, fw::kReadDirect, k, 1, 0, buffer, echeader::kRowLength) >= 0;
  if (row) {
    if (found) {
      std::memcpy(row, buffer, echeader::kRowLength);
    } else {
      std::memset(row, 0, echeader::kRowLength);
    }
  }
  return found ? -1 : 0;
}

void ec_ext_delete(const char* key, int kind, int handle, int use_handle, const char* company) {
  if (!g_ec.in_use) return;
  if (kind < 0 || kind > 14 || kind == kEcNone) return;
  char k[32];
  std::snprintf(k, sizeof k, "%s", key ? key : "");
  char buffer[130];
  // The supplier table is opened separately because `company` may differ from the current one.
  if (kind == kEcSupplier && !use_handle) {
    int h = -1;
    co_open_table(company ? company : "", nullptr, "plsuppe.m", fw::kOpenUpdate, &h, 1, 0);
    if (h < 0) return;
    // AErase takes no key: it removes the row this locked read has just made current, so it must
    // follow a successful read on the same handle.
    if (ARead(h, fw::kReadDirect, k, 1, 1, buffer, ec_kind_length(kind)) >= 0) AErase(h);
    fw::dbi_close(h);
    return;
  }
  const int table = ec_kind_table(kind);
  int h = use_handle ? handle : file_handle(table, kEcWriteSlot);
  if (h >= 0) {
    const bool found = ARead(h, fw::kReadDirect, k, 1, 1, buffer, ec_kind_length(kind)) >= 0;
    // The sales-order audit keeps the row read as the before-image of the
    // deletion (only when the read succeeded: it looks at the status).
    if (kind == kEcOrderHeader) sop_audit_save(0, kOrderHeaderEcTable, buffer);
    if (found) {
      AErase(h);
      if (kind == kEcOrderHeader) sop_audit_delete(0, kOrderHeaderEcTable);
    }
  }
  if (!use_handle) file_close(table, kEcWriteSlot);
}

int ec_item_read(const char* key, char* row, char* weight_text, char* units_text, int kind) {
  if (!g_ec.in_use || kind < kEcPurchaseService || kind > kEcStockItem) return 0;
  char buffer[ecitem::kRowLength];
  bool found = ReadInto(KindHandle(kind, -1, 0), key, buffer, ecitem::kRowLength);
  if (row) {
    // The texts depend on `row`: with a null row they are left untouched, even when the item is
    // found.
    std::memcpy(row, buffer, ecitem::kRowLength);
    if (found) {
      PutText(weight_text, FormatDecimals("%-.*f", ec_double(buffer, ecitem::kWeight),
                                          ec_kg_decimals()));
      PutText(units_text, FormatDecimals("%-.*f", ec_double(buffer, ecitem::kScalar),
                                         ec_su_decimals()));
    } else {
      PutText(weight_text, "");
      PutText(units_text, "");
    }
  }
  return found ? -1 : 0;
}

int ec_detail_read(const char* key, char* row, int kind, int handle, int use_handle) {
  if (!g_ec.in_use) return 0;
  // Kind 14 is turned into -1 here and so reads the purchase-invoice lines; stock movements are
  // read with ec_movement_read. ec_detail_write does pass 14 on to the movement table.
  int h = use_handle ? handle : file_handle(DetailKindTable(kind == kEcMovementLine ? -1 : kind),
                                            kEcWriteSlot);
  return ReadInto(h, key, row, ecline::kRowLength) ? -1 : 0;
}

int ec_wh_read(const char* code, char* row) {
  if (!g_ec.in_use) return 0;
  return ReadInto(KindHandle(kEcWarehouse, -1, 0), code, row, ecwh::kRowLength) ? -1 : 0;
}

int ec_pohead_read(const char* order, char* row) {
  if (!g_ec.in_use) return 0;
  return ReadInto(KindHandle(kEcPoHeader, -1, 0), order, row, ecpohead::kRowLength) ? -1 : 0;
}

int ec_podet_read(const char* key, char* weight_text, char* units_text, char* row) {
  if (!g_ec.in_use) return 0;
  char buffer[ecpodet::kRowLength];
  bool found = ReadInto(KindHandle(kEcPoLine, -1, 0), key, buffer, ecpodet::kRowLength);
  if (row) {
    std::memcpy(row, buffer, ecpodet::kRowLength);
    if (found) {
      // Unlike the item texts, these are padded on the right to 13 characters: 2.5 with 3 decimals
      // is "2.500" and eight blanks.
      PutText(weight_text, FormatDecimals("%-13.*f", ec_double(buffer, ecpodet::kWeight),
                                          ec_kg_decimals()));
      PutText(units_text, FormatDecimals("%-13.*f", ec_double(buffer, ecpodet::kScalar),
                                         ec_su_decimals()));
    } else {
      PutText(weight_text, "");
      PutText(units_text, "");
    }
  }
  return found ? -1 : 0;
}

int ec_movement_read(const char* key, char* row, int handle, int use_handle) {
  if (!g_ec.in_use) return 0;
  return ReadInto(KindHandle(kEcMovementLine, handle, use_handle), key, row, ecline::kRowLength)
             ? -1
             : 0;
}

int ec_item_write(const char* row, int kind, char op) {
  if (!g_ec.in_use || kind < kEcPurchaseService || kind > kEcStockItem) return 0;
  int h = KindHandle(kind, -1, 0);
  // Only 'R' rewrites here, whereas ec_detail_write, ec_header_write and ec_row_write rewrite on
  // any letter but 'W'.
  if (op == 'R') return WriteOrRewrite(h, row, ecitem::kRowLength, 'R', 1) ? -1 : 0;
  return WriteOrRewrite(h, row, ecitem::kRowLength, 'W', 0) ? -1 : 0;
}

int ec_detail_write(const char* row, char op, int kind, int handle, int use_handle) {
  if (!g_ec.in_use || BlankKey(row)) return 0;
  int h = use_handle ? handle : file_handle(DetailKindTable(kind), kEcWriteSlot);
  return WriteOrRewrite(h, row, ecline::kRowLength, op == 'W' ? 'W' : 'R', 0) ? -1 : 0;
}

int ec_header_write(const char* row, char op, int kind, int handle, int use_handle) {
  if (!g_ec.in_use || (kind != kEcOrderHeader && kind != kEcInvoiceHeader) || BlankKey(row)) {
    return 0;
  }
  int h = KindHandle(kind, handle, use_handle);
  // Without a handle the function leaves before any audit call, so no change is recorded that
  // could not have been attempted.
  if (h < 0) return 0;
  if (op == 'W') {
    AWrite(h, row, echeader::kRowLength, 0);
    if (kind == kEcOrderHeader) sop_audit_create(kOrderHeaderEcTable, row);
    return *fw::Geterrcode() >= 0 ? -1 : 0;
  }
  char stored[ecline::kRowLength];
  bool found = ReadInto(h, row, stored, echeader::kRowLength, 1);
  // The audit compares the stored row with the copy kept when the form read
  // it, then keeps the stored row as the before-image of this rewrite.
  if (found) {
    if (kind == kEcOrderHeader) sop_audit_amend(0, kOrderHeaderEcTable, stored);
    ARewrite(h, row, echeader::kRowLength, 1);
    if (kind == kEcOrderHeader) sop_audit_amend(0, kOrderHeaderEcTable, row);
  }
  // When the stored row was missing, neither the rewrite nor the audit ran, and the answer rests
  // on the status left by the read.
  return *fw::Geterrcode() >= 0 ? -1 : 0;
}

int ec_row_write(const char* row, char op, int kind) {
  if (!g_ec.in_use || kind < kEcWarehouse || kind > kEcPoLine) return 0;
  return WriteOrRewrite(KindHandle(kind, -1, 0), row, ec_kind_length(kind), op, 1) ? -1 : 0;
}

void ec_stock_item_key(char* out, const char* warehouse, const char* product) {
  // The blank padding keeps the product at offset 2: warehouse "1" and product "ABC" give "1 ABC".
  // Two plus 20 characters and the terminator fill the 23 bytes.
  std::snprintf(out, 23, "%-2.2s%.20s", warehouse ? warehouse : "", product ? product : "");
}

void ec_podet_update(const char* line_key, const char* warehouse, const char* code,
                     const char* line_type, double default_weight) {
  if (!g_ec.in_use) return;
  const char type = line_type ? line_type[0] : '\0';
  char item_key[32];
  int kind;
  if (type == 'P') {
    ec_stock_item_key(item_key, warehouse, code);
    kind = kEcStockItem;
  } else if (type == 'S') {
    std::snprintf(item_key, sizeof item_key, "%s", code ? code : "");
    kind = kEcPurchaseService;
  } else {
    ec_ext_delete(line_key, kEcPoLine, -1, 0, "");
    return;
  }
  char item[ecitem::kRowLength];
  // A miss clears `item`, so the two doubles taken from it below are 0 and not stray bytes.
  const bool found = ec_item_read(item_key, item, nullptr, nullptr, kind) != 0;
  double weight = ec_double(item, ecitem::kWeight);
  double scalar = ec_double(item, ecitem::kScalar);
  // With an item weight of 2.5 and a default of 3, a stock line gets 3 when weights come from
  // stock and 2.5 otherwise; a service line keeps 2.5 in both cases.
  if (!found || (type == 'P' && ec_weight_from_stock())) weight = default_weight;
  if (!found) scalar = 0;
  char row[ecpodet::kRowLength] = {};
  std::snprintf(row + ecpodet::kKey, 21, "%s", line_key ? line_key : "");
  ec_set_double(row, ecpodet::kWeight, weight);
  ec_set_double(row, ecpodet::kScalar, scalar);
  // With no row requested this only tests presence, which decides between rewriting the line's row
  // and adding one.
  const bool present = ec_podet_read(line_key, nullptr, nullptr, nullptr) != 0;
  ec_row_write(row, present ? 'R' : 'W', kEcPoLine);
}

void ec_weight_settings(int* kg_decimals, int* su_decimals, int* from_stock, char* weight_picture,
                        char* unit_picture) {
  const int kg = ec_kg_decimals();
  const int su = ec_su_decimals();
  if (kg_decimals) *kg_decimals = kg;
  if (su_decimals) *su_decimals = su;
  if (from_stock) *from_stock = ec_weight_from_stock();
  // 3 decimals give "N13.3"; the 8 bytes leave room for a number of up to three digits.
  if (weight_picture) std::snprintf(weight_picture, 8, "N13.%1d", kg);
  if (unit_picture) std::snprintf(unit_picture, 8, "N13.%1d", su);
}

int st_installed() { return Installed("ST_INSTAL") ? 1 : 0; }

int ec_weight_from_stock() { return Installed("STECWEIGHT") ? 1 : 0; }

int ec_kg_decimals() { return syskey_exists("STECKGDEC") ? syskey_int("STECKGDEC", "00") : 0; }

int ec_su_decimals() { return syskey_exists("STECSUDEC") ? syskey_int("STECSUDEC", "00") : 0; }

int is_extra_value_kind() {
  if (g_ec.extra_value_kind == 0) {
    g_ec.extra_value_kind = Trimmed(syskey_val("ISEXTRAVAL", "00")) == "STATISTICAL" ? 2 : 1;
  }
  return g_ec.extra_value_kind;
}

const char* ec_state_regno(const char* state) {
  const char* s = state ? state : "";
  // An empty answer is remembered as well, so a state without a number is not looked up again. A
  // number changed meanwhile shows only after another state has been asked for or the context
  // reset.
  if (g_ec.regno_known && std::strcmp(g_ec.regno_state, s) == 0) return g_ec.regno;
  std::snprintf(g_ec.regno_state, sizeof g_ec.regno_state, "%s", s);
  g_ec.regno[0] = '\0';
  if (using_da0370()) {
    char key[kMaxKeyLength + 1];
    // The state table is keyed by two characters, blank-padded, while the system key name further
    // down takes three.
    std::snprintf(key, sizeof key, "%-2.2s", s);
    char row[ecvreg::kRowLength] = {};
    int h = file_handle(ecvreg::kTable, 1);
    if (h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, row, ecvreg::kRowLength) >= 0 &&
        std::toupper(static_cast<unsigned char>(row[ecvreg::kEcMember])) == 'Y') {
      std::snprintf(g_ec.regno, sizeof g_ec.regno, "%.30s", row + ecvreg::kVatRegNo);
    }
  } else {
    char name[32];
    std::snprintf(name, sizeof name, "VATREG%-3.3s", s);
    // Key names are blank-padded in the key table: "VATREGIT " is "VATREGIT".
    for (size_t n = std::strlen(name); n > 0 && name[n - 1] == ' '; --n) name[n - 1] = '\0';
    if (syskey_exists(name)) {
      std::snprintf(g_ec.regno, sizeof g_ec.regno, "%.30s", syskey_val(name, "00"));
    }
  }
  g_ec.regno_known = true;
  return g_ec.regno;
}

int ec_wh_list_create(llist* list) {
  // The record layout and key description must be in place before ll_create is called. The key
  // covers the two code characters without the terminator in the third byte.
  list->record_size = ecwh::kRowLength;
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = ecwh::kCode;
  list->key_length[0] = 2;
  return ll_create(list);
}

void ec_wh_state(char* state, const char* code, int handle, llist* list) {
  char row[ecwh::kRowLength] = {};
  char key[8];
  std::snprintf(key, sizeof key, "%.2s", code ? code : "");
  // Table reads happen only for codes the list does not hold yet; the handle is the caller's.
  if (!ll_read(list, 'D', 0, key, row)) {
    if (!ReadInto(handle, key, row, ecwh::kRowLength)) {
      // A missing warehouse is stored with its code alone, so the next question finds it in the
      // list. Its blank mark selects the empty SSD state, and `state` becomes "".
      std::memset(row, 0, sizeof row);
      std::snprintf(row + ecwh::kCode, 3, "%.2s", key);
    }
    ll_write_if_new(list, row);
  }
  const char* chosen = row[ecwh::kMark] == '1' ? row + ecwh::kOurVatState : row + ecwh::kOurSsdState;
  std::snprintf(state, 4, "%.3s", chosen);
}

// Also drops the remembered registration number and extra-value kind; open table handles are not
// touched.
void ec_trade_reset() { g_ec = EcContext(); }

}  // namespace tp
