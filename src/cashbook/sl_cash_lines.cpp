// Sales-ledger cash posting: the nominal and cash-book posting-file lines.
#include "cashbook/sl_cash_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "cashbook/slc_engine.h"
#include "foundation/calendar.h"
#include "foundation/ledger_checks.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/text.h"
#include "nominal/nl_acc_amount.h"
#include "nominal/posting_file.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::GetD;

// Turns the results of a sales-ledger cash run into text lines for the posting files of the cash
// book and the nominal ledger. CashBookDocument adds a line and a running sum per document; at the
// end of a receipt run CashBookBatch can throw those lines away and write sums in their place.
// WriteNominal walks the posting totals by entry type, then adds the clawback and VAT lines, and
// each of these goes through NlLine, which picks the file and fills the fields. The document sums
// must be complete before the batch line is written.
bool Zero(double v) { return std::fabs(v) < 1e-9; }
std::string Last2(const std::string& s) { return s.size() > 2 ? s.substr(s.size() - 2) : s; }

}  // namespace

void slcash_cb_line(FILE* file, const CbPostingLine& line) {
  if (file != nullptr) std::fputs(cb_posting_line(line).c_str(), file);
}

std::string slcash_header_line(const std::string& reference, const std::string& date,
                               const std::string& description, char year_flag,
                               const std::string& group_no) {
  char line[128];
  // Column 47 "N": a failed nominal posting rolls the whole run back, so a
  // journal made from the file would be undone with it (and its pop-up
  // would name a journal that is not there); the documents stay unposted.
  std::snprintf(line, sizeof line, kHeaderFormat, "HEADER", reference.c_str(), date.c_str(),
                description.c_str(), "N", std::string(1, year_flag).c_str(), "N", " ",
                group_no.c_str());
  return line;
}

// The description is the period text cut to 14 characters. A single nominal file gets an empty
// reference, while the split files carry the batch reference in their headers.
std::string SlcEngine::Header(char year_flag, bool single) const {
  const std::string description =
      std::string(fw::fmsg("sl_period", sl_period.c_str(), nullptr)).substr(0, 14);
  return slcash_header_line(single ? "" : batch, fw::Getsysdate(), description, year_flag,
                            group_no);
}

// ---------------------------------------------------------------------------
// Cash-book lines

void SlcEngine::CashBookDocument(const char* row) {
  if (cb_file == nullptr) return;
  if (!phase4) {
    char start[16] = {};
    // The period must have dates before a line is written; if it has none the whole program is
    // aborted, not just this document. The test comes before the zero check, so a document with a
    // zero amount triggers it too.
    if (!ledger_period_dates(sl_period.c_str(), start, "SL")) {
      fw::aborterr(fw::fmsg("no_per_date", nullptr));
    }
  }
  const double amount = GetD(row, slcrow::kAmount);
  if (Zero(amount)) return;
  // The batch line sums the documents also where they write no line of
  // their own (receipts with INTPHASE "4").
  batch_doc_amounts += amount;
  // Older-generation receipts stop here: their amount is already in batch_doc_amounts, and
  // CashBookBatch writes the one line for them all. Moving this test above the sum would lose them
  // from the batch line.
  if (phase4 && !refund) return;
  CbPostingLine l;
  l.bank = cb_bank;
  // The cheque number is the reference of the line, and the document reference (key characters
  // 15-24) stands in when there is no cheque.
  const std::string cheque = Field(row, slcrow::kCheque, 12);
  const std::string reference = Field(row, 14, 10);
  l.reference = cheque.empty() ? reference : cheque;
  l.source = "S/L";
  l.account = customer;
  for (int i = 0; i < 3; ++i) l.anal[i] = Field(row, slcrow::kCodes + 11 * i, 11);
  l.group_no = group_no;
  l.batch = batch.substr(0, 6);
  // Only refunds reach the first branch, so the amount is simply negated there. The other branch
  // uses sign: an amount of 100 gives 100 for a receipt and -100 for a refund.
  if (phase4) {
    l.amount1 = -Base(amount);
    l.amount2 = -amount;
    l.pay_ref = cheque;
  } else {
    // Two-digit year followed by the period: year "2024" with period "07" gives "2407".
    l.period = Last2(Field(row, slcrow::kYear, 5)) + Field(row, slcrow::kPeriod, 3);
    l.date = Field(row, slcrow::kEffDate, 9);
    l.amount1 = sign * Base(amount);
    l.amount2 = sign * amount;
    l.pay_ref = reference;
  }
  if (refund && (method == 'C' || method == 'P')) l.kind = 'C';
  slcash_cb_line(cb_file, l);
  // Payment-currency mode: the line's amount in the payment currency.
  if (pay_mode) {
    CashBookEmu(cb_file, pay_curr.empty() ? base_curr : pay_curr, l.amount1,
                (phase4 ? -1 : sign) * XD("trn_amount"));
  }
}

