/*
 * Collects the nominal ledger entries of bill events in a list and posts them through a transfer
 * file. cm_nl_pair_add puts in each movement as a debit and a credit of equal size, merged by
 * event, currency, reference and account. cm_nl_post then walks the list, has cm_nl_line prepare
 * text and currency rates for each entry, and passes the finished file to the posting routine. The
 * rates reach cm_nl_write_line through the shared last conversion, so it has to be set before each
 * line is written. cm_close_on_present is a separate lookup of a payment type's setting.
 */
#include "bills/bill_nl_post.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bills/bill_records.h"
#include "bills/payment_terms.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "nominal/posting_routine.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Event 1, currency 3, reference 10 and account 16 characters: the start of CmNlRecord, BuildKey's
// format and the list key all depend on this sum.
constexpr int kKeyLength = 30;

std::string Trim(const char* text, size_t width) {
  if (text == nullptr) return "";
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool SalesLedger(const char* ledger) { return ledger != nullptr && ledger[0] == 'R'; }

// Adds the amounts to the entry of `key`, creating it when missing.
void AddEntry(llist* list, const char* key, double base, double amount) {
  // REQUIRES: `key` has kKeyLength + 1 bytes, as BuildKey fills it; the terminator is copied too.
  CmNlRecord r{};
  char k[kKeyLength + 1];
  std::memcpy(k, key, sizeof k);
  if (ll_read(list, 'D', 0, k, &r) == -1) {
    r.base += base;
    r.amount += amount;
    ll_rewrite(list, &r);
    return;
  }
  r = CmNlRecord{};
  // The key bytes fill the record's four leading text fields at once. They get no terminators,
  // which is why cm_nl_line reads them by width.
  std::memcpy(&r, key, kKeyLength);
  r.base = base;
  r.amount = amount;
  ll_write(list, &r);
}

// Every part is padded and cut to its width, so equal values always give equal keys. A null text
// becomes blanks.
void BuildKey(char* key, char event, const char* currency, const char* reference,
              const char* account) {
  const char e[2] = {event, '\0'};
  std::snprintf(key, kKeyLength + 1, "%1.1s%-3.3s%-10.10s%-16.16s", e,
                currency != nullptr ? currency : "", reference != nullptr ? reference : "",
                account != nullptr ? account : "");
}

// An event without a text gives null, and its line is posted with an empty description.
const char* EventMessage(char event) {
  switch (event) {
    case 'A': return "nl_letter_accepted";
    case 'U': return "nl_letter_unaccepted";
    case 'P': return "nl_letter_presented";
    case 'd': return "nl_letter_discount";
    case 'H': return "nl_letter_honoured";
    case 'D': return "nl_letter_dishonour";
    case 'L': return "nl_letter_loan";
    default: return nullptr;
  }
}

}  // namespace

void cm_nl_list_create(llist* list) {
  // Closing first lets the same list be set up anew for another run.
  ll_close(list);
  list->record_size = static_cast<int>(sizeof(CmNlRecord));
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = kKeyLength;
  ll_create(list);
}

// Base and currency amounts are entered with opposite signs, so the list as a whole sums to nil.
// Two bills of 100 and 50 with the same event, currency, reference and accounts leave one debit of
// 150 and one credit of -150.
void cm_nl_pair_add(llist* list, char event, const char* reference, const char* debit,
                    const char* credit, double base, const char* currency, double amount) {
  char key[kKeyLength + 1];
  BuildKey(key, event, currency, reference, debit);
  AddEntry(list, key, base, amount);
  BuildKey(key, event, currency, reference, credit);
  AddEntry(list, key, -base, -amount);
}

int cm_nl_list_next(int first, llist* list, CmNlRecord* record) {
  *record = CmNlRecord{};
  if (first) return ll_read_k0(list, 'F', record);
  return ll_read_k0(list, 'N', record);
}

// An empty list counts as success and creates no file. Otherwise -1 means that the file could not
// be created or that the posting routine refused it.
int cm_nl_post(const char* ledger, llist* list, const char* group, const char* date) {
  CmNlRecord record{};
  if (cm_nl_list_next(1, list, &record) != -1) return 0;  // nothing to post
  char name[32];
  // The remainder keeps the number within six digits: 12345678 gives "sl345678.t" for the sales
  // ledger.
  std::snprintf(name, sizeof name, "%s%06d.t", SalesLedger(ledger) ? "sl" : "pl",
                fw::uniqueno() % 1000000);
  std::string dir = work_dd();
  while (!dir.empty() && dir.back() == ' ') dir.pop_back();
  const std::string path = fw::evalpath(dir, name);
  FILE* file = fw::topen(path.c_str(), "w");
  if (file == nullptr) {
    *fw::Geterrcode() = -1;
    return -1;
  }
  // Only the first line writes the header. The loop tests at its end because the first record has
  // already been read above.
  int first = 1;
  do {
    cm_nl_line(ledger, first, file, &record, group, date);
    first = 0;
  } while (cm_nl_list_next(0, list, &record) == -1);
  fw::saveapp();
  fw::popup(fw::fmsg("posting_to_nl", nullptr), nullptr);
  // The file must be closed before it is posted, so that buffered lines are on disk when the
  // posting routine reads it.
  fw::tclose(file);
  // A file the posting routine refuses is no posting: the caller aborts its
  // transaction, so the bills' status changes do not stand without it.
  const int posted = nl_post_file(path.c_str(), "");
  fw::popdown();
  fw::restapp();
  return posted == 0 ? 0 : -1;
}

