/*
 * Keeps versioned copies of purchase-invoice batch rows, compares a batch document with its newest
 * copies, and sets the status byte that steers its posting. Rows travel as fixed-length character
 * buffers read at byte offsets, and a document is the run of rows sharing one 24-character key
 * start. DocumentRows gathers that run, and reg_history_latest finds the newest copy of one row
 * for the deciding, comparing and writing functions. Writing a document to the history takes one
 * call per row, with the caller carrying the suffix variable from one call to the next.
 */
#include "posting/plipst_register.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/text.h"
#include "posting/plipst_projects.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Batch-row fields the register workflow reads or sets.
constexpr int kDocKey = 24;
constexpr int kCodes = 142;       // 18 x 10
// Slot n of a ten-slot array starts at the array's offset plus n times the element width. For line
// values, slot 9 starts at 902 + 8 * 9 = 974 and ends at 982, where the base amounts begin.
constexpr int kLineValues = 902;  // 8 x 10
constexpr int kLineBase = 982;    // 8 x 10
constexpr int kLineTypes = 1188;  // 2 x 10
constexpr int kVatCodes = 1208;   // 4 x 10
constexpr int kRegStatus = 1248;  // 2
constexpr int kSlots = 10;

double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

// A field that fills its width has no NUL, so the length is bounded by the width; dropping
// trailing blanks makes padded and unpadded values compare equal.
std::string Text(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The rows of document `doc_key` in key order (unlocked reads).
std::vector<std::string> DocumentRows(int batch, const char* doc_key) {
  std::vector<std::string> rows;
  char key[64];
  // The direct read serves to place the cursor ahead of row "/001", so its result is ignored; the
  // loop then walks forward until the key start changes.
  std::snprintf(key, sizeof key, "%.24s/000", doc_key);
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::string row(kRegHistRowLength + 1, '\0');
  while (ARead(batch, fw::kReadNext, key, 1, 0, row.data(), kRegHistRowLength) >= 0 &&
         std::strncmp(row.data(), doc_key, kDocKey) == 0) {
    rows.push_back(row.substr(0, kRegHistRowLength));
  }
  return rows;
}

// The difference is rounded to six decimals first: amounts 0.0000004 apart count as equal, amounts
// 0.01 apart do not.
bool Same(double a, double b) { return std::fabs(fw::veskround(a - b, 6)) < 1e-9; }

constexpr int kBatchTable = 208;    // plinv.m
constexpr int kHistoryTable = 212;  // plreghst.m
constexpr int kBatchReadSlot = 1;

// The extension data of history row `row`: the columns the history's
// extension tables share by name with the batch row's, copied from the
// batch row of the same key (zero when it has none).
std::vector<char> HistoryExtension(const char* row) {
  const FxDefinitionData* hdef = fx_definition_data(kHistoryTable);
  const FxDefinitionData* bdef = fx_definition_data(kBatchTable);
  if (hdef == nullptr) return {};
  std::vector<char> hx(static_cast<size_t>(fx_x_size(*hdef)), '\0');
  if (bdef == nullptr) return hx;
  std::vector<char> bx(static_cast<size_t>(fx_x_size(*bdef)), '\0');
  std::vector<char> main(kRegHistRowLength + 1, '\0');
  const int handle = file_handle(kBatchTable, kBatchReadSlot);
  char key[64];
  std::snprintf(key, sizeof key, "%.28s", row);
  file_select_ext(kBatchTable, -1, 0);
  if (handle < 0 || readx(kBatchTable, handle, 'D', 1, key, 0, main.data(), bx.data(), 0,
                          kRegHistRowLength, static_cast<int>(bx.size())) != 1) {
    return hx;
  }
  for (const FxColumnPlace& place : fx_column_places(*hdef)) {
    // Columns are matched by name, since the two tables may place them differently; one missing
    // from the batch side keeps the zeros hx was filled with.
    const int from = fx_x_offset(kBatchTable, place.column->name);
    if (from < 0 || place.x_offset < 0) continue;
    const size_t length = static_cast<size_t>(place.column->length);
    if (static_cast<size_t>(from) + length > bx.size() ||
        static_cast<size_t>(place.x_offset) + length > hx.size()) {
      continue;
    }
    std::memcpy(hx.data() + place.x_offset, bx.data() + from, length);
  }
  return hx;
}

}  // namespace

