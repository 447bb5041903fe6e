/*
 * Links sales posting to projects: it reads the project and expense codes held for the lines of a
 * batch row, replaces a document's nominal codes through the project validation, and writes
 * project posting records. State at file level carries data between calls, so one run at a time
 * can use it. slprj_remap needs operation 1 before operation 2, and operation 3 hands back the
 * result and clears it. slprj_conversion_known has to run for a document before slprj_line, which
 * converts with the rate it left behind.
 */
#include "posting/slipst_projects.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cashbook/project_postings.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "posting/order_line_fields.h"
#include "posting/slipst.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

namespace inv = slinvpost;

constexpr int kPrsiLength = 449;
// Ten slots of 21 characters fill 29 to 238, the expenses start at 239, and 239 + 210 gives the
// record length of 449.
constexpr int kPrsiProjects = 29;   // 21 x 10
constexpr int kPrsiExpenses = 239;  // 21 x 10

struct RemapState {
  // While this is false, operation 2 does nothing and answers 0, the same as for a document
  // without trouble.
  bool active = false;
  std::string last;               // the document remapped last
  int result = 1;                 // 0 once a line failed
  std::set<std::string> failed;   // documents whose remapping failed
};
RemapState g_remap;

// The project conversion of the document being posted.
struct Conversion {
  // False writes amounts unconverted: the base currencies agree, one of them is not set, or the
  // rate lookup failed.
  bool convert = false;
  cur_conv record{};
};
Conversion g_conversion;

