// Vote-ledger lines of cash-book batches and nominal journals.
#include "cashbook/vl_cashbook.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cashbook/vld_state.h"
#include "cashbook/vote_ledger.h"
#include "foundation/currency_codes.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/text.h"
#include "nominal/nl_journal.h"
#include "nominal/posting_file.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp::vld {

namespace {

// The figures of one VAT code within one cash-book document. `tax` and `goods` are complete after
// the first pass of PostCbLines; the running figures grow in the second pass, while the tax is
// shared out over the goods lines.
struct CbVat {
  int method = 2;
  double tax = 0, goods = 0;
  double running_tax = 0, running_goods = 0, previous_tax = 0;
};

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The vote of `account`: the account itself when it is a posting code of
// the nominal short-code table, else its mapped vote.
std::string VoteOf(int nlcode, const std::string& account) {
  // Without the short-code table (a handle below 0) the account goes straight to the mapping. The
  // key is the account in 10 characters, three blanks and "1".
  if (nlcode >= 0) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-10.10s   1", account.c_str());
    if (ARead(nlcode, fw::kReadDirect, key, 1, 0, nullptr, 0) >= 0) return account;
  }
  return Trim(vl_map_account(account.c_str()));
}

// A cash-book line: as a document line, with "CB" + batch as reference, the
// cash-book origin and currency type, and its own base and transaction
// amounts.
void WriteCbLine(const std::string& vote, const std::string& batch, const std::string& date,
                 const std::string& description, double base, double trans,
                 const std::string& vat_code, const std::string& line_class,
                 const std::string& posting_date) {
  State& s = state();
  // Without an open posting file nothing is written and the line is not counted.
  if (s.file == nullptr) return;
  PostingDetail d;
  d.code = vote;
  d.reference = "CB" + batch;
  d.date = date;
  d.description = description;
  d.base = base;
  d.direct_warning = "N";
  d.origin = "CB";
  d.period = s.period;
  d.period_from = s.vl_period;
  d.trans = trans;
  // The caller's date is used just when the run keeps posting dates; otherwise the line carries
  // the system date.
  d.posting_date = s.posting_dates ? posting_date : std::string(fw::Getsysdate());
  d.curr_type = s.cb_curr_type;
  d.rate = 1;
  d.vat_code = vat_code;
  d.anal_c = line_class;
  std::fputs(posting_detail_line(d).c_str(), s.file);
  if (s.emu) std::fprintf(s.file, kEmuFormat, 1.0, 0.0, "*", " ", 0.0, 0.0, " ", " ");
  ++s.lines_written;
}

