#include "programs/plinvif.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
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
#include "foundation/nl_validation.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "foundation/transaction_names.h"
#include "maintenance/plsupp.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "posting/plipst.h"
#include "posting/plipst_register.h"
#include "posting/vat_lines.h"
#include "posting/vat_register.h"
#include "programs/interface_files.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using namespace plinvrow;

constexpr int kPostListRowLength = 28;
// The supplier's extension table holding its retention code and VAT
// register (plsuppg.m).
constexpr int kSupplierRegisterTable = 214;
constexpr int kLongTextRowLength = kRowLength + 10 * 52;

// A text field: at most width - 1 characters, NUL-terminated.
void Put(char* row, int offset, int width, const char* text) {
  const size_t n = text ? std::min(std::strlen(text), static_cast<size_t>(width - 1)) : 0;
  std::memset(row + offset, 0, static_cast<size_t>(width));
  if (n > 0) std::memcpy(row + offset, text, n);
}

double GetDouble(const char* row, int offset) {
  double v = 0;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

void Rtrim(char* text) { fw::s_rspace(text); }

bool Blank(const char* text) { return rtrimmed(text).empty(); }

std::string Field(const char* row, int offset, int width) {
  return rtrimmed(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))).c_str());
}

// A key text of at most the layer's key length.
struct Key {
  char text[kMaxKeyLength + 1] = {};
  explicit Key(const char* s) { ff::Copy(text, sizeof text, s); }
  explicit Key(const std::string& s) : Key(s.c_str()) {}
};

// `line` ("%-W.Ws" of it) into `padded`, which holds width + 1 bytes: the
// columns beyond the end of a short line are blanks.
void PadLine(char* padded, const char* line, int width) {
  ff::CopyPad(padded, static_cast<size_t>(width) + 1, line, width);
}

}  // namespace

// ---------------------------------------------------------------------------
// Page keys

void pli_line_key_make(char* destination, const char* doc_key, int page) {
  inv_line_key_make(destination, doc_key, page);
}

void pli_line_key_copy(const char* page_key, char* destination) {
  inv_line_key_copy(page_key, destination);
}

int pli_line_key_seq(const char* page_key, int* number) { return inv_line_key_seq(page_key, number); }

// ---------------------------------------------------------------------------
// Invoice-line records and hooks

namespace {

int XOffset(const char* name) { return fx_x_offset(kTable, name); }

}  // namespace

void pli_line_from_rec(const char* row, PliLineRecord* r) {
  *r = PliLineRecord{};
  std::memcpy(r->page_key, row, kPageKeyLength);
  std::snprintf(r->currency, sizeof r->currency, "%.3s", row + kCurrency);
  r->rate = GetDouble(row, kRate);
  for (int n = 0; n < kSlots; ++n) {
    std::snprintf(r->codes[n], 18, "%.17s", row + kCodes + 18 * n);
    std::snprintf(r->descriptions[n], 32, "%.31s", row + kDescriptions + 32 * n);
    std::snprintf(r->types[n], 2, "%.1s", row + kLineTypes + 2 * n);
    std::snprintf(r->vat_codes[n], 4, "%.3s", row + kVatCodes + 4 * n);
    std::snprintf(r->projects[n], 12, "%.11s", row + kProjects + 12 * n);
    std::snprintf(r->expenses[n], 12, "%.11s", row + kExpenses + 12 * n);
    r->values[n] = GetDouble(row, kLineValues + 8 * n);
    r->base_values[n] = GetDouble(row, kLineBase + 8 * n);
  }
  const char* ext = row + kRowLength;
  if (using_da0370()) {
    std::memcpy(r->non_rec_trans, ext + XOffset("non_rec_vat_trans"), sizeof r->non_rec_trans);
    std::memcpy(r->non_rec_loc, ext + XOffset("non_rec_vat_loc"), sizeof r->non_rec_loc);
  }
  if (using_da0659()) {
    if (r->currency[0] == '\0' || r->currency[0] == ' ') {
      r->conv = cur_conv{};
    } else {
      char date[10];
      std::snprintf(date, sizeof date, "%.8s", row + kEffDate);
      double rate1 = 0, rate2 = 0;
      std::memcpy(&rate1, ext + XOffset("exrate1"), sizeof rate1);
      std::memcpy(&rate2, ext + XOffset("exrate2"), sizeof rate2);
      char op1[3] = {}, op2[3] = {};
      std::memcpy(op1, ext + XOffset("exop1"), 2);
      std::memcpy(op2, ext + XOffset("exop2"), 2);
      cur_conv saved = *cur_conv_last();
      cur_conv_set(syskey_val("BASECURR", "00"), r->currency, rate1, op1, rate2, op2, date, "",
                   -1, -1);
      r->conv = *cur_conv_last();
      *cur_conv_last() = saved;
    }
  }
}

void pli_line_to_rec(const PliLineRecord* r, char* row) {
  std::memcpy(row, r->page_key, kPageKeyLength);
  row[kPageKeyLength] = '\0';
  Put(row, kCurrency, 4, r->currency);
  std::memcpy(row + kRate, &r->rate, sizeof r->rate);
  for (int n = 0; n < kSlots; ++n) {
    Put(row, kCodes + 18 * n, 18, r->codes[n]);
    Put(row, kDescriptions + 32 * n, 32, r->descriptions[n]);
    Put(row, kLineTypes + 2 * n, 2, r->types[n]);
    Put(row, kVatCodes + 4 * n, 4, r->vat_codes[n]);
    Put(row, kProjects + 12 * n, 12, r->projects[n]);
    Put(row, kExpenses + 12 * n, 12, r->expenses[n]);
    std::memcpy(row + kLineValues + 8 * n, &r->values[n], sizeof(double));
    std::memcpy(row + kLineBase + 8 * n, &r->base_values[n], sizeof(double));
  }
  char* ext = row + kRowLength;
  if (using_da0370()) {
    std::memcpy(ext + XOffset("non_rec_vat_trans"), r->non_rec_trans, sizeof r->non_rec_trans);
    std::memcpy(ext + XOffset("non_rec_vat_loc"), r->non_rec_loc, sizeof r->non_rec_loc);
  }
  if (using_da0659()) {
    std::memcpy(ext + XOffset("exrate1"), &r->conv.rate1, sizeof(double));
    std::memcpy(ext + XOffset("exrate2"), &r->conv.rate2, sizeof(double));
    std::memcpy(ext + XOffset("exop1"), r->conv.op1, 2);
    std::memcpy(ext + XOffset("exop2"), r->conv.op2, 2);
  }
}

int pli_line_next(int handle, void* record) {
  char key[kMaxKeyLength + 1] = {};
  std::vector<char> row(kPliVatRowLength);
  if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kPliVatRowLength) < 0) return 0;
  pli_line_from_rec(row.data(), static_cast<PliLineRecord*>(record));
  return 1;
}

int pli_line_rewrite(int handle, void* record) {
  auto* r = static_cast<PliLineRecord*>(record);
  Key k(std::string(r->page_key, strnlen(r->page_key, kPageKeyLength)));
  std::vector<char> row(kPliVatRowLength);
  if (ARead(handle, fw::kReadDirect, k.text, 1, 1, row.data(), kPliVatRowLength) < 0) return 0;
  pli_line_to_rec(r, row.data());
  return ARewrite(handle, row.data(), kPliVatRowLength, 0) >= 0 ? 1 : 0;
}

int pli_line_write(int handle, void* record, const char* pattern_key) {
  auto* r = static_cast<PliLineRecord*>(record);
  Key k(pattern_key);
  std::vector<char> row(kPliVatRowLength);
  if (ARead(handle, fw::kReadDirect, k.text, 1, 0, row.data(), kPliVatRowLength) < 0) return 0;
  pli_line_to_rec(r, row.data());
  return AWrite(handle, row.data(), kPliVatRowLength, 0) >= 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Set-up

namespace {

const ImportNames kNames = {"pl",
                            "invoice_interface",
                            "ZQ/1.32",
                            "74D1961C-5CE9-4165-A860-A256783CBCA7",
                            "plinvif",
                            "PLFILESDD",
                            "PLPERIOD",
                            "PLPERS",
                            "PLINVASCDD",
                            "PLIFAUDIT",
                            "PLIASCDONE",
                            "PLIDEFAULT",
                            "PLLASTINV",
                            "PLIMPBATNO",
                            "PLIMPEFF",
                            nullptr,
                            "PLINVIFTYP",
                            "PLIVATDEF",
                            "PLISKIPHDR",
                            "pli",
                            "plt",
                            14,
                            "plinv",
                            kRowLength,
                            4,
                            9999.0,
                            "invoice_no",
                            "supplier_no",
                            "inv_amount",
                            "inv_created",
                            "rec_read",
                            "rec_accepted",
                            "rec_err"};

}  // namespace

PlInvImport::PlInvImport(const ImportNames& names, int argc, char** argv)
    : InvoiceImport(names, {kTable, kRowLength, kLineValues, kLineBase, "PI"}, argc, argv) {}

PlInvImport::PlInvImport(int argc, char** argv)
    : InvoiceImport(kNames, {kTable, kRowLength, kLineValues, kLineBase, "PI"}, argc, argv) {
  auto param = [&](int i) -> const char* { return i < argc && argv[i] ? argv[i] : ""; };
  post_[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(param(2)[0])));
  if (post_[0] == '\0') post_[0] = 'n';
  if (post_[0] == 'y') posted_ = 0;
  const char type = static_cast<char>(std::toupper(static_cast<unsigned char>(param(3)[0])));
  ascii_type_[0] = type == 'C' ? 'C' : 'F';
}

