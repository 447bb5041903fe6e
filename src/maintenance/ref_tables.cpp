/*
 * Lets the user pick codes from reference tables, checks that a code exists, and browses price and
 * purchasing lists. The reference calls take their layout from one definition per table and open
 * that table only for the duration of the call. The list browses differ: the framework calls their
 * row filters with nothing but the row, so the wanted owner, list, dates and key layout sit in
 * file-level cells that must be set before the browse starts. Blank-text helpers at the end serve
 * both halves, and most yes/no answers are -1 for yes.
 */
#include "maintenance/ref_tables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// One browse column: the message id of its heading, the width shown, and where its text starts in
// the row.
struct Column {
  const char* heading;
  int width;
  int offset;
};

// One reference table: how it is browsed and checked.
struct RefDef {
  const char* file;
  int start_width;  // characters of the caller's code copied into the key field
  Column columns[3];
  int column_count;
  const char* title;
  // Limits the start key and is also the key length given to the browse.
  int keylen;
  int rowlen;
  int code_width;  // copied out on F9
  int desc_offset;
  int desc_width;  // 0: no description
  int check_width;  // characters compared by the existence check
};

const RefDef& Def(RefTable t) {
  // Indexed by the enum value, so the order here must follow RefTable. Reading the cevat.m entry:
  // 3 characters of the caller's code start the browse, two columns are shown, the key is 4 bytes
  // and the row 258, 3 characters are copied out, the description is 31 wide at offset 4, and 3
  // characters are compared by the existence check.
  static const RefDef kDefs[] = {
      {"cecaldr.m", 10, {{"br_calendar", 9, 0}, {"br_cal_desc", 20, 42}}, 2, "br_cal_title", 10,
       63, 10, 42, 21, 10},
      {"wpacty.m", 10, {{"br_activity", 10, 0}, {"br_act_desc", 30, 11}}, 2, "br_act_title", 11,
       50, 10, 11, 30, 10},
      {"cevat.m", 3, {{"br_tax", 3, 0}, {"br_tax_desc", 31, 4}}, 2, "br_tax_title", 4, 258, 3, 4,
       31, 3},
      {"cecntry.m", 10, {{"br_country", 10, 0}, {"br_country_desc", 30, 11}}, 2,
       "br_country_title", 11, 42, 10, 11, 30, 10},
      {"wpdim.m", 10,
       {{"br_dimension", 10, 0}, {"br_dim_type", 1, 11}, {"br_dim_desc", 30, 13}}, 3,
       "br_dim_title", 11, 44, 10, 13, 30, 10},
      {"wpmat.m", 10, {{"br_material", 10, 0}, {"br_mat_desc", 30, 11}}, 2, "br_mat_title", 11,
       42, 10, 11, 30, 10},
      {"wppack.m", 10, {{"br_pack", 10, 0}, {"br_pack_desc", 30, 11}}, 2, "br_pack_title", 11,
       250, 10, 11, 30, 10},
      {"stunitd.m", 7, {{"br_unit", 7, 0}, {"br_unit_desc", 11, 8}}, 2, "br_unit_title", 8, 104,
       6, 8, 12, 6},
      {"stkwh.m", 3, {{"br_wh", 3, 0}, {"br_wh_desc", 21, 4}}, 2, "br_wh_title", 4, 669, 2, 4,
       22, 2},
      {"stock.m", 10,
       {{"br_item", 23, 0}, {"br_alpha", 11, 24}, {"br_item_desc", 21, 36}}, 3,
       "br_item_title", 24, 1734, 24, 36, 22, 22},
      {"wpshead.m", 10, {{"br_struct", 10, 0}, {"br_struct_desc", 30, 11}}, 2,
       "br_struct_title", 11, 53, 10, 11, 30, 10},
      {"slcust.m", 8, {{"br_cust", 9, 0}, {"br_cust_name", 33, 20}}, 2, "br_cust_title", 10,
       1759, 8, 20, 32, 8},
      {"plsupp.m", 8, {{"br_supp", 9, 0}, {"br_supp_name", 33, 20}}, 2, "br_supp_title", 10,
       1369, 8, 20, 32, 8},
      {"wsrouth.m", 22,
       {{"br_ass", 23, 0}, {"br_ass_alpha", 11, 24}, {"br_ass_name", 31, 36}}, 3,
       "br_ass_title", 24, 294, 22, 36, 32, 22},
      {"wsscrd.m", 22, {{"br_ass", 29, 0}, {"br_sequence", 29, 22}}, 2, "br_op_title", 30, 1531,
       4, 0, 0, 25},
      {"opserv.m", 22, {{"br_service", 21, 0}, {"br_serv_desc", 21, 22}}, 2, "br_serv_title",
       22, 204, 21, 0, 0, 22},
      {"scsupp.m", 8, {{"br_supp", 9, 0}, {"br_supp_name", 33, 20}}, 2, "br_supp_title", 10, 737,
       8, 20, 32, 8},
  };
  return kDefs[static_cast<int>(t)];
}

