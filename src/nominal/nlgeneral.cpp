#include "nominal/nlgeneral.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "foundation/currency.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "nominal/nl_transactions.h"
#include "table/rowops.h"

namespace tp {

namespace {

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

std::string Text(const char* p, int width) {
  return Trim(std::string(p, strnlen(p, static_cast<size_t>(width))));
}

double GetDouble(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

constexpr const char* kForm = "group_enquiry";

// The fields of one transaction as the screen and the list show them.
struct TranFields {
  std::string code, desc, origin, transaction, debit, credit, currency, sequence, period, year,
      description, journal_date, post_date, vat_code, group, batch, account_currency;
};

std::string AccountDescription(const std::string& code, std::string* currency) {
  std::vector<char> row(kNlMastRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-16.16s", code.c_str());
  if (file_read(kNlmastTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) return "";
  if (currency) *currency = Text(row.data() + kNlmastCcFieldOffset, 4);
  return Text(row.data() + kNlmastDescOffset, kNlmastDescSize);
}

TranFields Fields(const std::vector<char>& r, int mode) {
  const char* row = r.data();
  TranFields f;
  f.code = Text(row + kTrCode, 18);
  f.desc = AccountDescription(f.code, &f.account_currency);
  f.origin = Text(row + 181, 4);
  f.transaction = Text(row + kTrReference, 12);
  f.currency = Text(row + kTrCurrency, 4);
  f.sequence = Text(row + kTrTransNo, 11);
  f.year = std::string(row + kTrPostingKey, 2);
  f.period = tran_period_text(std::string(row + kTrPostingKey + 18, 2));
  f.description = Text(row + kTrDescription, 22);
  f.journal_date = Text(row + kTrTransDate, 10);
  f.post_date = Text(row + kTrPostingDate, 10);
  f.vat_code = Text(row + kTrVatCode, 4);
  f.group = Text(row + kTrGroupNo, 10);
  f.batch = Text(row + kTrBatchRef, 11);
  double amount = GetDouble(row + kTrBaseAmount);
  int decimals = curr_decimals(nl_base_curr());
  if (mode == 1) {
    amount = GetDouble(row + kTrRepAmount);
    const std::string acc = f.account_currency.empty() ? Trim(nl_base_curr()) : f.account_currency;
    decimals = curr_decimals(acc.c_str());
  } else if (mode == 2) {
    amount = GetDouble(row + kTrTransAmount);
    decimals = curr_decimals(f.currency.empty() ? nl_base_curr() : f.currency.c_str());
  }
  char text[48];
  std::snprintf(text, sizeof text, "%20.*f", decimals, std::fabs(amount));
  (amount > 0 ? f.debit : f.credit) = text;
  return f;
}

const char* ModeText(int mode) {
  return fw::fmsg(mode == 0 ? "base" : mode == 2 ? "transaction" : "reporting", nullptr);
}

std::string GroupHeading(const char* batch, const TranGroup& rows) {
  if (!Trim(batch ? batch : "").empty()) return Trim(batch);
  std::set<std::string> refs;
  for (const auto& r : rows) refs.insert(Text(r.data() + kTrBatchRef, 11));
  if (refs.size() == 1) return *refs.begin();
  return fw::fmsg("various", nullptr);
}

void ShowPage(const char* batch, const TranGroup& rows, int mode, int page, int pages,
              int per_page) {
  char nitems[16], page_text[16], total_text[16];
  std::snprintf(nitems, sizeof nitems, "%6.6d", static_cast<int>(rows.size()));
  std::snprintf(page_text, sizeof page_text, "%5.5d", page);
  std::snprintf(total_text, sizeof total_text, "%5.5d", pages);
  fw::putfield(kForm, "group", GroupHeading(batch, rows).c_str(), "nitems", nitems, "currency",
               ModeText(mode), "page", page_text, "total_pages", total_text, nullptr);
  for (int line = 1; line <= per_page; ++line) {
    const size_t index = static_cast<size_t>((page - 1) * per_page + line - 1);
    TranFields f;
    if (index < rows.size()) f = Fields(rows[index], mode);
    const std::pair<const char*, const std::string*> columns[] = {
        {"posting_code", &f.code},       {"posting_code_desc", &f.desc},
        {"origin", &f.origin},           {"transaction", &f.transaction},
        {"debit", &f.debit},             {"credit", &f.credit},
        {"currency_code", &f.currency},  {"sequence", &f.sequence},
        {"tran_period", &f.period},      {"tran_year", &f.year},
        {"journal_desc", &f.description}, {"journal_date", &f.journal_date},
        {"post_date", &f.post_date},     {"vat_code", &f.vat_code},
        {"transaction_group", &f.group}, {"batch_reference", &f.batch}};
    for (const auto& [field, value] : columns) {
      fw::putarray(kForm, field, line, Trim(*value).c_str());
    }
  }
  fw::scrflush(0);
}

// Asks for a page on form "get_page": the page, or 0 when abandoned.
int AskPage(int pages) {
  fw::openform("get_page");
  char text[8] = {};
  int chosen = 0;
  for (;;) {
    fw::allowkey(1, 9, 0);
    fw::usefield(1, "page", 0, text, "N5");
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    const int key = fw::enewget(0, 1, 1, 1, 0);
    fw::allowkey(0);
    if (key == 1) break;
    const int page = std::atoi(text);
    if (page < 1 || page > pages) {
      fw::fpopmsg("invalid_page", nullptr);
      continue;
    }
    chosen = page;
    break;
  }
  fw::closform("get_page");
  return chosen;
}

}  // namespace

std::string tran_period_text(const std::string& period) {
  if (period == "19") return "A";
  if (period == "20") return "B";
  if (period == "00") return "O";
  return period;
}

int tran_group_pages(int count, int per_page) {
  if (per_page <= 0) return 1;
  const int pages = (count + per_page - 1) / per_page;
  return pages < 1 ? 1 : pages;
}

TranGroup tran_group_read(const char* group_given, const char* batch_given) {
  TranGroup rows;
  const std::string group = Trim(group_given ? group_given : "");
  const std::string batch = Trim(batch_given ? batch_given : "");
  const bool by_batch = !batch.empty();
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-10.10s", (by_batch ? batch : group).c_str());
  const std::string want = key;
  const int keyno = by_batch ? kNltranBatchKey : kNltranGroupKey;
  std::vector<char> row(kNltranRowLength + 1, '\0');
  if (want.find_first_not_of(' ') == std::string::npos) return rows;
  char at[kMaxKeyLength + 1] = {};
  std::snprintf(at, sizeof at, "%s", key);
  for (char mode = 'D'; file_read(kNltranTable, 3, mode, keyno, at, 0, row.data(), 0) == 1;
       mode = 'N') {
    const std::string value = by_batch ? Text(row.data() + kTrBatchRef, 11)
                                       : Text(row.data() + kTrGroupNo, 10);
    if (value != (by_batch ? batch : group)) break;
    if (by_batch && !group.empty() && Text(row.data() + kTrGroupNo, 10) != group) continue;
    rows.push_back(row);
  }
  return rows;
}

void transaction_enquiry(const char* group, const char* batch) {
  fw::saveapp();
  fw::setapp("nl", "transaction_enquiry");
  const TranGroup rows = tran_group_read(group, batch);
  if (rows.empty()) {
    fw::fpopmsg("no_trans_for_gr", Trim(group ? group : "").c_str(), nullptr);
  } else {
    group_enquiry(group, batch, rows, 0);
  }
  fw::restapp();
}

void group_enquiry(const char* group, const char* batch, const TranGroup& rows, int mode) {
  fw::openform(kForm);
  int first = 1, last = 0;
  if (!fw::arraylim(kForm, "posting_code", &first, &last)) {
    fw::arraylim(kForm, "posting_code_desc", &first, &last);
  }
  const int per_page = last > 0 ? last : 1;
  const int pages = tran_group_pages(static_cast<int>(rows.size()), per_page);
  fw::fkeys(fw::fmsg("enquiry_keys", nullptr), nullptr);
  int page = 1;
  for (;;) {
    ShowPage(batch, rows, mode, page, pages, per_page);
    fw::allowkey(1, 3, 6, 7, 10, 11, 0);
    fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
    const int key = fw::getkey(0);
    fw::allowkey(0);
    if (key == 1) break;
    if (key == 3) {
      page = 1;
    } else if (key == 6) {
      if (page >= pages) {
        fw::fpopmsg("last_page", nullptr);
      } else {
        ++page;
      }
    } else if (key == 7) {
      const int chosen = AskPage(pages);
      if (chosen > 0) page = chosen;
    } else if (key == 10) {
      group_print(group, batch, mode, rows);
    } else if (key == 11) {
      mode = (mode + 1) % 3;
    } else {
      fw::bell();
    }
  }
  fw::fkeys("", nullptr);
  fw::closform(kForm);
}

std::string group_print(const char* group, const char* batch, int mode, const TranGroup& rows) {
  fw::saveapp();
  fw::setapp("nl", "transaction_enquiry");
  int spool = -1, output = -1;
  if (fw::spoolopn(fw::kSpoolList, nullptr, &spool, &output, "Transaction Group Enquiry") < 0) {
    fw::restapp();
    return "";
  }
  const std::string path = fw::spool_path(spool);
  fw::useprint("group_print", spool);
  char count[16];
  std::snprintf(count, sizeof count, "%6d", static_cast<int>(rows.size()));
  (void)batch;
  fw::printfld("header", "date", fw::Getsyspdate(), "time", fw::Getsystime(), "dtgroup",
               Trim(group ? group : "").c_str(), "number_trans", count, nullptr);
  for (const auto& row : rows) {
    const TranFields f = Fields(row, mode);
    fw::printfld("detail", "posting_code", f.code.c_str(), "posting_code_desc", f.desc.c_str(),
                 "origin", f.origin.c_str(), "transaction", f.transaction.c_str(), "sequence",
                 f.sequence.c_str(), "description", f.description.c_str(), "journal_date",
                 f.journal_date.c_str(), "posted_date", f.post_date.c_str(), "vat_code",
                 f.vat_code.c_str(), "currency_code", f.currency.c_str(), "transaction_group",
                 f.group.c_str(), "batch_reference", f.batch.c_str(), "tran_period",
                 f.period.c_str(), "tran_year", f.year.c_str(), "debit", f.debit.c_str(), "credit",
                 f.credit.c_str(), nullptr);
  }
  fw::spoolcl(spool, output);
  fw::restapp();
  return path;
}

}  // namespace tp