// Stops at a NUL or at the width, so a full field without a terminator is not overrun. A blank
// field comes back empty, which the empty() tests on projects, year and period rely on.
std::string Field(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// Copied with memcpy because row offsets such as 118 are not multiples of 8, so the double may be
// unaligned.
double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
template <size_t N>
void Set(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}
std::string TwoDigitYear(std::string year) {
  return year.size() > 2 ? year.substr(year.size() - 2) : year;
}

// The row's two-digit year and period ("%-2.2s%-2.2s"); a row that carries
// none takes the sales ledger's current year and period.
std::string RowPeriod(const char* row) {
  std::string year = TwoDigitYear(Field(row, inv::kYear, 5));
  std::string period = Field(row, inv::kPeriod, 3);
  // Year and period are replaced as a pair: a row with a year but no period takes both from the
  // system keys.
  if (year.empty() || period.empty()) {
    year = TwoDigitYear(Field(syskey_val("SLYEAR", "01"), 0, 5));
    period = Field(syskey_val("SLPERIOD", "01"), 0, 3);
  }
  char text[8];
  // The padding keeps four characters: year 2024 and period 5 give "245 ", which
  // slprj_conversion_known cuts at fixed positions.
  std::snprintf(text, sizeof text, "%-2.2s%-2.2s", year.c_str(), period.c_str());
  return text;
}

// Replaces the nominal codes of the rows of one document.
bool RemapDocument(int batch, const std::string& doc_key) {
  bool ok = true;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s/000", doc_key.c_str());
  // The keys are gathered first, so that the reads by key and the rewrites below do not disturb
  // the ReadNext scan.
  std::vector<std::string> keys;
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(inv::kRowLength + 1, '\0');
  while (ARead(batch, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0 &&
         std::strncmp(row.data(), doc_key.c_str(), inv::kDocKey) == 0) {
    keys.emplace_back(row.data(), inv::kRowKey);
  }
  for (const std::string& k : keys) {
    std::snprintf(key, sizeof key, "%s", k.c_str());
    if (ARead(batch, fw::kReadDirect, key, 1, 1, row.data(), inv::kRowLength) < 0) {
      ok = false;
      continue;
    }
    const SlProjects projects = slprj_read(row.data());
    const std::string period = RowPeriod(row.data());
    const std::string date = Field(row.data(), inv::kInvoiceDate, 9);
    for (int n = 0; n < inv::kSlots; ++n) {
      if (projects.project[n].empty() && projects.expense[n].empty()) continue;
      char code[kPrCodeSize] = {};
      std::snprintf(code, sizeof code, "%.17s", row.data() + inv::kCodes + 18 * n);
      // The validation may change the code in place. A refused slot keeps its old code and fails
      // the document, but the remaining slots and rows are still worked through.
      if (pr_validate_entry(projects.project[n].c_str(), projects.expense[n].c_str(), code, -1, 0,
                            period.c_str(), date.c_str()) < 1) {
        ok = false;
        continue;
      }
      // Cleared first so that no tail of a longer old code stays behind a shorter new one.
      std::memset(row.data() + inv::kCodes + 18 * n, 0, 18);
      std::snprintf(row.data() + inv::kCodes + 18 * n, 18, "%.17s", code);
    }
    // A row the database will not rewrite keeps its old codes: the
    // document is not posted. Under a savepoint of its own, so that the
    // refusal leaves the engine's transaction fit to go on.
    if (!ARewriteAlone(batch, row.data(), inv::kRowLength)) ok = false;
    fw::dbi_unlock(batch);
  }
  return ok;
}

}  // namespace

// A table that does not open and a row without a record both give empty slots, so callers cannot
// tell them apart.
SlProjects slprj_read(const char* row) {
  SlProjects p;
  // Opened for each read: a handle kept between runs could outlive its
  // company's tables.
  const int handle =
      AOpen(fw::evalpath(sl_files_dd(), "prsi.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return p;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.28s", row);
  std::vector<char> rec(kPrsiLength + 1, '\0');
  const bool found = ARead(handle, fw::kReadDirect, key, 1, 0, rec.data(), kPrsiLength) >= 0;
  fw::dbi_close(handle);
  if (!found) return p;
  for (int n = 0; n < 10; ++n) {
    p.project[n] = Field(rec.data(), kPrsiProjects + 21 * n, 21);
    p.expense[n] = Field(rec.data(), kPrsiExpenses + 21 * n, 21);
  }
  return p;
}

int slprj_remap(int op, int batch, const char* doc_key) {
  switch (op) {
    case 1:
      g_remap = RemapState{};
      g_remap.active = true;
      return 1;
    case 2: {
      if (!g_remap.active || doc_key == nullptr) return 0;
      const std::string key(doc_key, strnlen(doc_key, inv::kDocKey));
      // Calls for successive rows of one document remap it once. Only the last key is remembered,
      // so a document's rows should arrive together; a failed key answers -1 until the state is
      // reset.
      if (key != g_remap.last) {
        fw::dbi_beginx();
        if (!RemapDocument(batch, key)) {
          g_remap.failed.insert(key);
          g_remap.result = 0;
        }
        g_remap.last = key;
        fw::dbi_commitx();
      }
      return g_remap.failed.count(key) != 0 ? -1 : 0;
    }
    case 3: {
      // 1 if no document failed, otherwise 0.
      const int result = g_remap.result;
      g_remap = RemapState{};
      return result;
    }
    default:
      return 0;
  }
}

// Returns false only when a rate is needed and the lookup fails; a missing base currency counts as
// no conversion.
bool slprj_conversion_known(const char* row) {
  g_conversion = Conversion{};
  const std::string base = Field(syskey_val("BASECURR", "01"), 0, 4);
  const std::string nl_base = Field(syskey_val("NLBASECURR", "01"), 0, 4);
  if (nl_base.empty() || base.empty() || nl_base == base) return true;
  // The lookup leaves its result in the shared last-conversion record, so the caller's contents
  // are saved here and put back once the result is copied.
  const cur_conv saved = *cur_conv_last();
  const int failed = cur_conv_get(nl_base.c_str(), base.c_str(), syskey_val("SLCURRTYPE", "01"),
                                  RowPeriod(row).substr(0, 2).c_str(),
                                  RowPeriod(row).substr(2, 2).c_str(), fw::Getsysdate(), "", 0, 0);
  g_conversion.record = *cur_conv_last();
  *cur_conv_last() = saved;
  if (failed != 0) return false;
  g_conversion.convert = true;
  return true;
}

void slprj_line(FILE* file, char* row, int slot, const PostingDetail& line,
                const std::string& group) {
  if (file == nullptr) return;
  const SlProjects projects = slprj_read(row);
  if (projects.project[slot].empty() && projects.expense[slot].empty()) return;
  PrPostingRecord r{};
  Set(r.project, projects.project[slot]);
  Set(r.expense, projects.expense[slot]);
  Set(r.period, RowPeriod(row));
  Set(r.group, group);
  Set(r.nl_code, line.code);
  Set(r.reference, Field(row, inv::kItem, 10));
  Set(r.second_ref, Field(row, inv::kReference, 10));
  Set(r.account, Field(row, inv::kCustomer, 8));
  Set(r.description, Field(row, inv::kDescription, 33));
  Set(r.line_desc, Field(row, inv::kTexts + 32 * slot, 31).substr(0, 20));
  Set(r.source, "SL");
  Set(r.anal1, line.anal_a);
  Set(r.anal2, line.anal_b);
  Set(r.anal3, line.anal_c);
  Set(r.date, Field(row, inv::kInvoiceDate, 9));
  // Minus the line's local amount, in the nominal ledger's base currency.
  const double local = -GetD(row, inv::kLineBase + 8 * slot);
  // The sign turns, so an invoice line of 100.00 is written as -100.00 and a credit line of
  // -100.00 as 100.00. The record was looked up from the nominal to the sales base currency; -1
  // applies it the other way.
  r.amount = g_conversion.convert ? cur_convert(local, &g_conversion.record, -1) : local;
  if (project_installed("DA0589")) {
    Set(r.doc_kind, GetD(row, inv::kValue) < 0 ? "CRN" : "INV");
    OrderLineFields order;
    order_line_fields(OrderLedger::kSales, Field(row, inv::kTexts + 32 * slot, 31), &order);
    Set(r.order1, order.code1);
    Set(r.order2, order.code2);
    Set(r.line_desc, "");
    // This changes the caller's row: the slot's text is gone afterwards, so the order fields have
    // to be taken from it first, and later users of the row find it empty.
    std::memset(row + inv::kTexts + 32 * slot, 0, 32);
  }
  pr_write_posting(file, &r);
}

}  // namespace tp