// Climbs from suffix "0" until a probe fails, then reads the last hit into `row`. With "0", "1"
// and "2" stored, "3" fails and the row with "2" is returned with result 1.
int reg_history_latest(int handle, const char* key, char* row) {
  char k[64];
  std::snprintf(k, sizeof k, "%.28s", key);
  // A key of 24 characters or fewer has no character at the suffix position to replace.
  if (std::strlen(k) <= static_cast<size_t>(kRegHistSuffix)) return 0;
  k[kRegHistSuffix] = '0';
  char probe[64];
  std::memcpy(probe, k, sizeof probe);
  if (ARead(handle, fw::kReadDirect, probe, 1, 0, row, kRegHistRowLength) < 0) {
    // There is no "0" version: the key is tried as the caller gave it, and a hit is returned
    // without looking for higher suffixes.
    std::snprintf(probe, sizeof probe, "%.28s", key);
    return ARead(handle, fw::kReadDirect, probe, 1, 0, row, kRegHistRowLength) >= 0 ? 1 : 0;
  }
  const unsigned char high = static_cast<unsigned char>(fw::GetHighCharVal());
  unsigned char last = '0';
  while (last < high) {
    std::memcpy(probe, k, sizeof probe);
    probe[kRegHistSuffix] = static_cast<char>(last + 1);
    if (ARead(handle, fw::kReadDirect, probe, 1, 0, nullptr, 0) < 0) break;
    ++last;
  }
  std::memcpy(probe, k, sizeof probe);
  probe[kRegHistSuffix] = static_cast<char>(last);
  ARead(handle, fw::kReadDirect, probe, 1, 0, row, kRegHistRowLength);
  return last == high ? 2 : 1;
}

namespace {

// The SQL condition naming the rows of document `doc_key`: its batch,
// supplier and invoice, each value quoted through DBStringToSQL.
std::string DocumentCondition(const char* doc_key) {
  // The key splits as 2 + 4 + 8 + 10 = 24 characters. `doc_key` may point at a whole row, so it is
  // cut at 24; parts beyond a shorter key become empty instead of making substr throw.
  const std::string key(doc_key, strnlen(doc_key, kDocKey));
  auto part = [&](size_t at, size_t width) {
    const std::string text = at < key.size() ? key.substr(at, width) : "";
    return fw::DBStringToSQL(text.c_str(), static_cast<int>(text.size()));
  };
  return "(prefix = '" + part(0, 2) + "') and (batch = '" + part(2, 4) + "') and (supplier = '" +
         part(6, 8) + "') and (invoice_no = '" + part(14, 10) + "')";
}

}  // namespace

void plipst_set_reg_status(int batch, const char* doc_key, int status) {
  const char value = status == 2 ? '2' : status == 3 ? '3' : '1';
  // The statement sets the byte that the loop below writes at kRegStatus; the column name counts
  // from one, so offset 1248 is flag_1249.
  if (handle_sql_unaudited(batch)) {
    // One statement for the whole document.
    const std::string set = std::string("flag_1249 = '") + value + "'";
    const int result = fw::DBUpdate(batch, set.c_str(), DocumentCondition(doc_key).c_str());
    if (result == -3) fw::aborterr(fw::fmsg("integrity_violation", nullptr));
    if (result != 0) fw::aborterr(fw::fmsg("syntax_error", nullptr));
    return;
  }
  for (const std::string& r : DocumentRows(batch, doc_key)) {
    char key[64];
    std::snprintf(key, sizeof key, "%.28s", r.c_str());
    std::string row(kRegHistRowLength + 1, '\0');
    // DocumentRows read without locks, so the row is read again under lock before it is changed; a
    // row that cannot be read any more is skipped.
    if (ARead(batch, fw::kReadDirect, key, 1, 1, row.data(), kRegHistRowLength) < 0) continue;
    row[kRegStatus] = value;
    row[kRegStatus + 1] = '\0';
    ARewrite(batch, row.data(), kRegHistRowLength, 0);
    fw::dbi_unlock(batch);
  }
}