// The lines of one cash-book document (its rows).
void PostCbLines(const std::vector<std::vector<char>>& rows, const std::string& batch,
                 char batch_letter) {
  if (rows.empty()) return;
  const char* first = rows.front().data();
  char letter = first[kCbType];
  // A document whose own type is neither P nor R follows the batch. The letter then decides both
  // the sign of the lines and which VAT method lookup is used.
  if (letter != 'P' && letter != 'R') letter = batch_letter;
  const double sign = letter == 'R' ? -1 : 1;
  const std::string date = field(first, kCbDate, 10);
  std::map<std::string, CbVat> vat;
  bool has_goods = false;
  // First pass: the totals per VAT code must be complete before any line is written, since a goods
  // line's tax share is worked out from its code's whole goods and tax.
  for (const auto& r : rows) {
    for (int i = 0; i < 10; ++i) {
      if (field(r.data(), kCbAccount + 18 * i, 18).empty()) continue;
      const std::string code = field(r.data(), kCbVatCode + 4 * i, 4);
      auto found = vat.find(code);
      if (found == vat.end()) {
        found = vat.emplace(code, CbVat{}).first;
        // Looked up once per code, when the code first appears in the document.
        found->second.method =
            letter == 'P' ? vl_vat_method_payment(code.c_str()) : vl_vat_method_other(code.c_str());
      }
      const double amount = rowf::GetD(r.data(), kCbAmount + 8 * i);
      // Any class other than "G", blank included, counts as tax.
      if (field(r.data(), kCbClass + 2 * i, 2) == "G") {
        found->second.goods += amount;
        has_goods = true;
      } else {
        found->second.tax += amount;
      }
    }
  }
  const int nlcode =
      fw::dbi_open(fw::evalpath(syskey_val("NLFILESDD", "00"), "nlcode.m").c_str(), fw::kOpenRead);
  for (const auto& r : rows) {
    const std::string posting_date = field(r.data(), kCbPostingDate, 9);
    for (int i = 0; i < 10; ++i) {
      const std::string account = field(r.data(), kCbAccount + 18 * i, 18);
      if (account.empty()) continue;
      // With goods lines present, the tax lines are not posted themselves: their amounts are
      // already in the code's tax total and reach the votes as shares of the goods lines.
      if (has_goods && field(r.data(), kCbClass + 2 * i, 2) != "G") continue;
      const std::string code = field(r.data(), kCbVatCode + 4 * i, 4);
      const std::string narrative = field(r.data(), kCbNarrative + 22 * i, 22);
      const double amount = rowf::GetD(r.data(), kCbAmount + 8 * i);
      const std::string vote = VoteOf(nlcode, account);
      CbVat& v = vat[code];
      double tax = 0;
      // A code without goods would divide by zero; its lines keep a share of 0.
      if (round_local(amount) != 0 && round_local(v.goods) != 0) {
        // The share is the rise of the rounded running tax, so rounding differences do not pile
        // up. Tax of 1.00 over three goods lines of 10.00, at two decimals: the running tax is
        // 0.33, 0.67, 1.00 and the shares 0.33, 0.34, 0.33.
        v.running_tax = round_local((v.running_goods + amount) / v.goods * v.tax);
        tax = round_local(v.running_tax - v.previous_tax);
        v.previous_tax = v.running_tax;
        v.running_goods = round_local(v.running_goods + amount);
      }
      // Method 3 sends the tax to the vote of the VAT control account; the other methods leave it
      // on the line's own vote.
      const std::string tax_vote =
          v.method == 3 ? Trim(vl_vat_control_account(account.c_str())) : vote;
      // Method 1 posts goods and tax as one amount: 100 with a share of 20 gives one line of 120
      // on a payment, -120 on a receipt. The other methods write the tax as a separate "V" line.
      if (v.method == 1) {
        const double total = sign * (amount + tax);
        WriteCbLine(vote, batch, date, narrative, total, total, code, "G", posting_date);
      } else if (has_goods) {
        WriteCbLine(vote, batch, date, narrative, sign * amount, sign * amount, code, "G",
                    posting_date);
        if (tax != 0) {
          WriteCbLine(tax_vote, batch, date, narrative, sign * tax, sign * tax, code, "V",
                      posting_date);
        }
      } else {
        // A document without goods lines: its lines are tax and have no
        // tax share of their own, so each posts its own amount (a zero base
        // amount would leave the file out of balance with its bank line).
        WriteCbLine(tax_vote, batch, date, narrative, sign * amount, sign * amount, code, "V",
                    posting_date);
      }
    }
  }
  if (nlcode >= 0) fw::dbi_close(nlcode);
}

// A journal line: the vote, the batch, the journal's date, the line's
// narrative, amounts, currency and VAT code; `line_class` in 198-207.
struct JournalLine {
  std::string vote, narrative, currency, curr_type, rate_kind, rate_op, vat_code, line_class;
  double base = 0, trans = 0, rept = 0, rate = 0;
};

void WriteJournalLine(const JournalLine& l, const std::string& batch, const std::string& date) {
  State& s = state();
  if (s.file == nullptr) return;
  PostingDetail d;
  d.code = l.vote;
  d.reference = batch;
  d.date = date;
  d.description = l.narrative;
  d.base = l.base;
  d.direct_warning = "";
  d.origin = "NJ";
  d.period = s.period;
  d.period_from = s.vl_period;
  d.trans = l.trans;
  d.rept = l.rept;
  d.posting_date = date;
  d.currency = l.currency;
  d.curr_type = l.curr_type;
  d.rate = l.rate;
  d.rate_kind = l.rate_kind;
  d.rate_op = l.rate_op;
  d.vat_code = l.vat_code;
  d.anal_c = l.line_class;
  std::fputs(posting_detail_line(d).c_str(), s.file);
  if (s.emu) {
    // The extension follows its detail line directly and repeats the line's own rate and operator,
    // where cash-book lines have a fixed 1 and "*".
    std::fprintf(s.file, kEmuFormat, l.rate, 0.0, l.rate_op.c_str(), " ", 0.0, 0.0, " ", " ");
  }
  ++s.lines_written;
}

