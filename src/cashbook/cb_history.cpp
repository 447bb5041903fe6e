#include "cashbook/cb_history.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/run_state.h"
#include "framework/screen.h"
#include "maintenance/plsupp.h"
#include "table/extension_rows.h"
#include "table/cash_key_codecs.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kCbchqTable = 408;
constexpr int kCbchqLength = 744;
constexpr int kUpdateSlot = 2;
constexpr int kMaxNumber = 99999;
constexpr int kCbtrnhmc = 989;  // the history's currency extension
constexpr int kCbdisthTable = 407;
constexpr int kCbbatchLength = 1632;
// Places in a cbbatch.m row of what a cheque record takes.
constexpr int kBatchName = 54;
constexpr int kBatchAddress = 86;  // four lines of 65
constexpr int kBatchDate = 739;
// The customer table's row, and where the supplier and customer rows keep
// the name and address a cheque record takes.
constexpr int kSlcustLength = 1807;
constexpr int kPartyName = 20;
constexpr int kPartyAddress = 54;

// The distribution work table of the run and its path.
int g_work_handle = -1;
std::string g_work_path;
// Items (batch, reference and payee of the work table's keys) whose rows a
// payment line without a payee has taken, so that a second item with the
// same reference in the batch takes its own payee's rows.
std::set<std::string> g_items_taken;

// The batch item a cash-book line stands for: batch, reference and payee
// as the work table and cbbatch.m key it.
struct LineItem {
  std::string batch;
  std::string reference;
  std::string account;
  bool any_account = false;  // the payee is not known
};

// Writes a history row; its currency extension goes with it when either
// currency flag of the record is "Y".
int WriteHistory(const char* row, void* currency_record) {
  const char* bytes = static_cast<const char*>(currency_record);
  if (bytes[0] == 'Y' || bytes[14] == 'Y') file_select_ext(cbtranhrow::kTable, kCbtrnhmc, 0);
  return file_writex(cbtranhrow::kTable, kUpdateSlot, -1, row, currency_record, 0, 0, 0);
}
// Numbers tried after duplicates before the write is given up: each retry
// takes the number after the highest in use, so more than a few retries
// means another writer keeps taking them.
constexpr int kDuplicateTries = 20;

void PutT(char* row, int offset, int width, const std::string& v) {
  std::memset(row + offset, 0, width);
  std::memcpy(row + offset, v.data(), std::min<size_t>(v.size(), width - 1));
}
std::string Text(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, width));
}
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// The parts of a history key.
CbtranhKey Parts(const char* hist_row) {
  CbtranhKey k{};
  cbtranh_key_unpack(hist_row + cbtranhrow::kKey, &k);
  return k;
}
void SetNumber(char* hist_row, int number) {
  CbtranhKey k = Parts(hist_row);
  std::snprintf(k.fourth, sizeof k.fourth, "%d", (number % 100000 + 100000) % 100000);
  char key[40];
  cbtranh_key_pack(key, &k);
  PutT(hist_row, cbtranhrow::kKey, 27, key);
}