bool plipst_no_suspense_lines(int batch, const char* doc_key, const std::string& suspense,
                              const std::string& po_account) {
  if (handle_sql_unaudited(batch)) {
    // Counted by one statement: a line of the document on either account.
    std::string accounts;
    for (const std::string* account : {&suspense, &po_account}) {
      if (account->empty()) continue;
      const std::string quoted =
          fw::DBStringToSQL(account->c_str(), static_cast<int>(account->size()));
      for (int n = 0; n < kSlots; ++n) {
        accounts += (accounts.empty() ? "" : "\tor ") + std::string("(nl_code_") +
                    std::to_string(n) + " = '" + quoted + "')";
      }
    }
    if (accounts.empty()) return true;
    const std::string condition = DocumentCondition(doc_key) + "\tand (" + accounts + ")";
    long count = 0;
    if (fw::DBCountRows(batch, condition.c_str(), &count) != 0) {
      fw::aborterr(fw::fmsg("syntax_error", nullptr));
    }
    return count == 0;
  }
  for (const std::string& r : DocumentRows(batch, doc_key)) {
    for (int n = 0; n < kSlots; ++n) {
      const std::string code = Text(r.data(), kCodes + 18 * n, 18);
      // Unused slots are passed over, so an empty `suspense` cannot match them, which agrees with
      // the SQL branch skipping empty accounts.
      if (code.empty()) continue;
      if (code == suspense || (!po_account.empty() && code == po_account)) return false;
    }
  }
  return true;
}

bool plipst_reg_status_decide(int batch, int history, const char* doc_key,
                              const std::string& application, const std::string& pl_year,
                              const std::string& pl_period) {
  int status = 1;
  if (application == "pr") {
    char key[64];
    std::snprintf(key, sizeof key, "%.24s/001", doc_key);
    std::string row(kRegHistRowLength + 1, '\0');
    const int found = history >= 0 ? reg_history_latest(history, key, row.data()) : 0;
    if (found == 2) return false;
    char current[8];
    std::snprintf(current, sizeof current, "%-2.2s%-2.2s", pl_year.c_str(), pl_period.c_str());
    // Year "24" and period "03" give "2403": a history row holding "2403" yields 3, one holding
    // "2402" yields 2. A missing history handle counts as no history and yields 3.
    status = found == 0 || std::strncmp(row.data() + kRegHistPeriod, current, 4) == 0 ? 3 : 2;
  }
  plipst_set_reg_status(batch, doc_key, status);
  return true;
}

std::vector<std::string> plipst_reg_history(int batch, int history, const char* doc_key) {
  std::vector<std::string> rows;
  if (history < 0) return rows;
  for (const std::string& r : DocumentRows(batch, doc_key)) {
    std::string h(kRegHistRowLength + 1, '\0');
    // Rows with no stored version are left out, so the result can be shorter than the document and
    // must not be paired with batch rows by index.
    if (reg_history_latest(history, r.c_str(), h.data()) > 0) {
      rows.push_back(h.substr(0, kRegHistRowLength));
    }
  }
  return rows;
}

int plipst_reg_compare(int batch, int history, const char* doc_key, bool* vat_changed,
                       bool* ret_changed) {
  *vat_changed = false;
  if (ret_changed != nullptr) *ret_changed = false;
  const bool retentions = ret_changed != nullptr && using_da0370() != 0;
  if (history < 0) return 0;
  bool any_history = false, differs = false;
  for (const std::string& r : DocumentRows(batch, doc_key)) {
    std::string h(kRegHistRowLength + 1, '\0');
    if (reg_history_latest(history, r.c_str(), h.data()) == 0) {
      differs = true;  // a row the registration did not have
      continue;
    }
    any_history = true;
    for (int n = 0; n < kSlots; ++n) {
      const char* a = r.data();
      const char* b = h.data();
      const bool same = Text(a, kCodes + 18 * n, 18) == Text(b, kCodes + 18 * n, 18) &&
                        Text(a, kVatCodes + 4 * n, 4) == Text(b, kVatCodes + 4 * n, 4) &&
                        Same(GetD(a, kLineValues + 8 * n), GetD(b, kLineValues + 8 * n)) &&
                        Same(GetD(a, kLineBase + 8 * n), GetD(b, kLineBase + 8 * n)) &&
                        Text(a, kLineTypes + 2 * n, 2) == Text(b, kLineTypes + 2 * n, 2);
      if (same) continue;
      differs = true;
      // Both sides are checked so that a line changed to or from VAT counts too. A "V" line going
      // from 20.00 to 21.00 sets the flag; a line of another type whose nominal code alone changed
      // does not.
      if (a[kLineTypes + 2 * n] == 'V' || b[kLineTypes + 2 * n] == 'V' ||
          Text(a, kVatCodes + 4 * n, 4) != Text(b, kVatCodes + 4 * n, 4)) {
        *vat_changed = true;
      }
      if (retentions && (a[kLineTypes + 2 * n] == 'R' || b[kLineTypes + 2 * n] == 'R')) {
        *ret_changed = true;
      }
    }
  }
  // Tested before `differs`, which is also set when no row has a history; such a document answers
  // 0, not 2.
  if (!any_history) return 0;
  return differs ? 2 : 1;
}

