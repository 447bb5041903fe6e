/*
 * Prints the stationery of a cash-book run on separate spools: cheques, remittance advices and
 * giro slips. The run record carries everything between the steps: the settings, the spool
 * handles, the page position and the counts. The remittance question comes before prints_or_not,
 * which combines its answer with system keys and the payment type to choose the outputs;
 * spool_open then opens those chosen. For each item L20100 prints the remittance pages first and
 * the cheque or giro after them, and cb_print_close ends the spools. A handle below zero means
 * that output is not open, and the printing steps then pass over it.
 */
#include "cashbook/cb_print.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cashbook/cb_post_run.h"
#include "cashbook/cheque_fill.h"
#include "cashbook/cheque_words.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/settings.h"
#include "framework/text.h"
#include "framework/user.h"

namespace tp {

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The order is that of the ten whole digits of an amount, highest first, so entry i takes the word
// of digit i from cheq_digit_words. Reordering the names would print the words in the wrong boxes.
const char* const kDigitFields[kDigitWords] = {
    "thousand_millions", "hundred_millions", "ten_millions", "millions", "hundred_thou",
    "ten_thou",          "thousands",        "hundreds",     "tens",     "units"};

// Money fields that voided and sample cheques fill to their width, so that no amount box is left
// blank on them.
const char* const kAmountFields[] = {"cheque_amount", "cheque_amount_s", "whole_part",
                                     "fract_part", "security_line", "pence"};

// Prints `section` of the current form with the fields given.
int PrintFields(const char* section, const Fields& fields) {
  // Slots are numbered from 1 by position in the list. They are cleared before the print so that a
  // short list does not meet slots left by a longer one, and again afterwards because callers
  // often pass a temporary list that is gone once this returns.
  fw::print_unbind_fields();
  for (size_t i = 0; i < fields.size(); ++i) {
    fw::print_bind_field(static_cast<int>(i) + 1, fields[i].first.c_str(),
                         fields[i].second.c_str());
  }
  const int r = fw::printout(section, static_cast<int>(fields.size()));
  fw::print_unbind_fields();
  return r;
}

// Strips blanks at both ends only; inner blanks and other white space stay. A text of blanks alone
// becomes empty, which the callers treat as not given.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// At least one asterisk comes back, even for a width of zero or less; a negative width cast to
// size_t would otherwise ask for an enormous string.
std::string Stars(int width) { return std::string(static_cast<size_t>(std::max(width, 1)), '*'); }

// The cheque form of the run's payment type.
const char* ChequeForm(const CbPrintRun& run) {
  // Type "P" is tested first and so keeps its own form even when cheque languages are on. L20170
  // makes the same exception when it decides whether to write the amount in words, and the two
  // must agree.
  if (run.type == 'P') return "pmgo_cheque";
  return run.cheqlang ? "cheque_form2" : "cheque_form";
}

// An item with a blank currency or "LOCAL" shows the base currency read by prints_or_not.
std::string Currency(const CbPrintRun& run, const CbPrintItem& item) {
  std::string c = Trim(item.currency);
  return c.empty() || c == "LOCAL" ? run.base_currency : c;
}

// The pattern passes through two formatted prints, so the percent sign meant for the second is
// doubled. "%%.%1df" with 2 decimals becomes "%.2f", and 1234.5 prints as "1234.50".
std::string Format(const char* pattern, int decimals, double amount) {
  // The pattern's decimals are filled in first ("%%-9.%1df" with 2 gives
  // "%-9.2f"), then the amount is written with it.
  char format[16];
  // Clamping to 0-9 keeps the decimals to one digit, so the finished format fits its 16 bytes.
  std::snprintf(format, sizeof format, pattern, std::clamp(decimals, 0, 9));
  char text[64];
  std::snprintf(text, sizeof text, format, amount);
  return text;
}

// The three parts of a date text "dd/mm/yyyy".
void DateParts(const std::string& date, std::string* day, std::string* month, std::string* year) {
  *day = date.substr(0, std::min<size_t>(2, date.size()));
  *month = date.size() > 3 ? date.substr(3, 2) : "";
  *year = date.size() > 6 ? date.substr(6) : "";
}

void SelectForm(const char* form) { fw::useprint(form, 0); }

// Today as dd/mm/yyyy, read afresh (a long run may pass midnight).
std::string Today() {
  int day = 0, month = 0, year = 0;
  fw::today(&day, &month, &year);
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
  return text;
}

// Every field of the stationery of `form` with asterisks (PG: the fill text
// of the cheques) to its width.
std::string SampleText(const char* field, bool fill) {
  // Callers name the form to cheque_fill_form before they ask for field widths here.
  const int width = cheque_field_width(field);
  if (fill && cheque_fill_on()) {
    std::string text = cheque_fill_text(std::max(width, 1));
    // A fill text longer than the field is cut to the width; a shorter one is used as it is.
    return text.substr(0, static_cast<size_t>(std::max(width, 1)));
  }
  return Stars(width);
}

Fields ChequeSample(const char* form, bool fill) {
  cheque_fill_form(form, 1);
  Fields f;
  for (const char* name : {"date_day", "date_month", "date_year", "chq_name", "chq_name2",
                           "chq_date", "cheque_no", "payment_currency", "cheque_amount_s",
                           "address1", "address2", "address3", "address4"}) {
    f.emplace_back(name, SampleText(name, fill));
  }
  for (const char* name : kAmountFields) f.emplace_back(name, SampleText(name, fill));
  for (const char* name : kDigitFields) f.emplace_back(name, SampleText(name, fill));
  for (int n = 1; n <= kChequeLines; ++n) {
    const std::string name = "line" + std::to_string(n);
    f.emplace_back(name, SampleText(name.c_str(), fill));
  }
  return f;
}

// One open handle of the pair is enough to close both. Setting them to -1 makes a second call
// harmless, so cb_print_close may run after outputs were already closed.
void CloseOutput(int* spool, int* out) {
  if (*spool >= 0 || *out >= 0) fw::spoolcl(*spool, *out);
  *spool = -1;
  *out = -1;
}

}  // namespace

