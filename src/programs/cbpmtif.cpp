/*
 * Turns the lines of a cash-book import file into rows of the cbbatch table, with one document
 * made of a header line and its detail lines. A header is checked and laid out in the shared row
 * buffer; each accepted detail line then takes the next slot of that buffer and adds to a running
 * total. A full buffer is written as one page and reused for the next, and the end of the document
 * compares the total with the header's value before it commits or aborts. The steps depend on that
 * order, because they pass their results on in members, not arguments. The payments program at the
 * end supplies the keys, message names and customer-layout rules.
 */
#include "programs/cbpmtif.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cashbook/cb_curr_check.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "programs/customer_layout.h"
#include "programs/interface_files.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A text field of the row: at most width - 1 characters, NUL-terminated.
void Put(char* row, int offset, int width, const char* text) {
  // Null text is stored as an empty field. Only the text and its NUL are written, so the rest of
  // the field keeps its old bytes unless the caller has cleared the row first.
  size_t n = text ? strnlen(text, static_cast<size_t>(width - 1)) : 0;
  std::memcpy(row + offset, text ? text : "", n);
  row[offset + static_cast<int>(n)] = '\0';
}

// Trailing blanks removed in place.
void Rtrim(char* text) { fw::s_rspace(text); }

}  // namespace

CashBookImport::CashBookImport(const ImportNames& names, const CashBookWords& words, int argc,
                               char** argv)
    : ImportSkeleton(names, argc, argv), words_(words) {}

bool CashBookImport::customer_layout() const { return rtrimmed(layout_type_) == kCustomerLayout; }

void CashBookImport::read_ledger_keys(int sysdir) {
  cb_curr_check(sysdir, ledger_year_, currency_type_, base_currency_);
}