bool plipst_reg_hist_write(int history, const char* row, const std::string& year_period,
                           char* suffix) {
  if (history < 0) return false;
  std::string latest(kRegHistRowLength + 1, '\0');
  const int found = reg_history_latest(history, row, latest.data());
  if (found == 2) return false;
  char next = '0';
  if (found == 1) {
    const char at = latest[kRegHistSuffix];
    // A row found under its own key has "/" at this position; it counts as unnumbered, so
    // numbering starts at "0".
    next = at == '/' ? '0' : static_cast<char>(at + 1);
  }
  // The higher of the two suffixes wins, compared unsigned. If the row's newest version is "1" but
  // an earlier row of the document used "3", `next` goes from "2" to "3" and is handed back for
  // the following row.
  if (static_cast<unsigned char>(*suffix) > static_cast<unsigned char>(next)) next = *suffix;
  *suffix = next;
  std::string copy(row, kRegHistRowLength);
  copy[kRegHistSuffix] = next;
  std::snprintf(copy.data() + kRegHistPeriod, 5, "%-4.4s", year_period.c_str());
  // The history keeps the row's extension columns with it (VAT registers,
  // non-recoverable VAT), so that a registration's VAT-register lines can
  // be taken back from it.
  std::vector<char> x = HistoryExtension(row);
  const void* xp = x.empty() ? nullptr : x.data();
  file_select_ext(kHistoryTable, -1, 0);
  if (writex(kHistoryTable, history, copy.data(), xp, 0, kRegHistRowLength,
             static_cast<int>(x.size())) == 1) {
    return true;
  }
  // The suffix of the document is taken already (a row of it was kept by
  // this run): the row is kept again under it.
  char key[64];
  std::snprintf(key, sizeof key, "%.28s", copy.c_str());
  // Read without a buffer to take the lock for the rewrite; if the row is not there, the failed
  // write had another cause and false is returned.
  if (ARead(history, fw::kReadDirect, key, 1, 1, nullptr, 0) < 0) return false;
  file_select_ext(kHistoryTable, -1, 0);
  const bool ok = rewritex(kHistoryTable, history, copy.data(), xp, nullptr, kRegHistRowLength,
                           static_cast<int>(x.size())) == 1;
  fw::dbi_unlock(history);
  return ok;
}

bool plipst_reg_hist_delete(int history, const char* key, bool projects, int prih,
                            const char* project_key) {
  if (history < 0) return false;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.28s", key);
  bool deleted = false;
  std::string row(kRegHistRowLength + 1, '\0');
  if (ARead(history, fw::kReadDirect, k, 1, 1, row.data(), kRegHistRowLength) >= 0) {
    file_select_ext(kHistoryTable, -1, 0);
    std::snprintf(k, sizeof k, "%.28s", key);
    deleted = erasex_rows(kHistoryTable, history, k, 1) != 0;
    fw::dbi_unlock(history);
  }
  // Runs whether or not the history row was deleted, and its outcome does not affect the returned
  // value.
  if (projects && prih >= 0 && project_key != nullptr) plipst_prih_delete(prih, project_key);
  return deleted;
}

}  // namespace tp
