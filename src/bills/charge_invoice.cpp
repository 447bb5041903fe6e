/*
 * Raises a sales invoice for bill charges, posts it and then corrects the open item found under
 * its reference. cm_charge_invoice runs the sequence: it picks a reference, fills a header from
 * the customer row, turns work-table slots into lines, writes the pages to slinv.m, prints and
 * posts. Every page repeats the header with its own line slots, and pages stay in memory until the
 * rounding difference is placed. g_refno carries the numbering values between cm_charge_invoice
 * and cm_charge_refno_check. The conversion loaded for the header serves the lines and, restored
 * after the posting, the open item.
 */
#include "bills/charge_invoice.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/bill_charges.h"
#include "bills/bill_records.h"
#include "bills/bills_tables.h"
#include "bills/payment_terms.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/refno.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "posting/slipst.h"
#include "posting/slitem.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {
namespace {

using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

namespace inv = slinvpost;
namespace item = slitemrow;

constexpr int kKeyBuffer = kMaxKeyLength + 1;
constexpr int kSlinvTable = 156;
constexpr int kCestypeLength = 36;
// Customer row fields an invoice header takes.
constexpr int kCustName = 20;
constexpr int kCustAlpha = 10;
constexpr int kCustCurrency = 652;
constexpr int kCustAnalysis = 730;  // 12 x 3

// The numbering cells of a charge invoice under DA0687.
struct RefnoCells {
  // range is filled by cm_charge_refno_check, the other cells by cm_charge_invoice; ledger keeps
  // its "SOP" default, and reference is blank until an allocation succeeds.
  std::string range, ledger = "SOP", date, account, batch, reference;
  int count = 0;
} g_refno;

// Reads at most width bytes, so a fixed-width field without a closing NUL is fine; a null text
// gives an empty string. Only spaces are stripped, at both ends.
std::string Trim(const char* text, size_t width) {
  std::string s(text != nullptr ? text : "", text != nullptr ? strnlen(text, width) : 0);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
bool Newer() { return using_da0417() && using_da0659() && using_da0766(); }

}  // namespace

// Assigning a new RefnoCells also puts the ledger back to "SOP" and the count to 0.
void cm_charge_refno_clear() { g_refno = RefnoCells{}; }

// Searches cestype.m for the row whose first ten bytes are the OPLASTINV code and whose next three
// are "SOP", keeps that range in g_refno and asks whether it can supply g_refno.count references
// at g_refno.date. The caller must set date and count first; a table that does not open or a range
// that is not found gives 0.
int cm_charge_refno_check() {
  std::string value = Trim(syskey_val("OPLASTINV", "00"), 64);
  if (value.size() > 11) value.resize(11);
  char code[16];
  // Padded with blanks to ten characters, because the match below compares all ten bytes of the
  // row.
  std::snprintf(code, sizeof code, "%-10.10s", value.c_str());
  const std::string path = bills_path("CEFILESDD", "cestype.m");
  int h = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenRead, &h, 1, 0);
  if (h < 0) return 0;
  std::string range;
  for (bool again = true; again;) {
    again = false;
    char key[kKeyBuffer];
    std::snprintf(key, sizeof key, "%s", code);
    // A read without a buffer only positions the table; the next reads then deliver the rows from
    // there on.
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    char row[kCestypeLength + 1] = {};
    for (;;) {
      const int status = ARead(h, fw::kReadNext, key, 1, 0, row, kCestypeLength);
      if (status == -8) {
        // Status -8 is a locked row: after the message the search restarts from the code, so the
        // row is not skipped.
        fw::fpopmsg("file_locked_err", nullptr);
        again = true;
        break;
      }
      if (status < 0) break;
      if (std::strncmp(row, code, 10) == 0 && std::strncmp(row + 10, "SOP", 3) == 0) {
        range.assign(row, 10);
        break;
      }
    }
  }
  fw::dbi_close(h, 0);
  if (range.empty()) return 0;
  g_refno.range = range;
  return refno_check_available(range.c_str(), g_refno.ledger.c_str(), g_refno.date.c_str(),
                               g_refno.count)
             ? -1
             : 0;
}