// The longest row among the definitions, that of slcust.m. The static row buffers have this size,
// so a table with a longer row needs it raised.
constexpr int kMaxRow = 1759;

// The table of `file` in `directory` (trailing blanks removed in place),
// opened for the one call; closed when the object goes.
class OneTable {
 public:
  OneTable(char* directory, const char* file) {
    // Changes the caller's buffer, so the directory must be writable text. A slash is added only
    // where missing, and an empty directory leaves the bare file name.
    text_trim(directory);
    std::string path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += file;
    handle_ = AOpen(path.c_str(), nullptr, 0, nullptr, 0, 0);
  }
  ~OneTable() {
    // A failed open leaves a negative handle, which must not reach the close: closing -1 would
    // close every table.
    if (handle_ >= 0) fw::dbi_close(handle_);
  }
  // A copy would close the same handle a second time.
  OneTable(const OneTable&) = delete;
  OneTable& operator=(const OneTable&) = delete;
  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// Operation-browse columns: the route and the sequence.
const char* OperationRoute(const char* row) {
  // Returned by pointer, so the buffer is static and holds only until the next call.
  static char text[23];
  std::snprintf(text, sizeof text, "%-22.22s", row);
  return text;
}
const char* OperationSequence(const char* row) {
  static char text[5];
  std::snprintf(text, sizeof text, "%-4.4s", row + 22);
  return text;
}

// Does nothing without a target or with width 0, the mark of a table that has no description. The
// target needs width + 1 bytes.
void CopyOut(char* out, const char* from, int width) {
  if (!out || width <= 0) return;
  std::snprintf(out, static_cast<size_t>(width) + 1, "%.*s", width, from);
}

}  // namespace