int JournalHandle() { return state().nljrn; }

}  // namespace

void vl_post_cb_batch(const std::string& batch, const std::string& bank, char type_letter) {
  const State& s = state();
  if (s.cbbatch < 0) return;
  // Cut to the width of the batch key, since the same text serves as start key, as prefix test and
  // as reference of the lines.
  const std::string wanted = batch.substr(0, std::min<size_t>(batch.size(), kCbBatchKeyLength));
  std::vector<char> row(kCbBatchLength + 8, '\0');
  std::vector<std::vector<char>> doc;
  double total = 0;
  std::string last_date;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", wanted.c_str());
  // Its result is not used: the read sets the place in the table, and the loop below goes on from
  // there.
  ARead(s.cbbatch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  auto flush = [&]() {
    if (doc.empty()) return;
    // The document total is taken from the first row alone, so a document that runs over several
    // rows counts once.
    total += rowf::GetD(doc.front().data(), kCbTotal);
    last_date = field(doc.front().data(), kCbDate, 10);
    PostCbLines(doc, wanted, type_letter);
    doc.clear();
  };
  while (ARead(s.cbbatch, fw::kReadNext, key, 1, 0, row.data(), kCbBatchLength) >= 0) {
    if (std::strncmp(row.data(), wanted.c_str(), wanted.size()) != 0) break;
    // A change in the document key closes the document in hand. Its rows have to be together
    // before posting, because the tax is shared over the whole document.
    if (!doc.empty() && std::memcmp(doc.front().data(), row.data(), kCbDocKeyLength) != 0) flush();
    doc.push_back(row);
  }
  flush();
  double amount = round_local(total);
  // The bank side runs against the document lines: payments totalling 120 post +120 on the votes
  // and -120 here, while receipts post -120 and +120.
  if (type_letter == 'P') amount = -amount;
  const char* vote = vl_cash_bank(bank.c_str(), type_letter == 'P' ? 1 : 0);
  // A bank without a vote still gets its line, with a blank vote code, so the amount stays in the
  // file.
  WriteCbLine(vote == nullptr ? "" : Trim(vote), wanted, last_date, "C/M Cash Batch", amount,
              amount, "", "", "");
}

void vl_journal_period(const std::string& batch, std::string* period, std::string* year_ind) {
  const int handle = JournalHandle();
  // Here, and when the batch's page is not found, both results keep the values the caller gave
  // them.
  if (handle < 0) return;
  std::vector<char> page(kNljrnRowLength + 8, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-10.10s    ", batch.c_str());
  if (!nljrn_read(handle, fw::kReadDirect, key, 0, page.data())) return;
  const NlJournalLayout& lay = nl_journal_layout(false);
  *year_ind = field(page.data(), lay.year_ind, 1);
  const std::string p = field(page.data(), kJrPeriod, 3);
  // A blank period leaves the caller's value; otherwise two digits are made of it, "5" giving
  // "05".
  if (!p.empty()) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", std::atoi(p.c_str()) % 100);
    *period = text;
  }
  // These two year indicators override the period on the page, so they are tested after it has
  // been set.
  if (*year_ind == "A") *period = "19";
  if (*year_ind == "O") *period = "00";
}

void vl_post_nl_journal(const std::string& batch) {
  const int handle = JournalHandle();
  if (handle < 0) return;
  const NlJournalLayout& lay = nl_journal_layout(false);
  const int first_slot = nljrn_first_slot();
  const int lines = nljrn_lines_per_page();
  std::vector<char> page(kNljrnRowLength + 8, '\0');
  char key[kMaxKeyLength + 1];
  // Starts from a blank key, so the loop goes through the journal table from its beginning and
  // picks out the batch's pages by comparison.
  std::snprintf(key, sizeof key, " ");
  int mode = fw::kReadDirect;
  if (!nljrn_read(handle, mode, key, 0, page.data()))
    mode = fw::kReadNext;
  else
    mode = -1;  // the row read by the direct read is taken first
  // Padded to exactly 10 characters, because the comparison below takes 10 bytes of the page; a
  // shorter batch would be read past its end.
  const std::string wanted = (batch + std::string(10, ' ')).substr(0, 10);
  for (;;) {
    if (mode == -1) {
      mode = fw::kReadNext;
    } else if (!nljrn_read(handle, mode, key, 0, page.data())) {
      break;
    }
    // Other batches' pages are passed over without ending the loop, which runs until no further
    // page is read.
    if (std::memcmp(page.data(), wanted.data(), 10) != 0) continue;
    const char* p = page.data();
    const std::string date = field(p, kJrDate, 10);
    for (int slot = first_slot; slot < first_slot + lines; ++slot) {
      const std::string account = field(p, lay.nl_code + 18 * slot, 18);
      if (account.empty()) continue;
      JournalLine l;
      l.narrative = field(p, lay.line_desc + 22 * slot, 22);
      l.currency = field(p, lay.curr_code + 4 * slot, 4);
      l.curr_type = field(p, lay.curr_type + 4 * slot, 4);
      l.rate_kind = field(p, lay.rate_kind + 2 * slot, 2);
      l.rate_op = field(p, lay.rate_op + 2 * slot, 2);
      l.vat_code = field(p, lay.vat_code + 4 * slot, 4);
      l.base = rowf::GetD(p, lay.base_amount + 8 * slot);
      l.trans = rowf::GetD(p, lay.trans_amount + 8 * slot);
      l.rept = rowf::GetD(p, lay.rep_amount + 8 * slot);
      l.rate = rowf::GetD(p, lay.rate + 8 * slot);
      const std::string rept_currency = field(p, lay.rept_curr + 4 * slot, 4);
      cevat_row vat{};
      // A line with no VAT code, or with one that cannot be read, posts whole on the account's
      // mapped vote with a blank class.
      if (l.vat_code.empty() || !vat_code_read(l.vat_code.c_str(), &vat, 0, 0, "", nullptr)) {
        l.vote = Trim(vl_map_account(account.c_str()));
        WriteJournalLine(l, wanted, date);
        continue;
      }
      // The line splits into its VAT and its net part.
      const double rate = vat.rate;
      // Transaction and reporting amounts are rounded to the decimals of their own currencies, the
      // base amount to those of the run.
      const int trans_dec = ce_curr_decimals_h(state().currency, "", l.currency.c_str());
      const int rept_dec = ce_curr_decimals_h(state().currency, "", rept_currency.c_str());
      auto split = [rate](double amount, int decimals) {
        // The amount includes its VAT, so at 20 % an amount of 120 holds 120 * 20 / 120 = 20. A
        // rate of -100 would divide by zero and gives 0.
        return rate + 100 == 0 ? 0 : fw::veskround(amount * rate / (rate + 100), decimals);
      };
      JournalLine tax = l, net = l;
      tax.base = split(l.base, state().dec);
      tax.trans = split(l.trans, trans_dec);
      tax.rept = split(l.rept, rept_dec);
      // The net part is what remains after the rounded tax, so the two lines add up to the journal
      // line: 10.00 at 20 % gives 1.67 and 8.33.
      net.base = fw::veskround(l.base - tax.base, state().dec);
      net.trans = fw::veskround(l.trans - tax.trans, trans_dec);
      net.rept = fw::veskround(l.rept - tax.rept, rept_dec);
      char vat_account[kVatAccountSize + 1] = {};
      std::snprintf(vat_account, sizeof vat_account, "%.20s", vat.account);
      // The tax goes to the vote mapped from the VAT code's account, the net part to the one
      // mapped from the line's own account.
      tax.vote = Trim(vl_map_account(Trim(vat_account).c_str()));
      tax.line_class = "V";
      net.vote = Trim(vl_map_account(account.c_str()));
      net.line_class = "G";
      WriteJournalLine(tax, wanted, date);
      WriteJournalLine(net, wanted, date);
    }
  }
}

}  // namespace tp::vld
