/*
 * Runs pick lists over table rows held as flat character buffers, in which a column is a byte
 * offset into the row. A browse first puts its columns, title, function keys, row filter and start
 * key in place through the fw calls, then hands the row buffer to fw::browse, and key 9 afterwards
 * means a row was chosen. Column and filter callbacks receive just a row, so the branch, product,
 * order or party row they also need is set in file-level variables before the browse starts. The
 * text columns return static buffers, so a text lasts until the next call of the same function.
 * Starting a second browse from inside a running one would share all that state.
 */
#include "maintenance/gen_browse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "salesdocs/order_support.h"
#include "salesdocs/order_units.h"
#include "salesdocs/price_lookup.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Supplier and customer row fields.
constexpr int kCode = 0;
constexpr int kAlpha = 10;
constexpr int kName = 20;
constexpr int kAddress = 54;  // lines of 65
// Address line i, counted from 0, starts at kAddress + i * kLine: the fourth line at 54 + 3 * 65 =
// 249, the fifth at 314.
constexpr int kLine = 65;
constexpr int kCustCurrency = 652;
constexpr int kCustPostCode = 1187;
constexpr int kSuppCurrency = 642;
constexpr int kSuppPayType = 664;
constexpr int kSuppBank = 666;
constexpr int kSuppPostCode = 923;
// Whole row lengths: the browses clear this many bytes of the caller's buffer and pass the length
// on to fw::browse, so the buffer must be at least this long.
constexpr int kCustRow = 1759;
constexpr int kSuppRow = 1369;

// Table numbers as file_handle and file_read take them.
constexpr int kAddrTable = 59;   // ceaddr.m
constexpr int kAddrExtTable = 1012;  // ceaddru.m
constexpr int kWarehouseTable = 15;  // stkwh.m
constexpr int kPoServiceTable = 22;  // poserv.m
constexpr int kOpServiceTable = 7;   // opserv.m

// Heading texts live until the browse has run. A deque keeps each text in
// place as more are added: the choice pop-up takes all its texts at once.
class Headings {
 public:
  const char* operator()(const char* id) {
    // The message is copied, so a later fmsg call can't change a heading already handed out. In a
    // vector, growth would move the strings and leave earlier c_str() pointers dangling.
    texts_.emplace_back(fw::fmsg(id, nullptr));
    return texts_.back().c_str();
  }

 private:
  std::deque<std::string> texts_{};
};

