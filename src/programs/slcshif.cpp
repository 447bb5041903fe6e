#include "programs/slcshif.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "foundation/currency_codes.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/text.h"
#include "framework/user.h"
#include "programs/cash_import.h"
#include "programs/interface_files.h"
#include "programs/plcshif.h"
#include "table/cash_layouts.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using cashrow::Put;
using cashrow::PutDouble;

// The customer row's fields the receipts read.
namespace slcust {
inline constexpr int kRowLength = 1807;
inline constexpr int kAlpha = 10;      // 10
inline constexpr int kName = 20;       // 34
inline constexpr int kCurrency = 652;  // 4; empty = base currency
}  // namespace slcust

// Places in the extension record of a slcash.m row (1000 bytes), taken by
// column name from the table's extension definition.
struct ReceiptExt {
  int rate1, rate2, op1, op2, currency, alloc_currency, amount, alloc, acc_alloc, unalloc;
  int slot_amount, slot_orig;
  int acc_rate1, acc_rate2, acc_op1, acc_op2;
  int bank_account, bank_currency, bank_amount, calc_bank_amount;
  int bank_rate1, bank_rate2, bank_op1, bank_op2;
  ReceiptExt() {
    using cashrow::ExtOffset;
    const int t = slcash::kTable;
    rate1 = ExtOffset(t, "exrate1");
    rate2 = ExtOffset(t, "exrate2");
    op1 = ExtOffset(t, "exop1");
    op2 = ExtOffset(t, "exop2");
    currency = ExtOffset(t, "trn_currency");
    alloc_currency = ExtOffset(t, "alloc_currency");
    amount = ExtOffset(t, "trn_amount");
    alloc = ExtOffset(t, "trn_alloc");
    acc_alloc = ExtOffset(t, "acc_alloc");
    unalloc = ExtOffset(t, "trn_unalloc");
    slot_amount = ExtOffset(t, "alloc_trn");
    slot_orig = ExtOffset(t, "alloc_orig");
    acc_rate1 = ExtOffset(t, "trn_acc_rate1");
    acc_rate2 = ExtOffset(t, "trn_acc_rate2");
    acc_op1 = ExtOffset(t, "trn_acc_op1");
    acc_op2 = ExtOffset(t, "trn_acc_op2");
    bank_account = ExtOffset(t, "bank_account");
    bank_currency = ExtOffset(t, "bank_currency");
    bank_amount = ExtOffset(t, "bank_amount");
    calc_bank_amount = ExtOffset(t, "calc_bank_amount");
    bank_rate1 = ExtOffset(t, "trn_bank_rate1");
    bank_rate2 = ExtOffset(t, "trn_bank_rate2");
    bank_op1 = ExtOffset(t, "trn_bank_op1");
    bank_op2 = ExtOffset(t, "trn_bank_op2");
  }
};

constexpr int kSlotsPerRow = 30;

ImportNames MakeNames() {
  ImportNames n = {"sl",
                   "cash_interface",
                   "ZQ/1.17",
                   "5AB074D7-DFBC-45f0-BB73-6097638E8538",
                   "slcshif",
                   "SLFILESDD",
                   "SLPERIOD",
                   "SLPERS",
                   "SLCSHASCDD",
                   "SLSFAUDIT",
                   "SLSASCDONE",
                   nullptr,
                   sl_lastcsha_empty() ? "SLLASTCSH" : "SLLASTCSHA",
                   "SLCIMPBAT",
                   "SLCIMPEFF",
                   nullptr,
                   "SLCSHIFTYP",
                   "SLCSHIFVAT",
                   "SLSSKIPHDR",
                   "sli",
                   "sct",
                   14,
                   "slcash",
                   slcash_stored_length(),
                   4,
                   9999.0,
                   "receipt_ref",
                   "customer_no",
                   nullptr,
                   "csh_created",
                   "rec_read",
                   "rec_accepted",
                   "rec_err"};
  return n;
}

class ReceiptsImport : public CashImport {
 public:
  ReceiptsImport(const ImportNames& names, int argc, char** argv, char type)
      : CashImport(names, argc, argv, type, "slcshstg", "SL") {
    alpha_batches_ = std::strcmp(names.last_number_key, "SLLASTCSHA") == 0;
  }

 protected:
  // ---- Keys and tables

