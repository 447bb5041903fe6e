/*
 * Reads cash documents from a staging table, a comma-separated file or a fixed-width file and
 * prepares their headers, lines, banks, periods and rates for booking. The type letter in
 * ascii_type_ picks the source: "S" runs the staging loop here, other letters run the loop of
 * ImportSkeleton. take_header and take_detail turn each layout into the same trimmed strings, so
 * the later checks need not know the source. Those checks report through refuse and leave their
 * results in members. Staging rows of valid lines are remembered per document and marked processed
 * afterwards, or, in a trial run, when the trial document is converted.
 */
#include "programs/cash_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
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
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "programs/interface_files.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace cashrow {

// Copies at most width - 1 characters and ends them with a NUL; bytes of the field after that NUL
// keep their old content. A null text empties the field.
void Put(char* row, int offset, int width, const char* text) {
  size_t n = text ? strnlen(text, static_cast<size_t>(width - 1)) : 0;
  std::memcpy(row + offset, text ? text : "", n);
  row[offset + static_cast<int>(n)] = '\0';
}

// Row offsets need not be aligned for a double, so the eight bytes are copied rather than reached
// through a cast pointer.
void PutDouble(char* row, int offset, double value) { std::memcpy(row + offset, &value, 8); }

double GetDouble(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, 8);
  return v;
}

// The length is bounded by `width`, so a field filled to its last byte without a NUL does not run
// into the next one.
std::string Stage(const char* row, int offset, int width) {
  return rtrimmed(
      std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))).c_str());
}

// A negative offset would address bytes before the row, so a missing column is reported through
// fw::aborterr with its name and table.
int ExtOffset(int table, const char* name) {
  int offset = fx_x_offset(table, name);
  if (offset < 0) {
    char text[128];
    std::snprintf(text, sizeof text, "extension column %s missing for table %d", name, table);
    fw::aborterr(text);
  }
  return offset;
}

}  // namespace cashrow

using cashrow::Stage;

CashImport::CashImport(const ImportNames& names, int argc, char** argv, char type,
                       const char* stage_dict, const char* prefix)
    : ImportSkeleton(names, argc, argv), stage_dict_(stage_dict) {
  ascii_type_[0] = type;
  std::snprintf(prefix_, sizeof prefix_, "%.2s", prefix);
}

// The two-character prefix selects the key set, so programs sharing this class can have their own
// settings. EXCHROUND works the other way round from the other switches: rounding stays on unless
// the key is exactly "NO".
void CashImport::read_cash_keys() {
  auto key = [&](const char* suffix) { return std::string(prefix_) + suffix; };
  // Switches hold only for "YES" (EXCHROUND: "NO").
  batch_from_file_ = syskey_yes(key("CIMPBAT").c_str(), "00") ? -1 : 0;
  eff_from_file_ = syskey_yes(key("CIMPEFF").c_str(), "00") ? -1 : 0;
  cb_installed_ = syskey_yes("CB_INSTAL", "00") != 0;
  calc_cash_ = syskey_yes(key("CSHCALC").c_str(), "00") != 0;
  exch_round_ = std::strcmp(syskey_val("EXCHROUND", "00"), "NO") != 0;
  local_dec_ = std::atoi(syskey_val("LOCALDEC", "00"));
  // A silent run keeps the file name it already has; otherwise a non-blank key replaces it, cut to
  // 30 characters.
  if (!silent_run_) {
    std::string name = rtrimmed(syskey_val(key("IFCSHFL").c_str(), "00"));
    if (!name.empty()) std::snprintf(file_name_, sizeof file_name_, "%.30s", name.c_str());
  }
}

// ---- Input