void PlInvImport::read_ledger_keys(int sysdir) {
  pl_curr_keys(sysdir, ledger_year_, currency_type_, base_currency_);
}

void PlInvImport::read_own_keys(int sysdir) {
  // A file's lines name the same posting codes again and again.
  if (nl_installed_ && remember_codes_) nl_context()->remember = 1;
  char value[64] = {};
  auto yes = [&](const char* key) {
    value[0] = '\0';
    return fw::t_rdsys(sysdir, key, value, 1, 1) && std::strcmp(value, "YES") == 0;
  };
  fw::t_rdsys(sysdir, "JCFILESDD", jc_dir_, 1, 1);
  jc_post_ = yes("PLJCPOST");
  value[0] = '\0';
  fw::t_rdsys(sysdir, "LOCALDEC", value, 1, 1);
  local_dec_ = value[0] ? std::atoi(value) : 2;
  if (!fw::t_rdsys(sysdir, "PLGOODSUSP", value, 0, 1)) missing_key("PLGOODSUSP");
  std::snprintf(goods_susp_, sizeof goods_susp_, "%.16s", value);
  if (nl_installed_) {
    char check[64];
    std::snprintf(check, sizeof check, "%s", goods_susp_);
    if (nl_code_validate(check, nullptr, nl_context(), nullptr) != 0) {
      const char* text = fw::fmsg("invalid_def_gl_code", goods_susp_, "PLGOODSUSP", nullptr);
      if (!silent_run_) fw::fpopmsg("invalid_def_gl_code", goods_susp_, "PLGOODSUSP", nullptr);
      run_log_message(text);
      fw::dbi_close(sysdir);
      close_all();
      fw::finish_error(text);
    }
    fw::t_rdsys(sysdir, "NLPERIOD", nl_period_, 1, 1);
    if (std::strlen(nl_period_) < 2) {
      char p[8];
      std::snprintf(p, sizeof p, "0%.2s", nl_period_);
      std::snprintf(nl_period_, sizeof nl_period_, "%s", p);
    }
  }
  value[0] = '\0';
  fw::t_rdsys(sysdir, "PLIREGMTCH", value, 1, 1);
  match_by_our_ref_ = std::strcmp(value, "OUR") == 0;
  for (const char* key : {"PLLASTOURI", "PLLASTOURC"}) {
    if (!fw::t_rdsys(sysdir, key, value, 0, 1)) missing_key(key);
  }
  our_ref_from_file_ = yes("PLIMPOURRF");
  local_values_ = yes("PLIMPLOCAL");
  value[0] = '\0';
  exch_round_ = !(fw::t_rdsys(sysdir, "EXCHROUND", value, 1, 1) && std::strcmp(value, "NO") == 0);
  fw::t_rdsys(sysdir, "PLPAYTERMS", pay_terms_, 1, 1);
  calc_due_ = yes("PLICALCDUE");
  value[0] = '\0';
  fw::t_rdsys(sysdir, "PLSDEFAULT", value, 1, 1);
  std::snprintf(default_supplier_, sizeof default_supplier_, "%.8s", rtrimmed(value).c_str());
  pr_installed_ = yes("PR_INSTAL");
  if (pr_installed_ && jc_post_) {
    const char* text = fw::fmsg("pr_or_jc", nullptr);
    if (!silent_run_) fw::fpopmsg("pr_or_jc", nullptr);
    run_log_message(text);
    fw::dbi_close(sysdir);
    close_all();
    fw::finish_error(text);
  }
  detail_analysis_ = yes("PLIMPDETAN");
  long_text_field_ = syskey_yes("PLIMPLGTXT", "00") != 0;
  long_texts_ = long_text_field_;
  calc_vat_ = syskey_yes("PLICALCVAT", "00") != 0;
  invoice_texts_ = syskey_yes("PLINVTEXT", "00") != 0;
  auth_date_ = syskey_yes("PLAUTH", "00") != 0;
}

void PlInvImport::open_tables() {
  batch_handle_ = AOpen((std::string(ledger_dir_) + "plinv.m").c_str(), nullptr, fw::kOpenUpdate,
                        nullptr, 0, 0);
  supplier_handle_ = AOpen((std::string(ledger_dir_) + "plsupp.m").c_str(), nullptr, fw::kOpenRead,
                           nullptr, 0, 0);
  cevat_handle_ =
      AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  // The open items, looked up for every document (its invoice number and
  // our reference): -1 when the ledger has no plitem.m.
  items_handle_ = AOpen((std::string(ledger_dir_) + "plitem.m").c_str(), nullptr, fw::kOpenRead,
                        nullptr, 1, 0);
  char name[64];
  std::snprintf(name, sizeof name, "plb%d.t", fw::uniqueno());
  post_list_path_ = std::string(work_dir_) + name;
  fw::dbi_create(post_list_path_.c_str(), 0, kPostListRowLength, -1, 1, 0, 27, 0, 0);
  post_list_handle_ = fw::dbi_open(post_list_path_.c_str(), fw::kOpenUpdate);
  open_posting_queue();
  if (default_supplier_[0] && supplier_handle_ >= 0) {
    Key k(default_supplier_);
    if (ARead(supplier_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0) < 0 && !silent_run_) {
      fw::fpopmsg("invalid_def_supp", default_supplier_, nullptr);
    }
  }
}

bool PlInvImport::batch_in_use(const char* number) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "PI%-4.4s", number);
  Key k(prefix);
  char row[kRowLength];
  ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  return ARead(batch_handle_, fw::kReadNext, k.text, 1, 0, row, kRowLength) >= 0 &&
         std::memcmp(row, prefix, 6) == 0;
}

void PlInvImport::own_fields(int* n) { fw::usefield(++*n, "post", 0, post_, "L1"); }