// Returns 0 only when the user abandons or input ends, otherwise 1. Receipts, and a CBCHEQREM
// beginning with "C", are not asked: the answer stays "Y", but prints_or_not rules remittances out
// for both by its own tests.
int print_rems(CbPrintRun* run) {
  run->rem_answer = 'Y';
  if (run->type == 'R') return 1;
  if (std::string(syskey_val("CBCHEQREM", "00")).substr(0, 1) == "C") return 1;
  const char* form = fw::Get_useform();
  fw::putfield(form, "remittance_print", fw::fmsg("remittance_print", nullptr), nullptr);
  // Asked until "Y" or "N"; when the scripted input runs out the run is
  // abandoned rather than asked again without end.
  for (;;) {
    // The field is offered with "Y" in it, and one that comes back empty also counts as "Y".
    char answer[8] = "Y";
    // One field: Return takes the answer as F9 does.
    fw::allowkey(fw::kKeyAbandon, fw::kKeyAccept, fw::kKeyReturn, 0);
    fw::getfield(form, 1, 0, "rem_print", answer, "U1", nullptr);
    const int key = *fw::Getfnkey();
    fw::allowkey(0);
    if (key == 1 || fw::input_ended()) return 0;
    // Lower case is accepted. The cast to unsigned char matters because toupper is undefined for
    // negative character values.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
    if (c == '\0' || c == 'Y' || c == 'N') {
      run->rem_answer = c == 'N' ? 'N' : 'Y';
      return 1;
    }
    fw::bell();
  }
}

// Must run after print_rems, whose answer it reads, and before spool_open, which opens only what
// is flagged here.
void prints_or_not(CbPrintRun* run) {
  const std::string cheqrem = syskey_val("CBCHEQREM", "00");
  run->cheqrem = cheqrem.empty() ? 'B' : cheqrem[0];
  run->cheqlang = syskey_yes("CHEQLANG", "00") != 0;
  run->splitchq = syskey_yes("CBSPLITCHQ", "00") != 0;
  run->base_currency = Trim(syskey_val("BASECURR", "00"));
  run->company_lines[0] = Trim(fw::getmcor(0));
  for (int i = 1; i <= 6; ++i) {
    // Cleared first, so a run record used again does not keep address lines when CBREMPRINT is
    // off.
    run->company_lines[i].clear();
    if (syskey_yes("CBREMPRINT", "00")) {
      const std::string key = "COMPADDR" + std::to_string(i);
      run->company_lines[i] = Trim(syskey_val(key.c_str(), "00"));
    }
  }
  const bool payments = run->type != 'R';
  // CBCHEQREM chooses between the two papers: "C" gives cheques alone, "R" remittances alone, "B"
  // or an empty key both. For a type "C" run with "R", cheques is false and remittances follows
  // the user's answer. Giros depend on the payment type only.
  run->cheques = (run->type == 'C' || run->type == 'P') && run->cheqrem != 'R';
  run->remittances =
      payments && (run->cheqrem == 'B' || run->cheqrem == 'R') && run->rem_answer == 'Y';
  run->giros = run->type == 'T';
  // The form itself says how many detail lines a page holds. A count of zero or less falls back to
  // the default, since L20150 would otherwise start a new page before every line.
  const int lines = fw::print_field_width("remittance_form", "detail_lines");
  run->detail_lines = lines > 0 ? lines : kRemittanceLinesDefault;
}

