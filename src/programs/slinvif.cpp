#include "programs/slinvif.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bills/payment_terms.h"
#include "extensions/fx_layout.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/narratives.h"
#include "foundation/nl_validation.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "foundation/transaction_names.h"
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
#include "posting/slipst.h"
#include "posting/vat_register.h"
#include "programs/interface_files.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using namespace slinvrow;

constexpr int kBatchListRowLength = 8;

// The open items the header check reads (see validate_hdr): a cell that the
// database layer sets to -1 when it closes the handle.
int g_slinvif_items = -1;

// A text field: at most width - 1 characters, NUL-terminated.
void Put(char* row, int offset, int width, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(width - 1)) n = static_cast<size_t>(width - 1);
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::memcpy(row + offset, text ? text : "", n);
}

double GetDouble(const char* row, int offset) {
  double v = 0;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void Rtrim(char* text) { fw::s_rspace(text); }

bool Blank(const char* text) { return rtrimmed(text).empty(); }

std::string Field(const char* row, int offset, int width) {
  return rtrimmed(
      std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))).c_str());
}

struct Key {
  char text[kMaxKeyLength + 1] = {};
  explicit Key(const char* s) { ff::Copy(text, sizeof text, s); }
  explicit Key(const std::string& s) : Key(s.c_str()) {}
};

int XOffset(const char* name) { return fx_x_offset(kTable, name); }

int ExtLength() {
  const FxDefinitionData* def = fx_definition_data(kTable);
  return def != nullptr ? fx_x_size(*def) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Invoice-line records and hooks

int sli_vat_row_length() { return kRowLength + ExtLength(); }

void sli_line_key_make(char* destination, const char* doc_key, int page) {
  inv_line_key_make(destination, doc_key, page);
}

void sli_line_key_copy(const char* page_key, char* destination) {
  inv_line_key_copy(page_key, destination);
}

int sli_line_key_seq(const char* page_key, int* number) {
  return inv_line_key_seq(page_key, number);
}

void sli_line_from_rec(const char* row, SliLineRecord* r) {
  *r = SliLineRecord{};
  std::memcpy(r->page_key, row, kInvPageKeyLength);
  std::snprintf(r->currency, sizeof r->currency, "%.3s", row + kCurrency);
  r->rate = GetDouble(row, kRate);
  for (int n = 0; n < kSlots; ++n) {
    std::snprintf(r->codes[n], 18, "%.17s", row + kCodes + 18 * n);
    std::snprintf(r->descriptions[n], 32, "%.31s", row + kDescriptions + 32 * n);
    std::snprintf(r->types[n], 2, "%.1s", row + kLineTypes + 2 * n);
    std::snprintf(r->vat_codes[n], 4, "%.3s", row + kVatCodes + 4 * n);
    std::snprintf(r->projects[n], 12, "%.11s", row + kJobs + 12 * n);
    std::snprintf(r->expenses[n], 12, "%.11s", row + kExpenses + 12 * n);
    r->values[n] = GetDouble(row, kLineValues + 8 * n);
    r->base_values[n] = GetDouble(row, kLineBase + 8 * n);
  }
  const char* ext = row + kRowLength;
  // Only the per-line amounts of the fourth array come from the extension
  // record; the non-recoverable VAT arrays stay zero for sales.
  if (using_da0483() && XOffset("assess_value") >= 0) {
    std::memcpy(r->vat_basis, ext + XOffset("assess_value"), sizeof r->vat_basis);
  }
  if (using_da0659() && XOffset("exrate1") >= 0) {
    if (r->currency[0] == '\0' || r->currency[0] == ' ') {
      r->conv = cur_conv{};
    } else {
      char date[10];
      std::snprintf(date, sizeof date, "%.8s", row + kConvDate);
      double rate1 = 0, rate2 = 0;
      std::memcpy(&rate1, ext + XOffset("exrate1"), sizeof rate1);
      std::memcpy(&rate2, ext + XOffset("exrate2"), sizeof rate2);
      char op1[3] = {}, op2[3] = {};
      std::memcpy(op1, ext + XOffset("exop1"), 2);
      std::memcpy(op2, ext + XOffset("exop2"), 2);
      cur_conv saved = *cur_conv_last();
      cur_conv_set(syskey_val("BASECURR", "00"), r->currency, rate1, op1, rate2, op2, date, "", 0,
                   0);
      r->conv = *cur_conv_last();
      *cur_conv_last() = saved;
    }
  }
}

void sli_line_to_rec(const SliLineRecord* r, char* row) {
  std::memcpy(row, r->page_key, kInvPageKeyLength);
  row[kInvPageKeyLength] = '\0';
  Put(row, kCurrency, 4, r->currency);
  std::memcpy(row + kRate, &r->rate, sizeof r->rate);
  for (int n = 0; n < kSlots; ++n) {
    Put(row, kCodes + 18 * n, 18, r->codes[n]);
    Put(row, kDescriptions + 32 * n, 32, r->descriptions[n]);
    Put(row, kLineTypes + 2 * n, 2, r->types[n]);
    Put(row, kVatCodes + 4 * n, 4, r->vat_codes[n]);
    Put(row, kJobs + 12 * n, 12, r->projects[n]);
    Put(row, kExpenses + 12 * n, 12, r->expenses[n]);
    std::memcpy(row + kLineValues + 8 * n, &r->values[n], sizeof(double));
    std::memcpy(row + kLineBase + 8 * n, &r->base_values[n], sizeof(double));
  }
  char* ext = row + kRowLength;
  if (using_da0659() && XOffset("exrate1") >= 0) {
    std::memcpy(ext + XOffset("exrate1"), &r->conv.rate1, sizeof(double));
    std::memcpy(ext + XOffset("exrate2"), &r->conv.rate2, sizeof(double));
    std::memcpy(ext + XOffset("exop1"), r->conv.op1, 2);
    std::memcpy(ext + XOffset("exop2"), r->conv.op2, 2);
  }
}

int sli_line_next(int handle, void* record) {
  const int length = sli_vat_row_length();
  char key[kMaxKeyLength + 1] = {};
  std::vector<char> row(static_cast<size_t>(length));
  if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), length) < 0) return 0;
  sli_line_from_rec(row.data(), static_cast<SliLineRecord*>(record));
  return 1;
}