// The cheque record of a purchase- or sales-ledger cheque line: the
// party's name and address (a supplier of plsupp.m, a customer of
// slcust.m), the payment's date when its first batch row (plcash.m,
// slcash.m) is found. A supplier that is missing is named by the text of
// "supplier_not_found"; a missing customer leaves the name blank.
void ChequeLedger(const char* hist_row, bool sales) {
  using namespace cbtranhrow;
  std::vector<char> cheque(kCbchqLength, '\0');
  const CbtranhKey k = Parts(hist_row);
  char key[40];
  std::snprintf(key, sizeof key, "%-16.16s%-10.10s", Trim(k.first).c_str(),
                Trim(Text(hist_row, kReference, 11)).c_str());
  PutT(cheque.data(), 0, 27, key);
  PutT(cheque.data(), 27, 3, k.second);
  PutT(cheque.data(), 30, 3, k.third);
  PutT(cheque.data(), 33, 6, k.fourth);
  const std::string account = Trim(Text(hist_row, kAccount, 9));
  PutT(cheque.data(), 39, 9, account);
  PutT(cheque.data(), 406, 2, "O");
  PutT(cheque.data(), 408, 9, fw::Getsysdate());
  // Both party tables keep the name from byte 20 and five address lines of
  // 65 from byte 54.
  const std::string dir = sales ? sl_files_dd() : pl_files_dd();
  const int length = sales ? kSlcustLength : plsupp::kRowLength;
  std::vector<char> party(static_cast<size_t>(length) + 1, '\0');
  int h = AOpen(fw::evalpath(dir, sales ? "slcust.m" : "plsupp.m").c_str(), nullptr,
                fw::kOpenRead, nullptr, 1, 0);
  char pkey[16];
  std::snprintf(pkey, sizeof pkey, "%s", account.c_str());
  if (h >= 0 && ARead(h, fw::kReadDirect, pkey, 1, 0, party.data(), length) >= 0) {
    PutT(cheque.data(), 48, 33, Text(party.data(), kPartyName, 33));
    for (int i = 0; i < 5; ++i) {
      PutT(cheque.data(), 81 + 65 * i, 65, Text(party.data(), kPartyAddress + 65 * i, 64));
    }
  } else if (!sales) {
    PutT(cheque.data(), 48, 33, fw::fmsg("supplier_not_found", nullptr));
  }
  if (h >= 0) fw::dbi_close(h);
  // The date of the payment, from its first batch row.
  int cash = AOpen(fw::evalpath(dir, sales ? "slcash.m" : "plcash.m").c_str(), nullptr,
                   fw::kOpenRead, nullptr, 1, 0);
  if (cash >= 0) {
    char ckey[48];
    std::snprintf(ckey, sizeof ckey, "%-6.6s%-8.8s%-10.10s/001", Text(hist_row, kBatch, 9).c_str(),
                  account.c_str(), Text(hist_row, kPayRef, 11).c_str());
    std::vector<char> row(4096, '\0');
    if (ARead(cash, fw::kReadDirect, ckey, 1, 0, row.data(), 4000) >= 0) {
      PutT(cheque.data(), 408, 9, Text(row.data(), 30, 9));
    }
    fw::dbi_close(cash);
  }
  AWrite(file_handle(kCbchqTable, kUpdateSlot), cheque.data(), kCbchqLength, 0);
}

// Writes distribution row `dist` under the history key of `hist_row`.
void WriteDist(const char* hist_row, char* dist) {
  std::memcpy(dist, hist_row + cbtranhrow::kKey, 26);
  file_write(kCbdisthTable, kUpdateSlot, dist, 0);
}

// The work-table key of `item`, 26 characters.
std::string WorkKey(const LineItem& item) {
  char key[48];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s", item.batch.c_str(),
                item.reference.c_str(), item.account.c_str());
  return std::string(key, 26);
}

// Whether the work table holds a row from `key` on whose first `length`
// characters equal the key's; the row's key goes to *found.
bool WorkRowFrom(int handle, const std::string& key, size_t length, std::string* found) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key.c_str());
  std::vector<char> row(kCbDistWorkLength + 8, '\0');
  int read = ARead(handle, fw::kReadDirect, k, 1, 0, row.data(), kCbDistWorkLength);
  if (read < 0) {
    std::snprintf(k, sizeof k, "%s", key.c_str());
    read = ARead(handle, fw::kReadNext, k, 1, 0, row.data(), kCbDistWorkLength);
  }
  while (read >= 0 && std::string(row.data(), length) == key.substr(0, length)) {
    *found = std::string(row.data(), 26);
    if (length >= 26 || g_items_taken.count(*found) == 0) return true;
    // An item already taken: go on past its rows.
    std::snprintf(k, sizeof k, "%.26s", row.data());
    read = ARead(handle, fw::kReadNext, k, 1, 0, row.data(), kCbDistWorkLength);
  }
  return false;
}

