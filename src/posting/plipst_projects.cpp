/*
 * Links batch rows to the project records stored under the same 28-character row key. The records
 * are read into per-line codes, which feed the order number, the comparison with the history, and
 * the remapping of nominal codes; the history functions copy, delete and compare records under a
 * changed key. Project posting lines are built by the caller, have their order fields filled if
 * needed, and are then written out. Line n of a record belongs to line n of its batch row, ten
 * lines to a row.
 */
#include "posting/plipst_projects.h"

#include <cstring>
#include <vector>

#include "cashbook/project_postings.h"
#include "foundation/features.h"
#include "foundation/project_validation.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "posting/order_line_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kPrpiLength = 559;
// The three blocks follow each other without gaps: 29 + 210 = 239, 239 + 210 = 449, and 449 + 110
// = 559, the record length. A change to one width moves all that follows.
constexpr int kPrpiProject = 29;   // 21 x 10
constexpr int kPrpiExpense = 239;  // 21 x 10
constexpr int kPrpiOrder = 449;    // 11 x 10

// Batch-row fields.
constexpr int kRowLength = 1393;
// Both the length of the document key and the offset of the "/" behind it, which the history
// suffix replaces.
constexpr int kDocKey = 24;
constexpr int kInvoiceDate = 42;
// Each slot holds up to 17 characters and a terminator.
constexpr int kCodes = 142;  // 18 x 10
constexpr int kPeriod = 1270;
constexpr int kYear = 1273;

// A field may fill its width without a terminator, so the length is bounded. Trailing blanks go,
// which lets blank and empty fields compare equal.
std::string Text(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Copy(char* dest, size_t size, const std::string& text) {
  std::snprintf(dest, size, "%s", text.c_str());
}

}  // namespace

// An order number alone does not count, as it gives nothing to post to a project.
bool PlipstProjects::any() const {
  for (int n = 0; n < 10; ++n) {
    if (!project[n].empty() || !expense[n].empty()) return true;
  }
  return false;
}

namespace {

// Reads the record under `key` (28 characters) through `handle` into `rec`.
bool ReadRecord(int handle, const std::string& key, char* rec) {
  if (handle < 0) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.28s", key.c_str());
  return ARead(handle, fw::kReadDirect, k, 1, 0, rec, kPrpiLength) >= 0;
}

// With suffix "x", a key ending in "/001" ends in "x001"; the document key and the row number stay
// as they are.
std::string HistoryKey(const char* row, char suffix) {
  std::string key(row, 28);
  key[kDocKey] = suffix;
  return key;
}

void Codes(const char* rec, PlipstProjects* projects) {
  for (int n = 0; n < 10; ++n) {
    projects->project[n] = Text(rec, kPrpiProject + 21 * n, 21);
    projects->expense[n] = Text(rec, kPrpiExpense + 21 * n, 21);
    projects->order[n] = Text(rec, kPrpiOrder + 11 * n, 11);
  }
}

}  // namespace

bool plipst_prih_save(int prpi, int prih, const char* row, char suffix) {
  char rec[kPrpiLength + 1] = {};
  // Without a project record there is nothing to keep, so this is settled before the history
  // handle is looked at.
  if (!ReadRecord(prpi, std::string(row, 28), rec)) return true;
  if (prih < 0) return false;
  const std::string key = HistoryKey(row, suffix);
  // The record carries its own key in its first 28 bytes, which must be the history key before it
  // is stored.
  std::memcpy(rec, key.data(), key.size());
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%s", key.c_str());
  bool ok;
  // Read with lock and without data: it shows whether the record exists and makes it the current
  // one for the rewrite. The lock is released even when the rewrite fails.
  if (ARead(prih, fw::kReadDirect, k, 1, 1, nullptr, 0) >= 0) {
    ok = ARewrite(prih, rec, kPrpiLength, 0) >= 0;
    fw::dbi_unlock(prih);
  } else {
    ok = AWrite(prih, rec, kPrpiLength, 0) >= 0;
  }
  return ok;
}

