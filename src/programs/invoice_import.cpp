#include "programs/invoice_import.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/closeall.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/general_helpers.h"
#include "foundation/nl_validation.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "programs/interface_files.h"
#include "programs/staging_poll.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A key text of at most the layer's key length.
struct Key {
  char text[kMaxKeyLength + 1] = {};
  explicit Key(const std::string& s) { ff::Copy(text, sizeof text, s.c_str()); }
};

double GetDouble(const char* row, int offset) {
  double v = 0;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

}  // namespace

void inv_doc_key_make(char* destination, const char* type, const char* batch, const char* party,
                      const char* invoice) {
  const int n = ff::CopyMax(destination, 3, type, 2);
  ff::CopyPad(destination + n, 5, batch, 4);
  ff::CopyPad(destination + n + 4, 9, party, 8);
  ff::CopyPad(destination + n + 12, 11, invoice, 10);
}

void inv_line_key_make(char* destination, const char* doc_key, int page) {
  // "%-24.24s/%03d" of the document key and the page modulo 1000, cut at the
  // key's length.
  char text[64];
  ff::CopyPad(text, kInvDocKeyLength + 1, doc_key, kInvDocKeyLength);
  const int number = page % 1000;
  if (number >= 0) {
    text[kInvDocKeyLength] = '/';
    text[kInvDocKeyLength + 1] = static_cast<char>('0' + number / 100);
    text[kInvDocKeyLength + 2] = static_cast<char>('0' + number / 10 % 10);
    text[kInvDocKeyLength + 3] = static_cast<char>('0' + number % 10);
  } else {
    std::snprintf(text + kInvDocKeyLength, sizeof text - kInvDocKeyLength, "/%03d", number);
  }
  std::memcpy(destination, text, kInvPageKeyLength);
  destination[kInvPageKeyLength] = '\0';
}

void inv_line_key_copy(const char* page_key, char* destination) {
  std::snprintf(destination, kInvDocKeyLength + 1, "%.24s", page_key);
}

int inv_line_key_seq(const char* page_key, int* number) {
  const int n = std::strlen(page_key) > 25 ? std::atoi(page_key + 25) : 0;
  if (number != nullptr) *number = n;
  return n;
}