int CashImport::list_files() {
  if (ascii_type_[0] != 'S') return ImportSkeleton::list_files();
  std::string path = std::string(import_dir_) + rtrimmed(file_name_);
  // A handle left from an earlier choice of file is closed first, so at most one staging table is
  // held open.
  if (stage_handle_ >= 0) fw::dbi_close(stage_handle_);
  stage_handle_ = AOpen(path.c_str(), stage_dict_, fw::kOpenUpdate, nullptr, 0, 0);
  if (stage_handle_ >= 0) return 1;
  std::string text = "Cannot open import file " + path;
  // A silent run has nobody to answer a popup, so the failure goes to its output and run log
  // before the program finishes with an error. An interactive run shows the popup and gets 0.
  if (silent_run_) {
    char line[512];
    std::snprintf(line, sizeof line, "%-s\n\n", text.c_str());
    silent_write(line);
    silent_write((end_line() + "\n\n").c_str());
    run_log_message(text.c_str());
    silent_log_.reset();
    close_all();
    fw::finish_error(text.c_str());
  }
  fw::poplist("Cannot open import file", path.c_str(), nullptr);
  return 0;
}

// The bank remembered from an earlier run is cleared, and the trial swap encloses either loop, so
// trial_swap_out has to stay after both branches.
void CashImport::file_loop() {
  last_bank_[0] = '\0';
  trial_swap_in();
  if (ascii_type_[0] == 'S') {
    stage_loop();
  } else {
    ImportSkeleton::file_loop();
  }
  trial_swap_out();
}

// One pass over the staging table in key order; rows already processed are
// passed over.
void CashImport::stage_loop() {
  if (stage_handle_ < 0) return;
  if (report_on() && !silent_run_) {
    fw::printfld("header", "batch_number", batch_, "input_file", file_name_, nullptr);
  }
  // The rows are collected before any is handled because mark_staging_row reads and rewrites
  // through the same handle, which could disturb a sequential read still under way.
  std::vector<StageRow> rows;
  char key[64] = {};
  StageRow row{};
  for (int mode = fw::kReadFirst;
       ARead(stage_handle_, mode, key, 1, 0, row.data(), cashstg::kRowLength) >= 0;
       mode = fw::kReadNext) {
    if (row[cashstg::kProcessed] != 'Y') rows.push_back(row);
  }
  line_state_ = 0;
  for (auto& r : rows) {
    stage_row_ = r;
    std::string line_no = Stage(r.data(), cashstg::kLineNo, 4);
    // A blank or "0000" line number makes the row a header; another, such as "0001", makes it a
    // detail. The letter goes into line_ as the record type that file lines carry themselves.
    line_[0] = line_no.empty() || line_no == "0000" ? 'H' : 'D';
    line_[1] = '\0';
    if (!silent_run_) {
      fw::putfield("main", "processing", Stage(r.data(), 0, 8).c_str(), nullptr);
      fw::scrflush(1);
    }
    ++lines_read_;
    gosub(&CashImport::validate_invoice, "validate_invoice");
    if (line_valid_) {
      gosub(&CashImport::create_invoice, "create_invoice");
      // Only rows of valid lines are remembered, so a refused row is not marked processed and is
      // read again by a later run.
      doc_stage_rows_.push_back(r);
    }
    gosub(&CashImport::progress_msg, "progress_msg");
  }
  // No following header closes the last document, so its end is signalled here.
  end_of_doc_ = -1;
  gosub(&CashImport::end_of_document, end_of_document_name());
}