  void read_ledger_keys(int sysdir) override {
    sl_curr_keys(sysdir, ledger_year_, currency_type_, base_currency_);
    if (silent_run_) vxl_log("Running in SILENT mode", "");
  }

  void read_own_keys(int sysdir) override {
    (void)sysdir;
    read_cash_keys();
    std::string customer = rtrimmed(syskey_val("SLCCUST", "00"));
    if (customer.empty()) return;
    int h = AOpen((std::string(ledger_dir_) + "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr,
                  0, 0);
    bool found = key_exists(h, customer.substr(0, 8).c_str());
    if (h >= 0) fw::dbi_close(h);
    if (found) return;
    const char* text = fw::fmsg("invalid_def_cust", customer.c_str(), "SLCCUST", nullptr);
    if (silent_run_) {
      silent_write((std::string(text) + "\n").c_str());
    } else {
      fw::fpopmsg("invalid_def_cust", customer.c_str(), "SLCCUST", nullptr);
    }
  }

  void open_tables() override {
    batch_handle_ = AOpen((std::string(ledger_dir_) + "slcash.m").c_str(), nullptr,
                          fw::kOpenUpdate, nullptr, 0, 0);
    // The extension tables are opened (and made, in a company that has none
    // yet) before the first receipt: made inside a receipt that is then
    // refused, they would go with its rollback while still in use.
    if (batch_handle_ >= 0) {
      file_open_ext_handles(slcash::kTable);
      // The same for the cash headers the rows are mirrored into.
      if (using_da0848_raw()) file_handle(slcashh::kTable, 2);
    }
    // Customers, banks and open items are read for every receipt: opened
    // once for the run.
    customer_handle_ = AOpen((std::string(ledger_dir_) + "slcust.m").c_str(), nullptr,
                             fw::kOpenRead, nullptr, 0, 0);
    bank_handle_ = AOpen((std::string(ledger_dir_) + "slbank.m").c_str(), nullptr, fw::kOpenRead,
                         nullptr, 0, 0);
    item_handle_ = AOpen((std::string(ledger_dir_) + "slitem.m").c_str(), nullptr, fw::kOpenRead,
                         nullptr, 0, 0);
  }

  bool batch_in_use(const char* number) override {
    char key[64];
    std::snprintf(key, sizeof key, "SC%-4.4s", number);
    char row[slcash::kFullLength];
    int h = batch_handle();
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    slcash_sql_readx_next(h, key, 0, row, nullptr, 0);
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "SC%-4.4s", number);
    return *fw::Geterrcode() >= 0 && std::strncmp(row, prefix, 6) == 0;
  }

  // SLLASTCSHA holds a letter and three digits, stepped by batch_next_id;
  // SLLASTCSH a plain number.
  bool next_batch_number(char* text) override {
    if (!alpha_batches_) return ImportSkeleton::next_batch_number(text);
    char id[8];
    std::snprintf(id, sizeof id, "%-4.4s", text);
    if (!batch_next_id(id, silent_run_ ? 0 : -1)) return false;
    std::snprintf(text, 5, "%.4s", id);
    return true;
  }

  std::string party_currency() const override {
    return std::string(customer_.data() + slcust::kCurrency,
                       strnlen(customer_.data() + slcust::kCurrency, 3));
  }
  bool multi_currency() const override { return using_da0814_and_0659() != 0; }

  void file_loop() override {
    vxl_log("slcshif - run starting", "");
    CashImport::file_loop();
  }

  void before_finish() override { vxl_log("slcshif - run completed", ""); }

  // ---- Header

  void validate_hdr() override {
    subroutine("validate_hdr");
    row_.fill('\0');
    x_.fill('\0');
    page_ = 1;
    take_header();
    line_valid_ = 0;
    header_valid_ = 0;
    line_state_ = 0;
    if (batch_from_file_) std::snprintf(batch_, sizeof batch_, "%s", hdr_.batch);
    std::snprintf(party_, sizeof party_, "%s", hdr_.party);
    set_document_label();
    validate_header_fields();
    header_valid_ = line_valid_;
  }

  void set_document_label() { std::snprintf(doc_no_, sizeof doc_no_, "SC%.12s", batch_); }