// The batch item of cash-book line `hist_row`. The line's own reference and
// account name it when the work table holds rows under them (kind "R":
// receipts are keyed with a blank payer). The payment module's lines carry
// the cheque number as reference and no account, their item reference in
// the payment reference: the item is then the first payee under the batch
// and that reference whose rows no earlier line took (the module writes its
// lines in item order, and in cheque order, which follows it).
LineItem ItemOfLine(const char* hist_row, char kind) {
  using namespace cbtranhrow;
  LineItem item;
  item.batch = Trim(Text(hist_row, kBatch, 9));
  item.reference = Trim(Text(hist_row, kReference, 11));
  item.account = kind == 'R' ? "" : Trim(Text(hist_row, kAccount, 9));
  const std::string pay_ref = Trim(Text(hist_row, kPayRef, 11));
  if (kind == 'R' || kind == 'B' || !item.account.empty() || pay_ref.empty()) return item;
  const int h = g_work_path.empty() ? -1 : fw::dbi_open(g_work_path.c_str(), fw::kOpenRead);
  std::string found;
  if (h >= 0 && WorkRowFrom(h, WorkKey(item), 26, &found)) {
    fw::dbi_close(h);
    return item;
  }
  LineItem by_payment = item;
  by_payment.reference = pay_ref;
  by_payment.account.clear();
  by_payment.any_account = true;
  if (h >= 0) {
    if (WorkRowFrom(h, WorkKey(by_payment), 18, &found)) {
      by_payment.account = Trim(found.substr(18, 8));
      by_payment.any_account = false;
      g_items_taken.insert(found);
    }
    fw::dbi_close(h);
  }
  return by_payment;
}

// Copies the work-table rows of `item` (kind "R": all rows of its batch and
// reference; kind "B": every row) under the history key of `hist_row`.
void CopyDist(const char* hist_row, char kind, const LineItem& item) {
  // Read through a handle of its own: the posting closes every table
  // between its steps.
  if (g_work_path.empty()) return;
  if (kind != 'B' && kind != 'R' && item.any_account) return;
  const int h = fw::dbi_open(g_work_path.c_str(), fw::kOpenRead);
  if (h < 0) return;
  const std::string key = WorkKey(item);
  const std::string match = key.substr(0, kind == 'R' ? 18 : 26);
  char k[kMaxKeyLength + 1] = {};
  std::vector<char> row(kCbDistWorkLength + 8, '\0');
  int read;
  if (kind == 'B') {
    read = ARead(h, fw::kReadFirst, k, 1, 0, row.data(), kCbDistWorkLength);
  } else {
    std::snprintf(k, sizeof k, "%s", key.c_str());
    read = ARead(h, fw::kReadDirect, k, 1, 0, row.data(), kCbDistWorkLength);
    if (read < 0) {
      std::snprintf(k, sizeof k, "%s", key.c_str());
      read = ARead(h, fw::kReadNext, k, 1, 0, row.data(), kCbDistWorkLength);
    }
  }
  while (read >= 0) {
    if (kind != 'B' && std::string(row.data(), match.size()) != match) break;
    std::vector<char> dist(kCbDistRowLength + 8, '\0');
    cb_hist_fill_dist(dist.data(), row.data() + kCbDistWorkKey + kCbDistKey);
    WriteDist(hist_row, dist.data());
    std::snprintf(k, sizeof k, "%.26s", row.data());
    read = ARead(h, fw::kReadNext, k, 1, 0, row.data(), kCbDistWorkLength);
  }
  fw::dbi_close(h);
}