int sli_line_rewrite(int handle, void* record) {
  const int length = sli_vat_row_length();
  auto* r = static_cast<SliLineRecord*>(record);
  Key k(std::string(r->page_key, strnlen(r->page_key, kInvPageKeyLength)));
  std::vector<char> row(static_cast<size_t>(length));
  if (ARead(handle, fw::kReadDirect, k.text, 1, 1, row.data(), length) < 0) return 0;
  sli_line_to_rec(r, row.data());
  return ARewrite(handle, row.data(), length, 0) >= 0 ? 1 : 0;
}

int sli_line_write(int handle, void* record, const char* pattern_key) {
  const int length = sli_vat_row_length();
  auto* r = static_cast<SliLineRecord*>(record);
  Key k(pattern_key);
  std::vector<char> row(static_cast<size_t>(length));
  if (ARead(handle, fw::kReadDirect, k.text, 1, 0, row.data(), length) < 0) return 0;
  sli_line_to_rec(r, row.data());
  return AWrite(handle, row.data(), length, 0) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Set-up

namespace {

const ImportNames kNames = {"sl",
                            "invoice_interface",
                            "ZQ/1.32",
                            "306E592E-DBE9-4b65-91D2-948384126BC7",
                            "slinvif",
                            "SLFILESDD",
                            "SLPERIOD",
                            "SLPERS",
                            "SLINVASCDD",
                            "SLIFAUDIT",
                            "SLIASCDONE",
                            "SLIDEFAULT",
                            "SLLASTINV",
                            "SLIMPBATNO",
                            "SLIMPEFF",
                            nullptr,
                            "SLINVIFTYP",
                            "SLIVATDEF",
                            "SLISKIPHDR",
                            "sli",
                            "slt",
                            14,
                            "sl_invoice_line",
                            kRowLength,
                            4,
                            9999.0,
                            "invoice_no",
                            "customer_no",
                            nullptr,
                            "inv_created",
                            "rec_read",
                            "rec_accepted",
                            "rec_err"};

}  // namespace

SlInvImport::SlInvImport(const ImportNames& names, int argc, char** argv)
    : InvoiceImport(names, {kTable, kRowLength, kLineValues, kLineBase, "SI"}, argc, argv) {
  const FxDefinitionData* def = fx_definition_data(slcustrow::kTable);
  customer_ext_.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
}

SlInvImport::SlInvImport(int argc, char** argv)
    : InvoiceImport(kNames, {kTable, kRowLength, kLineValues, kLineBase, "SI"}, argc, argv) {
  auto param = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
  post_[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(param(2)[0])));
  if (post_[0] == '\0') post_[0] = 'n';
  if (post_[0] == 'y') posted_ = 0;
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(param(3)[0])));
  ascii_type_[0] = type == 'C' ? 'C' : 'F';
  // SLIDEFAULT may be empty: refused nominal codes then fail their lines.
  empty_default_code_allowed_ = true;
  const FxDefinitionData* def = fx_definition_data(slcustrow::kTable);
  customer_ext_.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
}

void SlInvImport::read_ledger_keys(int sysdir) {
  sl_curr_keys(sysdir, ledger_year_, currency_type_, base_currency_);
}

void SlInvImport::read_own_keys(int sysdir) {
  // A file's lines name the same posting codes again and again.
  if (nl_installed_ && remember_codes_) nl_context()->remember = 1;
  char value[64] = {};
  auto yes = [&](const char* key) {
    value[0] = '\0';
    return fw::t_rdsys(sysdir, key, value, 1, 1) && std::strcmp(value, "YES") == 0;
  };
  fw::t_rdsys(sysdir, "JCFILESDD", jc_dir_, 1, 1);
  jc_post_ = yes("SLJCPOST");
  value[0] = '\0';
  fw::t_rdsys(sysdir, "LOCALDEC", value, 1, 1);
  local_dec_ = value[0] ? std::atoi(value) : 2;
  local_values_ = yes("SLIMPLOCAL");
  value[0] = '\0';
  exch_round_ = !(fw::t_rdsys(sysdir, "EXCHROUND", value, 1, 1) && std::strcmp(value, "NO") == 0);
  calc_due_ = yes("SLICALCDUE");
  value[0] = '\0';
  fw::t_rdsys(sysdir, "SLCDEFAULT", value, 1, 1);
  std::snprintf(default_customer_, sizeof default_customer_, "%.8s", rtrimmed(value).c_str());
  pr_installed_ = yes("PR_INSTAL");
  if (pr_installed_ && jc_post_) {
    const char* text = fw::fmsg("pr_or_jc", nullptr);
    if (!silent_run_) fw::fpopmsg("pr_or_jc", nullptr);
    run_log_message(text);
    fw::dbi_close(sysdir);
    close_all();
    fw::finish_error(text);
  }
  detail_analysis_ = yes("SLIMPDETAN");
  fw::t_rdsys(sysdir, "SLCREDCAT", credit_terms_, 1, 1);
  calc_vat_ = syskey_yes("SLICALCVAT", "00") != 0;
}

void SlInvImport::open_tables() {
  batch_handle_ = AOpen((std::string(ledger_dir_) + "slinv.m").c_str(), nullptr, fw::kOpenUpdate,
                        nullptr, 0, 0);
  customer_handle_ =
      AOpen((std::string(ledger_dir_) + "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  cevat_handle_ =
      AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  if (pr_installed_) {
    project_handle_ = AOpen((std::string(ledger_dir_) + "prsi.m").c_str(), nullptr, fw::kOpenUpdate,
                            nullptr, 1, 0);
  }
  char name[64];
  std::snprintf(name, sizeof name, "slb%d.t", fw::uniqueno());
  batch_list_path_ = std::string(work_dir_) + name;
  fw::dbi_create(batch_list_path_.c_str(), 0, kBatchListRowLength, -1, 1, 0, 6, 0, 0);
  batch_list_handle_ = fw::dbi_open(batch_list_path_.c_str(), fw::kOpenUpdate);
  open_posting_queue();
  // A default customer or a customer for every header that names no
  // customer: an attended run says when it does not exist, and goes on.
  for (const char* code :
       {static_cast<const char*>(default_customer_), syskey_val("SLICUST", "00")}) {
    const std::string c = rtrimmed(code);
    if (c.empty() || customer_handle_ < 0) continue;
    Key k(c);
    if (ARead(customer_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0) < 0 && !silent_run_) {
      fw::fpopmsg("invalid_def_cust", c.c_str(), nullptr);
    }
  }
}

bool SlInvImport::batch_in_use(const char* number) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "SI%-4.4s", number);
  Key k(prefix);
  char row[kRowLength];
  ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  return ARead(batch_handle_, fw::kReadNext, k.text, 1, 0, row, kRowLength) >= 0 &&
         std::memcmp(row, prefix, 6) == 0;
}