// Opens the flagged outputs and returns 1, or closes whatever it had opened and returns 0. An
// output not wanted counts as success and its handles are left untouched, so they need to be -1
// beforehand.
int spool_open(CbPrintRun* run) {
  const std::string program = fw::getprog();
  auto open = [&](bool wanted, int* spool, int* out, std::initializer_list<const char*> forms) {
    if (!wanted) return true;
    if (fw::spoolopn(fw::kSpoolReport, program.c_str(), spool, out, "") != 0) return false;
    // Each form is tied to its spool here; later SelectForm calls name the form alone.
    for (const char* form : forms) fw::useprint(form, *spool);
    return true;
  };
  // The tests stop at the first failure, so later spools are not attempted, and cb_print_close
  // skips the handles still at -1.
  if (!open(run->cheques, &run->cheque_spool, &run->cheque_out, {ChequeForm(*run)}) ||
      !open(run->remittances, &run->rem_spool, &run->rem_out,
            {"remittance_header", "remittance_form"}) ||
      !open(run->giros, &run->giro_spool, &run->giro_out, {"giro_form"})) {
    cb_print_close(run);
    return 0;
  }
  return 1;
}

void cb_print_close(CbPrintRun* run) {
  CloseOutput(&run->cheque_spool, &run->cheque_out);
  CloseOutput(&run->rem_spool, &run->rem_out);
  CloseOutput(&run->giro_spool, &run->giro_out);
}

// Starts a remittance page and leaves "remittance_form" selected for the detail lines. The line
// count restarts here, which L20150 relies on after a page break.
void L20140(CbPrintRun* run, const CbPrintItem& item) {
  if (run->rem_spool < 0) return;
  fw::print_new_page(run->rem_spool);
  SelectForm("remittance_header");
  Fields company;
  company.emplace_back("companyname", run->company_lines[0]);
  for (int i = 1; i <= 6; ++i) {
    company.emplace_back("name_line" + std::to_string(i), run->company_lines[i]);
  }
  PrintFields("companyname", company);
  Fields addressee = {{"supplier_name", item.name},
                      {"address1", item.address[0]},
                      {"address2", item.address[1]},
                      {"address3", item.address[2]},
                      {"address4", item.address[3]},
                      {"account", item.payee},
                      {"rem_date", Today()}};
  PrintFields("suppliername", addressee);
  SelectForm("remittance_form");
  run->lines_on_page = 0;
}

// Prints the item's lines but not the total of the last page, which L20100 adds. With 20 lines to
// a page, 45 lines break before the 21st and the 41st, giving pages 1 to 3 and, when cheques are
// printed, two voided cheques.
void L20150(CbPrintRun* run, const CbPrintItem& item) {
  if (run->rem_spool < 0) return;
  double page_total = 0;
  for (const CbPrintLine& line : item.lines) {
    // Tested before a line is printed rather than after, so an item that exactly fills its page
    // causes no empty page and no voided cheque.
    if (run->lines_on_page >= run->detail_lines) {
      // The page is full: its total, a voided cheque for it, and a new page.
      L20160(run, item, page_total);
      L20180(run);
      // Raised only after L20160 has printed the number of the page just finished.
      ++run->page;
      page_total = 0;
      L20140(run, item);
    }
    SelectForm("remittance_form");
    PrintFields("detail", {{"date", line.date},
                          {"type", line.type},
                          {"item", line.item},
                          {"reference", line.reference},
                          {"amount", Format("%%.%1df", item.decimals, line.amount)},
                          {"payment_currency", Currency(*run, item)}});
    ++run->lines_on_page;
    page_total += line.amount;
  }
}