// The cheque record of a cash-book cheque line: the payee's name, address
// and date from the batch item `line_item`; the record is keyed by the
// line's own reference (the cheque number).
void ChequeCb(const char* hist_row, const LineItem& line_item) {
  using namespace cbtranhrow;
  const std::string batch = line_item.batch;
  const std::string reference = Trim(Text(hist_row, kReference, 11));
  const std::string account = line_item.account;
  char key[48];
  std::snprintf(key, sizeof key, "%*.*s%*.*s%*.*s%6d", -8, 8, batch.c_str(), -10, 10,
                line_item.reference.c_str(), -8, 8, account.c_str(), 1);
  std::vector<char> item(kCbbatchLength + 8, '\0');
  const int h = AOpen(fw::evalpath(cb_files_dd(), "cbbatch.m").c_str(), nullptr, fw::kOpenRead,
                      nullptr, 1, 0);
  bool found = false;
  if (h >= 0) {
    char k[48];
    std::snprintf(k, sizeof k, "%s", key);
    found = ARead(h, fw::kReadDirect, k, 1, 0, item.data(), kCbbatchLength) >= 0;
    if (!found) {
      std::snprintf(k, sizeof k, "%s", key);
      found = ARead(h, fw::kReadNext, k, 1, 0, item.data(), kCbbatchLength) >= 0;
    }
    fw::dbi_close(h);
  }
  if (!found || Trim(Text(item.data(), 0, 8)) != batch ||
      Trim(Text(item.data(), 8, 10)) != line_item.reference ||
      (!line_item.any_account && Trim(Text(item.data(), 18, 8)) != account)) {
    fw::fpopmsg("system_error", nullptr);
    return;
  }
  std::vector<char> cheque(kCbchqLength, '\0');
  const CbtranhKey k = Parts(hist_row);
  char ckey[40];
  std::snprintf(ckey, sizeof ckey, "%-16.16s%-10.10s", Trim(k.first).c_str(), reference.c_str());
  PutT(cheque.data(), 0, 27, ckey);
  PutT(cheque.data(), 27, 3, k.second);
  PutT(cheque.data(), 30, 3, k.third);
  PutT(cheque.data(), 33, 6, k.fourth);
  PutT(cheque.data(), 39, 9, Trim(Text(item.data(), 18, 8)));
  PutT(cheque.data(), 48, 33, Text(item.data(), kBatchName, 32));
  for (int i = 0; i < 4; ++i) {
    PutT(cheque.data(), 81 + 65 * i, 65, Text(item.data(), kBatchAddress + 65 * i, 64));
  }
  PutT(cheque.data(), 406, 2, "O");
  const std::string date = Trim(Text(item.data(), kBatchDate, 10));
  PutT(cheque.data(), 408, 9, date.empty() ? std::string(fw::Getsysdate()) : date);
  AWrite(file_handle(kCbchqTable, kUpdateSlot), cheque.data(), kCbchqLength, 0);
}

}  // namespace

int cb_hist_work_table(int op) {
  if (op == 2) {
    g_items_taken.clear();
    if (g_work_handle >= 0) fw::dbi_close(g_work_handle);
    if (!g_work_path.empty()) fw::dbi_drop(g_work_path.c_str(), 0);
    g_work_handle = -1;
    g_work_path.clear();
    return -1;
  }
  if (op == 1 || g_work_handle < 0) {
    if (g_work_handle >= 0) return g_work_handle;
    g_items_taken.clear();
    char name[32];
    std::snprintf(name, sizeof name, "cbx%dt", fw::uniqueno());
    g_work_path = fw::evalpath(syskey_val("WORKDD", "01"), name);
    if (fw::dbi_create(g_work_path.c_str(), 1, kCbDistWorkLength, -1, 1, 0, kCbDistWorkKey - 1, 0,
                       0) < 0) {
      g_work_path.clear();
      return -1;
    }
    g_work_handle = fw::dbi_open(g_work_path.c_str(), fw::kOpenUpdate);
  }
  return g_work_handle;
}

namespace {
std::map<char, std::string>& TransferList() {
  static std::map<char, std::string> list;
  return list;
}

// The distribution work table, the items taken and the transfer list belong
// to the run: its tables are closed (work tables dropped with the run) when
// this is called.
void ForgetRunState() {
  g_work_handle = -1;
  g_work_path.clear();
  g_items_taken.clear();
  TransferList().clear();
}
const fw::RunStateReset kForgetRunState(&ForgetRunState);
}  // namespace

std::map<char, std::string>* cb_transfer_list(int op) {
  std::map<char, std::string>& list = TransferList();
  if (op == 1 || op == 2) list.clear();
  return &list;
}

void cb_hist_fill_dist(char* dist_row, const char* record) {
  std::memset(dist_row, 0, kCbDistRowLength);
  std::memcpy(dist_row + kCbDistKey, record, kCbDistRowLength - kCbDistKey);
}

void cb_hist_dist_copy(const char* hist_row, char kind) {
  CopyDist(hist_row, kind, ItemOfLine(hist_row, kind));
}