// Places the caller's code in the row as start value, binds the columns to positions in that row,
// and lets the browse fill it. Returns -1 after F9 with the choice copied out, and 0 when the user
// leaves or the table cannot be opened; `code` is then unchanged.
int ref_browse(RefTable table, char* directory, char* code, char* description, double* extra) {
  const RefDef& d = Def(table);
  static char row[kMaxRow];
  std::memset(row, 0, sizeof row);
  int keyno = 1;
  // A copy, because the alpha browse swaps two columns and the shared definition must stay as it
  // is.
  std::vector<Column> columns(d.columns, d.columns + d.column_count);
  if (table == RefTable::kStock) {
    const std::string item = fw::fmsg("product_browse", nullptr);
    const std::string alpha = fw::fmsg("alpha_browse", nullptr);
    // Choice 2 browses by product and 3 by alpha; any other result leaves before a table is
    // opened.
    const int choice = fw::pcselbrw("", item.c_str(), alpha.c_str(), nullptr);
    if (choice == 2) {
      std::snprintf(row, 24, "%.10s", code);
    } else if (choice == 3) {
      // The alpha field starts at offset 24 and is read by key 3, so its column moves to the front
      // to match the order of the rows.
      std::snprintf(row + 24, 12, "%.10s", code);
      keyno = 3;
      std::swap(columns[0], columns[1]);
    } else {
      return 0;
    }
  }
  OneTable t(directory, d.file);
  if (table != RefTable::kStock) {
    std::snprintf(row, static_cast<size_t>(d.start_width) + 1, "%.*s", d.start_width, code);
  }
  std::vector<std::string> headings;
  // All headings are collected before the first is handed over: a growing vector may move its
  // strings, and the pointers should hold until the browse returns.
  for (const Column& c : columns) headings.emplace_back(fw::fmsg(c.heading, nullptr));
  for (size_t i = 0; i < columns.size(); ++i) {
    fw::BrFormat(static_cast<int>(i) + 1, headings[i].c_str(), 'S', columns[i].width, 0,
                 row + columns[i].offset);
  }
  // The calendar's key continues with year and period after the 10-character code, so one code can
  // have several rows.
  if (table == RefTable::kCalendar) fw::BrNodupl(10);
  if (table == RefTable::kOperation) {
    fw::brfmtfld(1, OperationRoute);
    fw::brfmtfld(2, OperationSequence);
    if (text_is_blank(code) == 0) {
      // Limits the list to one route: the code "AB" gives "AB", 20 blanks and "000" as the low
      // end, and the same with "999" as the high end. A blank code leaves the browse unlimited.
      char low[32], high[32];
      std::snprintf(low, sizeof low, "%-22.22s000", code);
      std::snprintf(high, sizeof high, "%-22.22s999", code);
      fw::brrange(low, high);
    }
  }
  const std::string title = fw::fmsg(d.title, nullptr);
  fw::BrTitle(title.c_str());
  // The start key in a buffer of its own: the key reached is written back
  // into it, and a key that is not at the row's start would overwrite fields.
  char key[64] = {};
  std::snprintf(key, sizeof key, "%.*s", d.keylen, keyno == 3 ? row + 24 : row);
  // An unopened table takes the same way out as an abandoned browse.
  const int got = t.handle() >= 0
                      ? fw::browse(static_cast<int>(columns.size()), t.handle(), key, d.keylen,
                                   keyno, row, d.rowlen)
                      : 1;
  if (got != 9) return 0;
  if (table == RefTable::kOperation) {
    // `code` came in as the route and goes back with the sequence in its first 4 bytes. No
    // terminator is added and the bytes after them stay.
    std::memcpy(code, row + 22, 4);
    return -1;
  }
  if (table == RefTable::kStock) {
    // Copies 24 raw bytes including any NULs, so the caller's buffer must have room for all of
    // them.
    std::memcpy(code, row, 24);  // warehouse and product fields as the row holds them
  } else {
    CopyOut(code, row, d.code_width);
  }
  if (description) CopyOut(description, row + d.desc_offset, d.desc_width);
  // The activity's number fills the last 8 bytes of its 50-byte row and is copied bytewise because
  // offset 42 is not aligned for a double.
  if (table == RefTable::kActivity && extra) std::memcpy(extra, row + 42, sizeof *extra);
  return -1;
}

namespace {

// Status of a failed existence read: a locked row and the end of the table
// are told by pop-up.
void ReportReadStatus() {
  // A missing code (-2) gets no pop-up here; the caller learns of it from the result alone.
  const int status = *fw::Geterrcode();
  if (status == -8) fw::fpopmsg("record_in_use", nullptr);
  if (status == -4) fw::fpopmsg("end_file", nullptr);
}

}  // namespace

// Returns -1 when the code exists and 1 when it does not, so both results are non-zero and callers
// must compare the value. An unopened table, a failed read and a blank code count as not existing,
// except that a blank country is accepted.
int ref_exists(RefTable table, char* directory, const char* code) {
  const RefDef& d = Def(table);
  if (table == RefTable::kCountry && text_is_blank(code) != 0) return -1;
  static char row[kMaxRow];
  std::memset(row, 0, sizeof row);
  char key[40] = {};
  if (table == RefTable::kOperation) {
    // The operation key is the 22-character route followed by 3 characters of sequence, padded
    // with blanks to its full 25.
    std::snprintf(key, sizeof key, "%-25.25s", code);
  } else {
    std::snprintf(key, sizeof key, "%.*s", d.check_width, code);
  }
  OneTable t(directory, d.file);
  if (t.handle() < 0) return 1;
  int read = fw::dbi_read(t.handle(), fw::kReadDirect, key, 1, 0, row, d.rowlen);
  if (!read && table == RefTable::kCalendar && *fw::Geterrcode() == -2) {
    // The key holds the year and period too: the code's first row follows.
    read = fw::dbi_read(t.handle(), fw::kReadNext, key, 1, 0, row, d.rowlen);
  }
  if (!read) {
    ReportReadStatus();
    return 1;
  }
  if (text_is_blank(code) != 0) return 1;
  char want[40] = {};
  // Both sides are brought to the same width: for a width of 3, the code "A" becomes "A" and two
  // blanks, and so does a row field holding 'A' followed by NULs.
  std::snprintf(want, sizeof want, "%-*.*s", d.check_width, d.check_width, code);
  // The row's leading bytes as key text: the NULs that end its fields read
  // as blanks.
  char have[40] = {};
  for (int i = 0; i < d.check_width; ++i) have[i] = row[i] == '\0' ? ' ' : row[i];
  // For tax codes the successful read is enough and the texts are not compared.
  if (table == RefTable::kTax) return -1;
  return std::strcmp(want, have) == 0 ? -1 : 1;
}