// The amount is the caller's choice: a full page passes the sum of its own lines, the last page
// the item's whole amount. Three pages whose lines come to 200.00, 200.00 and 50.00 therefore show
// 200.00, 200.00 and 450.00.
void L20160(CbPrintRun* run, const CbPrintItem& item, double amount) {
  if (run->rem_spool < 0) return;
  SelectForm("remittance_form");
  char page[16];
  std::snprintf(page, sizeof page, "%6d", run->page);
  // Page sums are added up as doubles, so they are rounded to the item's decimals before printing.
  const double total = fw::veskround(amount, item.decimals);
  PrintFields("total", {{"supplier_name", item.name},
                        {"address1", item.address[0]},
                        {"address2", item.address[1]},
                        {"address3", item.address[2]},
                        {"address4", item.address[3]},
                        {"account", item.payee},
                        {"page", page},
                        {"cheque_no", item.cheque_no},
                        {"total_amount", Format("%%.%1df", item.decimals, total)},
                        {"payment_currency", Currency(*run, item)}});
}

// Uses up one cheque for a remittance page that carries over, with asterisks across the payee,
// date and money fields so that it cannot be filled in. It takes no item and gives no cheque
// number. Without a cheque spool nothing is printed or counted.
void L20180(CbPrintRun* run) {
  if (run->cheque_spool < 0) return;
  const char* form = ChequeForm(*run);
  cheque_fill_form(form, 1);
  SelectForm(form);
  Fields f;
  for (const char* name : {"chq_name", "chq_name2", "chq_date", "date_day", "date_month",
                           "date_year"}) {
    f.emplace_back(name, Stars(cheque_field_width(name)));
  }
  for (const char* name : kAmountFields) f.emplace_back(name, Stars(cheque_field_width(name)));
  for (const char* name : kDigitFields) f.emplace_back(name, Stars(cheque_field_width(name)));
  for (int n = 1; n <= kChequeLines; ++n) {
    const std::string name = "line" + std::to_string(n);
    f.emplace_back(name, Stars(cheque_field_width(name.c_str())));
  }
  PrintFields("cheque", f);
  ++run->voided;
}

// Gives one word for each of the ten whole digits, leading zeros included; the decimals get none.
void cheq_digit_words(double amount, int decimals, char words[kDigitWords][kDigitWordSize]) {
  const int d = std::clamp(decimals, 0, 9);
  char text[64];
  // Zero padding to ten whole digits puts each digit at a fixed place: 1234.56 with 2 decimals
  // becomes "0000001234.56", so index 6, the thousands, is 1 and index 9, the units, is 4. The
  // width allows for the point only when there are decimals. An amount of more than ten whole
  // digits would shift every place.
  std::snprintf(text, sizeof text, "%0*.*f", 10 + d + (d >= 1 ? 1 : 0), d, amount);
  for (int i = 0; i < kDigitWords; ++i) {
    const char c = text[i];
    // A character that is not a digit, such as the sign of a negative amount, takes the word for
    // zero.
    const int digit = (c >= '0' && c <= '9') ? c - '0' : 0;
    const std::string id = "word_" + std::to_string(digit);
    std::snprintf(words[i], kDigitWordSize, "%.8s", fw::fmsg(id.c_str(), nullptr));
  }
}

// Adds the figures, the digit words and the pence for cheques whose amount is not written out as a
// sentence.
void money_fields(const CbPrintRun& run, const char* amount,
                  const char words[kDigitWords][kDigitWordSize], const char* pence, Fields* fields) {
  char figures[64];
  std::snprintf(figures, sizeof figures, "%s", amount);
  if (run.type == 'P') {
    // Type "P" shows a dash in place of the point, so 1234.56 appears as "1234-56".
    if (char* point = std::strchr(figures, '.')) *point = '-';
    fields->emplace_back("cheque_amount", Trim(figures));
    // "ten_millions" to "units" are filled to their own widths.
    for (int i = 0; i < kDigitWords; ++i) {
      char word[kChequeLineSize];
      std::snprintf(word, sizeof word, "%s", words[i]);
      if (i >= 2) {
        // The first two words go in unfilled. From "ten_millions" on, the fill routine gets
        // numbers counted from 1, so index 2 passes 1 and index 9 passes 8.
        fields->emplace_back(kDigitFields[i], cheque_fill_line(word, kDigitFields[i], i - 1));
      } else {
        fields->emplace_back(kDigitFields[i], word);
      }
    }
  } else {
    fields->emplace_back("cheque_amount", cheque_fill_amount(figures, "cheque_amount"));
    for (int i = 0; i < kDigitWords; ++i) fields->emplace_back(kDigitFields[i], words[i]);
  }
  fields->emplace_back("pence", pence);
}