InvoiceImport::InvoiceImport(const ImportNames& names, const InvoiceTable& table, int argc,
                             char** argv)
    : ImportSkeleton(names, argc, argv), table_(table) {
  range_check_after_calendar_failure_ = true;
  const FxDefinitionData* def = fx_definition_data(table.table);
  ext_.assign(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
}

// ---------------------------------------------------------------------------
// The run's transaction

void InvoiceImport::before_file(const std::string& name) {
  (void)name;
  // One transaction for the whole run: begun before the first file, it
  // holds every document until the files are about to move.
  if (!run_open_) {
    document_begin();
    run_open_ = true;
  }
}

void InvoiceImport::after_file_loop() {
  // Everything of the run is committed before the trial conversion and
  // before any file moves.
  if (run_open_) document_commit();
  run_open_ = false;
}

bool InvoiceImport::read_vat_code(int handle, const char* key, char* row, int length) {
  if (remember_codes_) {
    const auto known = vat_code_rows_.find(key);
    if (known != vat_code_rows_.end()) {
      std::memcpy(row, known->second.data(), static_cast<size_t>(length));
      *fw::Geterrcode() = 0;
      return true;
    }
  }
  char text[kMaxKeyLength + 1];
  ff::Copy(text, sizeof text, key);
  if (handle < 0 || ARead(handle, fw::kReadDirect, text, 1, 0, row, length) < 0) return false;
  if (remember_codes_ && length <= kVatCodeRowLength) {
    std::string kept(static_cast<size_t>(kVatCodeRowLength), '\0');
    std::memcpy(kept.data(), row, static_cast<size_t>(length));
    vat_code_rows_.emplace(key, std::move(kept));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Posting

void InvoiceImport::open_posting_queue() {
  if (queue_) return;
  queue_ = std::make_unique<PostingQueue>(ledger_dir_, names_.program_code);
  queue_->open();
}

void InvoiceImport::queue_for_posting(const char* reference, bool posting) {
  if (posting && queue_) queue_->add(rtrimmed(reference));
}

bool InvoiceImport::post_queued(const std::vector<std::string>& own, const char* table_file,
                                const std::function<int(const std::string&)>& engine,
                                bool* engine_failed) {
  const std::string path = std::string(ledger_dir_) + table_file;
  // Earlier runs' references first, so that they are never passed over for
  // the newer ones. The engine closes every table: nothing stays open across
  // a call.
  std::vector<std::string> references;
  const std::vector<std::string> queued = queue_ ? queue_->list() : std::vector<std::string>{};
  for (const std::string& r : queued) {
    if (std::find(own.begin(), own.end(), r) == own.end()) references.push_back(r);
  }
  const size_t earlier = references.size();
  references.insert(references.end(), own.begin(), own.end());
  bool all_posted = true;
  for (size_t i = 0; i < references.size(); ++i) {
    const std::string& reference = references[i];
    const bool earlier_run = i < earlier;
    // Posting and dequeuing commit together: the engine's transaction nests
    // in this one, which holds the reference's queue rows meanwhile.
    fw::dbi_beginx();
    bool own_held = false;
    const bool held = queue_ && queue_->claim(reference, &own_held);
    if (earlier_run && held) {
      // Another run is posting it now.
      fw::dbi_commitx();
      continue;
    }
    if (own_held) {
      // Still held by another run when the wait ran out: what it has not
      // posted stays queued for the next run with post, and is named.
      fw::dbi_commitx();
      all_posted = false;
      for (const std::string& document : unposted_documents(path, reference)) {
        posting_note("left_unposted", document.c_str(), reference.c_str());
      }
      continue;
    }
    // The documents committed by now; one committed later belongs to a run
    // that queued it after the claim, and that run posts it.
    const std::string only = earlier_run ? std::string() : only_document_;
    const std::vector<std::string> before = unposted_documents(path, reference, only);
    if (before.empty()) {
      // Posted already, by the run that queued it or by another run.
      if (queue_) queue_->remove_claimed();
      fw::dbi_commitx();
      continue;
    }
    if (engine(reference) != 0) *engine_failed = true;
    auto still_unposted = [&] {
      std::vector<std::string> left;
      for (const std::string& document : unposted_documents(path, reference, only)) {
        if (std::find(before.begin(), before.end(), document) != before.end()) {
          left.push_back(document);
        }
      }
      return left;
    };
    std::vector<std::string> left = still_unposted();
    if (left.empty() && queue_) queue_->remove_claimed();
    // An engine run that was aborted has ended the transaction already; a
    // commit that fails keeps nothing of the posting.
    if (fw::dbi_in_transaction() && fw::dbi_commitx() < 0) left = still_unposted();
    if (left.empty()) {
      posted_ = std::max(posted_, 0) + static_cast<int>(before.size());
      if (earlier_run) posting_note("posted_late", reference.c_str(), nullptr);
      continue;
    }
    all_posted = false;
    for (const std::string& document : left) {
      posting_note("left_unposted", document.c_str(), reference.c_str());
    }
  }
  posting_left_ = !all_posted;
  return all_posted;
}

std::vector<std::string> InvoiceImport::unposted_documents(const std::string& path,
                                                           const std::string& reference,
                                                           const std::string& only) const {
  std::vector<std::string> documents;
  // "PI"/"SI" and the batch: the batch's rows (or the one document's named
  // of it); "REG" and a document key: the document's rows.
  const bool coded = reference.compare(0, 3, "REG") == 0;
  std::string prefix = coded ? reference.substr(3, kInvDocKeyLength) : reference.substr(0, 6);
  if (prefix.size() < 6) return documents;
  if (!coded && only.size() == static_cast<size_t>(kInvDocKeyLength) &&
      only.compare(0, prefix.size(), prefix) == 0) {
    prefix = only;
  }
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  if (h < 0) return documents;
  auto name = [](const char* at, int width) {
    return rtrimmed(std::string(at, strnlen(at, static_cast<size_t>(width))).c_str());
  };
  // A row's document, once for its run of rows; a key holds the party and
  // the invoice number where the row does.
  std::string last;
  auto add = [&](const char* row) {
    const std::string document =
        name(row + kInvInvoice, 10) + " (" + name(row + kInvParty, 8) + ")";
    if (document != last) documents.push_back(document);
    last = document;
  };
  // A batch's documents from the keys of its unposted rows; a coded
  // document's rows are read (one document).
  std::vector<std::string> keys;
  if (!coded && unposted_keys(h, prefix, &keys)) {
    for (const std::string& key : keys) {
      if (key.size() >= static_cast<size_t>(kInvDocKeyLength)) add(key.data());
    }
  } else {
    if (unposted_rows_filter()[0] != '\0') fw::DBFilter(h, unposted_rows_filter());
    Key k(prefix);
    std::vector<char> full(static_cast<size_t>(table_.row_length) + 1, '\0');
    ARead(h, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
    while (ARead(h, fw::kReadNext, k.text, 1, 0, full.data(), table_.row_length) >= 0 &&
           std::memcmp(full.data(), prefix.data(), prefix.size()) == 0) {
      if (std::toupper(static_cast<unsigned char>(full[kInvPostingInd])) != 'N') continue;
      // A coded document's reference posts the approval of its registration.
      if (!coded && posted_awaiting_approval(full.data())) continue;
      add(full.data());
    }
  }
  fw::dbi_close(h);
  *fw::Geterrcode() = 0;
  return documents;
}

bool InvoiceImport::unposted_keys(int handle, const std::string& prefix,
                                  std::vector<std::string>* keys) const {
  if (unposted_rows_filter()[0] == '\0' || !handle_sql_unaudited(handle)) return false;
  if (awaiting_approval_condition()[0] != '\0') {
    // A registration of the batch may wait for its approval: the look
    // elsewhere needs its row.
    const std::string waiting =
        std::string(unposted_rows_filter()) + " and " + awaiting_approval_condition();
    if (fw::DBRowKeysWithPrefix(handle, 1, prefix, waiting.c_str(), keys) != 0 || !keys->empty()) {
      return false;
    }
  }
  return fw::DBRowKeysWithPrefix(handle, 1, prefix, unposted_rows_filter(), keys) == 0;
}

void InvoiceImport::posting_note(const char* id, const char* first, const char* second) {
  // The engines name applications of their own: the text is the program's.
  fw::saveapp();
  fw::setapp(names_.ledger, names_.application);
  const std::string line = fw::fmsg(id, first, second, nullptr);
  fw::restapp();
  silent_write((line + "\n").c_str());
  run_log_message(line.c_str());
}

// ---------------------------------------------------------------------------
// Values and currency

bool InvoiceImport::check_number(const char* text, double* value, const char* first,
                                 const char* second) {
  if (fw::numchk(text, value, 2) < 0) {
    refuse(fw::fmsg(first, text, nullptr));
    return false;
  }
  // With two decimals for the document the first check was this one.
  if (doc_dec_ != 2 && fw::numchk(text, value, doc_dec_) < 0) {
    char dec[8];
    std::snprintf(dec, sizeof dec, "%2.2d", doc_dec_);
    refuse(fw::fmsg(second, dec, nullptr));
    return false;
  }
  return true;
}

bool InvoiceImport::discount_fits(double discount, double value) {
  return !((discount > 0 && discount > value) || (discount < 0 && discount < value));
}

bool InvoiceImport::check_header_amounts(char* invoice_date, const char* due_date,
                                         const char* value, const char* local, bool local_values,
                                         const char* discount, char* sett_date, size_t sett_size) {
  if (!rtrimmed(invoice_date).empty() && fw::datchk(invoice_date) < 0) {
    refuse(fw::fmsg("invalid_invoice_date", invoice_date, nullptr));
    return false;
  }
  if (rtrimmed(invoice_date).empty()) std::snprintf(invoice_date, 9, "%.8s", fw::Getsysdate());
  if (!rtrimmed(due_date).empty() && fw::datchk(due_date) < 0) {
    refuse(fw::fmsg("invalid_due_date", due_date, nullptr));
    return false;
  }
  if (rtrimmed(value).empty()) {
    refuse(fw::fmsg("blank_value", nullptr));
    return false;
  }
  if (!check_number(value, &header_value_, "invalid_inv_val", "invalid_inv_val_dp")) {
    return false;
  }
  if (local_values) {
    if (!check_number(local, &header_local_, "invalid_inv_val_loc", "invalid_inv_loc_dp")) {
      return false;
    }
    if (header_local_ != 0) {
      if (using_da0659()) {
        // The header's own rate replaces the looked-up conversion, a cross
        // leg included.
        conv_.rate1 = local_conv_rate(header_value_, header_local_);
        conv_.rate2 = 0;
        conv_.op2[0] = '\0';
      } else {
        doc_rate_ = fw::veskround(header_value_ / header_local_, 9);
      }
    }
  }
  if (!check_number(discount, &discount_, "invalid_disc_val", "invalid_disc_val_dp")) {
    return false;
  }
  if (!discount_fits(discount_, header_value_)) {
    refuse(fw::fmsg("disc_too_large", nullptr));
    return false;
  }
  if (discount_ == 0) {
    sett_date[0] = '\0';
  } else if (rtrimmed(sett_date).empty()) {
    std::snprintf(sett_date, sett_size, "%s", invoice_date);
  } else if (fw::datchk(sett_date) < 0) {
    refuse(fw::fmsg("invalid_sett_date", sett_date, nullptr));
    return false;
  }
  return true;
}

void InvoiceImport::get_currency(const char* currency) {
  std::snprintf(currency_, sizeof currency_, "%.3s", rtrimmed(currency).c_str());
  doc_rate_ = 0;
  doc_dec_ = local_dec_;
  conv_ = cur_conv{};
  if (currency_[0] == '\0') {
    conv_.rate1 = 1;
    std::memcpy(conv_.op1, "*", 2);
    return;
  }
  const int handle = ce_cencur_handle(1, fw::kOpenRead);
  char yy[4];
  std::snprintf(yy, sizeof yy, "%.2s",
                std::strlen(doc_year4_) >= 4 ? doc_year4_ + 2 : ledger_year_);
  if (using_da0659()) {
    doc_rate_ = 1;
    doc_dec_ = curr_decimals(currency_);
    // Document amounts are converted into the base currency with it.
    if (cur_conv_get(base_currency_, currency_, currency_type_, yy, period_, doc_eff_date_, "", 0,
                     0) < 0) {
      refuse(fw::fmsg("invalid_currency", currency_, nullptr));
    }
    conv_ = *cur_conv_last();
  } else if (!ce_curr_valid(currency_)) {
    refuse(fw::fmsg("invalid_currency", currency_, nullptr));
  } else {
    doc_dec_ = ce_curr_decimals(handle, currency_);
    if (cur_rate_lookup(base_currency_, yy, currency_, currency_type_, period_, doc_eff_date_, "") <
        0) {
      refuse(fw::fmsg("rate_not_found", nullptr));
    } else {
      const cur_rate_rec* r = cur_rate_last();
      doc_rate_ = r->op[0] == '*' ? 1 / r->rate : r->rate;
      if (exch_round_) doc_rate_ = fw::veskround(doc_rate_, 9);
    }
  }
  ce_cencur_handle(2, 0);
}

double InvoiceImport::local_conv_rate(double value, double local) const {
  // Value / local is currency per base unit, which only a dividing operator
  // applies as it stands.
  if (conv_.op1[0] == '*') return value == 0 ? 0 : fw::veskround(local / value, 9);
  return fw::veskround(value / local, 9);
}

double InvoiceImport::add_line(char type, double value, double local) {
  double base = value;
  if (currency_[0] != '\0') {
    if (fw::veskround(doc_rate_, 9) == 0) doc_rate_ = 1;
    if (local != 0) {
      base = local;
    } else if (using_da0659()) {
      base = cur_convert(value, &conv_, -1);
    } else {
      base = value / doc_rate_;
    }
  }
  base = fw::veskround(base, doc_dec_);
  line_total_ = fw::veskround(line_total_ + value, doc_dec_);
  // The two base totals start equal with each document and take the same
  // sums: the second is only worked out when they have parted.
  const double base_total1 = base_total1_;
  base_total1_ = fw::veskround(base_total1_ + base, doc_dec_);
  base_total2_ =
      base_total2_ == base_total1 ? base_total1_ : fw::veskround(base_total2_ + base, doc_dec_);
  // Only the VAT calculation reads the goods total.
  if (type == 'G' && calc_vat_) goods_total_ = fw::veskround(goods_total_ + value, doc_dec_);
  return base;
}

double InvoiceImport::page_base_value() const {
  if (currency_[0] == '\0') return fw::veskround(line_total_, doc_dec_);
  if (header_local_ != 0) return fw::veskround(base_total1_, doc_dec_);
  return fw::veskround(base_total2_, doc_dec_);
}

bool InvoiceImport::totals_refused() {
  if (fw::veskround(line_total_, doc_dec_) != fw::veskround(header_value_, doc_dec_)) {
    char t[32], v[32];
    std::snprintf(t, sizeof t, "%-20.2f", line_total_);
    std::snprintf(v, sizeof v, "%-20.2f", header_value_);
    refuse(fw::fmsg("total_not_equal", t, v, nullptr));
    return true;
  }
  if (has_local_ &&
      fw::veskround(base_total1_, doc_dec_) != fw::veskround(header_local_, doc_dec_)) {
    char t[32], v[32];
    std::snprintf(t, sizeof t, "%-20.2f", base_total1_);
    std::snprintf(v, sizeof v, "%-20.2f", header_local_);
    refuse(fw::fmsg("loc_total_not_equal", t, v, nullptr));
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Pages

bool InvoiceImport::next_document_page(int handle, char* key, char* row) {
  if (ARead(handle, fw::kReadNext, key, 1, 0, row, table_.row_length) < 0 ||
      std::memcmp(row, doc_key_, kInvDocKeyLength) != 0) {
    return false;
  }
  char page_key[kInvPageKeyLength + 1];
  std::snprintf(page_key, sizeof page_key, "%.28s", row);
  std::snprintf(key, kMaxKeyLength + 1, "%s", page_key);
  return ARead(handle, fw::kReadDirect, key, 1, 1, row, table_.row_length) >= 0;
}

void InvoiceImport::delete_document_pages(int handle, bool extensions) {
  const std::string start = std::string(doc_key_) + "/000";
  Key k(start);
  std::vector<char> row(static_cast<size_t>(table_.row_length));
  ARead(handle, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  while (next_document_page(handle, k.text, row.data())) {
    char page_key[kInvPageKeyLength + 1];
    std::snprintf(page_key, sizeof page_key, "%.28s", row.data());
    AErase(handle);
    if (extensions) erasex_rows(table_.table, batch_handle_, page_key, 0);
    // The erase leaves no position: start again from the document's key.
    Key again(start);
    std::memcpy(k.text, again.text, sizeof k.text);
    ARead(handle, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  }
}

bool InvoiceImport::calculate_vat(int handle, int vat_row_length, const InvoiceLineHooks& hooks) {
  copy_to_temp(handle, vat_row_length);
  if (vat_handle_ < 0) return true;
  int cevat =
      AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  // The routine reads the lines from the first row of the work table.
  char first[kMaxKeyLength + 1] = {};
  ARead(vat_handle_, fw::kReadDirect, first, 1, 0, nullptr, 0);
  const bool ok = vat_write_lines(vat_handle_, doc_dec_, cevat, "", doc_key_, goods_total_, 0, "NO",
                                  0, 0, "", "", "", &hooks) >= 0;
  if (cevat >= 0) fw::dbi_close(cevat);
  copy_from_temp(handle, vat_row_length);
  return ok;
}

void InvoiceImport::copy_to_temp(int handle, int vat_row_length) {
  vat_path_ = std::string(table_.prefix) + rtrimmed(batch_) + ".tmp";
  fw::dbi_drop(vat_path_.c_str(), 0);
  fw::dbi_create(vat_path_.c_str(), 0, vat_row_length, -1, 1, 0, kInvPageKeyLength, 0, 0);
  vat_handle_ = fw::dbi_open(vat_path_.c_str(), fw::kOpenUpdate);
  if (vat_handle_ < 0) return;
  const int row_length = table_.row_length;
  const size_t ext_length = static_cast<size_t>(vat_row_length - row_length);
  Key k(std::string(doc_key_) + "/000");
  std::vector<char> row(static_cast<size_t>(vat_row_length));
  std::vector<char> x(ext_.size());
  for (;;) {
    file_select_ext(table_.table, -1, 0);
    std::fill(x.begin(), x.end(), '\0');
    std::fill(row.begin(), row.end(), '\0');
    if (readx(table_.table, handle, 'N', 1, k.text, 0, row.data(), x.empty() ? nullptr : x.data(),
              0, row_length, static_cast<int>(x.size())) < 1 ||
        std::memcmp(row.data(), doc_key_, kInvDocKeyLength) != 0) {
      break;
    }
    const std::vector<char>* kept = kept_page_ext(row.data());
    const std::vector<char>& page_x = kept != nullptr ? *kept : x;
    std::memcpy(row.data() + row_length, page_x.data(), std::min(page_x.size(), ext_length));
    fw::dbi_write(vat_handle_, row.data(), vat_row_length, 0);
  }
  *fw::Geterrcode() = 0;
}

void InvoiceImport::copy_from_temp(int handle, int vat_row_length) {
  const int row_length = table_.row_length;
  line_total_ = 0;
  base_total2_ = 0;
  base_total1_ = header_local_;
  Key k(std::string(doc_key_) + "/000");
  std::vector<char> row(static_cast<size_t>(vat_row_length));
  std::vector<char> page(static_cast<size_t>(row_length));
  const char* x_part = nullptr;
  const int xs = static_cast<int>(
      std::min<size_t>(ext_.size(), static_cast<size_t>(vat_row_length - row_length)));
  ARead(vat_handle_, fw::kReadDirect, k.text, 1, 0, nullptr, 0);
  while (ARead(vat_handle_, fw::kReadNext, k.text, 1, 0, row.data(), vat_row_length) >= 0 &&
         std::memcmp(row.data(), doc_key_, kInvDocKeyLength) == 0) {
    Key page_key(std::string(row.data(), kInvPageKeyLength));
    file_select_ext(table_.table, -1, 0);
    x_part = ext_.empty() ? nullptr : row.data() + row_length;
    if (std::vector<char>* kept = kept_page_ext(row.data()); kept != nullptr && x_part) {
      // Kept in memory: updated there, the page written alone.
      std::memcpy(kept->data(), x_part, std::min(kept->size(), static_cast<size_t>(xs)));
      x_part = nullptr;
    }
    int ok = 0;
    if (ARead(handle, fw::kReadDirect, page_key.text, 1, 1, page.data(), row_length) >= 0) {
      ok = x_part ? rewritex(table_.table, handle, row.data(), x_part, nullptr, row_length, xs)
                  : (ARewrite(handle, row.data(), row_length, 0) >= 0 ? 1 : 0);
    } else {
      ok = x_part ? writex(table_.table, handle, row.data(), x_part, 1, row_length, xs)
                  : (AWrite(handle, row.data(), row_length, 1) >= 0 ? 1 : 0);
      if (ok >= 1) pages_written_ = true;
    }
    if (ok < 1) write_failed_ = true;
    // The totals are summed again over every line of every page; they are
    // rounded where they are used.
    for (int n = 0; n < kInvSlots; ++n) {
      line_total_ += GetDouble(row.data(), table_.line_values + 8 * n);
      base_total2_ += GetDouble(row.data(), table_.line_base + 8 * n);
    }
  }
  fw::dbi_close(vat_handle_);
  vat_handle_ = -1;
  fw::dbi_drop(vat_path_.c_str(), 0);
}

// ---------------------------------------------------------------------------
// Analysis rows

void InvoiceImport::write_analysis(const std::vector<InvAnalysisRecord>& list, const char* path,
                                   const char* party, const char* invoice, const char* error_id) {
  char text[32];
  std::snprintf(text, sizeof text, "%-10.10s%-10.10s", party, invoice);
  int h = AOpen(path, nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  for (const InvAnalysisRecord& r : list) {
    if (std::strncmp(r.key, text, 20) != 0) continue;
    if (h < 0 || AWrite(h, &r, sizeof r, 0) < 0) {
      std::snprintf(message_, sizeof message_, "%.101s", fw::fmsg(error_id, r.key, nullptr));
      gosub(&InvoiceImport::write_log, "write_log");
    }
  }
  if (h >= 0) fw::dbi_close(h);
}

// ---------------------------------------------------------------------------
// The staging-table imports

bool InvoiceImport::staging_post_question(char* post, bool preset) {
  if (!preset) fw::getinitval("main", "post", post, 2);
  for (;;) {
    *fw::Getfnkey() = 0;
    fw::usefield(1, "post", 0, post, "L1");
    fw::useform("main");
    fw::fkeys(msg_join("f1_f9", nullptr), nullptr);
    fw::allowkey(9, 1, 0);
    int key;
    if (preset) {
      // Settled by a system key: shown, and one key goes on or abandons.
      fw::putfield("main", "post", post, nullptr);
      fw::scrflush(1);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      key = fw::getkey(0);
    } else {
      fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
      key = fw::get(1, 1, 0);
    }
    fw::allowkey(0);
    if (key == 1) return false;
    if (key != 9) continue;
    if (post[0] != 'y' && post[0] != 'n') {
      fw::fpopmsg("invalid_post", nullptr);
      preset = false;
      continue;
    }
    fw::fkeys("", nullptr);
    return true;
  }
}

void InvoiceImport::staging_run_start() {
  fw::popup("Scanning for Invoices . . .", nullptr);
  fw::spoolopn(fw::kSpoolReport, fw::getprog(), &spool_, &output_, names_.report_id);
  fw::useprint("print_form", spool_);
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::printfld("top_header", "start_date", fw::Getsyspdate(), "start_time", fw::Getsystime(),
               nullptr);
  const int log = fw::sysopen();
  if (log >= 0) {
    fw::useprint("sysform", log);
    fw::printfld("sys_head", "start_date", fw::Getsyspdate(), "start_time", fw::Getsystime(),
                 nullptr);
    fw::endprint("sysform");
    fw::sysclose(log);
  }
  lines_read_ = created_ = errors_ = 0;
  doc_no_[0] = party_[0] = '\0';
}

bool InvoiceImport::staging_document(const StagingTables& t, bool* header_valid, bool* taken_out) {
  *header_valid = false;
  if (taken_out != nullptr) *taken_out = false;
  document_begin();
  // The header is imported as it stands now, locked for the document, and
  // only while it is still to do: another run of the import may have
  // imported it since the scan read it.
  const int taken = staging_take(t.header, t.header_row, t.header_length, t.flag_offset, 11);
  if (taken < 0) database_failure("database_error");
  if (taken == 0) {
    document_abort();
    return false;
  }
  if (taken_out != nullptr) *taken_out = true;
  staging_run_ = true;
  ++lines_read_;
  gosub(&InvoiceImport::progress_msg, "progress_msg");
  doc_no_[0] = party_[0] = '\0';
  end_of_doc_ = 0;
  total_ = 0;
  line_valid_ = -1;
  header_valid_ = success_ = 0;
  line_state_ = 0;
  slot_ = -1;
  const int created_before = created_;
  document_begin();
  gosub(&InvoiceImport::validate_hdr, "validate_hdr");
  *header_valid = header_valid_ != 0;
  if (*header_valid) {
    gosub(&InvoiceImport::create_hdr, "create_hdr");
    // Lines belong to their header by the whole invoice number (11
    // characters), though 10 are imported.
    char link[12];
    staging_text_to(link, sizeof link, t.header_row, 0, 12, 11);
    const int link_length = static_cast<int>(std::strlen(link));
    char key[kMaxKeyLength + 1];
    std::memcpy(key, link, static_cast<size_t>(link_length) + 1);
    for (int mode = fw::kReadDirect;
         t.detail >= 0 && ARead(t.detail, mode, key, 1, 0, t.detail_row, t.detail_length) >= 0;
         mode = fw::kReadNext) {
      if (!staging_text_is(t.detail_row, 0, 12, 11, link, link_length)) break;
      const bool first_line = mode == fw::kReadDirect;
      if (first_line) fw::putfield("main", "processing", link, nullptr);
      const int errors_before = errors_;
      const int created_before_line = created_;
      line_valid_ = 0;
      gosub(&InvoiceImport::validate_det, "validate_det");
      if (line_valid_ && header_valid_) gosub(&InvoiceImport::create_det, "create_det");
      // The form is drawn again when what it shows has changed: the
      // document's number at its first line, a counter after any line.
      if (first_line || errors_ != errors_before || created_ != created_before_line) {
        gosub(&InvoiceImport::progress_msg, "progress_msg");
      }
    }
    end_of_doc_ = -1;
    gosub(&InvoiceImport::end_of_document, end_of_document_name());
  }
  // Created only when the document was reported created: a refused
  // document, also one whose page could not be written, is flagged "F" and
  // leaves nothing behind.
  const bool created = *header_valid && created_ > created_before;
  if (!created) {
    document_abort();
    document_begin();
  }
  if (!staging_mark(t.header, t.header_row, t.header_length, t.flag_offset, 11,
                    created ? 'Y' : 'F')) {
    // The document and its flag go together: without the flag nothing of
    // the document is kept, and the next pass takes it again.
    document_abort();
    commit_group();
    if (created) {
      --created_;
      refuse(fw::fmsg("write_error", nullptr));
    }
    return false;
  }
  document_commit();
  commit_group();
  return created;
}

void InvoiceImport::staging_reopen_nominal() {
  if (!nl_installed_) return;
  const int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  nl_files_open(sysdir, nl_context(), 1);
  if (sysdir >= 0) fw::dbi_close(sysdir);
}

void InvoiceImport::staging_run_end(const char* daily_log_end) {
  commit_group();
  gosub(&InvoiceImport::progress_msg, "progress_msg");
  gosub(&InvoiceImport::print_totals, "print_totals");
  if (daily_log_end != nullptr) {
    char text[256];
    std::snprintf(text, sizeof text, "%s read=%6d create=%6d error=%6d",
                  fw::fmsg("created", nullptr), lines_read_, created_, errors_);
    vxl_log(text, daily_log_end);
  }
  fw::popdown();
  if (nl_installed_) nl_files_close(nl_context());
  close_all();
  drop_work_tables();
  // Documents whose posting was rolled back stay unposted (and queued for
  // the next run with post): the run ends with an error so that nobody
  // takes them for posted.
  if (!post_failure_.empty()) fw::aborterr(post_failure_.c_str());
  // Documents the run accepted and could not post for another reason (a
  // row held by another run) stay queued too; the run says so and fails.
  if (posting_left_) fw::aborterr(fw::fmsg("run_left_unposted", nullptr));
  fw::finish(0);
}

}  // namespace tp