// Looks for a product in any warehouse through key 2. When there is no exact hit the next row is
// read, and only a match of the 20 product characters at offset 3 gives -1; everything else gives
// 1.
int ref_exists_stock_product(char* directory, const char* code) {
  static char row[kMaxRow];
  std::memset(row, 0, sizeof row);
  char key[40] = {};
  std::snprintf(key, sizeof key, "%.20s", code);
  OneTable t(directory, "stock.m");
  if (t.handle() < 0) return 1;
  int read = fw::dbi_read(t.handle(), fw::kReadDirect, key, 2, 0, row, 1734);
  if (!read && *fw::Geterrcode() == -2) {
    read = fw::dbi_read(t.handle(), fw::kReadNext, key, 2, 0, row, 1734);
  }
  if (!read) {
    ReportReadStatus();
    return 1;
  }
  if (text_is_blank(code) != 0) return 1;
  char want[21] = {}, have[21] = {};
  std::snprintf(want, sizeof want, "%-20.20s", code);
  std::snprintf(have, sizeof have, "%-20.20s", row + 3);
  return std::strcmp(want, have) == 0 ? -1 : 1;
}

// ---------------------------------------------------------------------------
// Price and purchasing lists

namespace {

constexpr int kListRow = 120;
constexpr int kSalesListTable = 12;
constexpr int kPurchaseListTable = 11;

// Limits for plist_row_filter, kept between calls. An empty list or customer cell switches its
// test off; the date test runs only while the dates cell holds "Y".
char g_filter_list[4];
char g_filter_customer[9];
char g_filter_dates[2];
char g_filter_date[32];
// Order of the key fields. 0: list at 0, product at 3, owner at 25. Non-zero: owner at 0, list at
// 8, product at 11.
int g_layout = 0;
char g_owner[9];
char g_list_code[4];
// Opened by the first plist_cu_product call that needs it and closed by plist_price_browse; -1
// while closed.
int g_custin = -1;
std::string g_custin_dir;

// Blank or null text leaves the cell as it is, which makes the call a plain query. Text starting
// with '~' empties the cell, and anything else replaces it, cut to `width`. With "AB" stored,
// passing "" returns "AB" and passing "~" returns an empty text.
const char* SetCell(char* cell, size_t size, const char* text, int width) {
  if (!text || text_is_blank(text) != 0) return cell;
  if (text[0] == '~') {
    cell[0] = '\0';
  } else {
    std::snprintf(cell, size, "%.*s", width, text);
  }
  return cell;
}

// The first `n` characters of `text`, blank-padded.
std::string Padded(const char* text, int n) {
  // `n` must stay below 64. Padding makes fields ended by NUL and fields filled with blanks
  // compare equal.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%-*.*s", n, n, text ? text : "");
  return buf;
}

// A row whose product field starts blank is the header of a list; the others are its price lines.
bool HeaderRow(const char* row) { return row[g_layout != 0 ? 11 : 3] == ' ' || row[g_layout != 0 ? 11 : 3] == '\0'; }

int ShowAll(const char* row) { return HeaderRow(row) ? 1 : 0; }
int ShowOwner(const char* row) {
  if (!HeaderRow(row)) return 0;
  // Without a wanted owner every header is shown.
  if (text_is_blank(g_owner) != 0) return 1;
  return Padded(row + (g_layout != 0 ? 0 : 25), 8) == Padded(g_owner, 8) ? 1 : 0;
}
int ShowList(const char* row) {
  if (!HeaderRow(row)) return 0;
  if (text_is_blank(g_list_code) != 0) return 1;
  return Padded(row + (g_layout != 0 ? 8 : 0), 3) == Padded(g_list_code, 3) ? 1 : 0;
}

const char* CuProductColumn(const char* row) { return plist_cu_product(row); }

}  // namespace