std::string Trimmed(const char* text, int width) {
  // Reads up to width bytes or to an earlier terminator, so a field that fills its whole width
  // needs no terminator of its own. A field of blanks gives an empty string.
  std::string s(text, strnlen(text, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Joins the lines in a string first and cuts at the end. The result buffer is shared by the
// customer, supplier and general address columns.
const char* AddressColumn(const char* row, int first, int width, int lines) {
  static char out[61];
  std::string text = Trimmed(row + first, width);
  for (int i = 1; i < lines; ++i) {
    // The second line is joined whatever the length; the test starts with the third. With lines of
    // 35 and 30 characters the text is 35 + 1 + 30 = 66 long, so the third line is not read and
    // the result is cut to 60.
    if (i >= 2 && text.size() >= 60) break;
    const std::string line = Trimmed(row + first + i * width, width);
    if (line.empty()) continue;
    // When the lines before were blank the text is still empty, and the line is taken without a
    // leading ";".
    text = text.empty() ? line : text + ";" + line;
  }
  std::snprintf(out, sizeof out, "%.60s", text.c_str());
  return out;
}

// The row of the customer or supplier browse shown now (for the F5 keys).
const char* g_party_row = nullptr;

// A key handler gets no arguments, so the row comes from g_party_row, which the browse loops set
// just before fw::browse and clear right after it. Outside a browse the pointer is null and the
// key does nothing. The second argument is 0 for customers and 1 for suppliers.
int CustomerEcKey() {
  if (g_party_row) ec_custsupp_edit(g_party_row + kCode, 0, 2, nullptr);
  return 0;
}
int SupplierEcKey() {
  if (g_party_row) ec_custsupp_edit(g_party_row + kCode, 1, 2, "");
  return 0;
}

// Keeps the order of the last customer browse pass. customer_browse stores it at the top of each
// pass, F8 switches included, so a caller can ask for it afterwards with cust_browse_order(0).
int g_cust_order = 1;

// The order from the browse-order key (DA0389): 1-7, 0 for "SELECT" (the
// choice is asked), -1 for any other value (refused).
int OrderFromKey(const char* key, bool supplier, bool* select) {
  const std::string v = fw::syskey(key, 1);
  *select = v == "SELECT";
  // "SELECT" also returns 1, but with *select set; ChooseOrder then asks and replaces the 1 with
  // the answer.
  if (v == "SELECT" || v == "CODE") return 1;
  if (v == "ALPHA") return 2;
  // The further orders exist for suppliers under DA1000; without it a value such as "NAME" falls
  // through to -1.
  if (supplier && using_da1000() != 0) {
    static const char* const kMore[] = {"BANKACCT", "ADDRESS4", "ADDRESS5", "POSTCODE", "NAME"};
    for (int i = 0; i < 5; ++i) {
      // The position gives the order: "BANKACCT" at 0 is order 3, "NAME" at 4 is order 7. The list
      // must stay in step with SupplierOrderField, with kFirst in supplier_browse_ex and with the
      // choices in the pop-up.
      if (v == kMore[i]) return 3 + i;
    }
  }
  return -1;
}

// The order chosen as the browse starts; 0 ends the browse.
int ChooseOrder(bool supplier, int default_order, int selection_flag) {
  const bool da0389 = using_da0389() != 0;
  int order;
  bool select = false;
  // Flag 99 passes over the system key: the order then comes from default_order, and under DA0389
  // no pop-up is shown either.
  if (da0389 && selection_flag != 99) {
    const char* key = supplier ? "PLSUPPBROW" : "SLCUSTBROW";
    order = OrderFromKey(key, supplier, &select);
    if (order < 0) {
      fw::fpopmsg("invalid_browse_key", key, nullptr);
      return 0;
    }
  } else {
    // A default_order of 1 means alpha, which is order 2; other values mean code, order 1.
    order = default_order == 1 ? 2 : 1;
  }
  // Asks in two cases: without DA0389 when the caller gave no default order, and with DA0389 when
  // the system key says "SELECT".
  if ((!da0389 && default_order == 0) || (da0389 && select && selection_flag != 99)) {
    int answer;
    int choices;
    if (supplier && using_da1000() != 0 && da0389 && select) {
      // The headings must outlive the pcselbrw call, which takes all the texts together, so the
      // object is declared in the same block.
      Headings h;
      answer = fw::pcselbrw("", h("supplier_code"), h("alpha"), h("bank_account"),
                            h("supplier_addr4"), h("supplier_addr5"), h("post_code"), h("name"),
                            nullptr);
      choices = 7;
    } else {
      Headings h;
      answer = fw::pcselbrw("", h(supplier ? "supplier_code" : "customer_code"), h("alpha"),
                            nullptr);
      choices = 2;
    }
    // The first choice is answered as 2, so the order is the answer less one: of seven choices, 2
    // gives order 1 and 8 gives order 7. Any answer outside that span ends the browse.
    if (answer < 2 || answer > choices + 1) return 0;
    order = answer - 1;
  }
  return order;
}

// The start of the list from the caller's code; may force the order.
void StartRow(char* row, const char* code, bool supplier, int default_order, int* order) {
  char start[12] = {};
  std::snprintf(start, sizeof start, "%.11s", code);
  // The same eight characters go into both fields, so the list starts at the caller's text whether
  // it runs by code or by alpha. The caller has already cleared the row.
  std::snprintf(row + kCode, 9, "%.8s", start);
  std::snprintf(row + kAlpha, 9, "%.8s", start);
  if (using_da0389() == 0 && default_order != 0) {
    // A prefix picks the order, and up to five characters after it become the start: "A/SMITHSON"
    // starts the alpha order at "SMITH", "C/1001" the code order at "1001". This applies without
    // DA0389 and with a default order given; otherwise the prefix is kept as part of the text.
    if ((start[0] == 'a' || start[0] == 'A') && start[1] == '/') {
      std::memset(row + kAlpha, 0, 9);
      std::snprintf(row + kAlpha, 9, "%.5s", start + 2);
      // For a supplier the code field is replaced too, so it no longer holds the text with its
      // prefix.
      if (supplier) {
        std::memset(row + kCode, 0, 9);
        std::snprintf(row + kCode, 9, "%.5s", start + 2);
      }
      *order = 2;
    } else if ((start[0] == 'c' || start[0] == 'C') && start[1] == '/') {
      std::memset(row + kCode, 0, 9);
      std::snprintf(row + kCode, 9, "%.5s", start + 2);
      *order = 1;
    }
  }
}

// The field of a supplier order.
int SupplierOrderField(int order) {
  // Gives the offset for both the leading column and the start text, so the two agree for an
  // order. Order 1 and unknown values use the code.
  switch (order) {
    case 2: return kAlpha;
    case 3: return kSuppBank;
    case 4: return kAddress + 3 * kLine;
    case 5: return kAddress + 4 * kLine;
    case 6: return kSuppPostCode;
    case 7: return kName;
    default: return kCode;
  }
}

// Keeps the caller's application context for the life of the object.
class SavedApp {
 public:
  // Saving comes before the new context is set, and the destructor restores it on each way out,
  // early returns included. Copying is barred because a second object would restore a second time.
  SavedApp(const char* ledger, const char* application) {
    fw::saveapp();
    fw::setapp(ledger, application);
  }
  ~SavedApp() { fw::restapp(); }
  SavedApp(const SavedApp&) = delete;
  SavedApp& operator=(const SavedApp&) = delete;
};

// A handle the browse opened itself, closed when the browse ends.
class OwnHandle {
 public:
  ~OwnHandle() {
    // Handle 0 counts as open; -1 means nothing was set. A handle passed in by the caller is not
    // given to set(), so it stays open.
    if (handle_ >= 0) fw::dbi_close(handle_);
  }
  void set(int handle) { handle_ = handle; }

 private:
  int handle_ = -1;
};

}  // namespace

int cust_browse_order(int order) {
  if (order != 0) g_cust_order = order;
  return g_cust_order;
}

const char* customer_address_column(const char* row) {
  return AddressColumn(row, kAddress, kLine, 4);
}
// One line more than for a customer: the fifth runs from 314 up to 379.
const char* supplier_address_column(const char* row) {
  return AddressColumn(row, kAddress, kLine, 5);
}
// Five lines of 33 characters from byte 105, so the address ends before byte 270 of the 429-byte
// row.
const char* gen_addr_address_column(const char* row) { return AddressColumn(row, 105, 33, 5); }

int customer_browse(int handle, char* code, const char* title, int default_order,
                    int selection_flag, const char* company, int other_company, int ec_flag,
                    int selection_count, char* row) {
  SavedApp app("sy", "system");
  // Declared after the SavedApp and so destroyed before it: the table is closed while the browse's
  // own application context is still set.
  OwnHandle own;
  if (other_company != 0) {
    handle = company_check_sl(company, "slcust.m", -1);
    if (handle < 0) return 0;
    own.set(handle);
  }
  // The order is settled before the row is cleared, so leaving the pop-up without a choice returns
  // with the caller's row unchanged.
  int order = ChooseOrder(false, default_order, selection_flag);
  if (order == 0) return 0;
  std::memset(row, 0, kCustRow);
  StartRow(row, code, false, default_order, &order);
  // Points at the function-key cell, which is read again after each browse, so the address needs
  // fetching just once.
  int* key = fw::Getfnkey();
  // Each pass sets up the whole browse anew, because the order decides which column leads. An F8
  // switch starts another pass; any other key leaves the loop.
  for (;;) {
    cust_browse_order(order);
    Headings h;
    int n = 0;
    if (order == 1) {
      fw::BrFormat(++n, h("code"), 'S', 9, 0, row + kCode);
      fw::BrFormat(++n, h("alpha"), 'S', 9, 0, row + kAlpha);
    } else {
      fw::BrFormat(++n, h("alpha"), 'S', 9, 0, row + kAlpha);
      fw::BrFormat(++n, h("code"), 'S', 9, 0, row + kCode);
    }
    fw::BrFormat(++n, h("name"), 'S', 33, 0, row + kName);
    if (other_company != 0) fw::BrFormat(++n, h("currency"), 'S', 3, 0, row + kCustCurrency);
    if (using_da0388() != 0 || using_da0389() != 0) {
      fw::BrFormat(++n, h("post_code"), 'S', 64, 0, row + kCustPostCode);
      fw::BrFormat(++n, h("address"), 'S', 61, 0, row + kAddress);
      // The callback is attached to column n, so this must follow the BrFormat that numbered the
      // column.
      fw::brfmtfld(n, customer_address_column);
    }
    if (ec_flag != 0) {
      fw::brmsg(1, fw::fmsg("f5_ec", nullptr));
      fw::brfunc(5, CustomerEcKey);
    }
    // F8 is offered under DA0389 or when the caller passes -1. Its handler ends the browse, and
    // the test after the browse finds 8 in the key cell.
    const bool f8 = using_da0389() != 0 || selection_flag == -1;
    if (f8) {
      fw::brmsg(2, fw::fmsg("f8_change_seq", nullptr));
      fw::brfunc(8, fw::brexit);
    }
    std::string t = title && *title ? title : "";
    // The caller's title wins; the standard one is used under DA0389 when the caller's is null or
    // empty.
    if (t.empty() && using_da0389() != 0) t = fw::fmsg("customers", nullptr);
    fw::BrTitle(t.c_str());
    if (selection_count > 0) fw::BrSelect(0, selection_count, 0, 0);
    char start[12] = {};
    // The row is not cleared between passes, so after F8 the new order starts from whatever the
    // row then holds in its field.
    std::snprintf(start, sizeof start, "%s", row + (order == 1 ? kCode : kAlpha));
    // Set for the length of the browse, so the F5 handler sees the row buffer while the list is on
    // screen and null at other times.
    g_party_row = row;
    fw::browse(n, handle, start, 10, order, row, kCustRow);
    g_party_row = nullptr;
    if (*key == 8 && f8) {
      order = order == 1 ? 2 : 1;
      continue;
    }
    break;  // F1, F9 or a key that ended the browse
  }
  if (*key != 9) return 0;
  if (selection_count <= 0) std::snprintf(code, 9, "%.8s", row + kCode);
  return 1;
}

// Passes a selection count of 0, so BrSelect is not called.
int supplier_browse(int handle, char* code, const char* title, int default_order,
                    int selection_flag, const char* company, int other_company, int ec_flag,
                    char* row) {
  return supplier_browse_ex(handle, code, title, default_order, selection_flag, company,
                            other_company, ec_flag, row, 0);
}

int supplier_browse_ex(int handle, char* code, const char* title, int default_order,
                       int selection_flag, const char* company, int other_company, int ec_flag,
                       char* row, int selection_count) {
  SavedApp app("sy", "system");
  // The other company's table is the browse's own: it is closed on every way
  // out.
  OwnHandle own;
  if (other_company != 0) {
    int h = -1;
    // With "YES" the table is opened by company code through co_open_table. Otherwise it is opened
    // by path from PLFILESDD, and `company` then serves for the error message alone.
    if (std::strcmp(fw::syskey("POPLMULTI", 1), "YES") == 0) {
      char co[16] = {};
      std::snprintf(co, sizeof co, "%s", company ? company : "");
      co_open_table(co, co_permitted, "plsupp.m", fw::kOpenRead, &h, 0, 0);
    } else {
      const std::string path = fw::syskey_path("PLFILESDD") + "/plsupp.m";
      h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
    }
    // Both ways of opening leave h negative on failure. It is not handed to `own` in that case, so
    // nothing is closed on return.
    if (h < 0) {
      fw::fpopmsg("file_missing_from_co", company ? company : "", "plsupp.m", nullptr);
      return 0;
    }
    own.set(h);
    handle = h;
  }
  int order = ChooseOrder(true, default_order, selection_flag);
  if (order == 0) return 0;
  std::memset(row, 0, kSuppRow);
  StartRow(row, code, true, default_order, &order);
  // StartRow fills the code and alpha fields, while orders 3 to 7 start from another field. The
  // start text is therefore copied there, or the list would begin from an empty value.
  if (order >= 3) {
    char text[12] = {};
    std::snprintf(text, sizeof text, "%s", row + kCode);
    std::snprintf(row + SupplierOrderField(order), 11, "%s", text);
  }
  int* key = fw::Getfnkey();
  const bool da1000 = using_da1000() != 0;
  for (;;) {
    Headings h;
    int n = 0;
    // Indexed by order: entry 3 is the bank account, entry 7 the name. The empty entry at 0 keeps
    // index and order the same, as orders count from 1.
    static const struct {
      const char* id;
      int width;
    } kFirst[] = {{"", 0},           {"code", 9},        {"alpha", 9},
                  {"bank_account", 21}, {"supplier_addr4", 64}, {"supplier_addr5", 64},
                  {"post_code", 64},    {"name", 33}};
    if (order == 2) {
      fw::BrFormat(++n, h("alpha"), 'S', 9, 0, row + kAlpha);
      fw::BrFormat(++n, h("code"), 'S', 9, 0, row + kCode);
    } else {
      // The field of the order leads the list, and the tests below leave it out of its usual
      // place. With DA1000 and DA0389 on, order 3 gives bank account, code, alpha, name, currency,
      // pay type, post code and address: eight columns, none shown twice.
      if (order >= 3) {
        fw::BrFormat(++n, h(kFirst[order].id), 'S', kFirst[order].width, 0,
                     row + SupplierOrderField(order));
      }
      fw::BrFormat(++n, h("code"), 'S', 9, 0, row + kCode);
      fw::BrFormat(++n, h("alpha"), 'S', 9, 0, row + kAlpha);
    }
    if (order != 7) fw::BrFormat(++n, h("name"), 'S', 33, 0, row + kName);
    if (da1000) {
      if (order != 3) fw::BrFormat(++n, h("bank_account"), 'S', 21, 0, row + kSuppBank);
      fw::BrFormat(++n, h("c_currency_code"), 'S', 3, 0, row + kSuppCurrency);
      fw::BrFormat(++n, h("pay_type"), 'S', 1, 0, row + kSuppPayType);
    }
    if (using_da0388() != 0 || using_da0389() != 0) {
      if (order != 6) fw::BrFormat(++n, h("post_code"), 'S', 64, 0, row + kSuppPostCode);
      fw::BrFormat(++n, h("address"), 'S', 61, 0, row + kAddress);
      fw::brfmtfld(n, supplier_address_column);
    }
    if (ec_flag != 0) {
      fw::brmsg(1, fw::fmsg("f5_ec", nullptr));
      fw::brfunc(5, SupplierEcKey);
    }
    const bool f8 = using_da0389() != 0 || selection_flag == -1;
    if (f8) {
      fw::brmsg(2, fw::fmsg("f8_change_seq", nullptr));
      fw::brfunc(8, fw::brexit);
    }
    std::string t = title && *title ? title : "";
    if (t.empty() && using_da0389() != 0) t = fw::fmsg("suppliers", nullptr);
    fw::BrTitle(t.c_str());
    if (selection_count > 0) fw::BrSelect(0, selection_count, 0, 0);
    // Longer than in customer_browse, because the start may come from an address line of 65
    // characters.
    char start[70] = {};
    std::snprintf(start, sizeof start, "%s", row + SupplierOrderField(order));
    g_party_row = row;
    fw::browse(n, handle, start, 10, order, row, kSuppRow);
    g_party_row = nullptr;
    if (*key == 8 && f8) {
      // F8 goes from code to alpha and from any other order to code, so an order from 3 to 7 is
      // not reached again by this key.
      order = order == 1 ? 2 : 1;
      continue;
    }
    break;  // F1, F9 or a key that ended the browse
  }
  if (*key != 9) return 0;
  std::snprintf(code, 9, "%.8s", row + kCode);
  return 1;
}

// ---------------------------------------------------------------------------
// General addresses, comments and services

namespace {

// Shows the first 20 characters of the text at byte 11; the last column of the browse shows the
// same text at up to 60.
const char* GenAddrShortDesc(const char* row) {
  static char text[21];
  std::snprintf(text, sizeof text, "%.20s", row + 11);
  return text;
}

const char* GenAddrGeocode(const char* row) {
  static char text[12];
  // Emptied before the read, so an address without an extension row shows blank and not the
  // geocode of the row drawn before it.
  text[0] = '\0';
  char key[16] = {};
  std::snprintf(key, sizeof key, "%.10s", row);
  char ext[25] = {};
  // A keyed read is made for each row the column is drawn for. Non-zero means the row was found.
  if (file_read(kAddrExtTable, 1, 'D', 1, key, 0, ext, 0) != 0) {
    std::snprintf(text, sizeof text, "%.11s", ext + 11);
  }
  return text;
}

// Shared by purchase and sales services: their row lengths differ, but these three columns stand
// at the same offsets. The service already in `row` is where the list starts.
int ServiceBrowse(int handle, char* row, int rowlen) {
  Headings h;
  fw::BrFormat(1, h("service"), 'S', 21, 0, row);
  fw::BrFormat(2, h("description"), 'S', 21, 0, row + 22);
  fw::BrFormat(3, h("unit"), 'S', 11, 0, row + 86);
  fw::BrTitle(fw::fmsg("service_browse", nullptr));
  char key[24] = {};
  std::snprintf(key, sizeof key, "%.21s", row);
  return fw::browse(3, handle, key, 22, 1, row, rowlen) == 9 ? -1 : 0;
}

int NamedServiceBrowse(int table, int rowlen, char* code, int selection_count) {
  // Sized for the longer of the two row layouts, the purchase row of 293 bytes; the 204 of a sales
  // row fit as well.
  static char row[293];
  std::memset(row, 0, sizeof row);
  std::snprintf(row, 22, "%.21s", code);
  // Set before ServiceBrowse, since that call runs the browse itself.
  if (selection_count > 0) fw::BrSelect(0, selection_count, 0, 0);
  const int result = ServiceBrowse(file_handle(table, 1), row, rowlen);
  if (result != 0 && selection_count <= 0) std::snprintf(code, 22, "%.21s", row);
  return result;
}

}  // namespace

int general_address_browse(char* code) {
  SavedApp app("sy", "system");
  static char row[429];
  std::memset(row, 0, sizeof row);
  std::snprintf(row, 11, "%.10s", code);
  const int handle = file_handle(kAddrTable, 1);
  Headings h;
  fw::BrFormat(1, h("gen_addr_code"), 'S', 10, 0, row);
  fw::BrFormat(2, h("gen_short_desc"), 'S', 21, 0, row + 11);
  fw::brfmtfld(2, GenAddrShortDesc);
  fw::BrFormat(3, h("gen_addr_name"), 'S', 32, 0, row + 72);
  fw::BrFormat(4, h("gen_addr_address"), 'S', 61, 0, row + 105);
  fw::brfmtfld(4, gen_addr_address_column);
  // Bound to the start of the row, where the address code stands; the text shown is what
  // GenAddrGeocode looks up from that code.
  fw::BrFormat(5, h("gen_addr_geocode"), 'S', 11, 0, row);
  fw::brfmtfld(5, GenAddrGeocode);
  fw::BrFormat(6, h("gen_full_desc"), 'S', 60, 0, row + 11);
  fw::BrTitle(fw::fmsg("gen_addr_browse", nullptr));
  char key[12] = {};
  // The list starts at the caller's code. `code` is written again after key 9, so it keeps its
  // value when the browse is left another way.
  std::snprintf(key, sizeof key, "%.10s", code);
  if (fw::browse(6, handle, key, 11, 1, row, 429) != 9) return 0;
  std::snprintf(code, 11, "%.10s", row);
  return -1;
}

int std_comment_browse(int handle, char* row) {
  SavedApp app("op", "std_comment_entry");
  Headings h;
  fw::BrFormat(1, h("code"), 'S', 7, 0, row);
  fw::BrFormat(2, h("description"), 'S', 31, 0, row + 8);
  fw::BrTitle(fw::fmsg("comment_browse", nullptr));
  // On entry the row must hold the code to start from in its first seven characters.
  char key[9] = {};
  std::snprintf(key, sizeof key, "%.7s", row);
  return fw::browse(2, handle, key, 8, 1, row, 292) == 9 ? -1 : 0;
}

int service_browse(int handle, char* row) {
  // Sets the application context itself; po_service_browse and op_service_browse run under the
  // caller's.
  SavedApp app("op", "service_file_entry");
  return ServiceBrowse(handle, row, 204);
}

int po_service_browse(char* code, int selection_count) {
  return NamedServiceBrowse(kPoServiceTable, 293, code, selection_count);
}
int op_service_browse(char* code, int selection_count) {
  return NamedServiceBrowse(kOpServiceTable, 204, code, selection_count);
}

// ---------------------------------------------------------------------------
// Stock

namespace {

// Limits a list to one branch; empty means no limit. The three browses whose filters read it set
// it before they start, so a value left by an earlier browse has no effect.
std::string g_browse_branch;
// Blank-padded to 20 characters, the form in which ProductWhRowFilter compares it.
char g_browsed_product[21];

constexpr int kLongDesc = 386;
// The groups start at 452, 464 and 476. They stand side by side, so a full group has no terminator
// between it and the next.
constexpr int kGroups = 452;  // three purchasing groups of 12

// Refuses a stock browse under DA0744 for a user without branches.
bool StockRefused() { return using_da0744() != 0 && branch_user_check() == 0; }
// The switch is tested first, so branch_check_flag is not called when DA0744 is off.
bool BranchColumn() { return using_da0744() != 0 && branch_check_flag(2) == 1; }

// Two characters of warehouse, a space, then the product from byte 3: "01" and "ABC" show as "01
// ABC". StockBrowse builds its start key in the same form. The buffer holds 2 + 1 + 20 characters
// and the terminator.
const char* WhProductColumn(const char* row) {
  static char text[24];
  std::snprintf(text, sizeof text, "%-2.2s %.20s", row, row + 3);
  return text;
}
const char* WhCodeColumn(const char* row) {
  static char text[3];
  std::snprintf(text, sizeof text, "%.2s", row);
  return text;
}
const char* WhDescColumn(const char* row) {
  static char text[32];
  // Stays blank when the warehouse row can't be read, so no description is carried over from
  // another row.
  text[0] = '\0';
  char key[4] = {};
  std::snprintf(key, sizeof key, "%.2s", row);
  char wh[669] = {};
  if (file_read(kWarehouseTable, 1, 'D', 1, key, 0, wh, 0) != 0) {
    std::snprintf(text, sizeof text, "%.30s", wh + 4);
  }
  return text;
}

// The order of the running product_warehouse_browse. The stock row's unit,
// list price and standard cost are read where the stock dictionary keeps
// them (stock_row.h), not at 332, 658 and 674.
BrowseOrder g_order;

const char* StandardCostColumn(const char* row) {
  static char text[32];
  // Left-aligned in at least 15 places: 12.5 with two decimals gives "12.50" and ten blanks.
  std::snprintf(text, sizeof text, "%-15.*f", g_order.currency_decimals,
                stock_double(row, kStockStandardCost));
  return text;
}

// The price of the row's product for the browsed order: a stock product line
// in the product's unit (its first unit when the order takes it), rate 1,
// every amount starting as the product's list price, priced by the lookup.
const char* SellingPriceColumn(const char* row) {
  static char text[32];
  // A sales line of the order for this product: its unit from the product
  // (the first unit when the order takes units), factors 1 and "*", the
  // product's list price in every price field, the order line's quantity;
  // converted with its rate, then priced for the order's customer and lists
  // on the order's date.
  const BrowseOrder& o = g_order;
  // Line, header and context are built afresh for each row, so no price or discount from one
  // warehouse carries over to the next.
  SalesDocLine line;
  order_unit_set(line.line_unit, row, o.multi_unit > 0 ? 1 : 0);
  char stock_unit[7] = {};
  std::snprintf(stock_unit, sizeof stock_unit, "%-6.6s", row + kStockUnit);
  std::snprintf(line.product, sizeof line.product, "%.20s", row + 3);
  // One price goes into all six amount fields. If neither the conversion nor the lookup changes
  // lu_net, the column shows the list price.
  const double price = stock_double(row, kStockPrice);
  line.pu_list = line.pu_net = line.su_list = line.su_net = price;
  line.lu_list = line.lu_net = price;
  line.qty = line.stock_qty = o.line_qty;
  price_amounts_convert(&line, o.currency_decimals);
  SalesDocHeader header;
  std::snprintf(header.customer, sizeof header.customer, "%s", o.account.c_str());
  std::snprintf(header.price_list, sizeof header.price_list, "%s", o.price_list.c_str());
  std::snprintf(header.second_list, sizeof header.second_list, "%s", o.second_list.c_str());
  std::snprintf(header.account_disc, sizeof header.account_disc, "%s", o.account_disc.c_str());
  PriceCtxArgs args;
  args.price_decimals = o.currency_decimals;
  args.units_on = o.multi_unit > 0 ? 1 : 0;
  // The arguments hold pointers to local texts, the row and g_order. They all outlive the lookup,
  // which runs before this function returns.
  args.stock_unit = stock_unit;
  args.stock_row = row;
  args.date_text = o.date.c_str();
  PriceCtx ctx;
  price_ctx_init(&ctx, &header, &line, args);
  price_lookup(&ctx);
  // The lookup returns its price through the line the context was set up with.
  std::snprintf(text, sizeof text, "%-15.*f", o.currency_decimals, line.lu_net);
  return text;
}

// Returns 0 to leave a row out. The branch check comes first; under DA0432 the user's purchasing
// groups then decide, and without it the row is shown.
int StockRowFilter(const char* row) {
  if (using_da0744() != 0 && branch_check_flag(2) == 1 && branch_wh_allowed(row) == 0) return 0;
  if (using_da0432() != 0) {
    char g1[13], g2[13], g3[13];
    // Each group is copied out with a terminator, as the check takes them as separate strings.
    std::snprintf(g1, sizeof g1, "%.12s", row + kGroups);
    std::snprintf(g2, sizeof g2, "%.12s", row + kGroups + 12);
    std::snprintf(g3, sizeof g3, "%.12s", row + kGroups + 24);
    return po_user_group_check(g1, g2, g3);
  }
  return 1;
}

bool OtherBranch(const char* row) {
  // With no branch set no row counts as another branch's, and the warehouse's branch is not looked
  // up.
  if (g_browse_branch.empty()) return false;
  char wh[3] = {};
  std::snprintf(wh, sizeof wh, "%.2s", row);
  return std::strncmp(wh_branch_code(wh), g_browse_branch.c_str(), 2) != 0;
}

// Takes warehouse rows and stock rows alike, since both begin with the two-character warehouse
// code. The branch can turn a 1 into 0; any other result is passed on as it is.
int WarehouseRowFilter(const char* row) {
  const int r = branch_wh_access(row);
  if (r == 1 && OtherBranch(row)) return 0;
  return r;
}

int StockAlphaRowFilter(const char* row) {
  const int r = StockRowFilter(row);
  // The branch limit counts under DA0744 with the branch flag set; otherwise the caller's branch
  // has no effect on this list.
  if (r == 1 && using_da0744() != 0 && branch_check_flag(2) == 1 && OtherBranch(row)) return 0;
  return r;
}

int ProductWhRowFilter(const char* row) {
  if (using_da0744() != 0 && branch_check_flag(2) == 1 && branch_wh_allowed(row) == 0) return 0;
  char have[21];
  // Both sides are padded to 20, so the comparison covers the whole product: "ABC" does not match
  // "ABC1".
  std::snprintf(have, sizeof have, "%-20.20s", row + 3);
  return std::strcmp(have, g_browsed_product) == 0 ? 1 : 0;
}

// Adds the branch column under DA0744 with the branch flag set; returns the
// number of columns.
int MaybeBranch(int n, Headings* h, char* row) {
  if (!BranchColumn()) return n;
  // The heading goes into the caller's Headings, because its text has to last until the browse has
  // run, after this function has returned.
  fw::BrFormat(++n, (*h)("branch_mc"), 'S', 2, 0, row);
  fw::brfmtfld(n, wh_branch_column);
  return n;
}

int StockBrowse(char* row, int keyno, int columns) {
  char key[40] = {};
  // The start key has to match the index: key 3 starts at the alpha text, the other at warehouse
  // and product. Both come from the row, which the caller must have filled.
  if (keyno == 3) {
    std::snprintf(key, sizeof key, "%.11s", row + kStockAlpha);
  } else {
    std::snprintf(key, sizeof key, "%-2.2s %.20s", row, row + 3);
  }
  return fw::browse(columns, file_handle(kStockTable, 1), key, 24, keyno, row,
                    kStockRowLength) == 9
             ? -1
             : 0;
}

}  // namespace

int stock_product_browse(char* row) {
  // Refused before the application context is changed and before any column is set up.
  if (StockRefused()) return 0;
  SavedApp app("st", "stock_browse");
  Headings h;
  int n = 0;
  fw::BrFormat(++n, h("wh_product"), 'S', 23, 0, row);
  fw::brfmtfld(n, WhProductColumn);
  n = MaybeBranch(n, &h, row);
  fw::BrFormat(++n, h("long_description"), 'S', 41, 0, row + kLongDesc);
  fw::BrTitle(fw::fmsg("product_browse", nullptr));
  fw::BrSelrec(StockRowFilter);
  return StockBrowse(row, 1, n);
}

int stock_alpha_browse(char* row, int filter_flag) {
  if (StockRefused()) return 0;
  SavedApp app("st", "stock_browse");
  Headings h;
  fw::BrFormat(1, h("alpha"), 'S', 11, 0, row + kStockAlpha);
  fw::BrFormat(2, h("wh_product"), 'S', 23, 0, row);
  fw::brfmtfld(2, WhProductColumn);
  fw::BrFormat(3, h("long_description"), 'S', 41, 0, row + kLongDesc);
  fw::BrTitle(fw::fmsg("alpha_browse", nullptr));
  // The filter is set under DA0432 when the caller asks for it, and the branch check inside
  // StockRowFilter applies here together with it.
  if (using_da0432() != 0 && filter_flag != 0) fw::BrSelrec(StockRowFilter);
  return StockBrowse(row, 3, 3);
}

int free_stock_browse(int /*unused*/, char* row) {
  if (StockRefused()) return 0;
  SavedApp app("st", "stock_browse");
  Headings h;
  int n = 0;
  fw::BrFormat(++n, h("wh_product"), 'S', 23, 0, row);
  fw::brfmtfld(n, WhProductColumn);
  n = MaybeBranch(n, &h, row);
  fw::BrFormat(++n, h("alpha"), 'S', 11, 0, row + kStockAlpha);
  fw::BrFormat(++n, h("description"), 'S', 21, 0, row + kStockDescription);
  fw::BrFormat(++n, h("free_stock_br"), 'S', 21, 0, row);
  // multi_unit_qty works the quantity out from the whole row, which is why the column is bound to
  // the row's start.
  fw::brfmtfld(n, multi_unit_qty);
  fw::BrTitle(fw::fmsg("product_browse", nullptr));
  fw::BrSelrec(StockRowFilter);
  return StockBrowse(row, 1, n);
}

int stock_alpha_select(int unused, char* row, int unused2) {
  return stock_alpha_select_branch(unused, row, unused2, "");
}

int stock_alpha_select_branch(int /*unused*/, char* row, int /*unused2*/, const char* branch) {
  if (StockRefused()) return 0;
  SavedApp app("st", "stock_browse");
  // A null branch is turned into "", because a std::string must not be assigned from a null
  // pointer.
  g_browse_branch = branch ? branch : "";
  Headings h;
  int n = 0;
  fw::BrFormat(++n, h("alpha"), 'S', 11, 0, row + kStockAlpha);
  fw::BrFormat(++n, h("wh_product"), 'S', 23, 0, row);
  fw::brfmtfld(n, WhProductColumn);
  n = MaybeBranch(n, &h, row);
  fw::BrFormat(++n, h("description"), 'S', 21, 0, row + kStockDescription);
  fw::BrTitle(fw::fmsg("alpha_browse", nullptr));
  fw::BrSelrec(StockAlphaRowFilter);
  return StockBrowse(row, 3, n);
}

int warehouse_browse(int handle, char* row) { return warehouse_browse_branch(handle, row, ""); }

int warehouse_browse_branch(int handle, char* row, const char* branch) {
  if (StockRefused()) return 0;
  SavedApp app("st", "stock_browse");
  g_browse_branch = branch ? branch : "";
  Headings h;
  int n = 0;
  fw::BrFormat(++n, h("warehouse"), 'S', 3, 0, row);
  n = MaybeBranch(n, &h, row);
  fw::BrFormat(++n, h("description"), 'S', 21, 0, row + 4);
  fw::BrTitle("");
  // The branch argument works through this filter, so without DA0744 and the branch flag the list
  // shows all warehouses.
  if (BranchColumn()) fw::BrSelrec(WarehouseRowFilter);
  char key[5] = {};
  std::snprintf(key, sizeof key, "%.2s", row);
  return fw::browse(n, handle, key, 4, 1, row, 669) == 9 ? -1 : 0;
}

int products_only_browse(char* product, int selection_count) {
  return products_only_browse_branch(product, selection_count, "");
}

int products_only_browse_branch(char* product, int selection_count, const char* branch) {
  if (StockRefused()) return 0;
  SavedApp app("st", "stock_browse");
  g_browse_branch = branch ? branch : "";
  static char row[kStockRowLength];
  std::memset(row, 0, sizeof row);
  Headings h;
  // The product takes column 1 through brformat, which is given no number; the numbered columns
  // therefore start at 2.
  fw::brformat(h("product"), "S", row + 3, 20);
  fw::BrFormat(2, h("alpha"), 'S', 11, 0, row + kStockAlpha);
  fw::BrFormat(3, h("description"), 'S', 21, 0, row + kStockDescription);
  fw::BrFormat(4, h("units"), 'S', 11, 0, row + kStockUnit);
  fw::BrTitle(fw::fmsg("products_only_browse", nullptr));
  if (selection_count > 0) fw::BrSelect(0, selection_count, 0, 0);
  if (using_da0744() != 0 && branch_check_flag(2) == 1) fw::BrSelrec(WarehouseRowFilter);
  // 20 is the width of the product field. Key 2 keeps the warehouses of a product next to each
  // other, so the repeats to leave out follow one another.
  fw::BrNodupl(20);
  // The list starts at the product (key 2: the product, then the warehouse).
  char key[40] = {};
  // Padded to the full product width with no warehouse after it, so the start is not tied to one
  // warehouse.
  std::snprintf(key, sizeof key, "%-20.20s", product);
  if (fw::browse(4, file_handle(kStockTable, 1), key, 26, 2, row, kStockRowLength) != 9) {
    return 0;
  }
  if (selection_count <= 0) std::snprintf(product, 21, "%-20.20s", row + 3);
  return -1;
}

const char* product_free_stock_total(const char* product) {
  static char text[32];
  const int decimals = std::atoi(fw::syskey("STQTYDEC", 1));
  double total = 0;
  char key[40] = {};
  std::snprintf(key, sizeof key, "%-20.20s", product);
  static char row[kStockRowLength];
  const int handle = file_handle(kStockTable, 1);
  int ok = fw::dbi_read(handle, fw::kReadDirect, key, 2, 0, row, kStockRowLength);
  // The key holds the product without a warehouse. After error -2 the read goes on to the next
  // row; after any other failure the loop is not entered and the total is 0.
  if (!ok && *fw::Geterrcode() == -2) {
    ok = fw::dbi_read(handle, fw::kReadNext, key, 2, 0, row, kStockRowLength);
  }
  char want[21];
  std::snprintf(want, sizeof want, "%-20.20s", product);
  while (ok) {
    char have[21];
    std::snprintf(have, sizeof have, "%-20.20s", row + 3);
    // Key 2 keeps a product's rows together, so the first row of another product ends the sum.
    if (std::strcmp(have, want) != 0) break;
    const bool hidden =
        using_da0744() != 0 && branch_check_flag(2) == 1 && branch_wh_allowed(row) == 0;
    // Adds up the figures as the free stock column shows them. Hidden warehouses are passed over
    // but do not end the loop. With 5 and 2.5 and one decimal the result is "7.5", padded to 15.
    if (!hidden) total += std::atof(multi_unit_qty(row));
    ok = fw::dbi_read(handle, fw::kReadNext, key, 2, 0, row, kStockRowLength);
  }
  std::snprintf(text, sizeof text, "%-15.*f", decimals, total);
  return text;
}

int product_warehouse_browse(char* row, const BrowseOrder& order) {
  if (StockRefused()) return 0;
  // Copied before the browse runs, because the price and cost columns read the order from here for
  // each row.
  g_order = order;
  Headings h;
  int n = 0;
  fw::BrFormat(++n, h("warehouse"), 'S', 23, 0, row);
  fw::brfmtfld(n, WhCodeColumn);
  n = MaybeBranch(n, &h, row);
  fw::BrFormat(++n, h("description"), 'S', 21, 0, row);
  fw::brfmtfld(n, WhDescColumn);
  fw::BrFormat(++n, h("stock_free"), 'S', 11, 0, row);
  fw::brfmtfld(n, multi_unit_qty);
  fw::BrFormat(++n, h("units"), 'S', 11, 0, row + kStockUnit);
  fw::BrFormat(++n, h("selling_price"), 'S', 21, 0, row);
  fw::brfmtfld(n, SellingPriceColumn);
  fw::BrFormat(++n, h("standard_cost"), 'S', 21, 0, row);
  fw::brfmtfld(n, StandardCostColumn);
  // Taken from the row before the browse reads other rows into that buffer. The filter, the range,
  // the title and the start key all use this copy.
  std::snprintf(g_browsed_product, sizeof g_browsed_product, "%-20.20s", row + 3);
  const std::string total = product_free_stock_total(g_browsed_product);
  fw::BrSelrec(ProductWhRowFilter);
  const std::string title = fw::fmsg("browsed_product", g_browsed_product, total.c_str(), nullptr);
  fw::BrTitle(title.c_str());
  // Both ends are the same product, which holds the list to its part of key 2; the filter then
  // drops the warehouses the user may not see.
  fw::brrange(g_browsed_product, g_browsed_product);
  char key[40] = {};
  std::snprintf(key, sizeof key, "%s", g_browsed_product);
  // Returns 1 for a chosen row, where the other stock browses return -1.
  return fw::browse(n, file_handle(kStockTable, 1), key, 22, 2, row, kStockRowLength) == 9 ? 1
                                                                                            : 0;
}

}  // namespace tp