void cm_nl_line(const char* ledger, int first, FILE* file, const CmNlRecord* record,
                const char* group, const char* date) {
  const char event = record->event;
  const std::string currency = Trim(record->currency, 3);
  const std::string reference = Trim(record->reference, 10);
  const std::string account = Trim(record->account, 16);
  const char* id = EventMessage(event);
  char description[21] = "";
  if (id != nullptr) std::snprintf(description, sizeof description, "%s", fw::fmsg(id, nullptr));
  const bool sales = SalesLedger(ledger);
  // An entry in a foreign currency loads its rates for the ledger's year, period and date. This
  // replaces the shared conversion, so a caller that needs its earlier one has to load it again.
  if (using_da0417() && using_da0659() && using_da0766() && !currency.empty()) {
    cur_conv_get(base_curr(), currency.c_str(), sales ? sl_curr_type() : pl_curr_type(),
                 sales ? sl_year() : pl_year(), sales ? sl_period() : pl_period(),
                 date != nullptr ? date : "", "", -1, -1);
  } else if (using_da0659()) {
    // Without foreign rates a conversion of 1 to 1 is set, or the line would carry the rates left
    // by the entry before it.
    cur_conv* c = cur_conv_last();
    *c = cur_conv{};
    c->rate1 = 1;
    std::snprintf(c->op1, sizeof c->op1, "*");
    c->rate2 = 0;
    std::snprintf(c->op2, sizeof c->op2, " ");
  }
  cm_nl_write_line(ledger, first, file, date, group, event, currency.c_str(), reference.c_str(),
                   account.c_str(), record->base, description, record->amount);
}

// Writes fixed-width text: widths pad and precisions cut, so a long value cannot shift the columns
// after it. The three prints up to the newline form one line of the file.
void cm_nl_write_line(const char* ledger, int first, FILE* file, const char* date,
                      const char* group, char event, const char* currency,
                      const char* reference, const char* account, double base,
                      const char* description, double amount) {
  (void)event;
  const bool sales = SalesLedger(ledger);
  const std::string ledger_period = Trim(sales ? sl_period() : pl_period(), 2);
  std::string when = Trim(date, 9);
  char period[4] = "", yy[4] = "";
  // The period is derived before a blank date is replaced by today, since a blank date must keep
  // the ledger's period and not take that of today. The ledger's period also stands in when the
  // date yields none.
  if (!when.empty()) date_to_period(when.c_str(), period, yy);
  std::string date_period = Trim(period, 2);
  if (date_period.empty()) date_period = ledger_period;
  char year_ind[2] = " ";
  if (!when.empty()) {
    char date_year[8], nl_year_text[8];
    std::snprintf(date_year, sizeof date_year, "%04d", year4(std::atoi(yy)));
    std::snprintf(nl_year_text, sizeof nl_year_text, "%4d", year4(std::atoi(nl_year())));
    // Marks a posting into a later year than the nominal ledger's current one: a date in 2025
    // against ledger year 2024 gives "N". The mark is written in the header only.
    if (std::atoi(date_year) > std::atoi(nl_year_text)) year_ind[0] = 'N';
  } else {
    // A blank posting date posts today in the ledger's current period.
    when = fw::Getsysdate();
  }
  if (first) {
    char title[64];
    std::snprintf(title, sizeof title, "%s",
                  fw::fmsg(sales ? "sl_period" : "pl_period", ledger_period.c_str(), nullptr));
    std::fprintf(file, "%-6.6s%-10.10s%-8.8s%-20.20s%-1.1s%-1.1s%-1.1s%-1.1s%-*.*s\n", "HEADER",
                 "", fw::Getsysdate(), title, "N", year_ind, "Y", " ", 10, 10,
                 group != nullptr ? group : "");
  }
  const bool emu = using_da0659() != 0;
  std::fprintf(file, "%-16.16s%-10.10s%-8.8s%-20.20s%-20.5f%-16.16s%-2.2s", account, reference,
               when.c_str(), description, base, "", "");
  std::fprintf(file, "%1.1s%-2.2s%-2.2s%-2.2s%20.5f%20.5f%-8.8s%-3.3s%-2.2s", "Y",
               sales ? "SL" : "PL", date_period.c_str(), nl_period(), amount, 0.0, when.c_str(),
               currency, sales ? sl_curr_type() : pl_curr_type());
  // With da0659 on, the rate here is 0 and the real rates follow on an " EMU" line of their own;
  // without it the line carries a fixed rate of 1.
  std::fprintf(file, "%20.6f%1.1s%1.1s%-3.3s\n", emu ? 0.0 : 1.0, "O", emu ? " " : "*", "");
  if (emu) {
    const cur_conv* c = cur_conv_last();
    std::fprintf(file, " EMU%20.9f%20.9f%1.1s%1.1s%20.9f%20.9f%1.1s%1.1s\n", c->rate1, c->rate2,
                 c->op1, c->op2, 0.0, 0.0, " ", " ");
  }
}

// The payment type's own setting comes first: "y" closes, any other letter does not, whatever the
// system key says. Only a blank setting or an unknown payment type falls back to system key
// CMCLOSE, which must read "PRESENTED".
int cm_close_on_present(const char* paytype) {
  CmPayType row{};
  CmPayTypeExt ext{};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-4.4s", paytype != nullptr ? paytype : "");
  file_select_ext(kCmPayTypeTable, -1, 0);
  const bool found = file_readx(kCmPayTypeTable, 1, -1, 'D', 1, key, 0, &row, &ext, 0,
                                sizeof row, sizeof ext) >= 1;
  const std::string close = found ? Trim(ext.cmclose, 1) : "";
  if (close == "y") return -1;
  if (close.empty() && Trim(syskey_val("CMCLOSE", "00"), 31) == "PRESENTED") return -1;
  return 0;
}

}  // namespace tp