const char* PlInvImport::own_check(const char** field) {
  if (post_[0] != 'n' && post_[0] != 'y') {
    *field = "post";
    return "invalid_post";
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The run's transaction

void PlInvImport::before_file(const std::string& name) {
  InvoiceImport::before_file(name);
  file_total_ = 0;
  reg_flag_ = ' ';
  seq_ = 0;
}

void PlInvImport::after_file(const std::string& name) {
  (void)name;
  if (!silent_run_ && report_on()) {
    char total[32];
    std::snprintf(total, sizeof total, "%20.2f", file_total_);
    fw::printfld("batch_total", "batch_total", total, nullptr);
  }
  run_total_ = fw::veskround(run_total_ + file_total_, 2);
  file_total_ = 0;
}

void PlInvImport::before_renames() {
  // A discarded trial leaves the extension rows of its pages behind in the
  // ledger's extension tables: they go with the trial.
  if (trial() && !trial_converted_) {
    int h = AOpen(trial_path_.c_str(), names_.batch_dict, fw::kOpenRead, nullptr, 0, 0);
    char key[kMaxKeyLength + 1] = {};
    char row[kRowLength];
    for (int mode = fw::kReadFirst;
         h >= 0 && ARead(h, mode, key, 1, 0, row, kRowLength) >= 0; mode = fw::kReadNext) {
      char page_key[kPageKeyLength + 1];
      std::snprintf(page_key, sizeof page_key, "%.28s", row);
      erasex_rows(kTable, batch_handle_, page_key, 0);
    }
    if (h >= 0) fw::dbi_close(h);
  }
  check_pr();
}

void PlInvImport::before_finish() {
  // A run with post posts what earlier runs with post left unposted too,
  // also when it created nothing itself or found no file.
  if (post_[0] == 'y') {
    kill_point("before-posting");
    post_invoice();
  }
  if (post_list_handle_ >= 0) fw::dbi_close(post_list_handle_);
  post_list_handle_ = -1;
  if (!post_list_path_.empty()) fw::dbi_drop(post_list_path_.c_str(), 0);
}

// ---------------------------------------------------------------------------
// Fields of the lines

void PlInvImport::take_header_fields() {
  h_ = Header{};
  if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(h_.batch, 4);
    csv_field(h_.supplier, 8);
    csv_field(h_.invoice, 10);
    csv_field(h_.second_ref, 10);
    csv_field(h_.invoice_date, 8);
    csv_field(h_.due_date, 8);
    csv_amount(h_.value, 20, "Invoice value");
    csv_amount(h_.discount, 20, "Discount");
    csv_field(h_.sett_date, 8);
    csv_field(h_.eff_date, 8);
    for (auto& a : h_.analysis) csv_field(a, 10);
    csv_field(h_.short_name, 3);
    csv_field(h_.our_ref, 10);
    csv_field(h_.reg_flag, 1);
    if (local_values_) csv_amount(h_.local, 20, "Local value");
    if (invoice_texts_ && using_da0904()) {
      for (auto& t : h_.text) csv_field(t, 30);
    }
  } else {
    // Columns beyond the end of a short line are blank fields.
    char padded[512];
    PadLine(padded, line_, 500);
    char saved[512];
    std::memcpy(saved, line_, sizeof saved);
    std::memcpy(line_, padded, sizeof padded);
    line_field(h_.batch, 2, 4);
    line_field(h_.supplier, 6, 8);
    line_field(h_.invoice, 14, 10);
    line_field(h_.second_ref, 24, 10);
    line_field(h_.invoice_date, 34, 8);
    line_field(h_.due_date, 42, 8);
    line_amount(h_.value, 50, 20, "Invoice value");
    line_amount(h_.discount, 70, 20, "Discount");
    line_field(h_.sett_date, 90, 8);
    line_field(h_.eff_date, 98, 8);
    for (int i = 0; i < 3; ++i) line_field(h_.analysis[i], 106 + 10 * i, 10);
    line_field(h_.short_name, 136, 3);
    line_field(h_.our_ref, 139, 10);
    line_field(h_.reg_flag, 149, 1);
    if (local_values_) line_amount(h_.local, 150, 20, "Local value");
    if (invoice_texts_ && using_da0904()) {
      for (int i = 0; i < 6; ++i) line_field(h_.text[i], 170 + 30 * i, 30);
    }
    std::memcpy(line_, saved, sizeof saved);
  }
  for (char* t : {h_.batch, h_.supplier, h_.invoice, h_.second_ref, h_.invoice_date, h_.due_date,
                  h_.value, h_.discount, h_.sett_date, h_.eff_date, h_.short_name, h_.our_ref,
                  h_.local}) {
    Rtrim(t);
  }
  for (auto& a : h_.analysis) Rtrim(a);
  ff::Copy(doc_no_, sizeof doc_no_, h_.invoice);
  ff::Copy(party_, sizeof party_, h_.supplier);
  if (batch_from_file_) ff::Copy(batch_, sizeof batch_, h_.batch);
}

void PlInvImport::take_detail_fields() {
  d_ = Detail{};
  if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(d_.code, 16);
    csv_field(d_.description, 20);
    csv_field(d_.vat, 3);
    csv_field(d_.type, 1);
    csv_field(d_.project, 10);
    csv_field(d_.expense, 10);
    csv_amount(d_.value, 20, "Line value");
    if (local_values_) csv_amount(d_.local, 20, "Local line value");
    if (detail_analysis_) {
      for (auto& a : d_.analysis) csv_field(a, 10);
    }
    if (long_text_field_) csv_field(d_.long_text, 50);
  } else {
    char padded[512];
    PadLine(padded, line_, 182);
    char saved[512];
    std::memcpy(saved, line_, sizeof saved);
    std::memcpy(line_, padded, sizeof padded);
    line_field(d_.code, 2, 16);
    line_field(d_.description, 18, 20);
    line_field(d_.vat, 38, 3);
    line_field(d_.type, 41, 1);
    line_field(d_.project, 42, 10);
    line_field(d_.expense, 52, 10);
    line_amount(d_.value, 62, 20, "Line value");
    if (local_values_) line_amount(d_.local, 82, 20, "Local line value");
    if (detail_analysis_) {
      for (int i = 0; i < 3; ++i) line_field(d_.analysis[i], 102 + 10 * i, 10);
    }
    if (long_text_field_) line_field(d_.long_text, 132, 50);
    std::memcpy(line_, saved, sizeof saved);
  }
  for (char* t : {d_.code, d_.description, d_.vat, d_.type, d_.project, d_.expense, d_.value,
                  d_.local, d_.long_text}) {
    Rtrim(t);
  }
  for (auto& a : d_.analysis) Rtrim(a);
}

// ---------------------------------------------------------------------------
// Validation