  bool read_customer() {
    char key[16];
    std::snprintf(key, sizeof key, "%s", hdr_.party);
    return customer_handle_ >= 0 && hdr_.party[0] != '\0' &&
           ARead(customer_handle_, fw::kReadDirect, key, 1, 0, customer_.data(),
                 slcust::kRowLength) >= 0;
  }

  void validate_header_fields() {
    // A change of bank starts a new batch, also when the batch comes from
    // the file.
    std::string bank = hdr_.bank;
    if (!rtrimmed(last_bank_).empty() && bank != rtrimmed(last_bank_)) {
      gosub(&ReceiptsImport::get_next_batch, "get_next_batch");
      set_document_label();
    }
    std::snprintf(last_bank_, sizeof last_bank_, "%s", bank.c_str());

    // The customer of the override code; SLCCUST itself when there is none.
    char key_name[16];
    std::snprintf(key_name, sizeof key_name, "SLCCUST%-3.3s", hdr_.short_code);
    std::string replacement = rtrimmed(syskey_val(rtrimmed(key_name).c_str(), "00"));
    if (!replacement.empty()) {
      std::snprintf(hdr_.party, sizeof hdr_.party, "%.8s", replacement.c_str());
      std::snprintf(party_, sizeof party_, "%s", hdr_.party);
    }
    customer_.fill('\0');
    if (!read_customer()) return refuse(fw::fmsg("customer_not_found", nullptr));

    std::snprintf(doc_eff_date_, sizeof doc_eff_date_, "%.8s",
                  eff_from_file_ ? hdr_.eff : effective_date_);
    doc_year4_[0] = '\0';
    gosub(&ReceiptsImport::get_calendar, "get_calendar");
    if (calendar_error_) return;
    effective_period();

    gosub_own(&ReceiptsImport::get_currency, "get_currency");
    if (currency_failed_) return;

    if (!check_bank(bank_handle_)) return;
    if (rtrimmed(batch_).empty()) return refuse(fw::fmsg("blank_batch_no", nullptr));

    if (!choose_suffix()) {
      return refuse(fw::fmsg("receipt_ref_full", rtrimmed(hdr_.party).c_str(),
                             rtrimmed(batch_).c_str(),
                             std::to_string(kMaxPaymentsPerSupplier).c_str(), nullptr));
    }
    // An item under the receipt's own reference (customer, "SC", batch,
    // suffix) would be met again by posting.
    if (key_exists(item_handle_, std::string(doc_key_ + 6, 18).c_str())) {
      return refuse(fw::fmsg("open_item_exists", nullptr));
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

  void make_key(const std::string& suffix) {
    std::snprintf(doc_key_, sizeof doc_key_, "SC%-4.4s%-8.8sSC%-4.4s%-4.4s/%03d", batch_,
                  hdr_.party, batch_, suffix.c_str(), page_);
  }

  // The document key: no suffix, then "A" to "Z", "AA" to "ZZ" and so on,
  // letters only, in the four characters the reference keeps after "SC" and
  // the batch, while the batch table in use already holds a receipt under
  // the first 24 characters. False when every suffix is taken.
  bool choose_suffix() {
    std::string suffix;
    char row[slcash::kFullLength];
    int h = batch_handle();
    for (;;) {
      if (suffix.size() > static_cast<size_t>(kPaymentSuffixWidth)) return false;
      make_key(suffix);
      char key[64];
      std::snprintf(key, sizeof key, "%.24s", doc_key_);
      ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
      slcash_sql_readx_next(h, key, 0, row, nullptr, 0);
      if (*fw::Geterrcode() < 0 || std::strncmp(row, doc_key_, 24) != 0) break;
      suffix = next_payment_suffix(suffix);
    }
    suffix_ = suffix;
    return true;
  }

  void BuildExtensions() {
    subroutine("BuildExtensions");
    char* x = x_.data();
    std::fill(x_.begin(), x_.end(), '\0');
    if (foreign() && using_da0659()) {
      PutDouble(x, ext_.rate1, rate1_);
      PutDouble(x, ext_.rate2, rate2_);
      Put(x, ext_.op1, 2, op1_);
      Put(x, ext_.op2, 2, op2_);
    } else {
      PutDouble(x, ext_.rate1, 1);
      PutDouble(x, ext_.rate2, 0);
      Put(x, ext_.op1, 2, "*");
      Put(x, ext_.op2, 2, " ");
    }
    const bool own_currency = foreign() && multi_currency();
    const char* currency = own_currency ? currency_ : base_currency_;
    Put(x, ext_.currency, 4, currency);
    Put(x, ext_.alloc_currency, 4, currency);
    PutDouble(x, ext_.acc_rate1, 1);
    PutDouble(x, ext_.acc_rate2, 0);
    Put(x, ext_.acc_op1, 2, "*");
    Put(x, ext_.acc_op2, 2, " ");
    // The bank's side of the receipt: the cash-book bank, in the base
    // currency, converted at the receipt's rate when it is kept in its own
    // currency.
    Put(x, ext_.bank_account, 17, cb_bank_);
    Put(x, ext_.bank_currency, 4, base_currency_);
    Put(x, ext_.calc_bank_amount, 2, "Y");
    PutDouble(x, ext_.bank_rate1, own_currency ? rate1_ : 1);
    Put(x, ext_.bank_op1, 2, own_currency ? op1_ : "*");
    PutDouble(x, ext_.bank_rate2, 0);
    Put(x, ext_.bank_op2, 2, " ");
    BuildExtensionAmounts();
  }

  // The amounts of the extension record `x` (the row in hand's when null)
  // from the receipt's cash and unallocated values.
  void BuildExtensionAmounts(char* x = nullptr) {
    if (x == nullptr) x = x_.data();
    PutDouble(x, ext_.amount, cash_value_);
    PutDouble(x, ext_.alloc, cash_value_ - unallocated_);
    PutDouble(x, ext_.acc_alloc, cash_value_ - unallocated_);
    PutDouble(x, ext_.unalloc, unallocated_);
    double bank = cash_value_;
    if (foreign() && multi_currency()) {
      bank = std::strcmp(op1_, "*") == 0 ? cash_value_ * rate1_ : cash_value_ / rate1_;
      bank = fw::veskround(bank, decimals_);
    }
    PutDouble(x, ext_.bank_amount, bank);
  }

  // ---- Batch rows

  void create_hdr() override {
    subroutine("create_hdr");
    using namespace plcash;  // the offsets both ledgers' rows share
    read_customer();
    make_key(suffix_);
    char* r = row_.data();
    std::memset(r, 0, slcash::kFullLength);
    std::memcpy(r + kKey, doc_key_, 28);
    Put(r, kCashDate, 10, hdr_.date);
    Put(r, kBank, 4, hdr_.bank);
    Put(r, kName, 34,
        std::string(customer_.data() + slcust::kName, strnlen(customer_.data() + slcust::kName, 33))
            .c_str());
    Put(r, kAlpha, 10,
        std::string(customer_.data() + slcust::kAlpha, strnlen(customer_.data() + slcust::kAlpha, 9))
            .c_str());
    Put(r, kCurrency, 4, currency_);
    Put(r, kReference, 12, hdr_.reference);
    PutDouble(r, kCashValue, cash_value_);
    PutDouble(r, kUnallocated, unallocated_);
    PutDouble(r, kExchRate, exch_rate_);
    for (int i = 0; i < kSlots; ++i) {
      Put(r, kAllocFlag + 2 * i, 2, "n");
      Put(r, slcash::kAllocUsed + 2 * i, 2, " ");
    }
    Put(r, kPostFlag, 2, "N");
    for (int i = 0; i < 3; ++i) Put(r, kCodes + 11 * i, 11, hdr_.codes[i]);
    Put(r, kUser, 11, std::string(fw::ch_getuser()).substr(0, 10).c_str());
    Put(r, kSysDate, 9, std::string(fw::Getsysdate()).substr(0, 8).c_str());
    Put(r, kSysTime, 9, std::string(fw::Getsystime()).substr(0, 8).c_str());
    Put(r, slcash::kEffDate, 9, doc_eff_date_);
    Put(r, slcash::kPeriod, 3, period_);
    Put(r, slcash::kYear, 5, doc_year4_);
    r[slcash::kChar2] = 'n';
    PutDouble(r, slcash::kAmount, 0);
    gosub_own(&ReceiptsImport::BuildExtensions, "BuildExtensions");

    document_begin();
    doc_written_ = true;
    int h = batch_handle();
    if (in_trial_) {
      // No cash-header mirror for a trial row; its extension record waits
      // for the conversion.
      slcash_sql_writex_0(h, r, nullptr);
      trial_ext_[std::string(r, 28)] = x_;
    } else {
      slcash_sql_writex(h, r, x_.data(), 0);
    }
    if (*fw::Geterrcode() < 0) {
      write_failed_ = true;
    } else {
      row_written();
      written_keys_.emplace_back(r, 28);
      char key[64];
      std::snprintf(key, sizeof key, "%.28s", r);
      char back[slcash::kFullLength];
      std::array<char, slcash::kExtLength> x_back{};
      slcash_sql_readx(h, key, 1, back, in_trial_ ? nullptr : x_back.data(), 0);
    }
    slot_count_ = 0;
    if (!continuation_) doc_total_ = 0;
  }

  // Rewrites the row in hand with its extension record.
  bool rewrite_row() {
    int h = batch_handle();
    if (in_trial_) {
      // As written: no cash-header mirror, the extension record kept aside.
      char sql[slcash::kSqlLength];
      const char* out = row_.data();
      if (fw::Ansisql()) {
        slcash_conv(1, sql, row_.data());
        out = sql;
      }
      ARewrite(h, out, slcash_stored_length(), 1);
      trial_ext_[std::string(row_.data(), 28)] = x_;
    } else {
      slcash_sql_rewritex(h, row_.data(), x_.data(), 0);
    }
    return *fw::Geterrcode() >= 0;
  }

  // The pages of the receipt written before the row in hand take its
  // recalculated cash value and extension amounts: the posting reads the
  // receipt's amount from its first page. False when one could not be
  // rewritten.
  bool restate_earlier_pages() {
    const std::string current(row_.data(), 28);
    int h = batch_handle();
    for (const std::string& written : written_keys_) {
      if (written == current) continue;
      char key[64];
      std::snprintf(key, sizeof key, "%s", written.c_str());
      std::array<char, slcash::kFullLength> row{};
      std::array<char, slcash::kExtLength> x{};
      slcash_sql_readx(h, key, 1, row.data(), in_trial_ ? nullptr : x.data(), 0);
      if (*fw::Geterrcode() < 0) return false;
      PutDouble(row.data(), plcash::kCashValue, cash_value_);
      if (in_trial_) {
        auto kept = trial_ext_.find(written);
        if (kept != trial_ext_.end()) BuildExtensionAmounts(kept->second.data());
        char sql[slcash::kSqlLength];
        const char* out = row.data();
        if (fw::Ansisql()) {
          slcash_conv(1, sql, row.data());
          out = sql;
        }
        ARewrite(h, out, slcash_stored_length(), 1);
      } else {
        BuildExtensionAmounts(x.data());
        slcash_sql_rewritex(h, row.data(), x.data(), 0);
      }
      if (*fw::Geterrcode() < 0) return false;
    }
    return true;
  }

  // ---- Allocation lines

  void validate_det() override {
    subroutine("validate_det");
    // Lines of a refused header belong to no document.
    if (!header_valid_) return;
    char ref[16] = {}, value[16] = {};
    take_detail(ref, sizeof ref, value, sizeof value);
    if (!long_amount_.empty() || fw::numchk(value, &line_value_, 2) < 0) {
      line_state_ = -1;
      if (!long_amount_.empty()) return refuse(long_amount_.c_str());
      return refuse(fw::fmsg("invalid_line_val", value, nullptr));
    }
    char key[64];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s", hdr_.party, ref);
    if (!key_exists(item_handle_, key)) {
      line_state_ = -1;
      return refuse((std::string("Item does not exist or is closed : ") + ref).c_str());
    }
    std::snprintf(line_ref_, sizeof line_ref_, "%s", ref);
    line_valid_ = -1;
  }

  void create_det() override {
    subroutine("create_det");
    if (write_failed_) return;
    if (slot_count_ == kSlotsPerRow) {
      // The row is full: it is kept as it is and the receipt goes on in a
      // continuation row, the allocated total running across both.
      if (!rewrite_row()) {
        write_failed_ = true;
        return;
      }
      ++page_;
      continuation_ = true;
      gosub_own(&ReceiptsImport::create_hdr, "create_hdr");
      continuation_ = false;
      if (write_failed_) return;
    }
    int i = ++slot_count_;
    char* r = row_.data();
    Put(r, plcash::kAllocRef + 12 * i, 12, line_ref_);
    PutDouble(r, plcash::kAllocAmount + 8 * i, line_value_);
    Put(r, plcash::kAllocFlag + 2 * i, 2, "n");
    Put(r, slcash::kAllocUsed + 2 * i, 2, "u");
    PutDouble(r, slcash::kAllocAmount2 + 8 * i, 0);
    PutDouble(x_.data(), ext_.slot_amount + 8 * i, line_value_);
    PutDouble(x_.data(), ext_.slot_orig + 8 * i, line_value_);
    doc_total_ = fw::veskround(doc_total_ + line_value_, 2);
  }

  // ---- End of a receipt

  const char* end_of_document_name() const override { return "EndOfCash"; }

  void end_of_document() override {
    subroutine("EndOfCash");
    bool accepted = false;
    if (header_valid_ && doc_written_ && !write_failed_) {
      if (calc_cash_) {
        cash_value_ = fw::veskround(doc_total_ + unallocated_, 2);
        PutDouble(row_.data(), plcash::kCashValue, cash_value_);
        BuildExtensionAmounts();
      }
      double expected = fw::veskround(cash_value_ - unallocated_, 2);
      if (fw::veskround(doc_total_, 2) != expected) {
        // Also after a rejected line: the lines kept no longer make up the
        // receipt, and that is an error of its own.
        refuse(total_not_equal_text(doc_total_, cash_value_, unallocated_).c_str());
      } else if (line_state_ >= 0) {
        // The row in hand first: the rewrite goes to the row last read.
        if (!rewrite_row() || (calc_cash_ && !restate_earlier_pages()) ||
            !mark_staging_rows(std::string(row_.data(), 24))) {
          refuse(fw::fmsg("write_error", nullptr));
        } else {
          accepted = true;
        }
      }
    } else if (write_failed_) {
      refuse(fw::fmsg("write_error", nullptr));
    }
    if (accepted) {
      document_commit();
      total_ = doc_total_;
      success_ = -1;
      std::snprintf(message_, sizeof message_, "%s",
                    fw::fmsg(trial() ? "cash_accepted" : "cash_created", nullptr));
      gosub(&ReceiptsImport::write_log, "write_log");
      success_ = 0;
    } else if (doc_written_) {
      // Nothing of a refused receipt stays in the batch: every row it wrote
      // goes with its extension rows.
      for (const std::string& key : written_keys_) {
        vxl_log(("Error - deleting batch: " + key).c_str(), "");
      }
      document_abort();
    }
    doc_written_ = false;
    write_failed_ = false;
    header_valid_ = 0;
    line_state_ = 0;
    written_keys_.clear();
    doc_stage_rows_.clear();
  }

  // ---- Trial conversion

  void store_trial_row(const char* stored) override {
    char full[slcash::kFullLength];
    if (fw::Ansisql()) {
      char sql[slcash::kSqlLength];
      std::memcpy(sql, stored, slcash::kSqlLength);
      slcash_conv(0, sql, full);
    } else {
      std::memcpy(full, stored, slcash::kFullLength);
    }
    auto found = trial_ext_.find(std::string(full, 28));
    slcash_sql_writex(batch_handle_, full, found != trial_ext_.end() ? found->second.data() : nullptr,
                      0);
    mark_trial_staging_rows(std::string(full, 24));
  }

 private:
  ReceiptExt ext_;
  std::array<char, slcash::kFullLength> row_{};
  std::array<char, slcash::kExtLength> x_{};
  std::array<char, slcust::kRowLength> customer_{};
  std::map<std::string, std::array<char, slcash::kExtLength>> trial_ext_;
  std::vector<std::string> written_keys_;
  char doc_key_[40] = {};
  char line_ref_[16] = {};
  std::string suffix_;
  double cash_value_ = 0, unallocated_ = 0, line_value_ = 0, doc_total_ = 0;
  int page_ = 1, slot_count_ = 0;
  int customer_handle_ = -1, bank_handle_ = -1, item_handle_ = -1;
  bool alpha_batches_ = false, continuation_ = false;
  bool doc_written_ = false, write_failed_ = false;
};

}  // namespace

int slcshif(int argc, char** argv) {
  vxl_log("slcshif - start: ZQ/1.17", "");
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
  ReceiptsImport program(names, 3, params, type);
  return program.run_import();
}

}  // namespace tp