void cb_hist_fill_tran(char* h, const char* t) {
  using namespace cbtranhrow;
  // The key: bank and number from the transaction key, year and month from
  // its period code.
  const std::string tkey = Text(t, cbtranrow::kKey, 23);
  CbtranhKey k{};
  std::snprintf(k.first, sizeof k.first, "%s", Trim(tkey.substr(0, 16)).c_str());
  std::snprintf(k.second, sizeof k.second, "%.2s", t + cbtranrow::kPeriodCode);
  std::snprintf(k.third, sizeof k.third, "%.2s", t + cbtranrow::kPeriodCode + 2);
  std::snprintf(k.fourth, sizeof k.fourth, "%d",
                tkey.size() > 17 ? std::atoi(tkey.substr(17).c_str()) : 0);
  char key[40];
  cbtranh_key_pack(key, &k);
  PutT(h, kKey, 27, key);
  PutT(h, kSource, 4, Text(t, cbtranrow::kSource, 4));
  PutT(h, kReference, 11, Text(t, cbtranrow::kReference, 11));
  PutT(h, kDate, 9, Text(t, cbtranrow::kDate, 9));
  PutT(h, kAccount, 9, Text(t, cbtranrow::kAccount, 9));
  std::memcpy(h + kAmount, t + cbtranrow::kAmount, 8);
  PutT(h, kNumberText, 11, Text(t, cbtranrow::kHistNo, 11));
  PutT(h, kText1, 5, Text(t, cbtranrow::kText2, 5));
  PutT(h, kText2, 9, Text(t, cbtranrow::kText1, 9));
  std::memcpy(h + kAmount2, t + cbtranrow::kAmount2, 8);
  PutT(h, kUser, 11, Text(t, cbtranrow::kUser, 11));
  PutT(h, kDateEntered, 9, Text(t, cbtranrow::kDateEntered, 9));
  PutT(h, kTimeEntered, 9, Text(t, cbtranrow::kTimeEntered, 9));
  for (int i = 0; i < 3; ++i) {
    PutT(h, kAnalysis + 11 * i, 11, Text(t, cbtranrow::kAnalysis + 11 * i, 11));
  }
  PutT(h, kGroupNo, 11, Text(t, cbtranrow::kGroupNo, 11));
  PutT(h, kText3, 11, Text(t, cbtranrow::kText3, 11));
  // Period and year of the transaction's date in the default calendar.
  std::string date = Trim(Text(t, cbtranrow::kDate, 9));
  if (date.empty()) date = Trim(Text(t, cbtranrow::kText1, 9));
  char period[8] = {}, yy[8] = {};
  if (!date.empty() && date_to_period(date.c_str(), period, yy)) {
    PutT(h, kPeriod, 3, period);
    PutT(h, kYear, 3, yy);
  }
}

int cb_history_next(char* hist_row, void* currency_record) {
  int number = std::atoi(Parts(hist_row).fourth);
  if (number < 1) number = 1;
  for (int tries = 0; tries <= kDuplicateTries; ++tries) {
    if (number > kMaxNumber) {
      fw::fpopmsg("cb_history_full", nullptr);
      return 0;
    }
    SetNumber(hist_row, number);
    const int written = WriteHistory(hist_row, currency_record);
    const int status = *fw::Geterrcode();
    if (written >= 0 && status >= 0) return number;
    // A write that fails for another reason than a taken number gives 0
    // (no history), not the number tried: no row was written under it.
    if (status != -3 && written != -3) return 0;
    // Taken: the number after the highest in use for the bank, year and
    // month.
    const CbtranhKey k = Parts(hist_row);
    CbtranhKey top = k;
    std::snprintf(top.fourth, sizeof top.fourth, "%s", "\x7f\x7f\x7f\x7f\x7f");
    char key[40], found[40];
    cbtranh_key_pack(key, &top);
    std::snprintf(found, sizeof found, "%s", key);
    const int h = file_handle(cbtranhrow::kTable, kUpdateSlot);
    ARead(h, fw::kReadDirect, found, 1, 0, nullptr, 0);
    std::vector<char> row(cbtranhrow::kRowLength + 1, '\0');
    if (ARead(h, fw::kReadPrevious, found, 1, 0, row.data(), cbtranhrow::kRowLength) < 0) return 0;
    const CbtranhKey last = Parts(row.data());
    if (std::strcmp(last.first, k.first) != 0 || std::strcmp(last.second, k.second) != 0 ||
        std::strcmp(last.third, k.third) != 0) {
      return 0;
    }
    const int highest = std::atoi(last.fourth);
    number = highest >= number ? highest + 1 : number + 1;
  }
  return 0;
}