void plipst_prih_delete(int prih, const char* key) {
  if (prih < 0) return;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.28s", key);
  // The erase acts on the record just read, so it must not run unless the read succeeded; a
  // missing record is no error.
  if (ARead(prih, fw::kReadDirect, k, 1, 1, nullptr, 0) >= 0) {
    AErase(prih);
    fw::dbi_unlock(prih);
  }
}

// Order numbers are not compared. Both sides start blank, so a row with neither a project record
// nor a history record does not differ.
bool plipst_prih_differs(int prpi, int prih, const char* row, char suffix) {
  PlipstProjects now, then;
  plipst_projects_read(prpi, row, &now);
  char rec[kPrpiLength + 1] = {};
  if (ReadRecord(prih, HistoryKey(row, suffix), rec)) Codes(rec, &then);
  for (int n = 0; n < 10; ++n) {
    if (now.project[n] != then.project[n] || now.expense[n] != then.expense[n]) return true;
  }
  return false;
}

bool plipst_projects_read(int prpi, const char* row, PlipstProjects* projects) {
  *projects = PlipstProjects{};
  if (prpi < 0) return false;
  char key[40];
  std::snprintf(key, sizeof key, "%.28s", row);
  char rec[kPrpiLength + 1] = {};
  if (ARead(prpi, fw::kReadDirect, key, 1, 0, rec, kPrpiLength) < 0) return false;
  for (int n = 0; n < 10; ++n) {
    projects->project[n] = Text(rec, kPrpiProject + 21 * n, 21);
    projects->expense[n] = Text(rec, kPrpiExpense + 21 * n, 21);
    projects->order[n] = Text(rec, kPrpiOrder + 11 * n, 11);
  }
  return true;
}

// Blank order numbers are skipped: blank, "P1", "P1" gives "P1", while "P1", "P2" ends the search
// at once with the message for several orders.
std::string plipst_po_numbers(int prpi, const std::vector<std::string>& rows) {
  std::string order;
  for (const std::string& row : rows) {
    PlipstProjects projects;
    if (!plipst_projects_read(prpi, row.c_str(), &projects)) continue;
    for (const std::string& o : projects.order) {
      if (o.empty()) continue;
      if (order.empty()) {
        order = o;
      } else if (order != o) {
        return fw::fmsg("MANY", nullptr);
      }
    }
  }
  return order.empty() ? fw::fmsg("NONE", nullptr) : order;
}

void plipst_project_line(FILE* file, const PlipstProjectLine& l) {
  if (file == nullptr) return;
  // Zeroed first, so that fields not set below are written empty.
  PrPostingRecord r{};
  Copy(r.project, sizeof r.project, l.project);
  Copy(r.expense, sizeof r.expense, l.expense);
  Copy(r.period, sizeof r.period, l.period);
  Copy(r.group, sizeof r.group, l.group);
  Copy(r.nl_code, sizeof r.nl_code, l.nl_code);
  Copy(r.reference, sizeof r.reference, l.reference);
  Copy(r.second_ref, sizeof r.second_ref, l.second_ref);
  // Texts longer than their field are cut, here to the supplier's 8 characters.
  Copy(r.account, sizeof r.account, l.supplier.substr(0, 8));
  Copy(r.description, sizeof r.description, l.description);
  Copy(r.line_desc, sizeof r.line_desc, l.line_desc.substr(0, 20));
  Copy(r.source, sizeof r.source, "PL");
  Copy(r.anal1, sizeof r.anal1, l.anal[0]);
  Copy(r.anal2, sizeof r.anal2, l.anal[1]);
  Copy(r.anal3, sizeof r.anal3, l.anal[2]);
  Copy(r.date, sizeof r.date, l.date);
  r.amount = l.amount;
  Copy(r.doc_kind, sizeof r.doc_kind, l.doc_kind);
  // The engine refuses a document whose authoriser is wider than this field.
  Copy(r.doc_field, sizeof r.doc_field, l.authoriser);
  Copy(r.order1, sizeof r.order1, l.order1);
  Copy(r.order2, sizeof r.order2, l.order2);
  Copy(r.pb_code1, sizeof r.pb_code1, l.pb_code.substr(0, 9));
  r.quantity2 = l.pb_amount;
  pr_write_posting(file, &r);
}