const char* plist_filter_list(const char* text) {
  return SetCell(g_filter_list, sizeof g_filter_list, text, 3);
}
const char* plist_filter_customer(const char* text) {
  return SetCell(g_filter_customer, sizeof g_filter_customer, text, 8);
}
const char* plist_filter_dates(const char* text) {
  return SetCell(g_filter_dates, sizeof g_filter_dates, text, 1);
}
const char* plist_filter_date(const char* text) {
  return SetCell(g_filter_date, sizeof g_filter_date, text, 31);
}

// The counterpart of the header filters: rows without a product are dropped, and the rest must
// pass each active limit. It reads list, product and customer at the positions of layout 0,
// whatever g_layout holds.
int plist_row_filter(const char* row) {
  if (row[3] == ' ' || row[3] == '\0') return 0;
  if (g_filter_list[0] != '\0' && Padded(row, 3) != Padded(g_filter_list, 3)) return 0;
  if (g_filter_customer[0] != '\0' && Padded(row + 25, 8) != Padded(g_filter_customer, 8)) {
    return 0;
  }
  // Dates matter only when the check is switched on and the row has something in the field right
  // after the product; other rows pass here.
  if (std::strcmp(g_filter_dates, "Y") != 0 || row[23] == ' ' || row[23] == '\0') return 1;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const int day = fw::datchk(g_filter_date);
  char start[10] = {}, end[10] = {};
  std::snprintf(start, sizeof start, "%.9s", row + 98);
  std::snprintf(end, sizeof end, "%.9s", row + 108);
  const int from = fw::datchk(start), to = fw::datchk(end);
  // Both ends count as valid days, and a date that datchk answers with a negative value hides the
  // row.
  return day >= 0 && from >= 0 && to >= 0 && from <= day && day <= to ? 1 : 0;
}

// Finds the customer's own product text for a price row, or gives an empty text. The result is
// static and is overwritten by the next call.
const char* plist_cu_product(const char* row) {
  static char out[21];
  out[0] = '\0';
  if (g_custin < 0) {
    std::string path = g_custin_dir;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "opcustin.m";
    g_custin = AOpen(path.c_str(), nullptr, 0, nullptr, 0, 0);
    if (g_custin < 0) {
      // Any failure status is reduced to -1, and the next row tries the open again.
      g_custin = -1;
      return out;
    }
  }
  char key[40];
  // Product and customer padded to 20 and 8 characters; these 28 are compared with the row found
  // before its text at offset 29 is used.
  std::snprintf(key, sizeof key, "%-20.20s%-8.8s", row + 3, row + 25);
  char found[128] = {};
  int read = fw::dbi_read(g_custin, fw::kReadDirect, key, 1, 0, found, sizeof found);
  if (!read) read = fw::dbi_read(g_custin, fw::kReadNext, key, 1, 0, found, sizeof found);
  if (read && Padded(found, 20) + Padded(found + 20, 8) == std::string(key, 28)) {
    std::snprintf(out, sizeof out, "%.20s", found + 29);
  }
  return out;
}