// Prints the payment itself: a giro slip for type "T", a cheque for the other types. The date
// comes from the item, unlike the remittance, which carries today's.
void L20170(CbPrintRun* run, const CbPrintItem& item) {
  std::string day, month, year;
  DateParts(item.date, &day, &month, &year);
  if (run->type == 'T') {
    if (run->giro_spool < 0) return;
    SelectForm("giro_form");
    PrintFields("giro", {{"giro_amount", Format("%%-10.%1df", item.decimals, item.amount)},
                         {"giro_date", item.date},
                         {"payment_currency", Currency(*run, item)},
                         {"by_order_of", item.account},
                         {"account", item.bank_account},
                         {"supplier_name", item.name},
                         {"bank", item.bank_name},
                         {"branch", item.branch},
                         {"sort_code", item.sort_code},
                         {"town", item.town},
                         {"bank_name", item.bank_name}});
    return;
  }
  if (run->cheque_spool < 0) return;
  // Left-justified to nine characters, so 12.5 gives "12.50" and four blanks. The steps that need
  // the bare figure trim it first.
  const std::string amount = Format("%%-9.%1df", item.decimals, item.amount);
  char lines[kChequeLines][kChequeLineSize] = {};
  char words[kDigitWords][kDigitWordSize] = {};
  std::string whole, pence;
  // Holds exactly when ChequeForm gives "cheque_form2". Such a cheque carries its amount as text
  // lines; the others carry digit words and pence.
  const bool in_words = run->cheqlang && run->type != 'P';
  if (in_words) {
    char text[64];
    std::snprintf(text, sizeof text, "%s", amount.c_str());
    cheque_words(lines, item.language.c_str(), text, "cheque_form2", 1);
    // A leading asterisk is how the words routine reports failure. The cheque is still printed, so
    // the stationery stays in step with the items, and the failure is counted in the run.
    if (lines[0][0] == '*') {
      // No language file, or words that did not fit: the cheque shows
      // asterisks and the system log says why.
      ++run->errors;
      syslog_error(item.batch.c_str(), item.payee.c_str(), Trim(amount).c_str(),
                   item.language.c_str(), item.account.c_str());
    }
  } else {
    batchpence(Trim(amount).c_str(), &whole, &pence);
    cheq_digit_words(item.amount, item.decimals, words);
  }
  const char* form = ChequeForm(*run);
  // Named before the fill calls below, which give field names but, apart from this call, no form.
  cheque_fill_form(form, 1);
  SelectForm(form);
  Fields f = {{"date_day", day},
              {"date_month", month},
              {"date_year", year},
              {"chq_name", cheque_fill_payee(item.name.c_str(), "chq_name")},
              {"chq_name2", item.name2},
              {"chq_date", item.date},
              {"cheque_no", item.cheque_no},
              {"payment_currency", Currency(*run, item)}};
  {
    char payee[64], figures[64];
    std::snprintf(payee, sizeof payee, "%s", item.name.c_str());
    std::snprintf(figures, sizeof figures, "%s", amount.c_str());
    f.emplace_back("security_line", cheque_security_line(payee, figures, "security_line"));
  }
  // Splits the figure at its point: "1234.50" gives "1234" and "50". Without decimals there is no
  // point, so the whole text goes to the first field and the second is empty.
  if (run->splitchq) {
    const std::string trimmed = Trim(amount);
    const size_t point = trimmed.find('.');
    f.emplace_back("whole_part", trimmed.substr(0, point));
    f.emplace_back("fract_part", point == std::string::npos ? "" : trimmed.substr(point + 1));
  }
  {
    char figures[64];
    std::snprintf(figures, sizeof figures, "%s", amount.c_str());
    f.emplace_back("cheque_amount_s", cheque_fill_amount(figures, "cheque_amount_s"));
  }
  for (int n = 1; n <= kChequeLines; ++n) {
    const std::string name = "line" + std::to_string(n);
    // The lines start out zeroed, so a cheque without words passes empty texts here and the fill
    // routine alone decides what shows.
    f.emplace_back(name, cheque_fill_line(lines[n - 1], name.c_str(), n));
  }
  // Skipped for cheques in words, whose figure is carried by "cheque_amount_s" above.
  if (!in_words) money_fields(*run, amount.c_str(), words, pence.c_str(), &f);
  for (int i = 0; i < 4; ++i) f.emplace_back("address" + std::to_string(i + 1), item.address[i]);
  PrintFields("cheque", f);
}