void plipst_project_order_fields(PlipstProjectLine* l) {
  if (!project_installed("DA0589")) return;
  OrderLineFields order;
  order_line_fields(OrderLedger::kPurchase, l->line_desc, &order);
  // The description is the key for the lookup above, so it can be cleared only after that.
  l->order1 = order.code1;
  l->order2 = order.code2;
  l->line_desc.clear();
}

bool plipst_project_remap(int batch, int prpi, const char* doc_key, const std::string& pl_year,
                          const std::string& pl_period) {
  bool ok = true;
  char key[64];
  // Rows are keyed by document key, "/" and a three-digit number. This read sets the starting
  // position, so its result does not matter.
  std::snprintf(key, sizeof key, "%.24s/000", doc_key);
  std::vector<std::string> keys;
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(kRowLength + 1);
  // The remap is a transaction of its own, nested in the engine's: undone
  // with it when the run is rolled back.
  fw::dbi_beginx();
  while (ARead(batch, fw::kReadNext, key, 1, 0, row.data(), kRowLength) >= 0 &&
         std::strncmp(row.data(), doc_key, kDocKey) == 0) {
    // The keys are collected before any row is changed, so the rewrites cannot disturb the
    // sequential read.
    keys.emplace_back(row.data(), 28);
  }
  for (const std::string& k : keys) {
    std::snprintf(key, sizeof key, "%s", k.c_str());
    // A row that cannot be read with lock makes the result false, but the remaining rows are still
    // worked through.
    if (ARead(batch, fw::kReadDirect, key, 1, 1, row.data(), kRowLength) < 0) {
      ok = false;
      continue;
    }
    PlipstProjects projects;
    plipst_projects_read(prpi, row.data(), &projects);
    std::string year = Text(row.data(), kYear, 5);
    std::string period = Text(row.data(), kPeriod, 3);
    if (year.size() > 2) year = year.substr(year.size() - 2);
    // Year and period are taken as a pair: when either is blank in the row, both come from the
    // ledger, so the two sources are never mixed.
    if (year.empty() || period.empty()) {
      year = pl_year.size() > 2 ? pl_year.substr(pl_year.size() - 2) : pl_year;
      period = pl_period;
    }
    char validation[8];
    // Two characters each, padded: year "2024" and period "3" give "243" and a blank.
    std::snprintf(validation, sizeof validation, "%-2.2s%-2.2s", year.c_str(), period.c_str());
    const std::string date = Text(row.data(), kInvoiceDate, 10);
    for (int n = 0; n < 10; ++n) {
      if (projects.project[n].empty() && projects.expense[n].empty()) continue;
      char code[kPrCodeSize] = {};
      std::snprintf(code, sizeof code, "%.17s", row.data() + kCodes + 18 * n);
      // The code goes in as the line's present nominal code and comes back as the derived one. On
      // a refusal the line keeps its old code and the next line is tried.
      if (pr_validate_entry(projects.project[n].c_str(), projects.expense[n].c_str(), code, -1, 0,
                            validation, date.c_str()) < 1) {
        ok = false;
        continue;
      }
      // The whole slot is cleared first, so no rest of a longer old code stays behind the new one.
      std::memset(row.data() + kCodes + 18 * n, 0, 18);
      std::snprintf(row.data() + kCodes + 18 * n, 18, "%.17s", code);
    }
    // A row the database will not rewrite keeps its old codes: the
    // document is not posted. Under a savepoint of its own, so that the
    // refusal leaves the engine's transaction fit to go on.
    if (!ARewriteAlone(batch, row.data(), kRowLength)) ok = false;
    fw::dbi_unlock(batch);
  }
  // Reached even after a failure, because nothing returns between begin and commit. Lines already
  // remapped therefore stay in the outer transaction, and the caller must act on a false result.
  if (fw::dbi_commitx() < 0) ok = false;
  return ok;
}

}  // namespace tp