void SlInvImport::own_fields(int* n) { fw::usefield(++*n, "post", 0, post_, "L1"); }

const char* SlInvImport::own_check(const char** field) {
  if (post_[0] != 'n' && post_[0] != 'y') {
    *field = "post";
    return "invalid_post";
  }
  return nullptr;
}

void SlInvImport::before_renames() {
  // A discarded trial leaves the extension rows of its pages behind in the
  // ledger's extension tables: they go with the trial.
  if (trial() && !trial_converted_) {
    int h = AOpen(trial_path_.c_str(), names_.batch_dict, fw::kOpenRead, nullptr, 0, 0);
    char key[kMaxKeyLength + 1] = {};
    char row[kRowLength];
    for (int mode = fw::kReadFirst; h >= 0 && ARead(h, mode, key, 1, 0, row, kRowLength) >= 0;
         mode = fw::kReadNext) {
      char page_key_text[kInvPageKeyLength + 1];
      std::snprintf(page_key_text, sizeof page_key_text, "%.28s", row);
      erasex_rows(kTable, batch_handle_, page_key_text, 0);
    }
    if (h >= 0) fw::dbi_close(h);
  }
}

void SlInvImport::before_finish() {
  // A run with post posts what earlier runs with post left unposted too,
  // also when it created nothing itself or found no file.
  if (post_[0] == 'y') {
    kill_point("before-posting");
    post_batches();
  }
  if (batch_list_handle_ >= 0) fw::dbi_close(batch_list_handle_);
  batch_list_handle_ = -1;
  if (!batch_list_path_.empty()) fw::dbi_drop(batch_list_path_.c_str(), 0);
}

// ---------------------------------------------------------------------------
// Fields of the lines

void SlInvImport::take_header_fields() {
  h_ = Header{};
  if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(h_.batch, 4);
    csv_field(h_.customer, 8);
    csv_field(h_.invoice, 10);
    csv_field(h_.reference, 10);
    csv_field(h_.invoice_date, 8);
    csv_field(h_.due_date, 8);
    csv_amount(h_.value, 20, "Invoice value");
    csv_amount(h_.discount, 20, "Discount");
    csv_field(h_.sett_date, 8);
    csv_field(h_.eff_date, 8);
    for (auto& a : h_.analysis) csv_field(a, 10);
    csv_field(h_.short_name, 3);
    // The local value is a field of its own only when local values are read.
    if (local_values_) csv_amount(h_.local, 20, "Local value");
    csv_field(h_.subst, 3);
  } else {
    line_field(h_.batch, 2, 4);
    line_field(h_.customer, 6, 8);
    line_field(h_.invoice, 14, 10);
    line_field(h_.reference, 24, 10);
    line_field(h_.invoice_date, 34, 8);
    line_field(h_.due_date, 42, 8);
    line_amount(h_.value, 50, 20, "Invoice value");
    line_amount(h_.discount, 70, 20, "Discount");
    line_field(h_.sett_date, 90, 8);
    line_field(h_.eff_date, 98, 8);
    for (int i = 0; i < 3; ++i) line_field(h_.analysis[i], 106 + 10 * i, 10);
    line_field(h_.short_name, 136, 3);
    if (local_values_) line_amount(h_.local, 139, 20, "Local value");
    line_field(h_.subst, 159, 3);
  }
  for (char* t :
       {h_.batch, h_.customer, h_.invoice, h_.reference, h_.invoice_date, h_.due_date, h_.value,
        h_.discount, h_.sett_date, h_.eff_date, h_.short_name, h_.local, h_.subst}) {
    Rtrim(t);
  }
  for (auto& a : h_.analysis) Rtrim(a);
  ff::Copy(doc_no_, sizeof doc_no_, h_.invoice);
  ff::Copy(party_, sizeof party_, h_.customer);
  if (batch_from_file_) ff::Copy(batch_, sizeof batch_, h_.batch);
}

void SlInvImport::take_detail_fields() {
  d_ = Detail{};
  if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(d_.code, 16);
    csv_field(d_.description, 20);
    csv_field(d_.vat, 3);
    csv_field(d_.type, 1);
    csv_field(d_.job, 10);
    csv_field(d_.expense, 10);
    csv_amount(d_.value, 20, "Line value");
    // Always present; used only when local values are read.
    if (local_values_) {
      csv_amount(d_.local, 20, "Local line value");
    } else {
      csv_field(d_.local, 20);
      d_.local[0] = '\0';
    }
    if (detail_analysis_) {
      for (auto& a : d_.analysis) csv_field(a, 10);
    }
  } else {
    line_field(d_.code, 2, 16);
    line_field(d_.description, 18, 20);
    line_field(d_.vat, 38, 3);
    line_field(d_.type, 41, 1);
    line_field(d_.job, 42, 10);
    line_field(d_.expense, 52, 10);
    line_amount(d_.value, 62, 20, "Line value");
    if (local_values_) line_amount(d_.local, 82, 20, "Local line value");
    if (detail_analysis_) {
      for (int i = 0; i < 3; ++i) line_field(d_.analysis[i], 102 + 10 * i, 10);
    }
  }
  for (char* t :
       {d_.code, d_.description, d_.vat, d_.type, d_.job, d_.expense, d_.value, d_.local}) {
    Rtrim(t);
  }
  for (auto& a : d_.analysis) Rtrim(a);
}

// ---------------------------------------------------------------------------
// Validation

bool SlInvImport::read_customer(const char* code) {
  customer_.fill('\0');
  std::fill(customer_ext_.begin(), customer_ext_.end(), '\0');
  if (customer_handle_ < 0) return false;
  Key k(code);
  file_select_ext(slcustrow::kTable, -1, 0);
  return readx(slcustrow::kTable, customer_handle_, 'D', 1, k.text, 0, customer_.data(),
               customer_ext_.empty() ? nullptr : customer_ext_.data(), 0, slcustrow::kRowLength,
               static_cast<int>(customer_ext_.size())) >= 1;
}