// The end of a receipt run: the document lines, or the batch line in
// their place.
void SlcEngine::CashBookBatch() {
  // Refunds keep their document lines; a batch line is for receipts only.
  if (refund) return;
  bool batch_lines = phase4;
  char p[8] = {}, y[8] = {};
  if (!phase4) {
    if (unattended) {
      // Without a user to ask, the batch line is chosen whenever the batch date falls in a known
      // period. The file is reopened empty so that the document lines are not posted as well as
      // their sum. If the date has no period, the document lines stay as they are.
      if (date_to_period(batch_date.c_str(), p, y)) {
        fw::tclose(cb_file);
        fw::tremove(cb_name.c_str());
        cb_file = fw::topen(cb_name.c_str(), "w");
        batch_lines = true;
      }
    } else {
      // The form gets the address of cb_file and the file name, so the handle can be another one,
      // or null, afterwards; the check below covers that.
      batch_lines = cb_posting_method_form(batch_date.c_str(), cb_name.c_str(), p, y, &cb_file,
                                           1, 1) != 0;
    }
  } else {
    fw::tclose(cb_file);
    fw::tremove(cb_name.c_str());
    cb_file = fw::topen(cb_name.c_str(), "w");
  }
  if (!batch_lines || cb_file == nullptr) return;
  char period[8] = {}, yy[8] = {};
  date_to_period(batch_date.c_str(), period, yy);
  // The batch line of amounts (bank, document).
  const auto batch_line = [&](double bank_amount, double doc_amount) {
    CbPostingLine l;
    l.bank = cb_bank;
    // The buffers start zeroed and strnlen stops at two characters, so year "24" and period "07"
    // give "2407", and a short value is taken as it is.
    l.period = std::string(yy, strnlen(yy, 2)) + std::string(period, strnlen(period, 2));
    l.reference = batch.substr(0, 6);
    l.date = batch_date;
    l.source = "S/L";
    l.amount1 = bank_amount;
    l.amount2 = doc_amount;
    l.group_no = group_no;
    slcash_cb_line(cb_file, l);
  };
  if (pay_mode) {
    // One batch line per payment currency, each with its EMU detail line.
    std::fputs(" EMUHEADER\n", cb_file);
    for (const auto& [cur, sums] : cb_currencies) {
      // A currency whose bank or document sum cancels to zero gets neither a batch line nor a
      // detail line.
      if (Zero(sums.first) || Zero(sums.second)) continue;
      batch_line(sums.first, sums.second);
      std::fputs(cb_posting_emu_line(cur.c_str(), sums.second).c_str(), cb_file);
    }
    return;
  }
  if (Zero(run_cash) || Zero(batch_doc_amounts)) return;
  batch_line(run_cash, batch_doc_amounts);
}

// ---------------------------------------------------------------------------
// Nominal lines

