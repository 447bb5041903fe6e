#include "programs/plcshif.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extensions/fx_layout.h"
#include "extensions/fx_tables.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "maintenance/plsupp.h"
#include "posting/plcpst.h"
#include "programs/cash_import.h"
#include "programs/interface_files.h"
#include "programs/posting_queue.h"
#include "table/audit_hook.h"
#include "table/cash_layouts.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using cashrow::GetDouble;
using cashrow::Put;
using cashrow::PutDouble;

std::string Trim(const char* text) { return rtrimmed(text); }

// "%-8.8s" of the supplier, then "PC" and "%-W.Ws" of `reference` (W
// `width`): the key of an open item of the supplier (at least 64 bytes).
void ItemKey(char* key, const char* supplier, const char* reference, int width) {
  ff::CopyPad(key, 64, supplier, 8);
  ff::CopyPad(key + 8, 56, reference, width);
}

// Offsets in the extension record of a plcash.m row (935 bytes), taken by
// column name from the table's extension definition, which lays the record
// out.
namespace ext {
int kRate1, kRate2, kOp1, kOp2, kCurrency, kCash, kAllocated, kUnallocated, kAmount;
int kWriteOff, kWithholdTax, kAccAlloc, kAccWriteOff, kAllocCurrency, kSlotAmount, kSlotOrig;
int kSlotCurrency, kAccRate1, kAccRate2, kAccOp1, kAccOp2, kBankAccount, kBankCurrency;
int kBankAmount, kCalcBank, kBankRate1, kBankRate2, kBankOp1, kBankOp2;

int Offset(const std::vector<FxColumnPlace>& places, const char* name) {
  for (const FxColumnPlace& p : places) {
    if (std::strcmp(p.column->name, name) == 0) return p.x_offset;
  }
  fw::aborterr((std::string("plcash.m extension column missing: ") + name).c_str());
}

void Load() {
  const FxDefinitionData* d = fx_definition_data(plcash::kTable);
  if (d == nullptr) fw::aborterr("plcash.m has no extension definition");
  const std::vector<FxColumnPlace> places = fx_column_places(*d);
  struct Named {
    int* offset;
    const char* name;
  };
  const Named kNamed[] = {
      {&kRate1, "exrate1"},          {&kRate2, "exrate2"},
      {&kOp1, "exop1"},              {&kOp2, "exop2"},
      {&kCurrency, "trn_currency"},  {&kCash, "trn_amount"},
      {&kAllocated, "trn_alloc"},    {&kUnallocated, "trn_unalloc"},
      {&kAmount, "trn_discount"},    {&kWriteOff, "trn_write_off"},
      {&kWithholdTax, "trn_withhold_tax"}, {&kAccAlloc, "acc_alloc"},
      {&kAccWriteOff, "acc_write_off"}, {&kAllocCurrency, "alloc_currency"},
      {&kSlotAmount, "alloc_trn"},   {&kSlotOrig, "alloc_orig"},
      {&kSlotCurrency, "item_currency"}, {&kAccRate1, "trn_acc_rate1"},
      {&kAccRate2, "trn_acc_rate2"}, {&kAccOp1, "trn_acc_op1"},
      {&kAccOp2, "trn_acc_op2"},     {&kBankAccount, "bank_account"},
      {&kBankCurrency, "bank_currency"}, {&kBankAmount, "bank_amount"},
      {&kCalcBank, "calc_bank_amount"}, {&kBankRate1, "trn_bank_rate1"},
      {&kBankRate2, "trn_bank_rate2"}, {&kBankOp1, "trn_bank_op1"},
      {&kBankOp2, "trn_bank_op2"},
  };
  for (const Named& n : kNamed) *n.offset = Offset(places, n.name);
}
}  // namespace ext

constexpr int kMaxLines = 30;
// The supplier's preferred payment currency lies in this extension table.
constexpr int kSupplierCurrencyTable = 997;  // plsuppmc.m
// The open item fields the allocation in the item's currency is taken
// from, and its currency block (plitemmc.m).
constexpr int kItemLength = 428;
constexpr int kItemBase = 42;
constexpr int kItemTrans = 50;
constexpr int kItemCurrency = 86;
constexpr int kItemMcLength = 119;
constexpr int kItemMcFlag = 20;
constexpr int kItemMcCurrency = 22;
constexpr int kItemMcAmount = 59;

ImportNames MakeNames() {
  ImportNames n = {"pl",
                   "cash_interface",
                   "ZQ/1.11",
                   "6B0D1846-BD57-46f8-80A8-2B5F3D4C78B3",
                   "plcshif",
                   "PLFILESDD",
                   "PLPERIOD",
                   "PLPERS",
                   "PLCSHASCDD",
                   "PLCFAUDIT",
                   "PLCASCDONE",
                   nullptr,
                   "PLLASTCSH",
                   "PLCIMPBAT",
                   "PLCIMPEFF",
                   nullptr,
                   "PLCSHIFTYP",
                   "PLCSHIFVAT",
                   "PLCSKIPHDR",
                   "plc",
                   "pct",
                   14,
                   "plcash",
                   plcash_stored_length(),
                   4,
                   9999.0,
                   "payment_ref",
                   "supplier_no",
                   nullptr,
                   "csh_created",
                   "rec_read",
                   "rec_accepted",
                   "rec_err"};
  return n;
}

class PaymentsImport : public CashImport {
 public:
  PaymentsImport(const ImportNames& names, int argc, char** argv, char type)
      : CashImport(names, argc, argv, type, "plcshstg", "PL") {
    ext::Load();
  }

 protected:
  // ---- Keys and tables

  void read_ledger_keys(int sysdir) override {
    pl_curr_keys(sysdir, ledger_year_, currency_type_, base_currency_);
  }

  void read_own_keys(int sysdir) override {
    (void)sysdir;
    read_cash_keys();
    std::string supplier = Trim(syskey_val("PLCSUPP", "00"));
    if (!supplier.empty()) {
      plsupp_handle(kHandleOpen, fw::kOpenRead);
      char key[16], row[plsupp::kRowLength];
      std::snprintf(key, sizeof key, "%.8s", supplier.c_str());
      bool found = plsupp_read_key(key, 1, 0, row) != 0;
      plsupp_handle(kHandleClose, 0);
      if (!found) {
        const char* text = fw::fmsg("invalid_def_supp", supplier.c_str(), "PLCSUPP", nullptr);
        if (silent_run_) {
          silent_write((std::string(text) + "\n").c_str());
        } else {
          fw::fpopmsg("invalid_def_supp", supplier.c_str(), "PLCSUPP", nullptr);
        }
      }
    }
  }