int cb_history_write(const char* tran_row, const char* batch, const char* pay_ref, char kind,
                     const void* tran_x, const char* receipt_type) {
  using namespace cbtranhrow;
  std::vector<char> h(kRowLength + 1, '\0');
  char currency[kCurrencyRecord] = {};
  cb_hist_fill_tran(h.data(), tran_row);
  const std::string source = Trim(Text(tran_row, cbtranrow::kSource, 4));
  std::string k = "C";
  if (source == "C/B") k = kind == 'B' || kind == 'R' ? "R" : std::string(1, kind);
  PutT(h.data(), kKind, 2, k);
  PutT(h.data(), kBatch, 9, batch ? batch : "");
  PutT(h.data(), kPayRef, 11, pay_ref ? pay_ref : "");
  PutT(h.data(), kReceiptType, 11, receipt_type ? receipt_type : "");
  // The currency record: the transaction's currency extension.
  if (tran_x != nullptr) {
    const char* x = static_cast<const char*>(tran_x);
    const int flag = fx_x_offset(cbtranrow::kTable, "trn_mc_extension");
    const int cur = fx_x_offset(cbtranrow::kTable, "trn_currency");
    const int amount = fx_x_offset(cbtranrow::kTable, "trn_amount");
    const int sflag = fx_x_offset(cbtranrow::kTable, "stat_mc_extension");
    const int scur = fx_x_offset(cbtranrow::kTable, "stat_trn_currency");
    const int samount = fx_x_offset(cbtranrow::kTable, "stat_trn_amount");
    if (flag >= 0 && x[flag] == 'Y') {
      std::memcpy(currency, x + flag, 2);
      if (cur >= 0) std::memcpy(currency + 2, x + cur, 4);
      if (amount >= 0) std::memcpy(currency + 6, x + amount, 8);
    }
    if (sflag >= 0 && x[sflag] == 'Y') {
      std::memcpy(currency + 14, x + sflag, 2);
      if (scur >= 0) std::memcpy(currency + 16, x + scur, 4);
      if (samount >= 0) std::memcpy(currency + 20, x + samount, 8);
    }
  }
  const int number = cb_history_next(h.data(), currency);
  if (number == 0) return 0;
  // Cheques get their record in the cheque register; cash-book and
  // transfer lines their distribution rows.
  if (source == "C/B") {
    const LineItem item = ItemOfLine(h.data(), kind);
    CopyDist(h.data(), kind, item);
    if (kind == 'C' || kind == 'M') ChequeCb(h.data(), item);
  } else if ((source == "P/L" || source == "S/L") && kind == 'C') {
    ChequeLedger(h.data(), source == "S/L");
  } else if (source == "TFR") {
    auto* list = cb_transfer_list(3);
    auto found = list->find(kind);
    if (found == list->end()) {
      fw::fpopmsg("dist_missing", nullptr);
    } else {
      std::vector<char> dist(kCbDistRowLength + 8, '\0');
      std::string record = found->second;
      record.resize(kCbTransferLength, '\0');
      // The distribution part begins at the record's third byte.
      cb_hist_fill_dist(dist.data(), record.data() + 2);
      WriteDist(h.data(), dist.data());
    }
  }
  return number;
}

std::string cb_cheque_text(long number, const char* kind) {
  const int width = cheque_no_width();
  char text[32];
  std::snprintf(text, sizeof text, "%.*ld", width, number);
  std::string s(text);
  if (kind != nullptr && std::strcmp(kind, "P") == 0) s += std::to_string(check_digit_731(number));
  return s;
}

int cb_dup_cheque_check(const char* cheque) {
  const std::string rule = Trim(syskey_val("CBDUPCHEQ", "00"));
  if (rule == "YES") return 2;
  if (rule == "WARN") {
    fw::allowkey(9, 1, 0);
    const int key = fw::poplist(fw::fmsg("duplicate_cheque", cheque, nullptr),
                                fw::fmsg("F9_use_cheque_F1_not", nullptr), nullptr);
    fw::allowkey(0);
    return key == 9 ? 1 : key == 1 ? 5 : 0;
  }
  if (rule == "NO") {
    fw::fpopmsg("duplicate_cheque", cheque, nullptr);
    return 5;
  }
  fw::fpopmsg("invalid_cbdupcheq", nullptr);
  syskey_val("CBDUPCHEQ", "11");
  return 5;
}