void SlcEngine::NlLine(const SumcurrEntry& e, char rate_kind) {
  FILE* file = nullptr;
  std::string period, year, line_date = batch_date;
  int group = 0, slot = 0;
  if (phase4) {
    file = nl_file;
    period = sl_period;
  } else {
    // Entries without their own period or year take the current sales-ledger period and the first
    // two characters of its year. The pair decides which split file the line goes to.
    period = e.period.empty() ? sl_period : e.period;
    year = e.year.empty() ? sl_year.substr(0, 2) : e.year;
    file = postfile_open(&split_files, nl_year.c_str(), year.c_str(), period.c_str(),
                         Header(' ', false).c_str(), Header('N', false).c_str(),
                         base_name.c_str(), &group, &slot);
    // No split file for this period: the line is logged and counted as an error, and the run goes
    // on with the next one.
    if (file == nullptr) {
      fw::printlog(fw::fmsg("postfile_period", e.code.c_str(), period.c_str(), nullptr), nullptr);
      ++errors;
      return;
    }
  }
  if (file == nullptr) return;
  PostingDetail d;
  d.code = e.code;
  d.reference = e.reference;
  // Exchange-difference entries carry the document's currency in their
  // date field; their lines take the line date.
  const bool exchange = rate_kind == 'X';
  const std::string entry_date = exchange ? std::string() : e.date;
  d.date = entry_date.empty() ? line_date : entry_date;
  const std::string text = fw::fmsg("cash_post", nullptr);
  if (per_item || per_transaction) {
    char description[64];
    // Eight characters, " : " and eight more make 19, so the party and the text fit the
    // 20-character description whole.
    std::snprintf(description, sizeof description, "%-8.8s : %-8.8s", e.party.c_str(),
                  text.c_str());
    d.description = std::string(description).substr(0, 20);
  } else {
    d.description = text.substr(0, 20);
  }
  d.base = e.value;
  d.direct_warning = "N";
  d.origin = refund ? "SR" : "SC";
  d.period = period;
  d.period_from = nl_period;
  d.trans = e.trans;
  d.rept = 0;
  d.posting_date = phase4 ? std::string(fw::Getsysdate()) : d.date;
  if (exchange && !phase4) {
    double amount = 0;
    char acc_currency[8] = {};
    // A return of 0 means the amount was converted; otherwise rept stays 0 from above.
    if (nl_amount_to_acc(&amount, pay_mode ? e.trans : 0, e.value, e.date.c_str(), e.code.c_str(),
                         Last2(year).c_str(), sl_curr_type.c_str(), sl_period.c_str(),
                         d.posting_date.c_str(), acc_currency) == 0) {
      d.rept = amount;
    }
  }
  d.currency = e.currency;
  if (pay_mode && exchange && (e.currency.empty() || e.currency == base_curr)) {
    // Payment-currency mode: a difference in the base currency is written
    // in the nominal base currency at its base amount.
    d.currency = nl_base_curr;
    d.trans = e.value;
  }
  d.curr_type = sl_curr_type;
  d.rate = e.rate;
  d.rate_kind = std::string(1, rate_kind);
  d.rate_op = e.rate_op.empty() ? "/" : e.rate_op;
  const bool detail = per_item || per_transaction;
  // Analysis codes go out only on lines kept per item or per transaction, since a line that sums
  // several documents has no single set of codes.
  if (detail) {
    d.anal_a = e.anal_a;
    d.anal_b = e.anal_b;
    d.anal_c = e.anal_c;
  }
  // Both parts are joined into one string first, so the EMU part always follows its own detail
  // line into the same file or list.
  const std::string line = posting_detail_line(d, !detail) + EmuLine(e);
  if (phase4) {
    std::fputs(line.c_str(), file);
  } else {
    // On the master database the split file's lines may go to its
    // consolidation list instead.
    split_lines_write(&split_files, &conlists, group, slot, line);
  }
}

void SlcEngine::WriteNominal() {
  if (group_no.empty()) group_no = nl_group_no("sl");
  if (phase4 && nl_file != nullptr) std::fputs(Header(year_ind, true).c_str(), nl_file);
  // The order of this list is the order of the lines in the file: type 2 first, then 6 and 7 when
  // withholding applies, then 1, 5, 4 and 3. Each type rereads the totals from the start, and a
  // type absent from the list is never written.
  std::vector<const char*> kinds = {"2"};
  if (wht) {
    kinds.push_back("6");
    if (wht_diff) kinds.push_back("7");
  }
  for (const char* k : {"1", "5", "4", "3"}) kinds.push_back(k);
  for (const char* kind : kinds) {
    bool first = true;
    SumcurrEntry e;
    while (sumcurr_next(&totals, &first, &e, cont_post.c_str())) {
      if (e.type != kind) continue;
      if (phase4) {
        // The older generation's entries carry no account or reference.
        if (e.type == "2") e.code = p4_control;
        if (e.type == "1") e.code = nl_bank;
        if (e.type == "4") e.code = p4_discount;
        if (e.type == "3") e.code = p4_exchange;
        e.reference = batch.substr(0, 6);
        e.date = batch_date;
      }
      // Type 3 entries are the exchange differences, and 'X' makes NlLine treat their date field
      // as a currency.
      NlLine(e, e.type == "3" ? 'X' : 'O');
    }
  }
  WriteVatLines();
}

// The clawback lines (OPCLAWVAT) and the VAT-on-cash lines (DA0370).
void SlcEngine::WriteVatLines() {
  auto line = [&](const std::string& cur, const std::string& account, double base, double trans,
                  double line_rate, const std::string& line_year, const std::string& line_period,
                  const std::string& reference, const std::string& date) {
    SumcurrEntry e;
    e.currency = cur;
    e.code = account;
    e.value = base;
    e.trans = trans;
    e.rate = line_rate;
    e.rate_op = "/";
    e.year = line_year;
    e.period = line_period;
    e.reference = reference;
    e.party = customer;
    // A date is given only to lines kept per item or per transaction; left empty, NlLine falls
    // back on the batch date.
    if (per_item || per_transaction) e.date = date;
    NlLine(e, 'O');
  };
  for (const auto& [key, l] : claw_lines) {
    line(l.currency, l.account, l.base, l.trans, l.rate, l.year, l.period, l.reference, l.date);
  }
  // Emptied once written, so that a second call cannot post the same lines again.
  claw_lines.clear();
  for (const auto& [key, l] : vat_lines) {
    line(l.currency, l.account, l.base, l.trans, l.rate, l.year, l.period, l.reference, l.date);
  }
  vat_lines.clear();
}

}  // namespace tp