  void open_tables() override {
    audited_ = audit_on();
    // The user stamped on every payment's row: the run's user does not
    // change while it runs.
    row_user_ = std::string(fw::ch_getuser()).substr(0, 10);
    batch_handle_ = AOpen((std::string(ledger_dir_) + "plcash.m").c_str(), nullptr,
                          fw::kOpenUpdate, nullptr, 0, 0);
    // The extension tables are opened (and made, in a company that has none
    // yet) before the first payment: made inside a payment that is then
    // refused, they would go with its rollback while still in use.
    if (batch_handle_ >= 0) file_open_ext_handles(plcash::kTable);
    // The banks and open items are read for every payment: opened once for
    // the run.
    bank_handle_ = AOpen((std::string(ledger_dir_) + "plbank.m").c_str(), nullptr, fw::kOpenRead,
                         nullptr, 0, 0);
    item_handle_ = AOpen((std::string(ledger_dir_) + "plitem.m").c_str(), nullptr, fw::kOpenRead,
                         nullptr, 0, 0);
    if (multi_currency()) {
      item_mc_handle_ = AOpen((std::string(ledger_dir_) + "plitemmc.m").c_str(), nullptr,
                              fw::kOpenRead, nullptr, 0, 0);
    }
    if (!queue_) {
      queue_ = std::make_unique<PostingQueue>(ledger_dir_, names_.program_code);
      queue_->open();
    }
  }

  // The supplier table, read for every payment: opened on first use and
  // kept for the run.
  int supplier_handle() {
    if (supplier_handle_ < 0) {
      supplier_handle_ = AOpen((std::string(ledger_dir_) + "plsupp.m").c_str(), nullptr,
                               fw::kOpenRead, nullptr, 0, 0);
    }
    return supplier_handle_;
  }

  // The batch list (the batch keys this run wrote into), created with the
  // first payment written so that a run that writes none leaves no table.
  void add_to_batch_list(const char* batch_key) {
    if (batch_list_path_.empty()) {
      char name[64];
      std::snprintf(name, sizeof name, "pcb%d.t", fw::uniqueno());
      batch_list_path_ = std::string(work_dir_) + name;
      fw::dbi_create(batch_list_path_.c_str(), 0, 8, -1, 1, 0, 6, 0, 0);
      batch_list_ = fw::dbi_open(batch_list_path_.c_str(), fw::kOpenExclusive);
    }
    // A batch is listed once: its later payments find it there.
    if (listed_batches_.insert(batch_key).second) AWrite(batch_list_, batch_key, 8, 0);
  }