namespace {
bool ChequeOnFile(const std::string& key) {
  char k[40];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  return ARead(file_handle(kCbchqTable, 1), fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0;
}
std::string ChequeKey(const char* bank, const std::string& cheque) {
  char key[40];
  std::snprintf(key, sizeof key, "%-16.16s%-10.10s", bank ? bank : "", cheque.c_str());
  return key;
}
}  // namespace

int cb_cheque_refused(const char* cheque, const char* bank) {
  const std::string text = cheque ? cheque : "";
  if (ChequeOnFile(ChequeKey(bank, text)) && cb_dup_cheque_check(text.c_str()) == 5) return 0;
  return -1;
}

std::vector<std::string>& cb_dup_cheque_list() {
  static std::vector<std::string> list;
  return list;
}

int cb_cheque_next_usable(long* counter, const char* bank, const char* kind, bool* allow_all,
                          bool* skip) {
  // Every number at most once: the register cannot hold more.
  for (int tries = 0; tries < kMaxNumber; ++tries) {
    const std::string text = cb_cheque_text(*counter, kind);
    const std::string key = ChequeKey(bank, text);
    if (!ChequeOnFile(key)) return -1;
    const int answer = allow_all != nullptr && *allow_all ? 2
                       : skip != nullptr && *skip     ? 4
                                                      : cb_dup_cheque_check(text.c_str());
    if (answer == 1) return -1;
    if (answer == 2) {
      if (allow_all != nullptr) *allow_all = true;
      return -1;
    }
    if (answer == 5 || answer == 0) return 0;
    if (answer == 4 && skip != nullptr) *skip = true;
    cb_dup_cheque_list().push_back(key);
    ++*counter;
  }
  return 0;
}

int cb_receipt_numbering(CbReceiptNumbering* numbering) {
  using namespace cbrecselrow;
  constexpr int kPlitemTable = 210;
  std::vector<char> row(kLength + 1, '\0');
  std::vector<char> item(static_cast<size_t>(file_record_length(kPlitemTable)) + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  for (;;) {
    if (ARead(numbering->handle, fw::kReadNext, key, 1, 0, row.data(), kLength) < 0) return 1;
    const char* r = row.data();
    if (r[kCancelled] == 'C' || r[kState] == 'R' || r[kState] == 'H') continue;
    const std::string supplier(r + kSupplier, 8);
    if (!numbering->account.empty() && Trim(supplier) != Trim(numbering->account)) continue;
    if (numbering->kind == 'B') {
      double amount = 0;
      std::memcpy(&amount, r + kAmount, sizeof amount);
      if (std::fabs(amount) <= numbering->limit) continue;
    }
    char item_key[kMaxKeyLength + 1];
    std::snprintf(item_key, sizeof item_key, "%-8.8s%-10.10s", supplier.c_str(),
                  std::string(r + kItemRef, 10).c_str());
    if (file_read(kPlitemTable, 1, 'D', 1, item_key, 0, item.data(), 0) != 1) continue;
    const std::string reference(r + kReceiptRef, 8);
    if (numbering->numbered > 0 && reference == numbering->last_ref) continue;
    if (!cb_cheque_next_usable(&numbering->counter, numbering->bank.c_str(), "REC",
                               &numbering->allow_all, &numbering->skip)) {
      return 0;
    }
    numbering->last_ref = reference;
    numbering->last_number = numbering->counter;
    ++numbering->numbered;
    ++numbering->counter;
  }
}

int cb_cheque_no_check(const char* text, long* number) {
  const std::string t = Trim(text ? text : "");
  char* end = nullptr;
  const long n = t.empty() ? -1 : std::strtol(t.c_str(), &end, 10);
  if (t.empty() || end == nullptr || *end != '\0' || n < 0) {
    fw::fpopmsg("invalid_cheque_no", nullptr);
    return 0;
  }
  if (number != nullptr) *number = n;
  return -1;
}

}  // namespace tp