// Remittance pages come before the cheque, so the cheques voided by page breaks lie ahead of the
// item's real one. Page numbers restart at 1 for each item, and an item without lines still gets a
// header and a total.
void L20100(CbPrintRun* run, const CbPrintItem& item) {
  ++run->items;
  if (run->remittances && run->rem_spool >= 0) {
    run->page = 1;
    L20140(run, item);
    L20150(run, item);
    // The last page's total carries the item's total.
    L20160(run, item, item.amount);
  }
  L20170(run, item);
}

// Prints one specimen of each output the run will use, for lining up the stationery. The flags
// must already be set by prints_or_not. Returns 0 when a spool cannot be opened.
int test_print(CbPrintRun* run) {
  // Working on a copy keeps the real run's counts and handles unchanged. The copied handles are
  // reset because closing the sample would otherwise close the run's own spools.
  CbPrintRun sample = *run;
  sample.cheque_spool = sample.cheque_out = sample.rem_spool = sample.rem_out = -1;
  sample.giro_spool = sample.giro_out = -1;
  if (!spool_open(&sample)) return 0;
  if (sample.rem_spool >= 0) {
    SelectForm("remittance_header");
    // Remittance and giro samples use fixed widths; only the cheque sample takes its widths from
    // the form.
    Fields company = {{"companyname", Stars(40)}};
    for (int i = 1; i <= 6; ++i) company.emplace_back("name_line" + std::to_string(i), Stars(30));
    PrintFields("companyname", company);
    PrintFields("suppliername", {{"supplier_name", Stars(30)},
                                 {"address1", Stars(30)},
                                 {"address2", Stars(30)},
                                 {"address3", Stars(30)},
                                 {"address4", Stars(30)},
                                 {"account", Stars(8)},
                                 {"rem_date", Stars(10)}});
    SelectForm("remittance_form");
    PrintFields("detail", {{"date", Stars(10)},
                          {"type", Stars(3)},
                          {"item", Stars(8)},
                          {"reference", Stars(10)},
                          {"amount", Stars(14)},
                          {"payment_currency", Stars(3)}});
    PrintFields("total", {{"supplier_name", Stars(30)},
                         {"page", Stars(6)},
                         {"cheque_no", Stars(10)},
                         {"total_amount", Stars(14)},
                         {"payment_currency", Stars(3)}});
    CloseOutput(&sample.rem_spool, &sample.rem_out);
  }
  if (sample.cheque_spool >= 0) {
    const char* form = ChequeForm(sample);
    // The fill text is requested for type "P" alone, and SampleText still falls back to asterisks
    // when filling is off.
    const Fields f = ChequeSample(form, sample.type == 'P');
    SelectForm(form);
    PrintFields("cheque", f);
    CloseOutput(&sample.cheque_spool, &sample.cheque_out);
  }
  if (sample.giro_spool >= 0) {
    SelectForm("giro_form");
    Fields f;
    for (const char* name : {"giro_amount", "giro_date", "payment_currency", "by_order_of",
                             "account", "supplier_name", "bank", "branch", "sort_code", "town",
                             "bank_name"}) {
      f.emplace_back(name, Stars(10));
    }
    PrintFields("giro", f);
    CloseOutput(&sample.giro_spool, &sample.giro_out);
  }
  return 1;
}

int repeat_print(CbPrintRun* run) {
  (void)run;
  // Only asks the question; the popup's result goes back unchanged, and any reprinting is left to
  // the caller.
  return fw::fpopmsg("check_prints", nullptr);
}

}  // namespace tp