  bool batch_in_use(const char* number) override {
    char key[64];
    std::snprintf(key, sizeof key, "PC%-4.4s%-22.22s", number, "");
    char row[plcash::kFullLength];
    int h = batch_handle();
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    plcash_sql_read_next(h, key, 0, row);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "PC%-4.4s", number);
    return *fw::Geterrcode() >= 0 && std::strncmp(row, prefix, 6) == 0;
  }

  void add_form_fields(int* n) override {
    fw::usefield(++*n, "post_batch", 0, post_batch_, "L1");
  }

  std::string party_currency() const override {
    return std::string(supplier_.data() + plsupp::kCurrency,
                       strnlen(supplier_.data() + plsupp::kCurrency, 3));
  }
  bool multi_currency() const override { return using_da0813_and_0659() != 0; }

  void validate_hdr() override {
    subroutine("validate_hdr");
    row_.fill('\0');
    x_.fill('\0');
    take_header();
    line_valid_ = 0;
    header_valid_ = 0;
    line_state_ = 0;
    if (batch_from_file_) ff::Copy(batch_, sizeof batch_, hdr_.batch);
    ff::Copy(party_, sizeof party_, hdr_.party);
    set_document_label();
    validate_header_fields();
    header_valid_ = line_valid_;
  }

  void set_document_label() {
    std::memcpy(doc_no_, "PC", 2);
    ff::CopyMax(doc_no_ + 2, sizeof doc_no_ - 2, batch_, 12);
  }

  void validate_header_fields() {
    // A change of bank starts a new batch, also when the batch comes from
    // the file.
    std::string bank = hdr_.bank;
    if (!Trim(last_bank_).empty() && bank != Trim(last_bank_)) {
      gosub(&PaymentsImport::get_next_batch, "get_next_batch");
      set_document_label();
    }
    ff::Copy(last_bank_, sizeof last_bank_, bank.c_str());

    // Supplier by short code; PLCSUPP itself when there is none.
    char key_name[16];
    std::memcpy(key_name, "PLCSUPP", 7);
    ff::CopyPad(key_name + 7, sizeof key_name - 7, hdr_.short_code, 3);
    const std::string short_key = Trim(key_name);
    auto known = default_suppliers_.find(short_key);
    if (known == default_suppliers_.end()) {
      known = default_suppliers_.emplace(short_key, Trim(syskey_val(short_key.c_str(), "00"))).first;
    }
    const std::string& default_supplier = known->second;
    if (!default_supplier.empty()) {
      ff::CopyMax(hdr_.party, sizeof hdr_.party, default_supplier.c_str(), 8);
      ff::Copy(party_, sizeof party_, hdr_.party);
    }
    char key[64];
    ff::Copy(key, sizeof key, hdr_.party);
    ARead(supplier_handle(), fw::kReadDirect, key, 1, 0, supplier_.data(), plsupp::kRowLength);
    if (*fw::Geterrcode() < 0) return refuse(fw::fmsg("supplier_not_found", nullptr));

    ff::CopyMax(doc_eff_date_, sizeof doc_eff_date_, eff_from_file_ ? hdr_.eff : effective_date_,
                8);
    doc_year4_[0] = '\0';
    gosub(&PaymentsImport::get_calendar, "get_calendar");
    if (calendar_error_) return;
    effective_period();

    gosub_own(&PaymentsImport::get_currency, "get_currency");
    if (currency_failed_) return;
    if (!payment_currency()) return;

    if (!check_bank(bank_handle_)) return;
    char reference[12] = "PC";
    ff::CopyPad(reference + 2, sizeof reference - 2, batch_, 8);
    ItemKey(key, hdr_.party, reference, 10);
    if (item_handle_ >= 0 && ARead(item_handle_, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0) {
      return refuse(fw::fmsg("open_item_exists", nullptr));
    }
    if (Trim(batch_).empty()) return refuse(fw::fmsg("blank_batch_no", nullptr));

    if (!choose_suffix()) {
      return refuse(fw::fmsg("payment_ref_full", Trim(hdr_.party).c_str(), Trim(batch_).c_str(),
                             std::to_string(kMaxPaymentsPerSupplier).c_str(), nullptr));
    }

    if (hdr_.date[0] != '\0') {
      if (fw::datchk(hdr_.date) == -1) {
        return refuse(fw::fmsg("invalid_cash_date", hdr_.date, nullptr));
      }
    } else {
      std::snprintf(hdr_.date, sizeof hdr_.date, "%.9s", fw::Getsysdate());
    }
    if (!long_amount_.empty()) return refuse(long_amount_.c_str());
    if (hdr_.cash[0] == '\0') return refuse(fw::fmsg("blank_value", nullptr));
    if (fw::numchk(hdr_.cash, &cash_value_, 2) < 0) {
      return refuse(fw::fmsg("invalid_csh_val", hdr_.cash, nullptr));
    }
    unallocated_ = 0;
    if (hdr_.unalloc[0] != '\0' && fw::numchk(hdr_.unalloc, &unallocated_, 2) < 0) {
      return refuse(fw::fmsg("invalid_unall_val", hdr_.unalloc, nullptr));
    }
    line_valid_ = -1;
  }

  // The document reference: "PC" + batch, then with a suffix while the
  // batch already holds a payment of the supplier under that reference:
  // "A" to "Z", then "AA" to "ZZ" and so on, letters only, up to the four
  // characters the reference keeps after "PC" and the batch. The suffixes
  // this run has already found taken or used for the supplier in the batch
  // are not looked up again: the search starts after them. False when every
  // suffix is taken.
  bool choose_suffix() {
    std::string suffix;
    char row[plcash::kFullLength];
    int h = batch_handle();
    DocumentKey(nullptr);
    const auto known = suffix_from_.find(SuffixKey(doc_key_));
    if (known != suffix_from_.end()) suffix = known->second;
    for (;;) {
      if (suffix.size() > static_cast<size_t>(kPaymentSuffixWidth)) return false;
      DocumentKey(suffix.c_str());
      char key[64];
      ff::CopyMax(key, sizeof key, doc_key_, 24);
      ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
      plcash_sql_read_next(h, key, 0, row);
      if (*fw::Geterrcode() < 0 || std::strncmp(row, doc_key_, 24) != 0) break;
      suffix = next_payment_suffix(suffix);
    }
    suffix_from_[SuffixKey(doc_key_)] = suffix;
    return true;
  }

  // The document key in doc_key_: "PC", the batch, the supplier and the
  // reference "PC" + batch (each blank-padded to its width), then with
  // `suffix` the suffix (blank-padded to four) and "/001".
  void DocumentKey(const char* suffix) {
    char* k = doc_key_;
    std::memcpy(k, "PC", 2);
    ff::CopyPad(k + 2, 5, batch_, 4);
    ff::CopyPad(k + 6, 9, hdr_.party, 8);
    std::memcpy(k + 14, "PC", 2);
    ff::CopyPad(k + 16, 5, batch_, 4);
    if (suffix == nullptr) return;
    ff::CopyPad(k + 20, 5, suffix, 4);
    std::memcpy(k + 24, "/001", 5);
  }

  // The key of suffix_from_ for the document key `key`: its batch, supplier
  // and reference up to the suffix, in the table in use.
  std::string SuffixKey(const char* key) const {
    return std::string(in_trial_ ? "T" : "B") + std::string(key, 20);
  }

  // ---- Payment currency

  // Payment-currency mode (DA0813 with DA0659): a supplier whose preferred
  // payment currency is not its own is paid in that currency. The input's
  // amounts are then amounts of the payment currency: the batch row keeps
  // them converted into the supplier's currency, its extension in the
  // payment currency, with the payment's conversion into the base currency
  // and the rate that takes the supplier's currency into the payment's.
  // False (the header refused) when the currency has no rate.
  bool payment_currency() {
    pay_curr_.clear();
    acc_rate_ = 1;
    const bool foreign = currency_[0] != '\0' && Trim(currency_) != Trim(base_currency_);
    // What one unit of the payment currency is worth in the base currency.
    pay_unit_base_ = !foreign || !using_da0659()
                         ? 1
                         : (std::strcmp(op1_, "*") == 0 ? rate1_ : (rate1_ == 0 ? 1 : 1 / rate1_));
    if (!multi_currency()) return true;
    const FxDefinitionData* def = fx_definition_data(plsupp::kTable);
    const int x_size = def != nullptr ? fx_x_size(*def) : plsupp::kExtLength;
    std::vector<char> sx(static_cast<size_t>(x_size) + 8, '\0');
    char key[64];
    std::snprintf(key, sizeof key, "%s", hdr_.party);
    file_select_ext(plsupp::kTable, kSupplierCurrencyTable, 0);
    // Into a row of its own: supplier_ keeps the header check's row.
    std::array<char, plsupp::kRowLength> row{};
    const bool read = file_readx(plsupp::kTable, -1, supplier_handle(), 'D', 1, key, 0,
                                 row.data(), sx.data(), 0, plsupp::kRowLength, x_size) == 1;
    const int at = fx_x_offset(plsupp::kTable, "pref_payment_curr");
    const std::string preferred =
        read && at >= 0 ? Trim(std::string(sx.data() + at, strnlen(sx.data() + at, 3)).c_str())
                        : std::string();
    const std::string own = Trim(currency_);
    if (preferred.empty() || preferred == own) return true;
    char year[4] = {};
    std::snprintf(year, sizeof year, "%.2s", doc_year4_[0] ? doc_year4_ + 2 : "");
    double r1 = 1, r2 = 0;
    std::string o1 = "*", o2 = " ";
    double unit = 1;
    if (preferred != Trim(base_currency_)) {
      if (cur_conv_get(base_currency_, preferred.c_str(), currency_type_, year, period_,
                       doc_eff_date_, nullptr, silent_run_ ? 0 : 1, 0) != 0) {
        currency_failed_ = true;
        refuse(fw::fmsg("invalid_currency", preferred.c_str(), nullptr));
        return false;
      }
      const cur_conv* c = cur_conv_last();
      r1 = c->rate1;
      r2 = c->rate2;
      o1 = c->op1;
      o2 = c->op2;
      const double rate = cur_effective_rate(c);
      unit = rate == 0 ? 1 : std::strcmp(cur_effective_op(c), "*") == 0 ? rate : 1 / rate;
    }
    pay_curr_ = preferred;
    pay_rate1_ = r1;
    pay_rate2_ = r2;
    std::snprintf(pay_op1_, sizeof pay_op1_, "%.1s", o1.c_str());
    std::snprintf(pay_op2_, sizeof pay_op2_, "%.1s", o2.c_str());
    // One unit of the supplier's currency in the payment currency.
    acc_rate_ = fw::veskround(pay_unit_base_ / unit, 9);
    if (acc_rate_ == 0) acc_rate_ = 1;
    pay_unit_base_ = unit;
    return true;
  }

  // An amount of the input (the payment currency) in the supplier's
  // currency, for the batch row.
  double RowAmount(double amount) const {
    if (pay_curr_.empty()) return amount;
    return fw::veskround(amount / acc_rate_, decimals_);
  }

  // The currency of open item `ref` of the supplier and the line value (an
  // amount of the payment currency) in it: the item's own currency when its
  // currency block says so, else its currency field (the base currency
  // when blank); through the base currency at the item's own rate when it
  // is neither the payment's nor the supplier's.
  std::pair<std::string, double> ItemAmount(const char* ref, double value) {
    const std::string base = Trim(base_currency_);
    const std::string pay = pay_curr_.empty() ? (currency_[0] ? Trim(currency_) : base) : pay_curr_;
    char key[64];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", hdr_.party, ref);
    std::array<char, 440> item{};
    if (item_handle_ < 0 ||
        ARead(item_handle_, fw::kReadDirect, key, 1, 0, item.data(), kItemLength) < 0) {
      return {pay, value};
    }
    std::string cur = Trim(std::string(item.data() + kItemCurrency, strnlen(item.data() + kItemCurrency, 3)).c_str());
    double own = GetDouble(item.data(), kItemTrans);
    if (item_mc_handle_ >= 0) {
      std::array<char, 128> mc{};
      std::snprintf(key, sizeof key, "%-8.8s%-10.10s", hdr_.party, ref);
      if (ARead(item_mc_handle_, fw::kReadDirect, key, 1, 0, mc.data(), kItemMcLength) >= 0 &&
          std::toupper(static_cast<unsigned char>(mc[kItemMcFlag])) == 'Y') {
        const std::string c = Trim(std::string(mc.data() + kItemMcCurrency, strnlen(mc.data() + kItemMcCurrency, 3)).c_str());
        if (!c.empty()) cur = c;
        own = GetDouble(mc.data(), kItemMcAmount);
      }
    }
    if (cur.empty()) cur = base;
    if (cur == pay) return {cur, value};
    const std::string row = currency_[0] ? Trim(currency_) : base;
    if (cur == row) return {cur, RowAmount(value)};
    const double item_base = GetDouble(item.data(), kItemBase);
    if (fw::veskround(item_base, 9) == 0) return {cur, 0};
    const int dec = cur == base ? local_dec_ : curr_decimals(cur.c_str());
    return {cur, fw::veskround(value * pay_unit_base_ * std::fabs(own / item_base), dec)};
  }

  void BuildExtensions() {
    subroutine("BuildExtensions");
    char* x = x_.data();
    // The withholding-tax texts and amounts stay clear.
    std::fill(x_.begin(), x_.end(), '\0');
    const bool foreign = currency_[0] != '\0' && Trim(currency_) != Trim(base_currency_);
    if (!foreign || !using_da0659()) {
      rate1_ = 1;
      rate2_ = 0;
      std::strcpy(op1_, "*");
      std::strcpy(op2_, " ");
    }
    // Paid in a currency of its own: the payment's conversion.
    const bool own_currency = !pay_curr_.empty();
    const double r1 = own_currency ? pay_rate1_ : rate1_;
    const double r2 = own_currency ? pay_rate2_ : rate2_;
    const char* o1 = own_currency ? pay_op1_ : op1_;
    const char* o2 = own_currency ? pay_op2_ : op2_;
    const std::string pay = own_currency ? pay_curr_ : Trim(currency_);
    PutDouble(x, ext::kRate1, r1);
    PutDouble(x, ext::kRate2, r2);
    Put(x, ext::kOp1, 2, o1);
    Put(x, ext::kOp2, 2, o2);
    if (multi_currency() && (own_currency ? pay != Trim(base_currency_) : foreign)) {
      Put(x, ext::kCurrency, 4, pay.c_str());
      Put(x, ext::kAllocCurrency, 4, pay.c_str());
      Put(x, ext::kBankOp1, 2, o1);
      PutDouble(x, ext::kBankRate1, r1);
      double base = std::strcmp(o1, "*") == 0 ? cash_value_ * r1 : cash_value_ / r1;
      PutDouble(x, ext::kBankAmount, fw::veskround(base, own_currency ? local_dec_ : decimals_));
    } else {
      Put(x, ext::kCurrency, 4, base_currency_);
      Put(x, ext::kAllocCurrency, 4, base_currency_);
      Put(x, ext::kBankOp1, 2, "*");
      PutDouble(x, ext::kBankRate1, 1);
      PutDouble(x, ext::kBankAmount, cash_value_);
    }
    PutDouble(x, ext::kCash, cash_value_);
    PutDouble(x, ext::kAllocated, cash_value_ - unallocated_);
    PutDouble(x, ext::kUnallocated, unallocated_);
    PutDouble(x, ext::kAmount, GetDouble(row_.data(), plcash::kAmount5));
    PutDouble(x, ext::kWriteOff, 0);
    for (int i = 0; i < 3; ++i) PutDouble(x, ext::kWithholdTax + 8 * i, 0);
    PutDouble(x, ext::kAccAlloc, RowAmount(cash_value_ - unallocated_));
    PutDouble(x, ext::kAccWriteOff, 0);
    for (int i = 0; i < plcash::kSlots; ++i) {
      PutDouble(x, ext::kSlotAmount + 8 * i, 0);
      PutDouble(x, ext::kSlotOrig + 8 * i, 0);
      std::memcpy(x + ext::kSlotCurrency + 4 * i, "   ", 4);
    }
    PutDouble(x, ext::kAccRate1, acc_rate_);
    PutDouble(x, ext::kAccRate2, 0);
    Put(x, ext::kAccOp1, 2, "*");
    Put(x, ext::kAccOp2, 2, " ");
    Put(x, ext::kBankAccount, 17, cb_bank_);
    Put(x, ext::kBankCurrency, 4, base_currency_);
    Put(x, ext::kCalcBank, 2, "Y");
    PutDouble(x, ext::kBankRate2, 0);
    Put(x, ext::kBankOp2, 2, " ");
  }

  // ---- Batch row

  void create_hdr() override {
    subroutine("create_hdr");
    using namespace plcash;
    // The supplier's row is the one its header's check read (an accepted
    // header found it): nothing of the run changes a supplier in between.
    char* r = row_.data();
    std::memset(r, 0, kFullLength);
    std::memcpy(r + kKey, doc_key_, 28);
    Put(r, kCashDate, 10, hdr_.date);
    Put(r, kBank, 4, hdr_.bank);
    // The name and alpha code as far as the row keeps them.
    Put(r, kName, 34, supplier_.data() + plsupp::kName);
    Put(r, kAlpha, 10, supplier_.data() + plsupp::kAlpha);
    Put(r, kCurrency, 4, currency_);
    Put(r, kReference, 12, hdr_.reference);
    PutDouble(r, kCashValue, RowAmount(cash_value_));
    PutDouble(r, kUnallocated, RowAmount(unallocated_));
    PutDouble(r, kExchRate, exch_rate_);
    // The row is clear: each slot's flags are one character and its NUL.
    for (int i = 0; i < kSlots; ++i) {
      r[kAllocFlag + 2 * i] = 'n';
      r[kAllocUsed + 2 * i] = ' ';
    }
    Put(r, kPostFlag, 2, "N");
    for (int i = 0; i < 3; ++i) Put(r, kCodes + 11 * i, 11, hdr_.codes[i]);
    Put(r, kUser, 11, row_user_.c_str());
    Put(r, kSysDate, 9, std::string(fw::Getsysdate()).substr(0, 8).c_str());
    Put(r, kSysTime, 9, std::string(fw::Getsystime()).substr(0, 8).c_str());
    Put(r, kEffDate, 9, doc_eff_date_);
    Put(r, kPeriod, 3, period_);
    Put(r, kYear, 5, doc_year4_);
    gosub_own(&PaymentsImport::BuildExtensions, "BuildExtensions");

    // Listed before the payment's own transaction: post_batch passes over a
    // listed batch that holds no payment.
    char batch_key[8] = {};
    ff::CopyMax(batch_key, sizeof batch_key, r, 6);
    add_to_batch_list(batch_key);
    document_begin();
    // Queued in the payment's own transaction (a trial's payments when the
    // trial is converted): the batch is posted by this run or the next one
    // with post.
    if (posting() && !in_trial_) queue_->add(batch_key);
    doc_written_ = true;
    char key[64];
    if (audited_) {
      // With auditing the row is written now and rewritten with its lines
      // at the payment's end, and the audit trail records both.
      if (!write_row(r, x_.data())) {
        write_failed_ = true;
      } else {
        std::snprintf(key, sizeof key, "%.28s", r);
        char back[kFullLength];
        int h = batch_handle();
        if (in_trial_) {
          plcash_sql_read(h, key, 1, back);
        } else {
          plcash_sql_readx(h, key, 1, back, x_.data());
        }
        // The rewrite at the payment's end needs the row read back with
        // lock: without it the payment is refused there.
        if (*fw::Geterrcode() < 0) write_failed_ = true;
      }
    } else {
      // Otherwise it is written once, at the payment's end, with its lines
      // (a write now would have to be read back with lock to be rewritten
      // then). The header's row is kept: a refused payment writes it as it
      // stood, so that a write that fails still decides its message.
      header_row_ = row_;
      header_x_ = x_;
    }
    line_count_ = 0;
    doc_total_ = 0;
  }

  // Writes the payment's row (`row`, with extension record `x` outside a
  // trial) into the batch. False when the write failed.
  bool write_row(const char* row, const char* x) {
    if (row_write_fails()) return false;
    const int h = batch_handle();
    if (in_trial_) {
      plcash_sql_write(h, row);
    } else {
      plcash_sql_writex(h, row, x);
    }
    if (*fw::Geterrcode() < 0) return false;
    row_written();
    return true;
  }

  // Rewrites the payment's row, written at its header, with its lines.
  bool rewrite_row() {
    const int h = batch_handle();
    if (in_trial_) {
      plcash_sql_rewrite(h, row_.data());
    } else {
      plcash_sql_rewritex(h, row_.data(), x_.data());
    }
    return *fw::Geterrcode() >= 0;
  }

  // ---- Detail lines

  void validate_det() override {
    subroutine("validate_det");
    if (!header_valid_ || line_state_ < 0) return;
    line_state_ = -1;
    char ref[16] = {}, value[16] = {};
    take_detail(ref, sizeof ref, value, sizeof value);
    if (!long_amount_.empty()) return refuse(long_amount_.c_str());
    if (fw::numchk(value, &line_value_, 2) < 0) {
      return refuse(fw::fmsg("invalid_line_val", value, nullptr));
    }
    char key[64];
    ItemKey(key, hdr_.party, ref, 10);
    if (item_handle_ < 0 || ARead(item_handle_, fw::kReadDirect, key, 1, 0, nullptr, 0) < 0) {
      return refuse((std::string("Item does not exist or is closed : ") + ref).c_str());
    }
    // The row holds 30 allocation lines: a longer payment cannot be stored
    // whole and is refused.
    if (line_count_ >= kMaxLines) return refuse(fw::fmsg("too_many_lines", nullptr));
    ff::Copy(line_ref_, sizeof line_ref_, ref);
    line_valid_ = -1;
    line_state_ = 1;
  }

  void create_det() override {
    subroutine("create_det");
    using namespace plcash;
    ++line_count_;
    if (line_count_ <= kMaxLines) {
      char* r = row_.data();
      int i = line_count_;
      Put(r, kAllocRef + 12 * i, 12, line_ref_);
      PutDouble(r, kAllocAmount + 8 * i, RowAmount(line_value_));
      Put(r, kAllocFlag + 2 * i, 2, "n");
      Put(r, kAllocUsed + 2 * i, 2, "u");
      PutDouble(r, kAllocAmount2 + 8 * i, 0);
      PutDouble(x_.data(), ext::kSlotAmount + 8 * i, line_value_);
      if (multi_currency()) {
        // The allocation in the currency of the item it pays.
        const auto [currency, amount] = ItemAmount(line_ref_, line_value_);
        PutDouble(x_.data(), ext::kSlotOrig + 8 * i, amount);
        char text[8];
        std::snprintf(text, sizeof text, "%-3.3s", currency.c_str());
        std::memcpy(x_.data() + ext::kSlotCurrency + 4 * i, text, 4);
      } else {
        PutDouble(x_.data(), ext::kSlotOrig + 8 * i, line_value_);
      }
    }
    doc_total_ = fw::veskround(doc_total_ + line_value_, 2);
  }

  // ---- End of a payment

  const char* end_of_document_name() const override { return "EndOfCash"; }

  void end_of_document() override {
    subroutine("EndOfCash");
    if (!doc_written_) {
      doc_stage_rows_.clear();
      line_state_ = 0;
      return;
    }
    bool accepted = false;
    if (header_valid_) {
      if (calc_cash_) {
        cash_value_ = doc_total_ + unallocated_;
        PutDouble(row_.data(), plcash::kCashValue, RowAmount(cash_value_));
        BuildExtensionAmounts();
      }
      // Money is compared after rounding both sides to the currency's
      // decimals: an exact binary comparison refuses balanced payments.
      int dec = decimals_ > 0 ? decimals_ : 2;
      const bool balanced =
          fw::veskround(doc_total_, dec) == fw::veskround(cash_value_ - unallocated_, dec);
      const bool whole = balanced && line_state_ >= 0;
      // A payment to be kept is written whole (rewritten when its header's
      // row was written); a refused one as its header stood (the rollback
      // below takes it away again): a row that cannot be written refuses
      // the payment for that before anything else.
      if (audited_ ? write_failed_ || (whole && !rewrite_row())
                   : !(whole ? write_row(row_.data(), x_.data())
                             : write_row(header_row_.data(), header_x_.data()))) {
        refuse(fw::fmsg("write_error", nullptr));
      } else if (!balanced) {
        // Also after a failed line: the lines kept no longer make up the
        // payment, and that is an error of its own.
        refuse(total_not_equal_text(doc_total_, cash_value_, unallocated_).c_str());
      } else if (whole) {
        if (in_trial_) trial_ext_[std::string(row_.data(), 28)] = x_;
        if (!mark_staging_rows(std::string(row_.data(), 24))) {
          refuse(fw::fmsg("write_error", nullptr));
        } else {
          accepted = true;
        }
      }
    }
    if (accepted) {
      document_commit();
      // The payment's suffix and every one before it are taken now.
      const std::string suffix(row_.data() + 20, kPaymentSuffixWidth);
      suffix_from_[SuffixKey(row_.data())] = next_payment_suffix(Trim(suffix.c_str()));
      total_ = doc_total_;
      success_ = -1;
      ff::Copy(message_, sizeof message_,
             fw::fmsg(trial() ? "cash_accepted" : "cash_created", nullptr));
      gosub(&PaymentsImport::write_log, "write_log");
      success_ = 0;
    } else {
      // Nothing of a refused payment stays in the batch.
      document_abort();
    }
    doc_written_ = false;
    write_failed_ = false;
    header_valid_ = 0;
    line_state_ = 0;
    doc_stage_rows_.clear();
  }

  // The amounts of the extension record that follow the cash value.
  void BuildExtensionAmounts() {
    char* x = x_.data();
    PutDouble(x, ext::kCash, cash_value_);
    PutDouble(x, ext::kAllocated, cash_value_ - unallocated_);
    const bool foreign = currency_[0] != '\0' && Trim(currency_) != Trim(base_currency_);
    const bool own_currency = !pay_curr_.empty();
    const double r1 = own_currency ? pay_rate1_ : rate1_;
    const char* o1 = own_currency ? pay_op1_ : op1_;
    PutDouble(x, ext::kAccAlloc, RowAmount(cash_value_ - unallocated_));
    if (multi_currency() && (own_currency ? pay_curr_ != Trim(base_currency_) : foreign)) {
      double base = std::strcmp(o1, "*") == 0 ? cash_value_ * r1 : cash_value_ / r1;
      PutDouble(x, ext::kBankAmount, fw::veskround(base, own_currency ? local_dec_ : decimals_));
    } else {
      PutDouble(x, ext::kBankAmount, cash_value_);
    }
  }

  // ---- Trial conversion

  void store_trial_row(const char* stored) override {
    char full[plcash::kFullLength];
    if (fw::Ansisql()) {
      char sql[plcash::kSqlLength];
      std::memcpy(sql, stored, plcash::kSqlLength);
      plcash_conv(0, sql, full);
    } else {
      std::memcpy(full, stored, plcash::kFullLength);
    }
    if (posting()) queue_->add(std::string(full, strnlen(full, 6)));
    // The batch table changes under the letters kept: they are looked up
    // afresh.
    suffix_from_.clear();
    auto found = trial_ext_.find(std::string(full, 28));
    if (row_write_fails()) return trial_row_failed();
    if (found != trial_ext_.end()) {
      plcash_sql_writex(batch_handle_, full, found->second.data());
    } else {
      plcash_sql_write(batch_handle_, full);
    }
    if (*fw::Geterrcode() < 0) return trial_row_failed();
    row_written();
    if (!mark_trial_staging_rows(std::string(full, 24))) trial_row_failed();
  }

  // ---- Posting

  void after_close() override {
    // An unattended run does not post: nothing gives it a posting flag, and
    // no one is there for the BACS question.
    if (!silent_run_ && post_batch_[0] == 'y') gosub_own(&PaymentsImport::post_batch, "post_batch");
    if (batch_list_ >= 0) fw::dbi_close(batch_list_);
    batch_list_ = -1;
    if (!batch_list_path_.empty()) fw::dbi_drop(batch_list_path_.c_str(), 0);
    // A batch that stays unposted ends the run with an error, so that
    // nobody takes it for posted.
    if (!post_failure_.empty()) fw::aborterr(post_failure_.c_str());
  }

  void post_batch() {
    subroutine("post_batch");
    int count = 0;
    if (batch_list_path_.empty()) {
      fw::fpopmsg("no_batches", nullptr);
      return;
    }
    int cash = AOpen((std::string(ledger_dir_) + "plcash.m").c_str(), nullptr, fw::kOpenUpdate,
                     nullptr, 0, 0);
    batch_list_ = fw::dbi_open(batch_list_path_.c_str(), fw::kOpenExclusive);
    std::vector<std::string> batches;
    char key[32] = {};
    char entry[8];
    for (int mode = fw::kReadFirst; fw::dbi_read(batch_list_, mode, key, 1, 0, entry, 8);
         mode = fw::kReadNext) {
      batches.emplace_back(entry, strnlen(entry, 6));
    }
    // Batches that earlier runs with post left unposted are posted too.
    std::vector<std::string> earlier;
    for (const std::string& b : queue_ ? queue_->list() : std::vector<std::string>{}) {
      if (std::find(batches.begin(), batches.end(), b) != batches.end()) continue;
      // One with nothing left unposted comes off the queue in the loop
      // below, under its claim.
      earlier.push_back(b);
      if (any_unposted(b)) ++count;
    }
    for (const std::string& b : batches) {
      char k[64], row[plcash::kFullLength];
      std::snprintf(k, sizeof k, "%-6.6s", b.c_str());
      ARead(cash, fw::kReadDirect, k, 1, 0, nullptr, 0);
      plcash_sql_read_next(cash, k, 0, row);
      if (*fw::Geterrcode() < 0 || std::strncmp(row, b.c_str(), 6) != 0) {
        std::snprintf(k, sizeof k, "%-6.6s", b.c_str());
        if (fw::dbi_read(batch_list_, fw::kReadDirect, k, 1, 1, entry, 8)) fw::dbi_erase(batch_list_);
      } else {
        ++count;
      }
    }
    if (cash >= 0) fw::dbi_close(cash);
    fw::dbi_close(batch_list_);
    batch_list_ = -1;
    if (count == 0) {
      fw::fpopmsg("no_batches", nullptr);
      return;
    }
    gosub_own(&PaymentsImport::BacsBatch, "BacsBatch");
    if (post_batch_[0] != 'y') {
      fw::fpopmsg("no_posting", nullptr);
      return;
    }
    fw::popup(fw::fmsg("posting", nullptr), nullptr);
    fw::scrflush(1);
    fw::setapp("pl", "cash_entry", 10);
    std::vector<std::string> to_post = earlier;
    std::string last;
    for (;;) {
      batch_list_ = fw::dbi_open(batch_list_path_.c_str(), fw::kOpenExclusive);
      char k[32] = {};
      std::snprintf(k, sizeof k, "%s", last.c_str());
      bool more = last.empty() ? fw::dbi_read(batch_list_, fw::kReadFirst, k, 1, 0, entry, 8)
                               : (fw::dbi_read(batch_list_, fw::kReadDirect, k, 1, 0, nullptr, 0),
                                  fw::dbi_read(batch_list_, fw::kReadNext, k, 1, 0, entry, 8));
      fw::dbi_close(batch_list_);
      batch_list_ = -1;
      if (!more) break;
      last.assign(entry, strnlen(entry, 6));
      to_post.push_back(last);
    }
    std::vector<std::string> notes;
    bool all_posted = true;
    for (size_t i = 0; i < to_post.size(); ++i) {
      const std::string& batch = to_post[i];
      // Posting and dequeuing commit together: the engine's transaction
      // nests in this one, which holds the batch's queue rows meanwhile.
      fw::dbi_beginx();
      bool own_held = false;
      if (queue_->claim(batch, &own_held) && i < earlier.size()) {
        fw::dbi_commitx();  // another run is posting it now
        continue;
      }
      if (own_held) {
        // Still held by another run when the wait ran out: what it has not
        // posted stays queued for the next run with post, and is named.
        fw::dbi_commitx();
        all_posted = false;
        for (const std::string& document : unposted_payments(batch)) {
          notes.push_back(note("left_unposted", document.c_str(), batch.c_str()));
        }
        continue;
      }
      // The payments committed by now; one committed later belongs to a run
      // that queued it after the claim, and that run posts it.
      const std::vector<std::string> before = unposted_payments(batch);
      int counter = 0;
      // 0: the batch was refused or its posting rolled back (its payments
      // stay queued for the next run with post).
      if (!before.empty() && plcpst(batch.c_str(), "", bacs_, &counter) == 0 &&
          post_failure_.empty()) {
        post_failure_ = post_failed_text(batch, plcpst_last_totals().failed_step);
      }
      auto still_unposted = [&] {
        std::vector<std::string> left;
        for (const std::string& document : unposted_payments(batch)) {
          if (std::find(before.begin(), before.end(), document) != before.end()) {
            left.push_back(document);
          }
        }
        return left;
      };
      std::vector<std::string> left = still_unposted();
      if (left.empty()) queue_->remove_claimed();
      if (fw::dbi_in_transaction() && fw::dbi_commitx() < 0) left = still_unposted();
      if (left.empty()) {
        if (i < earlier.size() && !before.empty()) {
          notes.push_back(note("posted_late", batch.c_str(), nullptr));
        }
        continue;
      }
      all_posted = false;
      for (const std::string& document : left) {
        notes.push_back(note("left_unposted", document.c_str(), batch.c_str()));
      }
    }
    fw::popdown();
    fw::setapp("pl", "cash_interface", 10);
    for (const std::string& text : notes) run_log_message(text.c_str());
    // A failed posting ends the run with its own text (after_close).
    if (!post_failure_.empty()) return;
    if (!all_posted) {
      fw::poplist(fw::fmsg("run_left_unposted", nullptr), nullptr);
      fw::aborterr(fw::fmsg("run_left_unposted", nullptr));
    }
    fw::poplist(fw::fmsg("posting_complete", nullptr), nullptr);
  }

  // True when this run posts its batches (attended, asked to post).
  bool posting() const { return !silent_run_ && post_batch_[0] == 'y' && queue_ != nullptr; }

  // The text of message `id` of this program's application.
  std::string note(const char* id, const char* first, const char* second) {
    fw::saveapp();
    fw::setapp("pl", "cash_interface", 10);
    std::string text = fw::fmsg(id, first, second, nullptr);
    fw::restapp();
    return text;
  }

  // True when batch `batch` has a row in plcash.m not marked posted, as
  // unposted_payments lists them.
  bool any_unposted(const std::string& batch) { return !unposted_payments(batch).empty(); }

  // The rows not marked posted, as an SQL condition on plcash.m; the batch
  // is the first part of the table's key.
  static constexpr const char* kUnpostedCondition = "(upper(substr(post_flag, 1, 1)) = 'N')";

  // The unposted payment documents (their keys) of batch `batch` in
  // plcash.m.
  std::vector<std::string> unposted_payments(const std::string& batch) {
    std::vector<std::string> documents;
    int cash = AOpen((std::string(ledger_dir_) + "plcash.m").c_str(), nullptr, fw::kOpenRead,
                     nullptr, 0, 0);
    if (cash < 0) return documents;
    // Where the table's rows may be read by SQL, their keys alone, found
    // through the key's index from the batch on: the document is the key's
    // first 24 characters, as in the row.
    std::vector<std::string> keys;
    if (handle_sql_unaudited(cash) && batch.size() == 6 &&
        fw::DBRowKeysWithPrefix(cash, 1, batch, kUnpostedCondition, &keys) == 0) {
      for (const std::string& key : keys) {
        std::string document = Trim(std::string(key.substr(0, 24)).c_str());
        if (documents.empty() || documents.back() != document) documents.push_back(document);
      }
      fw::dbi_close(cash);
      *fw::Geterrcode() = 0;
      return documents;
    }
    char k[64];
    std::snprintf(k, sizeof k, "%-6.6s", batch.c_str());
    ARead(cash, fw::kReadDirect, k, 1, 0, nullptr, 0);
    std::vector<char> row(plcash::kFullLength, '\0');
    for (;;) {
      plcash_sql_read_next(cash, k, 0, row.data());
      if (*fw::Geterrcode() < 0 || std::strncmp(row.data(), batch.c_str(), 6) != 0) break;
      if (std::toupper(static_cast<unsigned char>(row[plcash::kPostFlag])) != 'N') continue;
      std::string document = Trim(std::string(row.data(), 24).c_str());
      if (documents.empty() || documents.back() != document) documents.push_back(document);
    }
    fw::dbi_close(cash);
    *fw::Geterrcode() = 0;
    return documents;
  }

  void BacsBatch() {
    subroutine("BacsBatch");
    std::strcpy(bacs_, "N");
    *fw::Getfnkey() = 0;
    if (!syskey_yes("BC_INSTAL", "00") || !syskey_yes("CB_INSTAL", "00")) return;
    fw::openform("bacs_batch");
    fw::fkeys(msg_join("1", "9", nullptr), nullptr);
    for (;;) {
      fw::allowkey(1, 9, 0);
      fw::usefield(1, "bcs_btch", 0, bacs_, "S1");
      fw::useform("bacs_batch");
      fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
      int key = fw::get(1, 1, 0);
      fw::allowkey(0);
      bacs_[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(bacs_[0])));
      if (key == 1) {
        post_batch_[0] = 'n';
        break;
      }
      if (bacs_[0] != 'Y' && bacs_[0] != 'N') {
        fw::fpopmsg("yes_or_no", nullptr);
        continue;
      }
      if (key == 9) break;
    }
  }

 public:
  const char* bacs_flag() const { return bacs_; }

 private:
  std::array<char, plcash::kFullLength> row_{};
  std::array<char, plcash::kExtLength> x_{};
  std::array<char, plsupp::kRowLength> supplier_{};
  std::map<std::string, std::array<char, plcash::kExtLength>> trial_ext_;
  char doc_key_[40] = {};
  // By batch, supplier and table in use (SuffixKey): the first suffix
  // of a payment reference that this run has not yet found taken.
  std::map<std::string, std::string> suffix_from_;
  char line_ref_[16] = {};
  char post_batch_[2] = "n";
  char bacs_[2] = "N";
  // What runs with post accepted and have not yet seen posted.
  std::unique_ptr<PostingQueue> queue_;
  double cash_value_ = 0, unallocated_ = 0, line_value_ = 0, doc_total_ = 0;
  int line_count_ = 0;
  int bank_handle_ = -1, item_handle_ = -1, item_mc_handle_ = -1, batch_list_ = -1;
  int supplier_handle_ = -1;
  // The default supplier of each short code ("PLCSUPP" + code), read once
  // per run: set-up keys that a run does not change.
  std::map<std::string, std::string> default_suppliers_;
  // Payment-currency mode: the supplier's preferred payment currency when
  // the payment is in it (else blank), its conversion into the
  // base currency, the rate that takes the supplier's currency into it, and
  // what one unit of the payment's currency is worth in the base currency.
  std::string pay_curr_;
  double pay_rate1_ = 1, pay_rate2_ = 0, acc_rate_ = 1, pay_unit_base_ = 1;
  char pay_op1_[2] = "*", pay_op2_[2] = " ";
  std::string batch_list_path_;
  std::set<std::string> listed_batches_;  // the keys this run wrote into the batch list
  std::string post_failure_;  // the first batch whose posting failed, as the run ends with it
  // The header's row and extension record as create_hdr made them.
  std::array<char, plcash::kFullLength> header_row_{};
  std::array<char, plcash::kExtLength> header_x_{};
  // A payment's header was accepted (its row is written, or to be written
  // at its end); the write at its header failed (with auditing).
  bool doc_written_ = false, write_failed_ = false;
  // Auditing is on (AU_ON): the row is written at the header and rewritten.
  bool audited_ = false;
  std::string row_user_;  // the run's user, as each payment's row takes it
};

}  // namespace

std::string next_payment_suffix(std::string suffix) {
  for (size_t i = suffix.size(); i > 0; --i) {
    if (suffix[i - 1] != 'Z') {
      ++suffix[i - 1];
      return suffix;
    }
    suffix[i - 1] = 'A';
  }
  return "A" + suffix;
}

int plcshif(int argc, char** argv) {
  // Parameters: file name (first 81 characters), file type ("C" and "S"
  // as they are, anything else "F").
  const char* file = argc > 0 && argv[0] ? argv[0] : "";
  const char* type_text = argc > 1 && argv[1] ? argv[1] : "";
  char type = static_cast<char>(std::toupper(static_cast<unsigned char>(type_text[0])));
  if (type != 'C' && type != 'S') type = 'F';
  std::string name = rtrimmed(std::string(file).substr(0, 81).c_str());
  char* params[3] = {name.data(), const_cast<char*>(""), const_cast<char*>(type == 'C' ? "C" : "F")};
  static ImportNames names;
  names = MakeNames();
  PaymentsImport program(names, 3, params, type);
  return program.run_import();
}

}  // namespace tp