// Runs under the invoice-entry application and restores the caller's on both return paths. The
// code table is optional: when it does not open, the lines print without a description.
void cm_charge_invoice_print(const char* page) {
  fw::saveapp();
  fw::setapp("sl", "invoice_entry", 10);
  if (!syskey_exists("LOCALDEC")) fw::aborterr(fw::fmsg("syskey_not_found", "LOCALDEC", nullptr));
  for (const char* key : {"CMFILESDD", "NLFILESDD"}) {
    if (!syskey_exists(key)) fw::aborterr(fw::fmsg("syskey_not_found", key, nullptr));
  }
  const bool nl = syskey_yes("NL_INSTAL", "00") != 0;
  // Job codes are printed only when JC_INSTAL is yes and SLJCPOST is not "NO"; otherwise the
  // column stays blank.
  const bool jc = syskey_yes("JC_INSTAL", "00") != 0 &&
                  std::string(syskey_val("SLJCPOST", "00")) != "NO";
  const std::string path = bills_path("NLFILESDD", nl ? "nlcode.m" : "nlmast.m");
  int codes = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenRead, &codes, 1, 0);
  int spool = -1, output = -1;
  if (fw::spoolopn(fw::kSpoolList, "", &spool, &output, "") != 0) {
    if (codes >= 0) fw::dbi_close(codes, 0);
    fw::restapp();
    return;
  }
  fw::useprint("print_form", spool);
  fw::popup(fw::fmsg("printing_in_progress", nullptr), nullptr);
  fw::printfld("batch_no", "batch_no", std::string(page, 6).c_str(), nullptr);
  const std::string currency = Trim(page + inv::kCurrency, 4);
  const int decimals = currency.empty() ? syskey_int("LOCALDEC", "00") : curr_decimals(currency.c_str());
  char picture[16];
  // Builds a format from the decimals: 2 gives "%20.2f". The remainder keeps the number to one
  // digit, which the picture has room for.
  std::snprintf(picture, sizeof picture, "%%20.%1df", decimals % 10);
  char amount[48], foreign[48];
  std::snprintf(amount, sizeof amount, picture, GetD(page, inv::kBaseValue));
  std::snprintf(foreign, sizeof foreign, picture, GetD(page, inv::kValue));
  fw::printfld("detail_line1", "customer_no", Trim(page + inv::kCustomer, 8).c_str(), "invoice_no",
               Trim(page + inv::kItem, 10).c_str(), "ref_no", Trim(page + inv::kReference, 11).c_str(),
               "invoice_date", Trim(page + inv::kInvoiceDate, 9).c_str(), "due_date",
               Trim(page + inv::kDueDate, 9).c_str(), "amount", amount, "currency", currency.c_str(),
               "foreign_amount", foreign, "cust_name", Trim(page + inv::kDescription, 33).c_str(),
               "analysis1", Trim(page + inv::kAnalysis, 11).c_str(), "analysis2",
               Trim(page + inv::kAnalysis + 11, 11).c_str(), "analysis3",
               Trim(page + inv::kAnalysis + 22, 11).c_str(), nullptr);
  int lines = 0;
  for (int i = 0; i < inv::kSlots; ++i) {
    // Slots lie 18 bytes apart; one without a code is skipped and does not count towards the
    // number of items.
    const std::string code = Trim(page + inv::kCodes + 18 * i, 17);
    if (code.empty()) continue;
    ++lines;
    std::string description;
    if (codes >= 0) {
      char key[kKeyBuffer];
      std::snprintf(key, sizeof key, "%s", code.c_str());
      std::vector<char> row(1200, '\0');
      if (ARead(codes, fw::kReadDirect, key, 1, 0, row.data(), 1192) >= 0) {
        description = Trim(row.data() + 88, 32);
      }
    }
    char value[48], fvalue[48];
    std::snprintf(value, sizeof value, picture, GetD(page, inv::kLineBase + 8 * i));
    std::snprintf(fvalue, sizeof fvalue, picture, GetD(page, inv::kLineValues + 8 * i));
    fw::printfld("detail_line2", "vat_code", Trim(page + inv::kVatCodes + 4 * i, 4).c_str(),
                 "nl_code", code.c_str(), "nl_desc", description.c_str(), "value", value,
                 "foreign_value", fvalue, "job_code",
                 jc ? Trim(page + inv::kJobs + 12 * i, 12).c_str() : "", "goods_vat",
                 Trim(page + inv::kLineTypes + 2 * i, 2).c_str(), nullptr);
  }
  char count[16], total[48], ftotal[48];
  std::snprintf(count, sizeof count, "%10d", lines);
  std::snprintf(total, sizeof total, "%20.5f", GetD(page, inv::kBaseValue));
  std::snprintf(ftotal, sizeof ftotal, "%20.5f", GetD(page, inv::kValue));
  fw::printfld("totals", "no_of_items", count, "total_foreign_amount", ftotal, "total_amount",
               total, nullptr);
  fw::popdown();
  fw::spoolcl(spool, output);
  fw::endprint("print_form");
  if (codes >= 0) fw::dbi_close(codes, 0);
  fw::restapp();
}