void SlInvImport::validate_hdr() {
  subroutine("validate_hdr");
  page_.fill('\0');
  project_row_.fill('\0');
  std::fill(ext_.begin(), ext_.end(), '\0');
  take_header_fields();
  line_valid_ = -1;
  has_local_ = false;
  header_value_ = header_local_ = discount_ = 0;
  auto done = [&] {
    header_valid_ = line_valid_ ? -1 : 0;
    line_state_ = 0;
  };
  if (!long_amount_.empty()) {
    refuse(long_amount_.c_str());
    return done();
  }
  if (substitute_customer_) {
    // A substitution code names the key whose value replaces the customer.
    char name[16];
    std::snprintf(name, sizeof name, "SLICUST%-3.3s", h_.subst);
    const std::string substitute = rtrimmed(syskey_setting(name));
    if (!substitute.empty()) {
      std::snprintf(h_.customer, sizeof h_.customer, "%.8s", substitute.c_str());
      std::snprintf(party_, sizeof party_, "%s", h_.customer);
    }
  }
  if (Blank(batch_)) {
    refuse(fw::fmsg("blank_batch_no", nullptr));
    return done();
  }
  if (Blank(h_.invoice)) {
    refuse(fw::fmsg("blank_invoice_no", nullptr));
    return done();
  }
  if (!Blank(h_.short_name) && !trans_check_shortname(h_.short_name, "SL", 0)) {
    refuse(fw::fmsg("invalid_short_name", h_.short_name, nullptr));
    return done();
  }
  if (!read_customer(h_.customer)) {
    if (default_customer_[0] == '\0') {
      refuse(fw::fmsg("customer_not_found", nullptr));
      return done();
    }
    if (!silent_run_ && report_on()) {
      const char* text = fw::fmsg("customer_default", h_.customer, default_customer_, nullptr);
      fw::printfld("message_line", "batch_number", batch_, "invoice_no", doc_no_, "customer_no",
                   party_, "reason", text, nullptr);
    }
    std::snprintf(h_.customer, sizeof h_.customer, "%s", default_customer_);
    std::snprintf(party_, sizeof party_, "%s", default_customer_);
    if (!read_customer(default_customer_)) {
      refuse(fw::fmsg("customer_not_found", nullptr));
      return done();
    }
  }
  ff::CopyMax(doc_eff_date_, sizeof doc_eff_date_, eff_from_file_ ? h_.eff_date : effective_date_,
              8);
  doc_year4_[0] = period_[0] = '\0';
  gosub(&SlInvImport::get_calendar, "get_calendar");
  if (!calendar_error_) {
    char yy[4] = {};
    int cal = calendar_table();
    if (cal >= 0) cal_date_lookup(doc_eff_date_, period_, yy, calendar_name_, cal);
  }
  const bool calendar_failed = calendar_error_ != 0;
  get_currency(Field(customer_.data(), slcustrow::kCurrency, 4).c_str());
  if (calendar_failed || !line_valid_) return done();
  {
    // The open items are opened for the first document and stay open for
    // the rest; the cell turns -1 when the handle is closed (a close of
    // every table), and the next document opens them again.
    if (g_slinvif_items < 0) {
      AOpen((std::string(ledger_dir_) + "slitem.m").c_str(), nullptr, fw::kOpenRead,
            &g_slinvif_items, 0, 1);
    }
    const int items = g_slinvif_items;
    if (items >= 0) {
      char key[32];
      ff::CopyPad(key, sizeof key, h_.customer, 8);
      ff::CopyPad(key + 8, sizeof key - 8, h_.invoice, 10);
      const bool exists = ARead(items, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0;
      if (exists) {
        refuse(fw::fmsg("open_item_exists", nullptr));
        return done();
      }
    }
  }
  {
    char prefix[kInvDocKeyLength + 1];
    inv_doc_key_make(prefix, "SI", batch_, h_.customer, h_.invoice);
    char first_page[kInvPageKeyLength + 1];
    inv_line_key_make(first_page, prefix, 0);  // "<document>/000"
    Key k(first_page);
    char row[kRowLength];
    ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
    if (ARead(batch_handle_, fw::kReadNext, k.text, 1, 0, row, kRowLength) >= 0 &&
        std::memcmp(row, prefix, kInvDocKeyLength) == 0) {
      refuse(fw::fmsg("inv_in_this_batch", nullptr));
      return done();
    }
  }
  if (!check_header_amounts(h_.invoice_date, h_.due_date, h_.value, h_.local, local_values_,
                            h_.discount, h_.sett_date, sizeof h_.sett_date)) {
    return done();
  }
  done();
}

void SlInvImport::validate_det() {
  subroutine("validate_det");
  if (!header_valid_) return;
  take_detail_fields();
  if (calc_vat_ && d_.type[0] == 'V') return;
  line_valid_ = -1;
  auto done = [&] {
    if (line_valid_) {
      if (line_state_ >= 0) ++line_state_;
    } else {
      line_state_ = -1;
    }
  };
  if (!long_amount_.empty()) {
    refuse(long_amount_.c_str());
    return done();
  }
  if (Blank(d_.vat)) {
    refuse(fw::fmsg("blank_vat_code", nullptr));
    return done();
  }
  char vat_row[kVatCodeRowLength] = {};
  if (!read_vat_code(cevat_handle_, Key(d_.vat).text, vat_row, sizeof vat_row)) {
    refuse(fw::fmsg("invalid_vat_code", d_.vat, nullptr));
    return done();
  }
  if (nl_installed_ && !(pr_installed_ && !Blank(d_.job))) {
    if (Blank(d_.code) && d_.type[0] == 'V') {
      ff::CopyMax(d_.code, sizeof d_.code, vat_row + 68, 17);
      Rtrim(d_.code);
    }
    ff::Copy(nominal_code_, sizeof nominal_code_, d_.code);
    const std::string given = rtrimmed(d_.code);
    gosub(&SlInvImport::CheckGLCode, "CheckGLCode");
    // A refused code is replaced by the default code (a warning the report
    // shows, not counted); without one (SLIDEFAULT empty) the line fails.
    if (Blank(default_code_) && Blank(nominal_code_)) {
      refuse(fw::fmsg("invalid_gl_code_err", given.c_str(), nullptr));
      return done();
    }
    ff::CopyMax(d_.code, sizeof d_.code, nominal_code_, 16);
  }
  if (!check_number(d_.value, &line_value_, "invalid_line_val", "invalid_line_val_dp")) {
    return done();
  }
  line_local_ = 0;
  if (local_values_) {
    if (!check_number(d_.local, &line_local_, "invalid_line_val_loc", "invalid_line_loc_dp")) {
      return done();
    }
    if (line_local_ != 0) has_local_ = true;
  }
  if (Blank(d_.job)) {
    d_.expense[0] = '\0';
  } else if (jc_post_) {
    auto exists = [&](const char* file, const char* code) {
      int h = AOpen((std::string(jc_dir_) + file).c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
      if (h < 0) return false;
      Key k(code);
      const bool found = ARead(h, fw::kReadDirect, k.text, 1, 0, nullptr, 0) >= 0;
      fw::dbi_close(h);
      return found;
    };
    if (!exists("jcmast.m", d_.job)) {
      refuse(fw::fmsg("invalid_job_code", d_.job, nullptr));
      return done();
    }
    if (Blank(d_.expense)) {
      refuse(fw::fmsg("blank_exp_code", nullptr));
      return done();
    }
    if (!exists("jcexps.m", d_.expense)) {
      refuse(fw::fmsg(jc_expense_msg_, d_.expense, nullptr));
      return done();
    }
  } else if (pr_installed_) {
    if (!ValidPR()) return done();
  }
  if (detail_analysis_) {
    static const char* const kTypes[3] = {"011", "012", "013"};
    static const char* const kLetters[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      if (!nacode_check(kTypes[i], d_.analysis[i], 0, 1)) {
        char text[128];
        std::snprintf(text, sizeof text, "Invalid detail analysis code %s: %-s", kLetters[i],
                      d_.analysis[i]);
        refuse(text);
        return done();
      }
    }
  }
  done();
}

bool SlInvImport::ValidPR() {
  if (Blank(d_.job) && Blank(d_.expense)) return true;
  if (!Blank(d_.code)) {
    refuse(fw::fmsg("enter_gl_or_pe", nullptr));
    return false;
  }
  char period[8];
  std::snprintf(period, sizeof period, "%.2s%.2s",
                std::strlen(doc_year4_) >= 4 ? doc_year4_ + 2 : "", period_);
  char code[32] = {};
  const int result =
      pr_validate_entry(d_.job, d_.expense, code, 1, silent_run_ ? 0 : 1, period, h_.invoice_date);
  if (result >= 0) {
    if (code[0]) std::snprintf(d_.code, sizeof d_.code, "%.16s", code);
    return true;
  }
  const char* id = nullptr;
  const char* arg = d_.job;
  switch (result) {
    case -1:
      id = "invalid_project";
      break;
    case -2:
    case -12:
      id = "invalid_revenue";
      arg = d_.expense;
      break;
    case -4:
      id = "bad_ind";
      break;
    case -5:
      id = "invalid_nlcode";
      arg = d_.code;
      break;
    case -7:
      id = "no_posting";
      break;
    case -8:
      id = "rev_not_detail";
      arg = d_.expense;
      break;
    case -9:
      id = "per_inactive";
      break;
    case -11:
      id = "bad_pr_period";
      arg = d_.code;
      break;
    case -13:
      id = "code_suspended";
      arg = d_.code;
      break;
    default: {
      // Any other refusal still says why the document failed.
      char number[16];
      std::snprintf(number, sizeof number, "%d", result);
      refuse(fw::fmsg("pr_refused", d_.job, d_.expense, number, nullptr));
      return false;
    }
  }
  refuse(fw::fmsg(id, arg, nullptr));
  return false;
}

// ---------------------------------------------------------------------------
// Building the document

void SlInvImport::set_text(int offset, int width, const char* text) {
  Put(page_.data(), offset, width, text);
}

void SlInvImport::set_double(int offset, double value) {
  std::memcpy(page_.data() + offset, &value, sizeof value);
}

void SlInvImport::put_ext(const char* name, const void* value, size_t n) {
  const int off = XOffset(name);
  if (off >= 0 && off + static_cast<int>(n) <= static_cast<int>(ext_.size())) {
    std::memcpy(ext_.data() + off, value, n);
  }
}

void SlInvImport::page_key(int page) {
  char doc[kInvDocKeyLength + 1];
  inv_doc_key_make(doc, "SI", batch_, h_.customer, h_.invoice);
  ff::Copy(doc_key_, sizeof doc_key_, doc);
  char key[kInvPageKeyLength + 1];
  sli_line_key_make(key, doc, page);
  std::memcpy(page_.data() + kKey, key, kInvPageKeyLength);
  page_[kInvPageKeyLength] = '\0';
  ff::CopyPad(project_row_.data(), kInvPageKeyLength + 1, key, kInvPageKeyLength);
}

void SlInvImport::init_lines() {
  // Each line field is an array of kSlots fields of one width: its texts
  // cleared to NULs, its amounts to 0.0 and its sequence numbers to 0 (all
  // zero bytes) at once.
  char* p = page_.data();
  std::memset(p + kCodes, 0, 18 * kSlots);
  std::memset(p + kDescriptions, 0, 32 * kSlots);
  std::memset(p + kVatCodes, 0, 4 * kSlots);
  std::memset(p + kJobs, 0, 12 * kSlots);
  std::memset(p + kExpenses, 0, 12 * kSlots);
  std::memset(p + kLineTypes, 0, 2 * kSlots);
  std::memset(p + kLineValues, 0, 8 * kSlots);
  std::memset(p + kLineBase, 0, 8 * kSlots);
  std::memset(p + kLineSeq, 0, 4 * kSlots);
  std::memset(project_row_.data() + prsirow::kProjects, 0, 21 * kSlots);
  std::memset(project_row_.data() + prsirow::kExpenses, 0, 21 * kSlots);
}

void SlInvImport::create_hdr() {
  subroutine("create_hdr");
  page_no_ = 1;
  slot_ = -1;
  seq_ = 0;
  line_total_ = base_total1_ = base_total2_ = goods_total_ = 0;
  write_failed_ = false;
  pages_written_ = false;
  // The analysis records belong to one document: a later document of the
  // same customer and invoice number starts afresh.
  analysis_.clear();
  page_key(1);
  set_text(kReference, 11, h_.reference);
  set_text(kInvoiceDate, 9, h_.invoice_date);
  char due[16];
  std::snprintf(due, sizeof due, "%s", h_.due_date);
  if (calc_due_ && Blank(due)) DUEDATE(due);
  if (Blank(due)) std::snprintf(due, sizeof due, "%s", h_.invoice_date);
  set_text(kDueDate, 9, due);
  set_text(kCustName, 33, Field(customer_.data(), slcustrow::kName, 33).c_str());
  set_text(kCustAlpha, 9, Field(customer_.data(), slcustrow::kAlpha, 10).c_str());
  set_text(kCurrency, 4, currency_);
  set_text(kUser, 11, fw::ch_getuser());
  set_text(kEntryDate, 9, fw::Getsysdate());
  set_text(kEntryTime, 9, fw::Getsystime());
  set_text(kSettDate, 10, h_.sett_date);
  set_text(kSettDate2, 9, h_.sett_date);
  for (int i = 0; i < 3; ++i) {
    const std::string code = Blank(h_.analysis[i])
                                 ? Field(customer_.data(), slcustrow::kAnalysis + 12 * i, 10)
                                 : std::string(h_.analysis[i]);
    set_text(kAnalysis + 11 * i, 11, code.c_str());
  }
  set_text(kPostingInd, 2, "N");
  set_text(kShortName, 4, h_.short_name);
  page_[kCustFlag] = customer_[slcustrow::kFlag873];
  set_text(kCustCode794, 3, Field(customer_.data(), slcustrow::kCode794, 2).c_str());
  set_double(kValue, fw::veskround(header_value_, doc_dec_));
  set_double(kDiscount, discount_);
  set_double(kDiscount2, discount_);
  set_double(kBaseValue, 0);
  set_double(kSpare134, 0);
  set_double(kSpare1272, 0);
  set_double(kSpare1280, 0);
  set_double(kRate, doc_rate_ == 0 ? 1 : doc_rate_);
  if (!ext_.empty() && using_da0659()) {
    put_ext("exrate1", &conv_.rate1, sizeof(double));
    put_ext("exrate2", &conv_.rate2, sizeof(double));
    put_ext("exop1", conv_.op1, 2);
    put_ext("exop2", conv_.op2, 2);
  }
  if (!ext_.empty() && using_da0370()) register_fields();
  init_lines();
}

void SlInvImport::register_fields() {
  // The customer's VAT register (its extension record), the register's type
  // and, for a register of type "C" or "P", the normal register it links to.
  char reg[4] = {};
  const int off = fx_x_offset(slcustrow::kTable, "vat_register");
  if (off >= 0 && !customer_ext_.empty()) {
    std::snprintf(reg, sizeof reg, "%.3s", customer_ext_.data() + off);
    Rtrim(reg);
  }
  char type[2] = {};
  char normal[4] = {};
  if (reg[0] == '\0') {
    type[0] = 'N';
  } else {
    char record[kVatRegRecordLength] = {};
    if (vatreg_valid(reg, record, 1, "NCP")) {
      type[0] = record[kVatRegType];
      if (type[0] == 'C' || type[0] == 'P') {
        char linked[4] = {};
        std::snprintf(linked, sizeof linked, "%.3s", record + kVatRegNormal);
        Rtrim(linked);
        char linked_record[kVatRegRecordLength] = {};
        if (vatreg_valid(linked, linked_record, 0, "N")) {
          std::snprintf(normal, sizeof normal, "%s", linked);
        }
      }
    }
  }
  put_ext("vat_register", reg, sizeof reg);
  put_ext("normal_register", normal, sizeof normal);
  put_ext("vat_type", type, sizeof type);
}

void SlInvImport::DUEDATE(char* due) {
  if (header_value_ < 0) {
    std::snprintf(due, 9, "%.8s", h_.invoice_date);
    return;
  }
  PayDays days = {};
  const std::string customer = rtrimmed(h_.customer);
  char credcat[8] = {};
  if (!cm_installed()) {
    std::snprintf(due, 9, "%.8s",
                  cm_cust_due_date(days, customer.c_str(), "", rtrimmed(credit_terms_).c_str(),
                                   credcat, h_.invoice_date));
    return;
  }
  for (int i = 0; i < 3; ++i) {
    std::snprintf(days[i], 4, "%.3s", customer_.data() + slcustrow::kPayDays + 3 * i);
  }
  const std::string terms = Field(customer_.data(), slcustrow::kTerms, 8);
  std::string category;
  int count = 0;
  const bool da0417 = using_da0417() != 0;
  cm_paycat_handle(1, fw::kOpenRead);
  if (da0417) {
    const int off = XOffset("payment_category");
    if (off >= 0)
      category = rtrimmed(std::string(ext_.data() + off, strnlen(ext_.data() + off, 4)).c_str());
    if (category.empty()) {
      category = rtrimmed(credit_terms_).substr(0, 4);
      char field[5] = {};
      std::snprintf(field, sizeof field, "%.4s", category.c_str());
      put_ext("payment_category", field, sizeof field);
    }
    CmPayCategory cat{};
    if (cm_paycat_read(category.c_str(), 0, &cat)) count = cat.inst_count;
  } else {
    category = Field(customer_.data(), slcustrow::kCategory, 2);
    SlPayMethod method{};
    if (cm_paycat_read39(category.c_str(), 0, &method)) count = method.inst_count;
  }
  cm_paycat_handle(2, 0);
  due[0] = '\0';
  if (count > 0 && da0417) {
    char key[32];
    std::snprintf(key, sizeof key, "%-4.4s%-8.8s%-2.2s", category.c_str(), terms.c_str(), "");
    if (syskey_val("SLCPINDD", "00") == std::string("LAST")) {
      char more[16];
      std::snprintf(more, sizeof more, "%3.3d", count - 1);
      std::strncat(key, more, sizeof key - std::strlen(key) - 1);
    }
    cm_payterm_handle(1, fw::kOpenRead);
    cm_paytype_handle(1, fw::kOpenRead);
    cm_payterm_find(key, 1);
    CmPayTermsLine line{};
    if (cm_payterm_read(key, &line)) {
      char type_code[8] = {};
      std::snprintf(type_code, sizeof type_code, "%.4s", line.payment_type);
      CmPayType type{};
      char type_text[4] = {};
      if (cm_paytype_read(type_code, 0, &type)) {
        std::snprintf(type_text, sizeof type_text, "%.2s", type.forbid_code);
      }
      const int off = fx_x_offset(slcustrow::kTable, "forbid_dates");
      char forbid[4] = {};
      if (off >= 0 && !customer_ext_.empty()) {
        std::snprintf(forbid, sizeof forbid, "%.2s", customer_ext_.data() + off);
      }
      char terms_days[8] = {};
      std::snprintf(terms_days, sizeof terms_days, "%.3s", line.terms);
      std::snprintf(due, 9, "%.8s",
                    cm_sl_due_date(days, h_.invoice_date, std::atoi(terms_days), category.c_str(),
                                   0, forbid, type_text));
    }
    cm_payterm_handle(2, 0);
    cm_paytype_handle(2, 0);
  } else if (count > 0) {
    // The rule letter and days come from the customer's credit terms (the
    // text the customer due-date rule reports), else from SLCREDCAT.
    cm_cust_due_date(days, customer.c_str(), category.c_str(), rtrimmed(credit_terms_).c_str(),
                     credcat, h_.invoice_date);
    std::string credit = rtrimmed(credcat);
    if (credit.empty()) credit = rtrimmed(credit_terms_);
    const char rule[2] = {credit.empty() ? '\0' : credit[0], '\0'};
    const int credit_days = credit.size() > 1 ? std::atoi(credit.c_str() + 1) : 0;
    std::snprintf(due, 9, "%.8s",
                  cm_due_date_calc(rule, days, h_.invoice_date, credit_days, 0, "", ""));
  } else {
    std::snprintf(due, 9, "%.8s",
                  cm_cust_due_date(days, customer.c_str(), category.c_str(),
                                   rtrimmed(credit_terms_).c_str(), credcat, h_.invoice_date));
  }
}

void SlInvImport::create_det() {
  subroutine("create_det");
  if (line_state_ < 0) return;
  if (++slot_ >= kSlots) {
    end_of_doc_ = 0;
    gosub_own(&SlInvImport::end_of_document, end_of_document_name());
    ++page_no_;
    slot_ = 0;
    page_key(page_no_);
    init_lines();
  }
  const int n = slot_;
  Put(page_.data(), kCodes + 18 * n, 18, d_.code);
  Put(page_.data(), kDescriptions + 32 * n, 32, d_.description);
  Put(page_.data(), kLineTypes + 2 * n, 2, d_.type);
  Put(page_.data(), kVatCodes + 4 * n, 4, d_.vat);
  if (pr_installed_) {
    Put(project_row_.data(), prsirow::kProjects + 21 * n, 21, d_.job);
    Put(project_row_.data(), prsirow::kExpenses + 21 * n, 21, d_.expense);
  } else {
    Put(page_.data(), kJobs + 12 * n, 12, d_.job);
    Put(page_.data(), kExpenses + 12 * n, 12, d_.expense);
  }
  set_double(kLineValues + 8 * n, line_value_);
  set_double(kLineBase + 8 * n, add_line(d_.type[0], line_value_, line_local_));
  if (detail_analysis_) {
    InvAnalysisRecord r{};
    std::snprintf(r.key, sizeof r.key, "%-10.10s%-10.10s%4d", h_.customer, h_.invoice,
                  10 * (page_no_ - 1) + n);
    for (int i = 0; i < 3; ++i) std::snprintf(r.codes[i], 11, "%.10s", d_.analysis[i]);
    analysis_.push_back(r);
  }
  ++seq_;
  const int32_t seq = seq_;
  std::memcpy(page_.data() + kLineSeq + 4 * n, &seq, sizeof seq);
}

// ---------------------------------------------------------------------------
// Finishing a document

// With `with_totals` the page is the document's only one and gets the
// document's value and line count now, as the final pass would give them.
bool SlInvImport::write_page(int handle, bool with_totals) {
  set_double(kBaseValue, page_base_value());
  if (currency_[0] != '\0' && header_local_ != 0) {
    const double value = GetDouble(page_.data(), kValue);
    if (using_da0659() && !ext_.empty()) {
      const double rate = local_conv_rate(value, header_local_);
      put_ext("exrate1", &rate, sizeof rate);
    } else {
      set_double(kRate, fw::veskround(value / header_local_, 9));
    }
  }
  if (with_totals) {
    set_double(kValue, fw::veskround(line_total_, doc_dec_));
    const int32_t count = seq_;
    std::memcpy(page_.data() + kLineCount, &count, sizeof count);
  }
  if (row_write_fails()) return false;
  file_select_ext(kTable, -1, 0);
  const int ok = ext_.empty() ? (AWrite(handle, page_.data(), kRowLength, 1) >= 0 ? 1 : 0)
                              : writex(kTable, handle, page_.data(), ext_.data(), 1, kRowLength,
                                       static_cast<int>(ext_.size()));
  // The page's project row is written whether the page was or not.
  if (pr_installed_ && project_handle_ >= 0) {
    if (AWrite(project_handle_, project_row_.data(), prsirow::kRowLength, 1) < 0) {
      Key k(std::string(project_row_.data(), kInvPageKeyLength));
      if (ARead(project_handle_, fw::kReadDirect, k.text, 1, 1, nullptr, 0) >= 0) {
        ARewrite(project_handle_, project_row_.data(), prsirow::kRowLength, 0);
      }
    }
    *fw::Geterrcode() = 0;
  }
  if (ok < 1) return false;
  row_written();
  pages_written_ = true;
  batch_list_row();
  return true;
}

void SlInvImport::batch_list_row() {
  char row[kBatchListRowLength + 1] = {};
  std::snprintf(row, sizeof row, "SI%-6.6s", batch_);
  // A second row for the same batch is not written. It is looked for first:
  // the documents of a batch find their row among the reads the transaction
  // has made, without a statement.
  char listed[kBatchListRowLength + 1];
  if (batch_list_handle_ >= 0 &&
      !fw::dbi_read(batch_list_handle_, fw::kReadDirect, row, 1, 0, listed, kBatchListRowLength)) {
    fw::dbi_write(batch_list_handle_, row, kBatchListRowLength, 0);
  }
  *fw::Geterrcode() = 0;
  // Queued in the transaction of the document itself; a trial's documents
  // are queued when the trial is converted.
  queue_for_posting(row, post_[0] == 'y' && !trial());
}

void SlInvImport::final_pass(int handle) {
  Key k(std::string(doc_key_) + "/000");
  std::array<char, kRowLength> row{};
  ARead(handle, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  const double value = fw::veskround(line_total_, doc_dec_);
  const double base = page_base_value();
  while (next_document_page(handle, k.text, row.data())) {
    std::memcpy(row.data() + kValue, &value, sizeof value);
    std::memcpy(row.data() + kBaseValue, &base, sizeof base);
    const int32_t count = seq_;
    std::memcpy(row.data() + kLineCount, &count, sizeof count);
    if (ARewrite(handle, row.data(), kRowLength, 0) < 0) {
      write_failed_ = true;
      return;
    }
    std::memcpy(page_.data(), row.data(), kRowLength);
    const bool first_page = std::strncmp(row.data() + kPageNo, "001", 3) == 0;
    if (!trial() && first_page && detail_analysis_) WriteSLANALM(analysis_);
  }
}

void SlInvImport::erase_project_rows() {
  if (!pr_installed_ || project_handle_ < 0) return;
  const std::string start = std::string(doc_key_) + "/000";
  Key k(start);
  char row[prsirow::kRowLength];
  ARead(project_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  while (ARead(project_handle_, fw::kReadNext, k.text, 1, 1, row, prsirow::kRowLength) >= 0 &&
         std::memcmp(row, doc_key_, kInvDocKeyLength) == 0) {
    AErase(project_handle_);
    Key again(start);
    std::memcpy(k.text, again.text, sizeof k.text);
    ARead(project_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  }
  *fw::Geterrcode() = 0;
}

void SlInvImport::report_success() {
  success_ = -1;
  total_ = line_total_;
  ff::Copy(message_, sizeof message_,
           fw::fmsg(trial() ? "invoice_accepted" : "invoice_created", nullptr));
  gosub(&SlInvImport::write_log, "write_log");
  success_ = 0;
}

void SlInvImport::end_of_document() {
  subroutine(end_of_document_name());
  // A trial run builds its pages in the trial table.
  if (trial()) {
    trial_handle_ = AOpen(trial_path_.c_str(), names_.batch_dict, fw::kOpenUpdate, nullptr, 0, 0);
    in_trial_ = trial_handle_ >= 0;
  }
  const int handle = batch_handle();
  if (header_valid_) {
    const bool calc_vat = calc_vat_;
    bool rejected = false;
    if (end_of_doc_) {
      if (line_state_ == 0) {
        // Not one line: the document is refused, and a file's is named.
        rejected = true;
        if (!staging_run_) refuse(fw::fmsg("no_detail_lines", nullptr));
      } else if (line_state_ < 0) {
        rejected = true;  // a failed line (reported when read)
      } else if (!calc_vat) {
        rejected = totals_refused();
      }
    }
    // The last page of a document of one page, whose lines the VAT
    // calculation does not go over again, is written with the document's
    // totals at once: the final pass would only read it back to set them.
    const bool only_page = end_of_doc_ && !calc_vat && !trial() && !pages_written_ &&
                           std::strncmp(page_.data() + kPageNo, "001", 3) == 0;
    bool written_whole = false;
    if (!rejected && !write_failed_ && slot_ >= 0) {
      if (!write_page(handle, only_page)) {
        write_failed_ = true;
      } else {
        written_whole = only_page;
      }
    }
    if (end_of_doc_ && !rejected && !write_failed_ && calc_vat) {
      static const InvoiceLineHooks kHooks = {sli_line_next,     sli_line_rewrite,
                                              sli_line_write,    sli_line_key_make,
                                              sli_line_key_copy, sli_line_key_seq};
      // A VAT code the routine cannot read computes no VAT: the document is
      // refused rather than written without it.
      if (!calculate_vat(handle, sli_vat_row_length(), kHooks)) {
        refuse(fw::fmsg("invalid_vat_code", "", nullptr));
        rejected = true;
      }
    }
    if (end_of_doc_) {
      if (!rejected && !write_failed_) {
        if (!written_whole) {
          final_pass(handle);
        } else if (detail_analysis_) {
          WriteSLANALM(analysis_);
        }
      }
      if (rejected || write_failed_) {
        // Nothing of a refused document stays: its pages with their
        // extension rows, and its project rows.
        if (pages_written_) delete_document_pages(handle, true);
        erase_project_rows();
        if (write_failed_ && !rejected) refuse(fw::fmsg("write_error", nullptr));
      } else {
        // Counted as created only now that every page is written.
        report_success();
        if (trial()) {
          trial_analysis_.insert(trial_analysis_.end(), analysis_.begin(), analysis_.end());
        }
      }
      seq_ = 0;
      analysis_.clear();
      header_valid_ = 0;
    }
  }
  end_of_doc_ = 0;
  if (trial()) trial_swap_out();
}

void SlInvImport::store_trial_row(const char* row) {
  std::memcpy(page_.data(), row, kRowLength);
  // The converted document is queued with its page, in one transaction.
  char reference[16];
  std::snprintf(reference, sizeof reference, "SI%-6.4s", row + 2);
  queue_for_posting(reference, post_[0] == 'y');
  if (AWrite(batch_handle_, row, kRowLength, 1) < 0) {
    std::snprintf(party_, sizeof party_, "%s", Field(row, kCustomer, 8).c_str());
    std::snprintf(doc_no_, sizeof doc_no_, "%s", Field(row, kInvoice, 10).c_str());
    refuse(fw::fmsg("write_error", nullptr));
    return;
  }
  const bool first_page = std::strncmp(row + kPageNo, "001", 3) == 0;
  if (first_page && detail_analysis_) WriteSLANALM(trial_analysis_);
}

void SlInvImport::WriteSLANALM(const std::vector<InvAnalysisRecord>& list) {
  write_analysis(list, (std::string(ledger_dir_) + "slanal.m").c_str(),
                 Field(page_.data(), kCustomer, 8).c_str(),
                 Field(page_.data(), kInvoice, 10).c_str(), "slanal_write_error");
}

// ---------------------------------------------------------------------------
// Posting

void SlInvImport::post_batches() {
  fw::setapp("sl", "invoice_entry");
  close_all();
  if (!silent_run_) fw::openform("post_batch");
  // The run's own batch list, in key order.
  std::vector<std::string> own;
  if (int h = fw::dbi_open(batch_list_path_.c_str(), fw::kOpenRead); h >= 0) {
    char key[kMaxKeyLength + 1] = {};
    char row[kBatchListRowLength + 1] = {};
    for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row, kBatchListRowLength);
         mode = fw::kReadNext) {
      row[kBatchListRowLength] = '\0';
      own.push_back(rtrimmed(row));
    }
    fw::dbi_close(h);
  }
  bool post_failed = false;
  std::string failure;  // the first batch whose posting failed, and its step
  const bool all_posted = post_queued(
      own, "slinv.m",
      [&](const std::string& reference) {
        char batch[8];
        std::snprintf(batch, sizeof batch, "%.6s", reference.c_str());
        const int failed = slipst(batch, silent_run_ ? "y" : "n", 0, "sl", -1);
        if (failed != 0 && failure.empty()) {
          failure = post_failed_text(batch, slipst_last_totals().failed_step);
        }
        return failed;
      },
      &post_failed);
  batch_list_handle_ = -1;
  if (!silent_run_) fw::closform("post_batch");
  fw::setapp("sl", "invoice_interface");
  // A batch whose posting was aborted stays unposted (and queued for the
  // next run with post): the run ends with an error so that nobody takes it
  // for posted.
  if (!failure.empty()) {
    silent_write((failure + "\n").c_str());
    fw::aborterr(failure.c_str());
  }
  if (!all_posted) fw::aborterr(fw::fmsg("run_left_unposted", nullptr));
  if (!silent_run_) fw::fpopmsg("posting_complete", nullptr);
}

int slinvif(int argc, char** argv) {
  SlInvImport program(argc, argv);
  return program.run_import();
}

}  // namespace tp