int plist_price_browse(char* directory, char* row, const char* list_code, int price_decimals,
                       const char* customer, const char* check_dates, const char* date,
                       const char* title, int supplier_lists) {
  OneTable t(directory, supplier_lists != 0 ? "polist.m" : "oplist.m");
  // Copied after the table object has trimmed the directory, so the later lookup path has no
  // trailing blanks.
  g_custin_dir = directory;
  plist_filter_list(list_code);
  plist_filter_customer(customer);
  plist_filter_dates(check_dates);
  plist_filter_date(date);
  static const char* const kIds[] = {"product",   "customer", "price",      "new_price",
                                     "vat_incl",  "unit",     "start_date", "end_date",
                                     "cu_product"};
  std::vector<std::string> h;
  for (const char* id : kIds) h.emplace_back(fw::fmsg(id, nullptr));
  fw::BrFormat(1, h[0].c_str(), 'S', 20, 0, row + 3);
  fw::BrFormat(2, h[1].c_str(), 'S', 8, 0, row + 25);
  fw::BrFormat(3, h[2].c_str(), 'N', 8, price_decimals, row + 62);
  fw::BrFormat(4, h[3].c_str(), 'N', 8, price_decimals, row + 70);
  fw::BrFormat(5, h[4].c_str(), 'S', 1, 0, row + 88);
  fw::BrFormat(6, h[5].c_str(), 'S', 7, 0, row + 78);
  fw::BrFormat(7, h[6].c_str(), 'S', 9, 0, row + 98);
  fw::BrFormat(8, h[7].c_str(), 'S', 9, 0, row + 108);
  // Bound to the row start only to have an address; the text shown comes from the formatter set on
  // the next line.
  fw::BrFormat(9, h[8].c_str(), 'S', 20, 0, row);
  fw::brfmtfld(9, CuProductColumn);
  fw::BrSelrec(plist_row_filter);
  fw::BrTitle(title ? title : "");
  char key[40] = {};
  const int got = t.handle() >= 0 ? fw::browse(9, t.handle(), key, 34, 1, row, kListRow) : 1;
  // Closed after each browse, so that the next one opens the lookup table in its own directory.
  if (g_custin >= 0) {
    fw::dbi_close(g_custin);
    g_custin = -1;
  }
  return got == 9 ? -1 : 0;
}

// Shows list headers only: kind 1 those of g_list_code, 2 those of g_owner, any other all. The
// caller must have set these cells and g_layout, and `key` must hold the start key in the same
// layout.
int plist_browse(int handle, char* key, int kind) {
  static char row[kListRow];
  std::memset(row, 0, sizeof row);
  const std::string h1 = fw::fmsg("code", nullptr);
  const std::string h2 = fw::fmsg("description", nullptr);
  const std::string h3 = fw::fmsg("currency", nullptr);
  fw::BrFormat(1, h1.c_str(), 'S', 33, 0, row);
  fw::BrFormat(2, h2.c_str(), 'S', 21, 0, row + 40);
  fw::BrFormat(3, h3.c_str(), 'S', 5, 0, row + 34);
  std::string title;
  if (kind == 1) {
    fw::BrSelrec(ShowList);
    title = fw::fmsg("plist_browse_2", g_list_code, nullptr);
  } else if (kind == 2) {
    fw::BrSelrec(ShowOwner);
    title = fw::fmsg("plist_browse_1", g_owner, nullptr);
  } else {
    fw::BrSelrec(ShowAll);
    title = fw::fmsg("price_browse", nullptr);
  }
  fw::BrTitle(title.c_str());
  const int got = fw::browse(3, handle, key, 34, 1, row, kListRow);
  // 33 key characters and the byte after them, so `key` needs at least 34 bytes.
  if (got == 9) std::memcpy(key, row, 34);
  return got == 9 ? 1 : 0;
}

namespace {

// Start key of 33 characters with `owner` and `list` in their fields.
void StartKey(char* key, int layout, const char* owner, const char* list) {
  // Both layouts add up to 33 characters plus the terminator, for example 8 + 3 + 20 + 2. The
  // blank product makes it the key of a header row.
  if (layout != 0) {
    std::snprintf(key, 34, "%-8.8s%-3.3s%-20.20s%-2.2s", owner, list, "", "");
  } else {
    std::snprintf(key, 34, "%-3.3s%-20.20s%-2.2s%-8.8s", list, "", "", owner);
  }
}

// Cuts the two codes out of the chosen key; either target may be null, otherwise they need 9 and 4
// bytes.
void CopyChoice(const char* key, int layout, char* owner, char* list_code) {
  if (list_code) std::snprintf(list_code, 4, "%.3s", key + (layout != 0 ? 8 : 0));
  if (owner) std::snprintf(owner, 9, "%.8s", key + (layout != 0 ? 0 : 25));
}

}  // namespace