// The order matters: the pages must be in slinv.m before slipst posts the batch, and the open item
// is looked up only afterwards under the same reference. A failed open of slinv.m or a missing
// reference returns before any invoice row is written.
int cm_charge_invoice(int* work_handle, const char* account, const char* invoice_date,
                      const char* ext_text, double amount, const char* order_ref,
                      const char* filter, const char* header_text) {
  const std::string path = bills_path("SLFILESDD", "slinv.m");
  int slinv = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenUpdate, &slinv, 1, 0);
  if (slinv < 0) {
    fw::fpopmsg("couldnt_open_slinv", nullptr);
    return *fw::Geterrcode();
  }
  sysdir_handle(1, fw::kOpenUpdate);
  const std::string customer = Trim(account, 8);
  // The invoice reference.
  std::string reference;
  if (using_da0687()) {
    // cm_charge_refno_check below reads count and date, so they are filled before it is called.
    g_refno.count = 1;
    g_refno.date = Trim(invoice_date, 9);
    g_refno.reference.clear();
    g_refno.account = customer.substr(0, 9);
    g_refno.batch = Trim(syskey_val("OPIBATCH", "00"), 11);
    char doc_text[kRefnoDocTextSize] = {};
    char allocated[kRefnoReferenceSize] = {};
    if (!cm_charge_refno_check() ||
        !refno_allocate(g_refno.range.c_str(), g_refno.ledger.c_str(), doc_text, "cm", allocated,
                        g_refno.date.c_str(), g_refno.account.c_str(), g_refno.batch.c_str())) {
      fw::fpopmsg("no_invoice_created", nullptr);
      fw::dbi_close(slinv, 0);
      return *fw::Geterrcode();
    }
    char ref[16];
    std::snprintf(ref, sizeof ref, "%-10.10s", allocated);
    reference = ref;
    g_refno.reference = reference;
  } else {
    // OPLASTORD supplies the last number when OPLASTINV is missing or blank, and the new number
    // goes back to the same key.
    const char* key = syskey_exists("OPLASTINV") && !Trim(syskey_val("OPLASTINV", "00"), 31).empty()
                          ? "OPLASTINV"
                          : "OPLASTORD";
    std::string value = Trim(syskey_val(key, "00"), 31);
    if (value.empty()) value = "000000";
    // The last number plus one: "001234" gives 1235, stored as "001235" and used as "OP/I001235".
    // After 999999 the count starts again at 1, so the text keeps six digits.
    double n = std::atof(value.c_str()) + 1;
    if (n > 999999) n = 1;
    char text[32];
    std::snprintf(text, sizeof text, "%06.0f", n);
    if (syskey_put(key, text) == 0) fw::syskey_write(key, text);
    char ref[16];
    std::snprintf(ref, sizeof ref, "OP/I%.6s", text);
    reference = ref;
  }
  const std::string batch = Trim(syskey_val("OPIBATCH", "00"), 6);

  // The header from the customer.
  std::vector<char> cust(kCmSlCustRowLength + 1, '\0');
  {
    ScopedHolder customers(cm_slcust_handle, fw::kOpenRead);
    cm_slcust_read(customer.c_str(), 1, 0, cust.data(), nullptr);
  }
  const std::string currency = Trim(cust.data() + kCustCurrency, 4);
  std::vector<char> page(inv::kRowLength + 1, '\0');
  char* p = page.data();
  char key[64];
  // Six bytes of batch, eight of customer, ten of reference and "/001" make 28, the length copied
  // to the start of the row.
  std::snprintf(key, sizeof key, "%-6.6s%-8.8s%10.10s/%03d", batch.c_str(), customer.c_str(),
                reference.c_str(), 1);
  std::memcpy(p, key, 28);
  PutT(p, inv::kReference, 11, Trim(header_text, 10));
  PutT(p, inv::kInvoiceDate, 9, Trim(invoice_date, 9));
  PutT(p, inv::kDueDate, 9, Trim(invoice_date, 9));
  PutT(p, inv::kDescription, 33, Trim(cust.data() + kCustName, 32));
  PutT(p, 96, 9, Trim(cust.data() + kCustAlpha, 8));
  PutT(p, inv::kCurrency, 4, currency);
  for (int i = 0; i < 3; ++i) PutT(p, inv::kAnalysis + 11 * i, 11, Trim(cust.data() + kCustAnalysis + 12 * i, 10));
  char period[4] = "", year[4] = "";
  date_to_period(Trim(invoice_date, 9).c_str(), period, year);
  char year_text[8];
  std::snprintf(year_text, sizeof year_text, "%4d", year4(std::atoi(year)) % 10000);
  PutT(p, inv::kPeriod, 3, period);
  PutT(p, inv::kYear, 5, year_text);
  PutT(p, inv::kPostingDate, 9, Trim(invoice_date, 9));
  PutT(p, inv::kUser, 11, Trim(fw::ch_getuser(), 10));
  PutT(p, 1126, 9, fw::Getsysdate());
  PutT(p, inv::kPostingInd, 2, "n");
  PutD(p, inv::kRate, 1.0);
  PutD(p, inv::kValue, amount);
  const bool convert = Newer() && !currency.empty();
  if (convert) {
    // From the invoice's currency into the base currency.
    cur_conv_get(base_curr(), currency.c_str(), sl_curr_type(), year, period,
                 Trim(invoice_date, 9).c_str(), "", 0, 0);
  }
  // The header total is converted in one piece; the lines are converted one by one, so their sum
  // can differ from it.
  const double base_total = convert ? cur_convert(amount, cur_conv_last(), -1) : amount;
  PutD(p, inv::kBaseValue, base_total);

  // The lines, ten to a page.
  double included = 0, base_sum = 0, largest = -1;
  // largest_page 0 means no line was stored; pages count from 1, line slots from 0.
  int largest_page = 0, largest_line = 0, page_no = 1, line = 0;
  std::vector<std::vector<char>> pages;
  // Empties only the line slots, so the header part of the page is carried over to the next page.
  auto clear_lines = [&](char* row) {
    for (int i = 0; i < inv::kSlots; ++i) {
      std::memset(row + inv::kCodes + 18 * i, 0, 18);
      std::memset(row + inv::kTexts + 32 * i, 0, 32);
      PutD(row, inv::kLineValues + 8 * i, 0);
      PutD(row, inv::kLineBase + 8 * i, 0);
      std::memset(row + inv::kLineTypes + 2 * i, 0, 2);
      std::memset(row + inv::kVatCodes + 4 * i, 0, 4);
    }
  };
  clear_lines(p);
  const std::string only = Trim(filter, 2);
  char wk[kKeyBuffer] = {};
  if (!only.empty()) std::snprintf(wk, sizeof wk, "%-2.2s", only.c_str());
  ARead(*work_handle, fw::kReadDirect, wk, 1, 0, nullptr, 0);
  CmChargeWork work{};
  {
    ScopedHolder types(cm_paytype_handle, fw::kOpenRead);
    for (;;) {
      if (!only.empty()) {
        std::snprintf(wk, sizeof wk, "%-2.2s", only.c_str());
        if (ARead(*work_handle, fw::kReadDirect, wk, 1, 0, &work, sizeof work) < 0) break;
      } else if (ARead(*work_handle, fw::kReadNext, wk, 1, 0, &work, sizeof work) < 0) {
        break;
      }
      CmPayType type{};
      if (cm_paytype_read(work.key, 0, &type) && type.charge_incl[0] == 'I') {
        // Every slot counts: ten charge lines with their VAT fill up to
        // twenty slots.
        for (int i = 0; i < 20; ++i) included += work.amount[i];
      }
      for (int s = 0; s < 20; ++s) {
        // The first slot without an account or a positive amount ends the lines of this work row.
        if (Trim(work.account[s], 17).empty() || !(work.amount[s] > 0)) break;
        // A page is put away only when a further line needs room, so exactly kSlots lines still
        // make one page.
        if (line == inv::kSlots) {
          pages.emplace_back(page);
          ++page_no;
          // Only the page suffix of the document key changes, for example from "/001" to "/002".
          std::snprintf(key, sizeof key, "/%03d", page_no % 1000);
          std::memcpy(p + inv::kDocKey, key, 4);
          clear_lines(p);
          line = 0;
        }
        const double base = convert ? cur_convert(work.amount[s], cur_conv_last(), -1) : work.amount[s];
        PutT(p, inv::kCodes + 18 * line, 18, Trim(work.account[s], 17));
        PutT(p, inv::kTexts + 32 * line, 32, Trim(work.description[s], 31));
        PutT(p, inv::kLineTypes + 2 * line, 2, Trim(work.kind[s], 2));
        PutT(p, inv::kVatCodes + 4 * line, 4, Trim(work.vat_code[s], 4));
        PutD(p, inv::kLineValues + 8 * line, work.amount[s]);
        PutD(p, inv::kLineBase + 8 * line, base);
        base_sum += base;
        // Strictly greater, so the first of several equal amounts is kept.
        if (work.amount[s] > largest) {
          largest = work.amount[s];
          largest_page = page_no;
          largest_line = line;
        }
        ++line;
      }
      if (!only.empty()) break;
    }
  }
  // The last page is added here even without lines, so pages has at least one element for the
  // printing below.
  pages.emplace_back(page);
  // A base rounding difference goes to the largest line itself.
  if (convert && largest_page > 0) {
    // For example, a header of 100.00 against lines adding up to 99.99 puts 0.01 on the largest
    // line, and the lines then add up to the header.
    const double diff = fw::veskround(base_total - base_sum, curr_decimals(""));
    if (std::fabs(diff) > 1e-9) {
      char* row = pages[static_cast<size_t>(largest_page - 1)].data();
      PutD(row, inv::kLineBase + 8 * largest_line,
           GetD(row, inv::kLineBase + 8 * largest_line) + diff);
    }
  }
  for (auto& row : pages) {
    file_select_ext(kSlinvTable, -1, 0);
    AWrite(slinv, row.data(), inv::kRowLength, 0);
  }
  cm_charge_invoice_print(pages.back().data());
  fw::dbi_close(slinv, 0);

  // The nested posting of the charge invoice.
  const cur_conv saved = *cur_conv_last();
  // The conversion was copied just above because the open item is converted with cur_conv_last
  // after the posting, which may load others.
  fw::saveapp();
  fw::setapp("sl", "invoice_entry", 10);
  char posting_batch[16];
  std::snprintf(posting_batch, sizeof posting_batch, "%s", batch.c_str());
  slipst(posting_batch, reference.c_str(), -1, "op", 0);
  fw::restapp();
  *cur_conv_last() = saved;
  // The posting closed every table, the work table too: its cell is marked
  // closed (handles start at 0 here, so 0 would name another table).
  *work_handle = -1;

  // The open item loses the charges the bills already carried.
  const int items = slitem_handle(1, fw::kOpenUpdate);
  if (items >= 0) {
    std::vector<char> row(item::kRowLength + 1, '\0');
    char k[kKeyBuffer];
    std::snprintf(k, sizeof k, "%-8.8s%-10.10s", customer.c_str(), reference.c_str());
    if (ARead(items, fw::kReadDirect, k, 1, 1, row.data(), item::kRowLength) >= 0) {
      char* o = row.data();
      // The amounts of an item already marked 'C' are left alone; its reference fields are still
      // written.
      if (o[item::kOpenInd] != 'C') {
        if (std::fabs(GetD(o, item::kAmount)) < 1e-12) {
          o[item::kOpenInd] = 'C';
        } else {
          // With an amount of 120 and included charges of 20, 100 is left. The open part drops by
          // the same 20.
          const double left = GetD(o, item::kAmount) - included;
          PutD(o, item::kAmount, left);
          PutD(o, item::kOpen, GetD(o, item::kOpen) - included);
          // The included charges are in the invoice's currency, so with conversion the base amount
          // is worked out again from what is left instead of by subtraction.
          const double base_left = convert ? cur_convert(left, cur_conv_last(), -1)
                                           : GetD(o, item::kBase) - included;
          PutD(o, item::kBase, base_left);
          PutD(o, item::kBaseOpen, convert ? base_left : GetD(o, item::kBaseOpen) - included);
          // Rounded first, so that a tiny floating-point remainder still counts as zero and closes
          // the item.
          if (std::fabs(fw::veskround(left, 6)) < 1e-12) {
            o[item::kOpenInd] = 'C';
            PutD(o, item::kBase, 0);
            PutD(o, item::kBaseOpen, 0);
            PutD(o, item::kOpen, 0);
          }
        }
      }
      PutT(o, item::kReference, 11, Trim(order_ref, 10));
      PutT(o, item::kField9, 10, Trim(ext_text, 9));
      PutT(o, item::kPayClass, 9, Trim(header_text, 8));
      ARewrite(items, o, item::kRowLength, 0);
    }
    slitem_handle(2, 0);
  }
  // The tables the posting closed.
  sysdir_handle(1, fw::kOpenUpdate);
  cm_letaud_handle(1, fw::kOpenUpdate);
  cm_letters_handle(1, fw::kOpenUpdate);
  slitem_handle(1, fw::kOpenUpdate);
  return *fw::Geterrcode();
}

}  // namespace tp