void CashBookImport::open_tables() {
  batch_handle_ = AOpen((std::string(ledger_dir_) + "cbbatch.m").c_str(), nullptr, fw::kOpenUpdate,
                        nullptr, 0, 0);
  // A table that did not open is not reported here. The lookups test the handle, so without the
  // bank table a bank counts as unknown and its header is refused.
  bank_handle_ =
      AOpen((std::string(ledger_dir_) + "cbbank.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  // Every detail line's VAT code is looked up here: open the table once for
  // the run rather than once a line.
  cevat_handle_ =
      AOpen((std::string(common_dir_) + "cevat.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
}

bool CashBookImport::batch_in_use(const char* number) {
  // Key 2 finds a row by batch number alone, blank-padded to 8 characters: "AB1" is looked up as
  // "AB1" and five blanks.
  char key[16];
  std::snprintf(key, sizeof key, "%-8.8s", number);
  return ARead(batch_handle_, fw::kReadDirect, key, 2, 0, nullptr, 0) >= 0;
}

// Reads the current header line into the h_ fields and the document's identity. In the
// comma-separated layout the order of the calls is the column order, so a call may not be moved or
// dropped.
void CashBookImport::take_header_fields() {
  char doc[16] = {}, payee[16] = {}, bank[20] = {}, col202[4] = {}, batch[12] = {};
  if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(batch, 8);
    csv_field(doc, 10);
    csv_field(payee, 8);
    // The comma-separated layout has a bank column only when the bank comes from the file. The
    // fixed layout has the columns at all times, and the value read there is dropped further down
    // if it is not wanted.
    if (bank_from_file_) csv_field(bank, 16);
    csv_field(h_name_, 30);
    for (auto& a : h_address_) csv_field(a, 30);
    csv_field(h_date_, 8);
    // Read only to step over the field; the fixed layout skips the same single character, as the
    // date ends at 201 and the next text starts at 203.
    csv_field(col202, 1);
    csv_field(h_text1_, 30);
    csv_field(h_text2_, 30);
    csv_field(h_code_, 8);
    csv_field(h_ref_, 20);
    csv_amount(h_value_, 12, "Value");
    csv_field(h_eff_, 8);
    // This layout carries no reason, so one left by an earlier header must not stick to this
    // document.
    h_reason_[0] = '\0';
  } else {
    // The fields adjoin: the batch takes 2 to 9, the document number 10 to 19, the party 20 to 27,
    // the bank 28 to 43 and the name 44 to 73. Changing one width moves everything after it.
    line_field(batch, 2, 8);
    line_field(doc, 10, 10);
    line_field(payee, 20, 8);
    line_field(bank, 28, 16);
    line_field(h_name_, 44, 30);
    for (int i = 0; i < 4; ++i) line_field(h_address_[i], 74 + 30 * i, 30);
    line_field(h_date_, 194, 8);
    line_field(h_text1_, 203, 30);
    line_field(h_text2_, 233, 30);
    line_field(h_code_, 263, 8);
    line_field(h_ref_, 271, 20);
    line_amount(h_value_, 291, 12, "Value");
    line_field(h_eff_, 303, 8);
    line_field(h_reason_, 311, 60);
  }
  for (char* t : {doc, payee, bank, batch, h_name_, h_date_, h_text1_, h_text2_, h_code_, h_ref_,
                  h_value_, h_eff_, h_reason_}) {
    Rtrim(t);
  }
  for (auto& a : h_address_) Rtrim(a);
  std::snprintf(doc_no_, sizeof doc_no_, "%s", doc);
  std::snprintf(party_, sizeof party_, "%s", payee);
  // Batch and bank are replaced only when the file supplies them; otherwise the values already set
  // for the run stay in force. The document number and party are taken from every header.
  if (batch_from_file_) std::snprintf(batch_, sizeof batch_, "%s", batch);
  if (bank_from_file_) std::snprintf(bank_, sizeof bank_, "%s", bank);
}

void CashBookImport::format_key() {
  char key[40];
  // Batch (8), document (10) and party (8) make the 26 characters that identify a document; the
  // page number follows, right-aligned in 6. That is 32 characters, and the copy of 33 bytes takes
  // the NUL along. Page 2 of a document differs from page 1 only in the last of these characters.
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s%6d", batch_, doc_no_, party_, row_no_);
  std::memcpy(row_.data() + cbbatch::kKey, key, 33);
}

// Checks run in order and the first refusal ends them, so a header reports one problem at a time.
// Every exit goes through done(), which hands line_valid_ on as header_valid_; validate_det and
// end_of_document do their work only while that is set.
void CashBookImport::validate_hdr() {
  subroutine("validate_hdr");
  // The buffer still holds the previous document, and the fields set later do not overwrite every
  // byte.
  row_.fill('\0');
  take_header_fields();
  line_valid_ = -1;
  // Resets the detail state to "no lines yet" on refusal as well as success, but remembers the
  // bank of an accepted header only.
  auto done = [&] {
    header_valid_ = line_valid_;
    line_state_ = 0;
    if (header_valid_) std::snprintf(last_bank_, sizeof last_bank_, "%s", rtrimmed(bank_).c_str());
  };
  if (rtrimmed(batch_).empty()) {
    refuse(fw::fmsg("blank_batch_no", nullptr));
    return done();
  }
  // Must come before the blank test, because a program may assign the number itself here.
  number_document();
  if (rtrimmed(doc_no_).empty()) {
    refuse(fw::fmsg(words_.blank_document, nullptr));
    return done();
  }
  if (rtrimmed(party_).empty()) {
    refuse(fw::fmsg("blank_payee", nullptr));
    return done();
  }
  // A value running past its columns leaves the columns after it in doubt.
  if (!long_amount_.empty()) {
    refuse(long_amount_.c_str());
    return done();
  }
  std::snprintf(doc_eff_date_, sizeof doc_eff_date_, "%s",
                eff_from_file_ ? h_eff_ : effective_date_);
  Put(row_.data(), cbbatch::kEffDate, 9, doc_eff_date_);
  // The period key is read once, at the first header that gets this far, and reused for the rest
  // of the run.
  if (!run_period_read_) {
    run_period_ = syskey_val(names_.period_key, "00");
    run_period_read_ = true;
  }
  char period[4];
  std::snprintf(period, sizeof period, "%.2s", run_period_.c_str());
  Put(row_.data(), cbbatch::kPeriod, 3, period);
  // Emptied first so that a year found for an earlier document cannot be written to this one.
  doc_year4_[0] = '\0';
  gosub(&CashBookImport::get_calendar, "get_calendar");
  if (calendar_error_) return done();
  if (doc_year4_[0]) Put(row_.data(), cbbatch::kYear, 5, doc_year4_);

  row_no_ = 1;
  char key[40];
  // The document's key without the page number, so that it matches whichever page is stored.
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s", batch_, doc_no_, party_);
  std::string bank = rtrimmed(bank_);
  char found[cbbatch::kRowLength];
  char k[64];
  std::snprintf(k, sizeof k, "%s", key);
  // This read only sets the position, and its result is ignored because the key lacks the page
  // number. The next read fetches the row that follows, and comparing 26 bytes tells whether it
  // belongs to the same document.
  ARead(batch_handle_, fw::kReadDirect, k, 1, 0, nullptr, 0);
  if (ARead(batch_handle_, fw::kReadNext, k, 1, 0, found, cbbatch::kRowLength) >= 0 &&
      std::memcmp(found, key, 26) == 0) {
    refuse(fw::fmsg(words_.in_this_batch, nullptr));
    return done();
  }
  std::snprintf(k, sizeof k, "%-8.8s", batch_);
  // A batch that already has rows must be of the same kind, still unposted and for the same bank.
  // A batch number not found is a new batch and skips these three tests.
  if (ARead(batch_handle_, fw::kReadDirect, k, 2, 0, found, cbbatch::kRowLength) >= 0) {
    if (found[cbbatch::kRecordType] != words_.record_type) {
      refuse(fw::fmsg(words_.other_kind_batch, nullptr));
      return done();
    }
    // create_hdr writes "N" here; any other value means that the batch takes no more documents.
    if (found[cbbatch::kPostState] != 'N') {
      refuse(fw::fmsg("batch_posted", nullptr));
      return done();
    }
    if (rtrimmed(
            std::string(found + cbbatch::kBank, strnlen(found + cbbatch::kBank, 18)).c_str()) !=
        bank) {
      refuse(fw::fmsg("different_bank", bank.c_str(), nullptr));
      return done();
    }
  }
  // Compares with the last accepted header of the run, which catches a change of bank even when
  // the batch has no stored row to compare with.
  if (!rtrimmed(last_bank_).empty() && rtrimmed(last_bank_) != bank) {
    refuse(fw::fmsg("different_bank", bank.c_str(), nullptr));
    return done();
  }
  if (bank.empty() || !bank_exists(bank)) {
    refuse(fw::fmsg("invalid_bank", bank.c_str(), nullptr));
    return done();
  }
  // Only a date that is present can be invalid; a blank one is replaced by the system date just
  // below.
  if (!rtrimmed(h_date_).empty() && fw::datchk(h_date_) == -1) {
    refuse(fw::fmsg(words_.invalid_date, h_date_, nullptr));
    return done();
  }
  if (rtrimmed(h_date_).empty()) std::snprintf(h_date_, sizeof h_date_, "%s", fw::Getsysdate());
  if (rtrimmed(h_value_).empty()) {
    refuse(fw::fmsg("blank_value", nullptr));
    return done();
  }
  double value = 0;
  if (fw::numchk(h_value_, &value, value_decimals()) < 0) {
    refuse(fw::fmsg(words_.invalid_value, h_value_, nullptr));
    return done();
  }
  // Rounded to the document's decimals, as the sum of the detail lines is before the two are
  // compared.
  header_value_ = fw::veskround(value, value_decimals());
  done();
}

// Remembers misses as well as hits, so a bank is looked up in the table once however many headers
// name it. A bank added to the table during the run is not noticed if it was already found
// missing.
bool CashBookImport::bank_exists(const std::string& bank) {
  auto it = known_banks_.find(bank);
  if (it != known_banks_.end()) return it->second;
  char k[32];
  std::snprintf(k, sizeof k, "%s", bank.c_str());
  bool found = bank_handle_ >= 0 && ARead(bank_handle_, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0;
  known_banks_.emplace(bank, found);
  return found;
}

bool CashBookImport::vat_code_exists(const std::string& code) {
  auto it = known_vat_codes_.find(code);
  if (it != known_vat_codes_.end()) return it->second;
  char k[16];
  std::snprintf(k, sizeof k, "%s", code.c_str());
  bool found =
      cevat_handle_ >= 0 && ARead(cevat_handle_, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0;
  known_vat_codes_.emplace(code, found);
  return found;
}

// The widths 18, 22, 8, 2 and 4 are the slot strides that create_det uses and must change together
// with them. Clearing keeps the previous page's lines out of the unused slots of a part-filled
// last page.
void CashBookImport::clear_slots() {
  using namespace cbbatch;
  std::memset(row_.data() + kCodes, 0, 18 * kSlots);
  std::memset(row_.data() + kDescriptions, 0, 22 * kSlots);
  std::memset(row_.data() + kLineValues, 0, 8 * kSlots);
  std::memset(row_.data() + kLineFlags, 0, 2 * kSlots);
  std::memset(row_.data() + kVatCodes, 0, 4 * kSlots);
}

// Lays out page 1 from the fields validate_hdr left behind and resets the document's counters.
// Later pages reuse these header fields, since only the key and the slots change between pages.
void CashBookImport::create_hdr() {
  subroutine("create_hdr");
  using namespace cbbatch;
  row_no_ = 1;
  // create_det advances the slot before using it, so the first line lands in slot 0.
  slot_ = -1;
  total_ = 0;
  write_failed_ = false;
  format_key();
  char* r = row_.data();
  char type[2] = {words_.record_type, '\0'};
  Put(r, kRecordType, 2, type);
  Put(r, kBank, 18, rtrimmed(bank_).c_str());
  Put(r, kName, 32, h_name_);
  for (int i = 0; i < 4; ++i) Put(r, kAddress[i], kAddressWidth, h_address_[i]);
  Put(r, kPayDate, 10, h_date_);
  Put(r, kPostState, 2, "N");
  Put(r, kBlank, 2, " ");
  char pay_type[2] = {payment_type(), '\0'};
  Put(r, kPayType, 2, pay_type);
  Put(r, kText1, 32, h_text1_);
  Put(r, kText2, 32, h_text2_);
  Put(r, kHeaderCode, 10, h_code_);
  Put(r, kHeaderRef, 22, h_ref_);
  // A provisional value: end_of_document replaces it with the rounded total of the lines on every
  // page.
  std::memcpy(r + kValue, &header_value_, sizeof(double));
  clear_slots();
}

// Checks one detail line and, if it is good, leaves its fields in the line_ members for
// create_det. Lines under a refused header are skipped without a message.
void CashBookImport::validate_det() {
  subroutine("validate_det");
  if (!header_valid_) return;
  char code[20] = {}, desc[24] = {}, value[16] = {}, flag[4] = {}, vat[8] = {};
  char anal[3][12] = {};
  if (ascii_type_[0] == 'C') {
    char type[4];
    csv_pos_ = 0;
    csv_field(type, 1);
    csv_field(code, 16);
    csv_field(desc, 20);
    csv_amount(value, 12, "Line value");
    csv_field(flag, 1);
    csv_field(vat, 3);
    for (auto& a : anal) csv_field(a, 10);
  } else {
    line_field(code, 2, 16);
    line_field(desc, 18, 20);
    line_amount(value, 38, 12, "Line value");
    line_field(flag, 50, 1);
    line_field(vat, 51, 3);
    for (int i = 0; i < 3; ++i) line_field(anal[i], 54 + 10 * i, 10);
  }
  line_valid_ = -1;
  std::string vat_code = rtrimmed(vat);
  if (!long_amount_.empty()) {
    // A value running past its columns leaves the columns after it in doubt.
    refuse(long_amount_.c_str());
  } else if (vat_code.empty()) {
    refuse(fw::fmsg("blank_vat_code", nullptr));
  } else {
    if (!vat_code_exists(vat_code)) {
      refuse(fw::fmsg("invalid_vat_code", vat_code.c_str(), nullptr));
    } else {
      // The check works on nominal_code_ and may change it, so the code is copied back afterwards
      // and that result is what gets stored.
      std::snprintf(nominal_code_, sizeof nominal_code_, "%s", code);
      gosub(&CashBookImport::CheckGLCode, "CheckGLCode");
      std::snprintf(code, sizeof code, "%s", nominal_code_);
      double v = 0;
      // Tested even if the nominal code was refused, so one line can report both problems.
      if (rtrimmed(value).empty() || fw::numchk(value, &v, 2) < 0) {
        refuse(fw::fmsg("invalid_line_val", value, nullptr));
      }
    }
  }
  // line_state_ counts the good lines, and -1 marks a failed document. Once negative it stays so
  // until the next header: later lines are still checked and reported but no longer kept.
  if (!line_valid_) {
    line_state_ = -1;
  } else if (line_state_ >= 0) {
    ++line_state_;
    // Kept for create_det.
    Rtrim(code);
    Rtrim(desc);
    std::snprintf(line_code_, sizeof line_code_, "%s", code);
    std::snprintf(line_desc_, sizeof line_desc_, "%s", desc);
    fw::numchk(value, &line_value_, 2);
    std::snprintf(line_flag_, sizeof line_flag_, "%s", rtrimmed(flag).c_str());
    std::snprintf(line_vat_, sizeof line_vat_, "%s", vat_code.c_str());
    for (int i = 0; i < 3; ++i) std::snprintf(line_anal_[i], 11, "%s", rtrimmed(anal[i]).c_str());
  }
}

// Places the line kept by validate_det in the next slot. Nothing is stored once a line of the
// document has failed.
void CashBookImport::create_det() {
  subroutine("create_det");
  using namespace cbbatch;
  if (line_state_ < 0) return;
  // All slots of the page are taken. With end_of_doc_ at 0, end_of_document writes the page
  // without checking the total or committing; the current line then opens the next page in slot 0
  // under a new page number.
  if (++slot_ >= kSlots) {
    end_of_doc_ = 0;
    gosub_own(&CashBookImport::end_of_document, end_of_document_name());
    slot_ = 0;
    ++row_no_;
    format_key();
    clear_slots();
  }
  char* r = row_.data();
  Put(r, kCodes + 18 * slot_, 18, line_code_);
  Put(r, kDescriptions + 22 * slot_, 22, line_desc_);
  std::memcpy(r + kLineValues + 8 * slot_, &line_value_, sizeof(double));
  Put(r, kLineFlags + 2 * slot_, 2, line_flag_);
  Put(r, kVatCodes + 4 * slot_, 4, line_vat_);
  for (int i = 0; i < 3; ++i) {
    std::memset(r + kAnalysis[i], 0, 11);
    Put(r, kAnalysis[i], 11, line_anal_[i]);
  }
  total_ += line_value_;
}

// Serves both a full page in mid-document (end_of_doc_ zero) and the real end. The total check,
// commit, abort and log belong to the real end only. There is no early return, because each path
// has to reach the reset of end_of_doc_ and trial_swap_out at the bottom.
void CashBookImport::end_of_document() {
  subroutine(end_of_document_name());
  using namespace cbbatch;
  bool error = false;
  trial_swap_in();
  // Fetched after trial_swap_in and used only before trial_swap_out, so it must not be kept
  // between calls.
  int handle = batch_handle();
  int dec = value_decimals();
  if (header_valid_) {
    double rounded = fw::veskround(total_, dec);
    if (end_of_doc_) {
      if (line_state_ > 0) {
        // Both sides are rounded alike, which keeps the tiny errors of adding doubles from
        // refusing a document. Lines of 10.00 and 5.50 match a header of 15.50, but not one of
        // 15.40.
        if (rounded != fw::veskround(header_value_, dec)) {
          char t[32], v[32];
          std::snprintf(t, sizeof t, "%-20.2f", rounded);
          std::snprintf(v, sizeof v, "%-20.2f", header_value_);
          refuse(fw::fmsg("total_not_equal", t, v, nullptr));
          error = true;
        }
      } else {
        // A payment without detail lines is reported, not dropped silently;
        // a failed line was reported when it was read.
        if (line_state_ == 0) refuse(fw::fmsg("no_detail_lines", nullptr));
        error = true;
      }
    }
    // After a failed write the remaining pages are skipped, and the real end then aborts the whole
    // document. A document of several pages passes document_begin once for each page written but
    // is committed or aborted just once.
    if (!error && !write_failed_) {
      document_begin();
      // The document's last row is written with its final total at once.
      if (end_of_doc_) std::memcpy(row_.data() + kValue, &rounded, sizeof(double));
      if (int status = AWrite(handle, row_.data(), kRowLength, 1); status < 0) {
        write_failed(status);
      } else {
        row_written();
        row_stored(row_.data());
      }
    }
    if (end_of_doc_) {
      if (!error && !write_failed_ && row_no_ > 1) {
        // The rows written before the last one get the final total too.
        char key[64];
        // The first 26 bytes leave out the page number, so the reads start at the document's first
        // page and run until a row of another document turns up. The last page is rewritten too,
        // with the total it already has.
        std::snprintf(key, sizeof key, "%.26s", row_.data());
        char row[kRowLength];
        ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
        while (ARead(handle, fw::kReadNext, key, 1, 1, row, kRowLength) >= 0 &&
               std::memcmp(row, row_.data(), 26) == 0) {
          std::memcpy(row + kValue, &rounded, sizeof(double));
          if (int status = ARewrite(handle, row, kRowLength, 0); status < 0) {
            write_failed(status);
            break;
          }
        }
      }
      if (error || write_failed_) {
        document_abort();
        // Reported only if no other refusal was, so a document is not refused twice.
        if (write_failed_ && !error) refuse(fw::fmsg("write_error", nullptr));
      } else {
        document_commit();
        total_ = rounded;
        // Raised just for the log entry and lowered straight after, so later messages are not
        // logged as a success.
        success_ = -1;
        std::snprintf(message_, sizeof message_, "%s",
                      fw::fmsg(trial() ? words_.accepted : words_.created, nullptr));
        gosub(&CashBookImport::write_log, "write_log");
        success_ = 0;
      }
      // Closes the document: until another header is accepted, further detail lines are ignored
      // and a repeated call writes nothing.
      header_valid_ = 0;
    }
  }
  end_of_doc_ = 0;
  trial_swap_out();
}

// ---------------------------------------------------------------------------
// The payments program

namespace {

// The entries fill ImportNames by position, so their order has to follow its declaration.
const ImportNames kPaymentNames = {"cb",
                                   "cb_payment_interface",
                                   "ZQ/1.18",
                                   "432FD190-6A28-48c1-88D8-562CE7A68777",
                                   "cbpmtif",
                                   "CBFILESDD",
                                   "CBPERIOD",
                                   "CBPERS",
                                   "CBPMTASCDD",
                                   "CBIFAUDITP",
                                   "CBIASCDONP",
                                   "CBIDEFAULP",
                                   "CBLASTPAY",
                                   "CBIMPBATP",
                                   "CBIMPEFFP",
                                   "CBIMPBANKP",
                                   "CBPMTIFTYP",
                                   "CBPMTIVAT",
                                   "CBISKIPHDR",
                                   "cbi",
                                   "cbpt",
                                   15,
                                   "cbbatch",
                                   cbbatch::kRowLength,
                                   8,
                                   99999999.0,
                                   "payment_no",
                                   "payee_no",
                                   "value",
                                   "pmt_created",
                                   "pmt_read",
                                   "pmt_accepted",
                                   "pmt_err"};

// Also filled by position. The 'P' is stored on every row of a payment and compared with the rows
// of an existing batch, which keeps payments out of a batch of the other kind.
const CashBookWords kPaymentWords = {'P',
                                     "blank_payment_no",
                                     "pmt_in_this_batch",
                                     "receipt_batch",
                                     "invalid_payment_date",
                                     "invalid_pmt_val",
                                     "payment_accepted",
                                     "payment_created"};

// The payments side of the import. Under the customer layout it also numbers the payments itself,
// stores payment reasons and, in attended runs, takes its files from a list file.
class PaymentsImport : public CashBookImport {
 public:
  PaymentsImport(int argc, char** argv)
      : CashBookImport(kPaymentNames, kPaymentWords, argc, argv) {}

 protected:
  const char* end_of_document_name() const override { return "EndOfPayment"; }
  // The payment type key, read at the first payment for the run.
  char payment_type() const override {
    // Cached in mutable members because the method is const. The separate flag lets an empty key
    // count as read.
    if (!payment_type_read_) {
      const char* t = syskey_val("CBIFPAYTYP", "00");
      payment_type_ = t[0];
      payment_type_read_ = true;
    }
    return payment_type_;
  }
  mutable char payment_type_ = '\0';
  mutable bool payment_type_read_ = false;
  bool fixed_type_only() const override { return customer_layout(); }

  void read_own_keys(int sysdir) override { fw::t_rdsys(sysdir, "QMCBPDD", list_dir_, 1, 1); }

  // The customer layout lists its data files from a list file (attended
  // runs); an unattended run lists them by pattern.
  bool list_mode() const { return customer_layout() && !silent_run_; }

  int list_files() override {
    if (!list_mode()) return ImportSkeleton::list_files();
    char dir[32], name[32];
    // The listing works on copies, which leaves list_dir_ and file_name_ unchanged for
    // after_renames.
    std::snprintf(dir, sizeof dir, "%s", list_dir_);
    std::snprintf(name, sizeof name, "%s", file_name_);
    int n = list_files_from_txt(dir, name, list_handle_);
    return n;
  }

  std::string row_file_name(const char* row) override {
    if (!list_mode()) return ImportSkeleton::row_file_name(row);
    std::string s(row, strnlen(row, kImportListRowLength));
    // The name follows a 3-character prefix and has at most 12 characters: a row "001PAY.TXT"
    // gives "PAY.TXT". A row of 3 characters or fewer gives a blank name.
    s = s.size() > 3 ? s.substr(3, 12) : "";
    return rtrimmed(s.c_str());
  }

  void after_report_open() override {
    // Waits until the report is open because duplicates are reported as they are found.
    if (list_mode()) gosub_own(&PaymentsImport::CheckForDups, "CheckForDups");
  }

  void CheckForDups() {
    subroutine("CheckForDups");
    char name[64];
    std::snprintf(name, sizeof name, "cbchk%d.t", fw::uniqueno());
    // The result is added to the run's error count. The callback receives this object through the
    // untyped pointer passed last.
    errors_ += remove_duplicate_files(
        list_handle_, std::string(work_dir_) + name,
        [](void* self, const char* text) {
          auto* p = static_cast<PaymentsImport*>(self);
          // A duplicate file belongs to no payment, so the last document's number and party must
          // not appear beside the message.
          p->doc_no_[0] = p->party_[0] = '\0';
          if (p->silent_run_) {
            char line[256];
            std::snprintf(line, sizeof line, "%-14.14s%-14.14s%-s\n", "", "", text);
            p->silent_write(line);
          } else if (p->report_on()) {
            fw::printfld("message_line", "batch_number", p->batch_, "reason", text, nullptr);
          }
        },
        this);
  }

  void number_document() override {
    if (!customer_layout()) return;
    // Replaces the number read from the file with a running one, padded to 10 characters: the
    // seventh payment becomes "0007" and six blanks. It counts before the remaining header checks,
    // so a refused payment leaves a gap in the numbers.
    ++payment_counter_;
    char number[32];
    std::snprintf(number, sizeof number, "%04d      ", payment_counter_);
    std::snprintf(doc_no_, sizeof doc_no_, "%.10s", number);
  }

  // Called after each page is written and before the document is committed, so a reason that
  // cannot be written still stops the payment.
  void row_stored(const char* row) override {
    if (!customer_layout() || rtrimmed(h_reason_).empty()) return;
    gosub_own(&PaymentsImport::UpdateCBREASONM, "UpdateCBREASONM");
    (void)row;
  }

  void UpdateCBREASONM() {
    subroutine("UpdateCBREASONM");
    std::string path = std::string(ledger_dir_) + "cbreason.m";
    int h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    // The reason table is created when it is first needed, then opened again.
    if (h < 0) {
      fw::dbi_gencreate(path.c_str(), "cbreason", kReasonRowLength);
      h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    }
    if (h < 0) return;
    char reason[kReasonRowLength];
    reason_row(reason, row_.data(), h_reason_);
    // Handled like a failed batch row, so end_of_document aborts the payment with it.
    if (int status = AWrite(h, reason, kReasonRowLength, 1); status < 0) write_failed(status);
    fw::dbi_close(h);
  }

  void after_renames() override {
    if (!list_mode()) return;
    std::string path = std::string(list_dir_) + rtrimmed(file_name_);
    // The list file is removed once its data files have been dealt with, and only if its name
    // passes the bare-name test, since it is appended to the list directory.
    if (bare_file_name(file_name_)) fw::tremove(path.c_str());
  }

  char list_dir_[32] = {};
  int payment_counter_ = 0;
};

}  // namespace

int cbpmtif(int argc, char** argv) {
  PaymentsImport program(argc, argv);
  return program.run_import();
}

}  // namespace tp