void PlInvImport::validate_hdr() {
  subroutine("validate_hdr");
  page_.fill('\0');
  std::fill(ext_.begin(), ext_.end(), '\0');
  take_header_fields();
  line_valid_ = -1;
  has_local_ = false;
  coded_ = false;
  registered_batch_[0] = '\0';
  header_value_ = header_local_ = discount_ = 0;
  auto done = [&] {
    header_valid_ = line_valid_ ? -1 : 0;
    line_state_ = 0;
  };
  if (!long_amount_.empty()) {
    refuse(long_amount_.c_str());
    return done();
  }
  reg_flag_ = h_.reg_flag[0] == '\0' ? ' ' : h_.reg_flag[0];
  if (reg_flag_ != ' ' && reg_flag_ != 'r' && reg_flag_ != 'c') {
    refuse(fw::fmsg("invalid_reg_coded", nullptr));
    return done();
  }
  last_coded_ = reg_flag_ == 'c';
  if (reg_flag_ == 'c') {
    validate_coded();
    return done();
  }
  if (Blank(batch_)) {
    refuse(fw::fmsg("blank_batch_no", nullptr));
    return done();
  }
  if (Blank(h_.invoice)) {
    refuse(fw::fmsg("blank_invoice_no", nullptr));
    return done();
  }
  if (our_ref_from_file_ && Blank(h_.our_ref)) {
    refuse(fw::fmsg("blank_ourref", nullptr));
    return done();
  }
  if (!Blank(h_.short_name) && !trans_check_shortname(h_.short_name, "PL", 0)) {
    refuse(fw::fmsg("invalid_short_name", h_.short_name, nullptr));
    return done();
  }
  supplier_.fill('\0');
  {
    Key k(h_.supplier);
    if (supplier_handle_ < 0 || ARead(supplier_handle_, fw::kReadDirect, k.text, 1, 0,
                                      supplier_.data(), plsupprow::kRowLength) < 0) {
      if (default_supplier_[0] == '\0') {
        refuse(fw::fmsg("supplier_not_found", nullptr));
        return done();
      }
      if (!silent_run_ && report_on()) {
        const char* text = fw::fmsg("supplier_default", h_.supplier, default_supplier_, nullptr);
        fw::printfld("message_line", "batch_number", batch_, "invoice_no", doc_no_, "supplier_no",
                     party_, "reason", text, nullptr);
      }
      std::snprintf(h_.supplier, sizeof h_.supplier, "%s", default_supplier_);
      std::snprintf(party_, sizeof party_, "%s", default_supplier_);
      Key d(default_supplier_);
      if (supplier_handle_ < 0 || ARead(supplier_handle_, fw::kReadDirect, d.text, 1, 0,
                                        supplier_.data(), plsupprow::kRowLength) < 0) {
        refuse(fw::fmsg("supplier_not_found", nullptr));
        return done();
      }
    }
  }
  ff::CopyMax(doc_eff_date_, sizeof doc_eff_date_, eff_from_file_ ? h_.eff_date : effective_date_,
              8);
  doc_year4_[0] = period_[0] = '\0';
  gosub(&PlInvImport::get_calendar, "get_calendar");
  if (!calendar_error_) {
    char yy[4] = {};
    int cal = calendar_table();
    if (cal >= 0) cal_date_lookup(doc_eff_date_, period_, yy, calendar_name_, cal);
  }
  const bool calendar_failed = calendar_error_ != 0;
  get_currency(Field(supplier_.data(), plsupprow::kCurrency, 4).c_str());
  if (calendar_failed || !line_valid_) return done();

  {
    // An open item of this supplier and invoice number: plitem.m when the
    // ledger has it.
    if (items_handle_ >= 0) {
      char key[32];
      ff::CopyPad(key, sizeof key, h_.supplier, 8);
      ff::CopyPad(key + 8, sizeof key - 8, h_.invoice, 10);
      const bool exists = ARead(items_handle_, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0;
      if (exists) {
        refuse(fw::fmsg("open_item_exists", nullptr));
        return done();
      }
    }
  }
  if (!check_pifile_ordinary()) return done();
  if (!check_header_amounts(h_.invoice_date, h_.due_date, h_.value, h_.local, local_values_,
                            h_.discount, h_.sett_date, sizeof h_.sett_date)) {
    return done();
  }
  done();
}

void PlInvImport::validate_coded() {
  doc_dec_ = local_dec_;
  if (!match_by_our_ref_ && Blank(h_.invoice)) {
    refuse(fw::fmsg("blank_invoice_no", nullptr));
    return;
  }
  if (match_by_our_ref_ && Blank(h_.our_ref)) {
    refuse(fw::fmsg("blank_ourref", nullptr));
    return;
  }
  supplier_.fill('\0');
  Key k(h_.supplier);
  if (supplier_handle_ < 0 || ARead(supplier_handle_, fw::kReadDirect, k.text, 1, 0,
                                    supplier_.data(), plsupprow::kRowLength) < 0) {
    refuse(fw::fmsg("supplier_not_found", nullptr));
    return;
  }
  if (!check_pifile_coded()) return;
  if (!check_number(h_.value, &header_value_, "invalid_inv_val", "invalid_inv_val_dp")) return;
  if (fw::veskround(header_value_, local_dec_) !=
      fw::veskround(GetDouble(page_.data(), kValue), local_dec_)) {
    refuse(fw::fmsg("invalid_coded_value", nullptr));
    return;
  }
  if (local_values_) {
    check_number(h_.local, &header_local_, "invalid_inv_val_loc", "invalid_inv_loc_dp");
  }
}

bool PlInvImport::check_pifile_ordinary() {
  char prefix[kDocKeyLength + 1];
  inv_doc_key_make(prefix, "PI", batch_, h_.supplier, h_.invoice);
  char first_page[kPageKeyLength + 1];
  inv_line_key_make(first_page, prefix, 0);  // "<document>/000"
  Key k(first_page);
  char row[kRowLength];
  ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  if (ARead(batch_handle_, fw::kReadNext, k.text, 1, 0, row, kRowLength) >= 0 &&
      std::memcmp(row, prefix, kDocKeyLength) == 0) {
    refuse(fw::fmsg("inv_in_this_batch", nullptr));
    return false;
  }
  return true;
}

bool PlInvImport::check_pifile_coded() {
  const int index = match_by_our_ref_ ? 4 : 3;
  const std::string ref = match_by_our_ref_ ? rtrimmed(h_.our_ref) : rtrimmed(h_.invoice);
  char found[kRowLength];
  bool match = false;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", ref.c_str());
  int status = ARead(batch_handle_, fw::kReadDirect, key, index, 0, found, kRowLength);
  while (status >= 0) {
    const std::string row_ref =
        match_by_our_ref_ ? Field(found, kOurRef, 10) : Field(found, kInvoice, 10);
    if (row_ref != ref) break;
    if (Field(found, kSupplier, 8) == rtrimmed(h_.supplier)) {
      match = true;
      break;
    }
    status = ARead(batch_handle_, fw::kReadNext, key, index, 0, found, kRowLength);
  }
  if (!match) {
    refuse(fw::fmsg("inv_not_found", nullptr));
    return false;
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%.24s", found);
  Key k(prefix);
  ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  if (ARead(batch_handle_, fw::kReadNext, k.text, 1, 0, page_.data(), kRowLength) < 0 ||
      std::memcmp(page_.data(), prefix, kDocKeyLength) != 0) {
    refuse(fw::fmsg("inv_not_found", nullptr));
    return false;
  }
  if (!ext_.empty()) {
    // The registered page stands as it is, its extension record with it.
    char page_key_text[kPageKeyLength + 1];
    std::snprintf(page_key_text, sizeof page_key_text, "%.28s", page_.data());
    Key pk(page_key_text);
    file_select_ext(kTable, -1, 0);
    readx(kTable, batch_handle_, 'D', 1, pk.text, 0, page_.data(), ext_.data(), 0, kRowLength,
          static_cast<int>(ext_.size()));
  }
  if (page_[kPostingInd] != 'N') {
    refuse(fw::fmsg("inv_posted", nullptr));
    return false;
  }
  if (page_[kRegistered] != 'y') {
    refuse(fw::fmsg("inv_not_reg", nullptr));
    return false;
  }
  double value = 0;
  if (fw::numchk(h_.value, &value, local_dec_) == 0 &&
      fw::veskround(value, local_dec_) !=
          fw::veskround(GetDouble(page_.data(), kValue), local_dec_)) {
    refuse(fw::fmsg("reg_inv_diff_val", nullptr));
    return false;
  }
  if (match_by_our_ref_ && Blank(h_.invoice)) {
    std::snprintf(h_.invoice, sizeof h_.invoice, "%s", Field(page_.data(), kInvoice, 10).c_str());
    std::snprintf(doc_no_, sizeof doc_no_, "%s", h_.invoice);
  }
  std::snprintf(registered_batch_, sizeof registered_batch_, "%.4s", page_.data() + kBatch);
  coded_ = true;
  registered_currency();
  return true;
}

void PlInvImport::registered_currency() {
  // The coded document is the registered one: its lines convert with that
  // document's currency and rates, not with those the document read before
  // it left behind.
  std::snprintf(currency_, sizeof currency_, "%s", Field(page_.data(), kCurrency, 3).c_str());
  doc_rate_ = GetDouble(page_.data(), kRate);
  conv_ = cur_conv{};
  conv_.rate1 = 1;
  std::memcpy(conv_.op1, "*", 2);
  if (currency_[0] == '\0' || !using_da0659() || ext_.empty()) return;
  double rate1 = 0, rate2 = 0;
  char op1[3] = {}, op2[3] = {};
  const int r1 = XOffset("exrate1"), r2 = XOffset("exrate2");
  const int o1 = XOffset("exop1"), o2 = XOffset("exop2");
  if (r1 < 0 || r2 < 0 || o1 < 0 || o2 < 0) return;
  std::memcpy(&rate1, ext_.data() + r1, sizeof rate1);
  std::memcpy(&rate2, ext_.data() + r2, sizeof rate2);
  std::memcpy(op1, ext_.data() + o1, 2);
  std::memcpy(op2, ext_.data() + o2, 2);
  char date[10];
  std::snprintf(date, sizeof date, "%.8s", page_.data() + kEffDate);
  const cur_conv saved = *cur_conv_last();
  cur_conv_set(base_currency_, currency_, rate1, op1, rate2, op2, date, "", -1, -1);
  conv_ = *cur_conv_last();
  *cur_conv_last() = saved;
}

void PlInvImport::validate_det() {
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
  // CheckGLCode: never fails the line.
  if (nl_installed_ && !(pr_installed_ && !Blank(d_.project))) {
    if (Blank(d_.code) && d_.type[0] == 'V') {
      ff::CopyMax(d_.code, sizeof d_.code, vat_row + 68, 17);
      Rtrim(d_.code);
    }
    ff::Copy(nominal_code_, sizeof nominal_code_, d_.code);
    char saved_default[17];
    std::memcpy(saved_default, default_code_, sizeof saved_default);
    if (reg_flag_ == 'r') std::memcpy(default_code_, goods_susp_, sizeof default_code_);
    gosub(&PlInvImport::CheckGLCode, "CheckGLCode");
    std::memcpy(default_code_, saved_default, sizeof saved_default);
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
  if (Blank(d_.project)) {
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
    if (!exists("jcmast.m", d_.project)) {
      refuse(fw::fmsg("invalid_job_code", d_.project, nullptr));
      return done();
    }
    if (Blank(d_.expense)) {
      refuse(fw::fmsg("blank_exp_code", nullptr));
      return done();
    }
    if (!exists("jcexps.m", d_.expense)) {
      refuse(fw::fmsg("invalid_exp_code", d_.expense, nullptr));
      return done();
    }
  } else if (pr_installed_) {
    if (!ValidPR()) return done();
  }
  done();
}

bool PlInvImport::ValidPR() {
  if (!Blank(d_.code)) {
    refuse(fw::fmsg("enter_gl_or_pe", nullptr));
    return false;
  }
  char period[8];
  std::snprintf(period, sizeof period, "%.2s%.2s",
                std::strlen(doc_year4_) >= 4 ? doc_year4_ + 2 : "", period_);
  char code[32] = {};
  const int result =
      pr_validate_entry(d_.project, d_.expense, code, 1, silent_run_ ? 0 : 1, period,
                        h_.invoice_date);
  if (result >= 0) {
    if (code[0]) std::snprintf(d_.code, sizeof d_.code, "%.16s", code);
    return true;
  }
  const char* id = nullptr;
  const char* arg = d_.project;
  switch (result) {
    case -1: id = "invalid_project"; break;
    case -2: case -12: id = "invalid_expense"; arg = d_.expense; break;
    case -4: id = "bad_ind"; break;
    case -5: id = "invalid_nlcode"; arg = d_.code; break;
    case -7: id = "no_posting"; break;
    case -8: id = "exp_not_detail"; arg = d_.expense; break;
    case -9: id = "per_inactive"; break;
    case -11: id = "bad_pr_period"; arg = d_.code; break;
    case -13: id = "code_suspended"; arg = d_.code; break;
    default: {
      char number[16];
      std::snprintf(number, sizeof number, "%d", result);
      refuse(fw::fmsg("pr_refused", d_.project, d_.expense, number, nullptr));
      return false;
    }
  }
  refuse(fw::fmsg(id, arg, nullptr));
  return false;
}

// ---------------------------------------------------------------------------
// Building the document

void PlInvImport::set_text(int offset, int width, const char* text) {
  Put(page_.data(), offset, width, text);
}

void PlInvImport::set_double(int offset, double value) {
  std::memcpy(page_.data() + offset, &value, sizeof value);
}

void PlInvImport::page_key(int page) {
  char key[kPageKeyLength + 1];
  char doc[kDocKeyLength + 1];
  inv_doc_key_make(doc, "PI", coded_ ? registered_batch_ : batch_, h_.supplier, h_.invoice);
  ff::Copy(doc_key_, sizeof doc_key_, doc);
  pli_line_key_make(key, doc, page);
  std::memcpy(page_.data() + kKey, key, kPageKeyLength);
  page_[kPageKeyLength] = '\0';
}

void PlInvImport::init_lines() {
  // Each line field is an array of kSlots fields of one width: its texts
  // cleared to NULs, its amounts to 0.0 and its sequence numbers to 0 (all
  // zero bytes) at once.
  char* p = page_.data();
  std::memset(p + kCodes, 0, 18 * kSlots);
  std::memset(p + kDescriptions, 0, 32 * kSlots);
  std::memset(p + kVatCodes, 0, 4 * kSlots);
  std::memset(p + kProjects, 0, 12 * kSlots);
  std::memset(p + kExpenses, 0, 12 * kSlots);
  std::memset(p + kLineTypes, 0, 2 * kSlots);
  std::memset(p + kLineValues, 0, 8 * kSlots);
  std::memset(p + kLineBase, 0, 8 * kSlots);
  std::memset(p + kLineSeq, 0, 4 * kSlots);
}

void PlInvImport::create_hdr() {
  subroutine("create_hdr");
  page_no_ = 1;
  slot_ = -1;
  line_total_ = base_total1_ = base_total2_ = goods_total_ = 0;
  write_failed_ = false;
  pages_written_ = false;
  analysis_.clear();
  long_text_.clear();
  if (coded_) {
    std::snprintf(batch_, sizeof batch_, "%s", registered_batch_);
    page_key(1);
    set_text(kFlag1105, 2, "n");
    init_lines();
    return;
  }
  page_key(1);
  our_reference();
  set_text(kSecondRef, 12, h_.second_ref);
  set_text(kInvoiceDate, 10, h_.invoice_date);
  due_date();
  set_text(kSuppName, 34, Field(supplier_.data(), plsupprow::kName, 33).c_str());
  set_text(kSuppField, 10, Field(supplier_.data(), plsupprow::kAlpha, 9).c_str());
  set_text(kCurrency, 4, currency_);
  set_double(kRate, doc_rate_);
  set_text(kUser, 11, fw::ch_getuser());
  set_text(kEntryDate, 9, fw::Getsysdate());
  set_text(kEntryTime, 9, fw::Getsystime());
  set_text(kDiscDates, 9, h_.sett_date);
  set_text(kDiscDates + 9, 9, "        ");
  set_text(kDiscDates + 18, 9, "        ");
  set_text(kSettCat, 3, Field(supplier_.data(), plsupprow::kSettCat, 2).c_str());
  for (int i = 0; i < 3; ++i) {
    const std::string code = Blank(h_.analysis[i])
                                 ? Field(supplier_.data(), plsupprow::kAnalysis + 11 * i, 10)
                                 : std::string(h_.analysis[i]);
    set_text(kAnalysis + 11 * i, 11, code.c_str());
  }
  set_text(kSettDate, 10, h_.sett_date);
  set_text(kPostingInd, 2, "N");
  set_text(kFlag1105, 2, "n");
  set_text(kShortName, 4, h_.short_name);
  set_text(kRegistered, 1, reg_flag_ == 'r' ? "y" : "n");
  page_[kRegistered] = reg_flag_ == 'r' ? 'y' : 'n';
  set_text(kAuthoriser, 12, "           ");
  set_text(kFlag1249, 2, "n");
  set_text(kBlank1251, 2, " ");
  set_text(kBlank1253, 3, "  ");
  set_text(kBlank1333, 17, "                ");
  set_text(kAuthDate, 10, auth_date_ ? fw::Getsysdate() : "        ");
  set_text(kEffDate, 9, doc_eff_date_);
  set_text(kPeriod, 3, period_);
  set_text(kYear, 5, doc_year4_);
  set_double(kValue, fw::veskround(header_value_, doc_dec_));
  set_double(kBaseValue, 0);
  set_double(kDiscount, discount_);
  set_double(kDiscValues, discount_);
  if (!ext_.empty() && using_da0659()) {
    put_ext("exrate1", &conv_.rate1, sizeof(double));
    put_ext("exrate2", &conv_.rate2, sizeof(double));
    put_ext("exop1", conv_.op1, 2);
    put_ext("exop2", conv_.op2, 2);
  }
  if (!ext_.empty() && using_da0370()) retention_and_register();
  init_lines();
}

void PlInvImport::put_ext(const char* name, const void* value, size_t n) {
  const int off = fx_x_offset(kTable, name);
  if (off >= 0 && off + static_cast<int>(n) <= static_cast<int>(ext_.size())) {
    std::memcpy(ext_.data() + off, value, n);
  }
}

void PlInvImport::retention_and_register() {
  // The supplier's retention code and VAT register come from its extension
  // record (plsuppg.m), read again with the supplier row.
  char retention[4] = {};
  char reg[4] = {};
  const FxDefinitionData* def = fx_definition_data(plsupp::kTable);
  std::vector<char> x(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
  const int ret_off = fx_x_offset(plsupp::kTable, "retention_code");
  const int reg_off = fx_x_offset(plsupp::kTable, "vat_register");
  if (!x.empty() && supplier_handle_ >= 0 && ret_off >= 0 && reg_off >= 0) {
    Key k(h_.supplier);
    std::vector<char> row(plsupprow::kRowLength);
    file_select_ext(plsupp::kTable, kSupplierRegisterTable, 0);
    if (readx(plsupp::kTable, supplier_handle_, 'D', 1, k.text, 0, row.data(), x.data(), 0,
              plsupprow::kRowLength, static_cast<int>(x.size())) >= 1) {
      std::snprintf(retention, sizeof retention, "%.3s", x.data() + ret_off);
      std::snprintf(reg, sizeof reg, "%.3s", x.data() + reg_off);
      Rtrim(retention);
      Rtrim(reg);
    }
  }
  char field[4] = {};
  std::snprintf(field, sizeof field, "%s", retention);
  put_ext("default_ret_code", field, sizeof field);
  std::snprintf(field, sizeof field, "%s", reg);
  put_ext("vat_register", field, sizeof field);
  // The register's type, and for a register of type "C" or "P" the normal
  // register linked to it; no register is a normal one; a register that is
  // not valid leaves both empty.
  char type[2] = {};
  char normal[4] = {};
  if (reg[0] == '\0') {
    type[0] = 'N';
  } else {
    char record[kVatRegRecordLength] = {};
    if (vatreg_valid(reg, record, 1, "NCP")) {
      type[0] = record[kVatRegType];
      if (type[0] == 'C' || type[0] == 'P') {
        std::snprintf(normal, sizeof normal, "%.3s", record + kVatRegNormal);
        Rtrim(normal);
      }
    }
  }
  put_ext("normal_register", normal, sizeof normal);
  put_ext("vat_type", type, sizeof type);
}

bool PlInvImport::our_ref_in_use(const char* ref) {
  Key k(ref);
  if (ARead(batch_handle_, fw::kReadDirect, k.text, 4, 0, nullptr, 0) >= 0) return true;
  if (items_handle_ < 0) return false;
  Key k4(ref);
  return ARead(items_handle_, fw::kReadDirect, k4.text, 4, 0, nullptr, 0) >= 0;
}

void PlInvImport::our_reference() {
  if (our_ref_from_file_) {
    set_text(kOurRef, 12, h_.our_ref);
    return;
  }
  const bool invoice = header_value_ > 0;
  char ref[32] = {};
  // Numbers already used as our reference are passed over; a counter that
  // cannot be stepped gives a blank reference.
  for (int guard = 0; guard < 100000; ++guard) {
    if (!next_our_ref(invoice ? "PLLASTOURI" : "PLLASTOURC", invoice ? "PLOURIFORM" : "PLOURCFORM",
                      ref)) {
      ref[0] = '\0';
      break;
    }
    Rtrim(ref);
    if (!our_ref_in_use(ref)) break;
  }
  std::snprintf(h_.our_ref, sizeof h_.our_ref, "%.10s", ref);
  set_text(kOurRef, 12, h_.our_ref);
}

namespace {

// Our-reference numbers taken from their counter at a time.
constexpr int kRefsAhead = 100;

}  // namespace

int PlInvImport::our_refs_ahead() const { return kRefsAhead; }

int PlInvImport::next_our_ref(const char* counter, const char* format, char* ref) {
  // Outside the commit group's transaction the counter is stepped once.
  if (!fw::dbi_in_transaction()) return syskey_next_fmt(counter, format, ref, 10);
  auto it = held_refs_.find(counter);
  if (it != held_refs_.end() && it->second.left > 0) {
    // The field that the counter's steps above stepped steps again.
    HeldNumbers& held = it->second;
    const int result = seq_increment(held.last.data(), held.start, held.length);
    --held.left;
    std::snprintf(ref, 11, "%s", held.last.c_str());
    return result;
  }
  // The counter is locked for the rest of the transaction by its first step:
  // numbers taken ahead are no other run's to take meanwhile, and the ones
  // not handed out are given back before the group commits (group_ending).
  // Stepping it that far fails exactly when one step fails.
  const int ahead = std::max(1, our_refs_ahead());
  char buffer[16];
  const int result = syskey_next_fmt_n(counter, format, buffer, 10, ahead);
  std::snprintf(ref, 11, "%s", buffer);
  if (result == 0) return 0;
  HeldNumbers& held = held_refs_[counter];
  held.last = buffer;
  held.left = 0;
  char layout[kSysdirValueLength + 2] = "";
  if (ahead == 1) {
    // The one number taken is handed out: nothing is held.
  } else if (syskey_setting_get(format, layout)) {
    seq_fmt_field(layout, &held.start, &held.length);
    held.left = ahead - 1;
  } else {
    // Not reached (the step read the format key): the numbers after the
    // first one go back to the counter.
    held.left = 0;
    if (!syskey_put(counter, buffer)) database_failure("database_error");
  }
  return result;
}

void PlInvImport::document_started() { held_refs_at_start_ = held_refs_; }

void PlInvImport::document_undone() { held_refs_ = held_refs_at_start_; }

void PlInvImport::group_ending() {
  // A counter holding numbers taken ahead gets the last one handed out, as
  // stepping it for each document would have left it.
  for (const auto& [counter, held] : held_refs_) {
    if (held.left == 0) continue;
    if (!syskey_put(counter.c_str(), held.last.c_str())) {
      held_refs_.clear();
      database_failure("database_error");
    }
  }
  held_refs_.clear();
  held_refs_at_start_.clear();
}

void PlInvImport::L3000(char* due) {
  if (header_value_ < 0) {
    std::snprintf(due, 9, "%.8s", h_.invoice_date);
    return;
  }
  std::string terms = Field(supplier_.data(), plsupprow::kTerms, 11);
  if (terms.empty()) terms = rtrimmed(pay_terms_);
  const int days = terms.size() > 1 ? std::atoi(terms.substr(1, 3).c_str()) : 0;
  int daynum = -1;
  if (!terms.empty() && terms[0] == 'I') {
    daynum = fw::datchk(h_.invoice_date) + days;
  } else if (!terms.empty() && terms[0] == 'E') {
    int d = 0, m = 0, y = 0;
    std::sscanf(h_.invoice_date, "%d/%d/%d", &d, &m, &y);
    if (++m == 13) {
      m = 1;
      y = yy_add(y, 1);
    }
    char first[16];
    std::snprintf(first, sizeof first, "01/%02d/%02d", m, y % 100);
    daynum = fw::datchk(first) + days - 1;
  } else {
    return;
  }
  if (daynum <= 0) {
    due[0] = '\0';
  } else {
    fw::datconv(due, daynum);
  }
}

void PlInvImport::due_date() {
  char due[16];
  std::snprintf(due, sizeof due, "%s", h_.due_date);
  if (calc_due_ && Blank(h_.due_date)) {
    if (using_da0417()) {
      const std::string terms = Field(supplier_.data(), plsupprow::kTerms, 11);
      cm_pl_due_date(h_.invoice_date, due, terms.c_str(), rtrimmed(pay_terms_).c_str());
    } else {
      L3000(due);
    }
  }
  if (Blank(due)) std::snprintf(due, sizeof due, "%s", h_.invoice_date);
  set_text(kDueDate, 10, due);
}

void PlInvImport::create_det() {
  subroutine("create_det");
  if (line_state_ < 0) return;
  if (++slot_ >= kSlots) {
    end_of_doc_ = 0;
    gosub_own(&PlInvImport::end_of_document, end_of_document_name());
    ++page_no_;
    slot_ = 0;
    page_key(page_no_);
    init_lines();
  }
  const int n = slot_;
  Put(page_.data(), kCodes + 18 * n, 18, d_.code);
  Put(page_.data(), kDescriptions + 32 * n, 32, d_.description);
  Put(page_.data(), kProjects + 12 * n, 12, d_.project);
  Put(page_.data(), kExpenses + 12 * n, 12, d_.expense);
  Put(page_.data(), kLineTypes + 2 * n, 2, d_.type);
  Put(page_.data(), kVatCodes + 4 * n, 4, d_.vat);
  set_double(kLineValues + 8 * n, line_value_);
  set_double(kLineBase + 8 * n, add_line(d_.type[0], line_value_, line_local_));
  ++seq_;
  const int32_t seq = seq_;
  std::memcpy(page_.data() + kLineSeq + 4 * n, &seq, sizeof seq);
  if (detail_analysis_) {
    PlAnalysisRecord r{};
    std::snprintf(r.key, sizeof r.key, "%-10.10s%-10.10s%4d", h_.supplier, h_.invoice,
                  10 * (page_no_ - 1) + n);
    for (int i = 0; i < 3; ++i) std::snprintf(r.codes[i], 11, "%.10s", d_.analysis[i]);
    analysis_.push_back(r);
  }
  if (long_texts_ && !Blank(d_.long_text)) {
    char key[40];
    std::snprintf(key, sizeof key, "%.28s%2d", page_.data(), n);
    long_text_[key] = d_.long_text;
  }
}

// ---------------------------------------------------------------------------
// Finishing a document

bool PlInvImport::write_page(int handle) {
  set_double(kBaseValue, page_base_value());
  if (currency_[0] != '\0' && header_local_ != 0) {
    if (using_da0659() && !ext_.empty()) {
      const double rate = local_conv_rate(header_value_, header_local_);
      const int off = fx_x_offset(kTable, "exrate1");
      if (off >= 0) std::memcpy(ext_.data() + off, &rate, sizeof rate);
    } else {
      set_double(kRate, fw::veskround(header_value_ / header_local_, 9));
    }
  }
  if (totals_in_page_) document_totals(page_.data());
  if (row_write_fails()) return false;
  file_select_ext(kTable, -1, 0);
  int ok = 0;
  if (ext_.empty() || coded_) {
    ok = AWrite(handle, page_.data(), kRowLength, 1) >= 0 ? 1 : 0;
    // A coded page's extension rows would land on the registered page's.
    if (ok == 1 && !ext_.empty()) coded_ext_[std::string(page_.data(), kPageKeyLength)] = ext_;
  } else {
    ok = writex(kTable, handle, page_.data(), ext_.data(), 1, kRowLength,
                static_cast<int>(ext_.size()));
  }
  if (ok < 1) return false;
  row_written();
  pages_written_ = true;
  posting_list_row();
  if (document_texts_on_ && invoice_texts_ && using_da0904()) document_texts();
  return true;
}

void PlInvImport::document_texts() {
  constexpr int kTextsTable = 1177;
  char row[382] = {};
  std::snprintf(row, 19, "%-18.18s", page_.data() + kSupplier);
  std::snprintf(row + 20, 31, "%-30.30s", h_.text[5]);
  for (int i = 0; i < 5; ++i) std::snprintf(row + 62 + 32 * i, 31, "%-30.30s", h_.text[i]);
  // A row that exists already is not written again; the result is not
  // looked at.
  file_write(kTextsTable, 4, row, 0);
  *fw::Geterrcode() = 0;
}

void PlInvImport::check_pr() {
  if (!pr_installed_ || post_list_handle_ < 0) return;
  int projects = AOpen((std::string(ledger_dir_) + "prpi.m").c_str(), nullptr, fw::kOpenUpdate,
                       nullptr, 1, 0);
  if (projects < 0) return;
  char list_key[kMaxKeyLength + 1] = {};
  char list_row[kPostListRowLength + 1] = {};
  for (int mode = fw::kReadFirst;
       fw::dbi_read(post_list_handle_, mode, list_key, 1, 0, list_row, kPostListRowLength);
       mode = fw::kReadNext) {
    // Coded documents ("REG" rows) never match a page.
    if (std::strncmp(list_row, "PI", 2) != 0) continue;
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%.6s", list_row);
    Key k(prefix);
    std::array<char, kRowLength> page{};
    ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
    while (ARead(batch_handle_, fw::kReadNext, k.text, 1, 0, page.data(), kRowLength) >= 0 &&
           std::memcmp(page.data(), prefix, 6) == 0) {
      // Every page gets its project row; only a page that still carries
      // codes is locked (by its own key) and rewritten without them: the
      // batch may hold pages of another run.
      auto set = [&](int offset) { return !Field(page.data(), offset, 12).empty(); };
      bool codes = false;
      for (int n = 0; n < kSlots && !codes; ++n) {
        codes = set(kProjects + 12 * n) || set(kExpenses + 12 * n);
      }
      if (codes) {
        char page_key_text[kPageKeyLength + 1];
        std::snprintf(page_key_text, sizeof page_key_text, "%.28s", page.data());
        std::snprintf(k.text, sizeof k.text, "%s", page_key_text);
        if (ARead(batch_handle_, fw::kReadDirect, k.text, 1, 1, page.data(), kRowLength) < 0) {
          continue;
        }
      }
      char row[559] = {};
      std::memcpy(row, page.data(), kPageKeyLength);
      for (int n = 0; n < kSlots; ++n) {
        std::snprintf(row + 29 + 21 * n, 21, "%.11s", page.data() + kProjects + 12 * n);
        std::snprintf(row + 239 + 21 * n, 21, "%.11s", page.data() + kExpenses + 12 * n);
        std::snprintf(row + 449 + 11 * n, 11, "%-10.10s", "");
        Put(page.data(), kProjects + 12 * n, 12, "");
        Put(page.data(), kExpenses + 12 * n, 12, "");
      }
      AWrite(projects, row, sizeof row, 1);  // a row that exists stays as it is
      if (codes) ARewrite(batch_handle_, page.data(), kRowLength, 0);
    }
  }
  *fw::Geterrcode() = 0;
  fw::dbi_close(projects);
}

void PlInvImport::posting_list_row() {
  char row[kPostListRowLength + 1] = {};
  if (coded_) {
    std::snprintf(row, sizeof row, "REG%-24.24s", doc_key_);
  } else {
    std::snprintf(row, sizeof row, "PI%-6.6s", batch_);
  }
  // A row that exists already is not written again. It is looked for first:
  // the documents of a batch find their row among the reads the transaction
  // has made, without a statement.
  char listed[kPostListRowLength + 1];
  if (post_list_handle_ >= 0 &&
      !fw::dbi_read(post_list_handle_, fw::kReadDirect, row, 1, 0, listed, kPostListRowLength)) {
    fw::dbi_write(post_list_handle_, row, kPostListRowLength, 0);
  }
  *fw::Geterrcode() = 0;
  // Queued in the transaction of the document itself; a trial's documents
  // are queued when the trial is converted.
  queue_for_posting(row, post_[0] == 'y' && !trial());
}

void PlInvImport::document_totals(char* row) const {
  const double value = fw::veskround(line_total_, doc_dec_);
  std::memcpy(row + kValue, &value, sizeof value);
  double base = page_base_value();
  if (currency_[0] != '\0' && header_local_ != 0) base = fw::veskround(header_local_, doc_dec_);
  std::memcpy(row + kBaseValue, &base, sizeof base);
  const int32_t count = seq_;
  std::memcpy(row + kLineCount, &count, sizeof count);
}

void PlInvImport::page_finished(const char* row) {
  if (row != page_.data()) std::memcpy(page_.data(), row, kRowLength);
  const bool first_page = std::strncmp(row + kPageNo, "001", 3) == 0;
  if (!trial() && first_page && detail_analysis_) WritePLANALM(analysis_);
  if (long_texts_) WriteLGTEXT(long_text_);
  if (first_page) {
    file_total_ = fw::veskround(file_total_ + fw::veskround(line_total_, doc_dec_), 2);
  }
}

void PlInvImport::final_pass(int handle) {
  Key k(std::string(doc_key_) + "/000");
  std::array<char, kRowLength> row{};
  ARead(handle, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  while (next_document_page(handle, k.text, row.data())) {
    document_totals(row.data());
    if (ARewrite(handle, row.data(), kRowLength, 0) < 0) {
      write_failed_ = true;
      return;
    }
    page_finished(row.data());
  }
}

void PlInvImport::replace_registered() {
  // The coded document's pages replace every page of the registered one.
  delete_document_pages(batch_handle_, true);
  Key k(std::string(doc_key_) + "/000");
  char row[kRowLength];
  ARead(trial_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  while (ARead(trial_handle_, fw::kReadNext, k.text, 1, 1, row, kRowLength) >= 0 &&
         std::memcmp(row, doc_key_, kDocKeyLength) == 0) {
    if (!write_replacing_page(row)) write_failed_ = true;
    AErase(trial_handle_);
    Key again(std::string(doc_key_) + "/000");
    std::memcpy(k.text, again.text, sizeof k.text);
    ARead(trial_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  }
}

void PlInvImport::store_trial_row(const char* row) {
  // A converted trial document replaces the pages that plinv.m holds of the
  // same document (a coded document replacing the registered one, or a
  // document written by another run since the trial).
  const bool first_page = std::strncmp(row + kPageNo, "001", 3) == 0;
  std::snprintf(doc_key_, sizeof doc_key_, "%.24s", row);
  if (first_page) {
    char page_key_text[kPageKeyLength + 1];
    std::snprintf(page_key_text, sizeof page_key_text, "%.28s", row);
    Key k(page_key_text);
    if (ARead(batch_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0) >= 0) {
      delete_document_pages(batch_handle_, true);
    }
  }
  std::memcpy(page_.data(), row, kRowLength);
  if (post_[0] == 'y' && queue_) {
    // The converted document is queued with its page, in one transaction.
    char reference[kPostListRowLength + 1];
    std::snprintf(reference, sizeof reference, "REG%-24.24s", row);
    char list_row[kPostListRowLength + 1];
    const bool coded = post_list_handle_ >= 0 &&
                       fw::dbi_read(post_list_handle_, fw::kReadDirect, reference, 1, 0, list_row,
                                    kPostListRowLength);
    if (!coded) std::snprintf(reference, sizeof reference, "PI%-6.4s", row + 2);
    queue_for_posting(reference, true);
  }
  if (!write_replacing_page(row)) {
    std::snprintf(party_, sizeof party_, "%s", Field(row, kSupplier, 8).c_str());
    std::snprintf(doc_no_, sizeof doc_no_, "%s", Field(row, kInvoice, 10).c_str());
    refuse(fw::fmsg("write_error", nullptr));
    return;
  }
  if (first_page && detail_analysis_) WritePLANALM(trial_analysis_);
  if (long_texts_) WriteLGTEXT(trial_long_text_);
}

std::vector<char>* PlInvImport::kept_page_ext(const char* page_key) {
  auto it = coded_ext_.find(std::string(page_key, kPageKeyLength));
  return it == coded_ext_.end() ? nullptr : &it->second;
}

bool PlInvImport::write_replacing_page(const char* row) {
  auto it = coded_ext_.find(std::string(row, kPageKeyLength));
  if (it == coded_ext_.end()) return AWrite(batch_handle_, row, kRowLength, 1) >= 0;
  file_select_ext(kTable, -1, 0);
  const bool ok = writex(kTable, batch_handle_, row, it->second.data(), 1, kRowLength,
                         static_cast<int>(it->second.size())) >= 1;
  coded_ext_.erase(it);
  return ok;
}

void PlInvImport::forget_coded_ext() {
  const std::string doc(doc_key_, strnlen(doc_key_, kDocKeyLength));
  for (auto it = coded_ext_.lower_bound(doc);
       it != coded_ext_.end() && it->first.compare(0, doc.size(), doc) == 0;) {
    it = coded_ext_.erase(it);
  }
}

std::string PlInvImport::total_value() const {
  char total[32];
  std::snprintf(total, sizeof total, "%.2f", run_total_);
  return total;
}

void PlInvImport::report_success() {
  success_ = -1;
  total_ = line_total_;
  const char* id = trial() ? "invoice_accepted" : coded_ ? "invoice_coded" : "invoice_created";
  ff::Copy(message_, sizeof message_, fw::fmsg(id, nullptr));
  gosub(&PlInvImport::write_log, "write_log");
  success_ = 0;
}

void PlInvImport::end_of_document() {
  subroutine(end_of_document_name());
  // Trial runs and coded documents build their pages in the document work
  // table.
  const bool in_work_table = trial() || coded_;
  if (in_work_table) {
    trial_handle_ =
        AOpen(trial_path_.c_str(), names_.batch_dict, fw::kOpenUpdate, nullptr, 0, 0);
    in_trial_ = trial_handle_ >= 0;
  }
  const int handle = batch_handle();
  if (header_valid_) {
    bool rejected = false;
    if (end_of_doc_) {
      if (line_state_ == 0) {
        // Not one line: the document is refused, and a file's is named.
        rejected = true;
        if (!staging_run_) refuse(fw::fmsg("no_detail_lines", nullptr));
      } else if (line_state_ < 0) {
        rejected = true;  // a failed line (reported when read)
      } else if (!calc_vat_) {
        rejected = totals_refused();
      }
    }
    // A document of one page whose VAT lines are not worked out here takes
    // its totals when that page is written: nothing is read back.
    const bool one_page = end_of_doc_ && !calc_vat_ && !pages_written_;
    if (!rejected && !write_failed_ && slot_ >= 0) {
      totals_in_page_ = one_page;
      if (!write_page(handle)) write_failed_ = true;
      totals_in_page_ = false;
    }
    if (end_of_doc_ && !rejected && !write_failed_ && calc_vat_) {
      static const InvoiceLineHooks kHooks = {pli_line_next,    pli_line_rewrite,
                                              pli_line_write,   pli_line_key_make,
                                              pli_line_key_copy, pli_line_key_seq};
      // A VAT code the routine cannot read computes no VAT: the document is
      // refused rather than written without it.
      if (!calculate_vat(handle, kPliVatRowLength, kHooks)) {
        refuse(fw::fmsg("invalid_vat_code", "", nullptr));
        rejected = true;
      }
    }
    if (end_of_doc_) {
      if (!rejected && !write_failed_) {
        if (one_page && pages_written_) {
          page_finished(page_.data());
        } else {
          final_pass(handle);
        }
      }
      if (rejected || write_failed_) {
        // Nothing of a refused document stays: its pages and their
        // extension rows go.
        // A coded document's extension records were only kept in memory.
        if (pages_written_) delete_document_pages(handle, !coded_);
        if (coded_) forget_coded_ext();
        if (write_failed_ && !rejected) refuse(fw::fmsg("write_error", nullptr));
      } else {
        if (coded_ && !trial()) replace_registered();
        if (write_failed_) {
          refuse(fw::fmsg("write_error", nullptr));
        } else {
          // Counted as created only now that every page is written.
          report_success();
          if (trial()) {
            // Kept for the trial's conversion.
            trial_analysis_.insert(trial_analysis_.end(), analysis_.begin(), analysis_.end());
            trial_long_text_.insert(long_text_.begin(), long_text_.end());
          }
        }
      }
      seq_ = 0;
      analysis_.clear();
      long_text_.clear();
      header_valid_ = 0;
    }
  }
  end_of_doc_ = 0;
  if (in_work_table) trial_swap_out();
}

// ---------------------------------------------------------------------------
// Analysis and long-text rows

void PlInvImport::WritePLANALM(const std::vector<PlAnalysisRecord>& list) {
  const std::string supplier = Field(page_.data(), kSupplier, 8);
  const std::string invoice = Field(page_.data(), kInvoice, 10);
  char text[32];
  std::snprintf(text, sizeof text, "%-10.10s%-10.10s", supplier.c_str(), invoice.c_str());
  last_planal_text_ = text;
  write_analysis(list, (std::string(ledger_dir_) + "planal.m").c_str(), supplier.c_str(),
                 invoice.c_str(), "planal_write_error");
}

void PlInvImport::WriteLGTEXT(const std::map<std::string, std::string>& list) {
  int h = AOpen((std::string(ledger_dir_) + "plinvlg.m").c_str(), nullptr, fw::kOpenUpdate,
                nullptr, 1, 0);
  if (h < 0) return;
  std::vector<char> row(kLongTextRowLength, '\0');
  std::memcpy(row.data(), page_.data(), kRowLength);
  char prefix[kPageKeyLength + 1];
  std::snprintf(prefix, sizeof prefix, "%.28s", page_.data());
  for (const auto& [key, text] : list) {
    if (key.compare(0, kPageKeyLength, prefix) != 0) continue;
    const int place = std::atoi(key.substr(kPageKeyLength).c_str());
    if (place < 0 || place >= kSlots) continue;
    std::snprintf(row.data() + kRowLength + 52 * place, 52, "%.51s", text.c_str());
  }
  Key k(prefix);
  if (ARead(h, fw::kReadDirect, k.text, 1, 1, nullptr, 0) >= 0) AErase(h);
  if (AWrite(h, row.data(), kLongTextRowLength, 0) < 0) {
    std::snprintf(message_, sizeof message_, "%.101s",
                  fw::fmsg("plinvlg_write_error", last_planal_text_.c_str(), nullptr));
    gosub(&PlInvImport::write_log, "write_log");
  }
  fw::dbi_close(h);
}

// ---------------------------------------------------------------------------
// Posting

void plinv_post_period(bool nl_installed, const std::string& nl_period,
                       const std::string& pl_period, std::string* period, std::string* flag) {
  *period = "  ";
  flag->clear();
  // Without the nominal ledger there is no nominal period to compare.
  if (nl_installed && !nl_period.empty() && nl_period != pl_period) {
    *period = pl_period;
    *flag = nl_period > pl_period ? "N" : " ";
  }
}

bool PlInvImport::posted_awaiting_approval(const char* row) const {
  if (row[plinvrow::kRegistered] != 'y' || row[plinvrow::kFlag1249] != '1') return false;
  const int h = AOpen((std::string(ledger_dir_) + "plreghst.m").c_str(), nullptr, fw::kOpenRead,
                      nullptr, 0, 0);
  if (h < 0) {
    *fw::Geterrcode() = 0;
    return false;
  }
  std::vector<char> latest(kRegHistRowLength + 1, '\0');
  const bool kept = reg_history_latest(h, row, latest.data()) != 0;
  fw::dbi_close(h);
  *fw::Geterrcode() = 0;
  return kept;
}

void PlInvImport::post_invoice() {
  fw::setapp("pl", "invoice_entry");
  std::string period;
  std::string year_flag;
  plinv_post_period(nl_installed_ != 0, rtrimmed(nl_period_), rtrimmed(ledger_period_), &period,
                    &year_flag);
  const std::string authoriser = last_coded_ ? rtrimmed(party_) : "";
  close_all();
  // The run's own posting list, in key order.
  std::vector<std::string> own;
  if (int h = fw::dbi_open(post_list_path_.c_str(), fw::kOpenRead); h >= 0) {
    char key[kMaxKeyLength + 1] = {};
    char row[kPostListRowLength + 1] = {};
    for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row, kPostListRowLength);
         mode = fw::kReadNext) {
      row[kPostListRowLength] = '\0';
      own.push_back(rtrimmed(row));
    }
    fw::dbi_close(h);
  }
  post_list_handle_ = -1;
  bool post_failed = false;
  std::string failure;  // the first batch whose posting failed, and its step
  const bool all_posted = post_queued(
      own, "plinv.m",
      [&](const std::string& reference) {
        char row[kPostListRowLength + 2];
        std::snprintf(row, sizeof row, "%-28.28s", reference.c_str());
        const int failed =
            plipst(row, period.c_str(), year_flag.c_str(), authoriser.c_str(),
                   reference.compare(0, 3, "REG") == 0 ? "pr" : "pl", silent_run_ ? "y" : "n");
        if (failed != 0 && failure.empty()) {
          failure = post_failed_text(reference.substr(0, 6), plipst_last_totals().failed_step);
        }
        return failed;
      },
      &post_failed);
  fw::setapp("pl", "invoice_interface");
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

int plinvif(int argc, char** argv) {
  PlInvImport program(argc, argv);
  return program.run_import();
}

}  // namespace tp