// The header is zeroed first, so a field the layout lacks, such as the short code of a staging
// row, stays empty.
void CashImport::take_header() {
  CashHeader* h = &hdr_;
  std::memset(h, 0, sizeof *h);
  if (ascii_type_[0] == 'S') {
    const char* r = stage_row_.data();
    auto put = [&](char* to, size_t size, int offset, int width) {
      std::snprintf(to, size, "%s", Stage(r, offset, width).c_str());
    };
    put(h->party, sizeof h->party, cashstg::kParty, 8);
    put(h->batch, sizeof h->batch, cashstg::kBatch, 4);
    put(h->date, sizeof h->date, cashstg::kCashDate, 10);
    put(h->reference, sizeof h->reference, cashstg::kReference, 12);
    put(h->bank, sizeof h->bank, cashstg::kBank, 4);
    put(h->cash, sizeof h->cash, cashstg::kCashValue, 12);
    put(h->unalloc, sizeof h->unalloc, cashstg::kUnallocated, 12);
    for (int i = 0; i < 3; ++i) put(h->codes[i], sizeof h->codes[i], cashstg::kCodes + 12 * i, 12);
    put(h->eff, sizeof h->eff, cashstg::kEffDate, 10);
  } else if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    // The record type is read only to move past it, so that the next field is the party.
    csv_field(type, 1);
    csv_field(h->party, 8);
    csv_field(h->date, 8);
    csv_field(h->reference, 8);
    csv_field(h->bank, 2);
    csv_amount(h->cash, 10, "Cash value");
    csv_amount(h->unalloc, 10, "Unallocated value");
    for (auto& c : h->codes) csv_field(c, 10);
    // Batch and effective date take up a place in the line only when their switches are on. The
    // short code is therefore field 11 with both off and field 13 with both on.
    if (batch_from_file_) csv_field(h->batch, 4);
    if (eff_from_file_) csv_field(h->eff, 8);
    csv_field(h->short_code, 3);
  } else {
    line_field(h->party, 2, 8);
    line_field(h->date, 10, 8);
    line_field(h->reference, 18, 10);
    line_field(h->bank, 28, 2);
    line_amount(h->cash, 30, 10, "Cash value");
    line_amount(h->unalloc, 40, 10, "Unallocated value");
    for (int i = 0; i < 3; ++i) line_field(h->codes[i], 50 + 10 * i, 10);
    line_field(h->batch, 80, 4);
    line_field(h->eff, 84, 8);
    line_field(h->short_code, 92, 3);
  }
  // Trailing blanks are cut so that a field of blanks counts as empty in later tests, such as the
  // bank check.
  for (char* t : {h->party, h->date, h->reference, h->bank, h->cash, h->unalloc, h->batch, h->eff,
                  h->short_code}) {
    fw::s_rspace(t);
  }
  for (auto& c : h->codes) fw::s_rspace(c);
}

void CashImport::take_detail(char* ref, int ref_size, char* value, int value_size) {
  ref[0] = value[0] = '\0';
  if (ascii_type_[0] == 'S') {
    std::snprintf(ref, static_cast<size_t>(ref_size), "%s",
                  Stage(stage_row_.data(), cashstg::kItemRef, 12).c_str());
    std::snprintf(value, static_cast<size_t>(value_size), "%s",
                  Stage(stage_row_.data(), cashstg::kLineValue, 12).c_str());
  } else if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(ref, 10);
    csv_amount(value, 10, "Line value");
  } else {
    line_field(ref, 2, 10);
    line_amount(value, 12, 10, "Line value");
  }
  fw::s_rspace(ref);
  fw::s_rspace(value);
}

// ---- Header checks