int plist_browse_by_owner(char* owner, char* list_code, int handle, char* key, int layout) {
  g_layout = layout;
  std::snprintf(g_owner, sizeof g_owner, "%.8s", owner ? owner : "");
  // The owner can start the key only where it comes first. In layout 0 the browse begins at the
  // top and the row filter alone picks the owner's lists.
  StartKey(key, layout, layout != 0 ? g_owner : "", "");
  if (plist_browse(handle, key, 2) == 0) return 0;
  CopyChoice(key, layout, owner, list_code);
  return 1;
}

int plist_browse_by_list(char* owner, char* list_code, int handle, char* key, int layout) {
  g_layout = layout;
  std::snprintf(g_list_code, sizeof g_list_code, "%.3s", list_code ? list_code : "");
  StartKey(key, layout, "", g_list_code);
  if (plist_browse(handle, key, 1) == 0) return 0;
  CopyChoice(key, layout, owner, list_code);
  return 1;
}

int plist_browse_any(int handle, char* key, int layout) {
  g_layout = layout;
  StartKey(key, layout, "", "");
  return plist_browse(handle, key, 0);
}

int plist_header_browse(char* list_code) {
  char key[40] = {};
  // The layout cell may still hold the value of an earlier supplier browse, so it is set before
  // the header filter reads it.
  g_layout = 0;
  StartKey(key, 0, "", "");
  if (plist_browse(file_handle(kSalesListTable, 1), key, 0) == 0) return 0;
  std::snprintf(list_code, 4, "%.3s", key);
  return 1;
}

int plist_supplier_lists(char* supplier, char* list_code) {
  char key[40] = {};
  // Layout 1, because purchase lists are keyed by supplier first.
  return plist_browse_by_owner(supplier, list_code, file_handle(kPurchaseListTable, 1), key, 1);
}

// ---------------------------------------------------------------------------
// System log and text routines

void ref_syslog(char action, const char* code, const char* header) {
  // '1' logs an addition, '2' an update, and any other action a deletion. Without a log to open,
  // nothing is written.
  const char* id = action == '1' ? "syslog_add" : action == '2' ? "syslog_update" : "syslog_delete";
  char action_text[21];
  std::snprintf(action_text, sizeof action_text, "%-20.20s", fw::fmsg(id, nullptr));
  const int log = fw::sysopen();
  if (log < 0) return;
  fw::useprint("sys_form", log);
  // Refreshes the date and time cells that are printed just below.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::printfld("sys_header", "header_message", header ? header : "", "code", code ? code : "",
               "action_message", action_text, "date", fw::Getsysdate(), "time",
               fw::Getsystime(), nullptr);
  fw::sysclose(log);
}

// Null and empty text count as blank, and only spaces are skipped: a tab makes the text non-blank.
int text_is_blank(const char* text) {
  if (!text) return -1;
  for (; *text; ++text) {
    if (*text != ' ') return 0;
  }
  return -1;
}

char* text_trim(char* text) {
  for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
  return text;
}

// `size` counts the terminator: "AB" with size 5 becomes "AB" and two blanks. Longer text is cut
// to size - 1 characters, and the buffer must hold `size` bytes.
char* text_pad(char* text, int size) {
  if (size <= 0) return text;
  size_t n = std::strlen(text);
  for (; n + 1 < static_cast<size_t>(size); ++n) text[n] = ' ';
  text[size - 1] = '\0';
  return text;
}

// -1 when the number needs no more than `places` decimals: 1.25 fits 2 places, as 125 is whole,
// while 1.255 gives 125.5 and 0. Text that does not start with a number reads as zero and fits.
int decimals_fit(const char* number, int places) {
  const double value = std::atof(number);
  if (value == 0) return -1;
  // The scaled value, rounded to six places to absorb the binary error of
  // the decimal text.
  const double scaled = value * std::pow(10.0, places);
  // 0.29 times 100 comes out slightly below 29 in binary; without this rounding it would be
  // refused.
  const double rounded = std::round(scaled * 1e6) / 1e6;
  return rounded == std::floor(rounded) ? -1 : 0;
}

}  // namespace tp