bool CashImport::key_exists(int handle, const char* key) {
  char k[64];
  ff::Copy(k, sizeof k, key);
  return handle >= 0 && ARead(handle, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0;
}

// The bank must exist in the bank table and, with the cash book installed, also have a CBBANK key:
// bank "01" needs "CBBANK01". The value of that key is left in cb_bank_, which is empty without
// the cash book.
bool CashImport::check_bank(int bank_handle) {
  std::string bank = hdr_.bank;
  if (bank.empty() || !key_exists(bank_handle, bank.c_str())) {
    refuse(("Invalid Bank Code " + bank).c_str());
    return false;
  }
  cb_bank_[0] = '\0';
  if (cb_installed_) {
    char name[16];
    std::memcpy(name, "CBBANK", 6);
    ff::CopyPad(name + 6, sizeof name - 6, bank.c_str(), 2);
    std::string k = rtrimmed(name);
    // Missing keys are remembered too, as an empty optional, so each bank's key is looked up once
    // per import object. A key that exists with an empty value is still accepted.
    auto known = cb_bank_keys_.find(k);
    if (known == cb_bank_keys_.end()) {
      int missing = 0;
      const char* value = fw::syskey(k.c_str(), syskey_mode_flags("00"), nullptr, &missing);
      std::optional<std::string> kept;
      if (!missing) kept = value;
      known = cb_bank_keys_.emplace(k, std::move(kept)).first;
    }
    if (!known->second) {
      refuse(("Invalid CBBANK " + bank).c_str());
      return false;
    }
    std::snprintf(cb_bank_, sizeof cb_bank_, "%.16s", known->second->c_str());
  }
  return true;
}

// Sets the period from doc_eff_date_, so that date must be set first; without a calendar the
// period stays empty. The calendar's year is used only when the document has none. get_currency
// passes both to the rate look-up, so this has to run before it.
void CashImport::effective_period() {
  period_[0] = '\0';
  char yy[4] = {};
  int cal = calendar_table();
  if (cal >= 0) cal_date_lookup(doc_eff_date_, period_, yy, calendar_name_, cal);
  if (!doc_year4_[0] && yy[0]) {
    std::snprintf(doc_year4_, sizeof doc_year4_, "%4d", year4(std::atoi(yy)));
  }
}

// ---- Currency

bool CashImport::foreign() const {
  // An empty currency counts as the base currency, and trailing blanks do not make two codes
  // differ.
  return currency_[0] != '\0' && rtrimmed(currency_) != rtrimmed(base_currency_);
}

void CashImport::get_currency() {
  subroutine("get_currency");
  currency_failed_ = false;
  std::snprintf(currency_, sizeof currency_, "%.3s", party_currency().c_str());
  fw::s_rspace(currency_);
  const bool multi = multi_currency();
  exch_rate_ = multi ? 0 : 1;
  if (multi && currency_[0] == '\0') {
    std::snprintf(currency_, sizeof currency_, "%.3s", base_currency_);
  }
  // These are the values of a base-currency document, which returns just below without any rate
  // look-up.
  decimals_ = local_dec_;
  rate1_ = 1;
  rate2_ = 0;
  std::strcpy(op1_, "*");
  std::strcpy(op2_, " ");
  if (!foreign()) return;
  ce_cencur_handle(1, fw::kOpenRead);
  char year[4] = {};
  // The rate tables are asked with a two-digit year: "2024" gives "24", and a document without a
  // year gives an empty text.
  std::snprintf(year, sizeof year, "%.2s", doc_year4_[0] ? doc_year4_ + 2 : "");
  // A document in a foreign currency is booked only with a rate found for
  // it: without one it is refused rather than booked at rate 1.
  if (using_da0659()) {
    decimals_ = curr_decimals(currency_);
    int result = cur_conv_get(base_currency_, currency_, currency_type_, year, period_,
                              doc_eff_date_, nullptr, silent_run_ ? 0 : 1, 0);
    if (result != 0) {
      currency_failed_ = true;
      refuse(fw::fmsg("invalid_currency", currency_, nullptr));
    } else {
      const cur_conv* c = cur_conv_last();
      rate1_ = c->rate1;
      rate2_ = c->rate2;
      std::snprintf(op1_, sizeof op1_, "%s", c->op1);
      std::snprintf(op2_, sizeof op2_, "%s", c->op2);
      // The rate is inverted when its operator is "*": 1.25 becomes 0.8, while with another
      // operator it stays 1.25. With several currencies exch_rate_ remains 0 here and the rates
      // and operators are kept instead.
      if (!multi) exch_rate_ = std::strcmp(op1_, "*") == 0 ? 1 / rate1_ : rate1_;
    }
  } else if (ce_curr_valid(currency_)) {
    decimals_ = ce_curr_decimals(ce_cencur_handle(3, 0), currency_);
    int r = cur_rate_lookup(base_currency_, year, currency_, currency_type_, period_,
                            doc_eff_date_, nullptr);
    if (r == 0 || r == -2) {
      const cur_rate_rec* rate = cur_rate_last();
      exch_rate_ = std::strcmp(rate->op, "*") == 0 ? 1 / rate->rate : rate->rate;
      // A rate of an earlier period is used, and said so.
      if (r == -2) note(fw::fmsg("rate_not_found", currency_, nullptr));
    } else {
      currency_failed_ = true;
      refuse(fw::fmsg("rate_not_found", currency_, nullptr));
    }
  } else {
    currency_failed_ = true;
    refuse(fw::fmsg("invalid_currency", currency_, nullptr));
  }
  // Refusals above set currency_failed_ and fall through rather than return, so the closing
  // ce_cencur_handle call is still reached. An inverted rate of 3 is rounded to 0.333333333.
  if (exch_round_) exch_rate_ = fw::veskround(exch_rate_, 9);
  ce_cencur_handle(2, 0);
}

// Reports through refuse but puts the error count and line validity back, so the message appears
// without the line being refused.
void CashImport::note(const char* text) {
  int errors = errors_, valid = line_valid_;
  refuse(text);
  errors_ = errors;
  line_valid_ = valid;
}

// ---- Staging rows

bool CashImport::mark_staging_rows(const std::string& document) {
  if (ascii_type_[0] != 'S') return true;
  if (trial()) {
    // The conversion marks them, once the document is live.
    trial_stage_rows_[document] = doc_stage_rows_;
    return true;
  }
  // Stops at the first row that cannot be marked; rows before it have already been rewritten.
  for (auto& r : doc_stage_rows_) {
    if (!mark_staging_row(r.data())) return false;
  }
  return true;
}

bool CashImport::mark_trial_staging_rows(const std::string& document) {
  if (ascii_type_[0] != 'S' || stage_handle_ < 0) return true;
  auto found = trial_stage_rows_.find(document);
  if (found == trial_stage_rows_.end()) return true;
  bool marked = true;
  // The call stands before `&& marked` so that the remaining rows are still tried after one has
  // failed.
  for (auto& r : found->second) marked = mark_staging_row(r.data()) && marked;
  trial_stage_rows_.erase(found);
  return marked;
}

bool CashImport::mark_staging_row(const char* stage_row) {
  char key[32];
  // The key is party, batch and line number padded to 8, 4 and 4 characters: "A100", "12" and
  // "0001" give "A100    12  0001".
  std::snprintf(key, sizeof key, "%-8.8s%-4.4s%-4.4s", stage_row + cashstg::kParty,
                stage_row + cashstg::kBatch, stage_row + cashstg::kLineNo);
  char row[cashstg::kRowLength];
  // The row is read afresh instead of writing back the remembered copy, so changes made to it
  // since the import loop are kept.
  if (ARead(stage_handle_, fw::kReadDirect, key, 1, 1, row, cashstg::kRowLength) < 0) {
    return false;
  }
  cashrow::Put(row, cashstg::kProcessed, 2, "Y");
  cashrow::Put(row, cashstg::kImportDate, 10, std::string(fw::Getsysdate()).substr(0, 9).c_str());
  return ARewrite(stage_handle_, row, cashstg::kRowLength, 1) >= 0;
}

// Each amount is left-aligned in 20 characters with two decimals, so 100.5 becomes "100.50"
// followed by 14 blanks. The message takes them in the order total, cash, unallocated.
std::string total_not_equal_text(double total, double cash, double unallocated) {
  char t[32], c[32], u[32];
  std::snprintf(t, sizeof t, "%-20.2f", total);
  std::snprintf(c, sizeof c, "%-20.2f", cash);
  std::snprintf(u, sizeof u, "%-20.2f", unallocated);
  return fw::fmsg("total_not_equal", t, c, u, nullptr);
}

}  // namespace tp
