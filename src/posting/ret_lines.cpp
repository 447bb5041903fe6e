/*
 * Works out the retention lines of a purchase invoice from its goods lines, then either writes
 * them into the document or compares them with the ones it carries. ReadDocument loads the batch
 * rows with their extension rows into memory, and Collect turns them into one entry per retention
 * code and type. The check only reports differences from that list. The release clears the old "R"
 * lines in memory, places the new ones in free slots and hands each changed row to Store at the
 * end. The table handles for the batch and extension rows belong to the caller; Collect opens and
 * closes the two code tables itself.
 */
#include "posting/ret_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "posting/retentions.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

// Batch rows (plinv.m) and the fields the calculator reads or sets.
constexpr int kRowLength = 1393;
// A row key is 28 characters: these 24 for the document, a slash and a three-digit row number.
// Where a width and a count are given, slot n starts at the offset plus width times n, so the
// nominal code of slot 2 is at 142 + 36 = 178.
constexpr int kDocKey = 24;
constexpr int kCurrency = 106;
constexpr int kRate = 110;
constexpr int kGross = 118;
constexpr int kCodes = 142;         // 18 x 10
constexpr int kDescriptions = 322;  // 32 x 10
constexpr int kProjects = 662;      // 12 x 10
constexpr int kExpenses = 782;      // 12 x 10
constexpr int kLineValues = 902;    // 8 x 10
constexpr int kLineBase = 982;      // 8 x 10
constexpr int kSettDisc = 1062;
constexpr int kLineTypes = 1188;  // 2 x 10
constexpr int kVatCodes = 1208;   // 4 x 10
constexpr int kLineSeq = 1353;    // 4 x 10
constexpr int kSlots = 10;

// plinvg.m: the retention extension of a batch row.
constexpr int kExtLength = 362;
constexpr int kExtDefaultCode = 30;  // 4
constexpr int kExtTypes = 34;        // 11 x 10
constexpr int kExtCodes = 144;       // 4 x 10

// certype.m
constexpr int kTypeLength = 49;
constexpr int kTypeDescription = 11;
constexpr int kTypeNominal = 32;


int OpenCe(const char* name) {
  return AOpen(fw::evalpath(ce_files_dd(), name).c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
}

// A table that could not be opened has a negative handle and counts as "not found", so callers
// need no check of their own.
bool ReadByKey(int handle, const std::string& code, char* row, int length) {
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code.c_str());
  return ARead(handle, fw::kReadDirect, key, 1, 0, row, length) >= 0;
}

// A batch row of the document with its extension row.
struct DocRow {
  std::vector<char> row = std::vector<char>(kRowLength + 1, '\0');
  std::vector<char> ext = std::vector<char>(kExtLength + 1, '\0');
  bool has_ext = false;
  bool changed = false;
};

// The rows of the document of `key` in key order. Only the document's own
// rows are read: rows of the next documents are not its lines.
std::vector<DocRow> ReadDocument(int batch, int plinvg, const char* key) {
  std::vector<DocRow> rows;
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.24s/000", key);
  // The document part is kept apart from `k`, because `k` goes on as the key buffer of every read
  // below.
  const std::string prefix(k, kDocKey);
  // This read only sets the position for the sequential reads; its result is ignored, since no row
  // with number 000 has to exist.
  ARead(batch, fw::kReadDirect, k, 1, 0, nullptr, 0);
  for (;;) {
    DocRow r;
    if (ARead(batch, fw::kReadNext, k, 1, 0, r.row.data(), kRowLength) < 0) break;
    if (std::strncmp(r.row.data(), prefix.c_str(), kDocKey) != 0) break;
    if (plinvg >= 0) {
      char ek[kMaxKeyLength + 1];
      std::snprintf(ek, sizeof ek, "%.28s", r.row.data());
      r.has_ext = ARead(plinvg, fw::kReadDirect, ek, 1, 0, r.ext.data(), kExtLength) >= 0;
    }
    // A row without an extension gets a blank one that already carries the 28-character key, so
    // Store can add it to the table as it stands.
    if (!r.has_ext) std::snprintf(r.ext.data(), 29, "%.28s", r.row.data());
    rows.push_back(std::move(r));
  }
  return rows;
}

// Groups the lines by code and type. A line counts towards every type its code lists, so a goods
// line of 1000 under a code with types of 10 and 2 percent adds -100 to one entry and -20 to the
// other, discount aside. Lines whose code is blank or not on file are left out.
std::vector<RetEntry> Collect(const std::vector<DocRow>& rows, bool release, int decimals,
                              double divisor) {
  std::map<std::string, RetEntry> entries;
  // Every value except "NO", a blank one included, takes the settlement discount into account.
  const bool discounted = std::string(syskey_val("CESETTDISC", "00")) != "NO";
  const int codes = OpenCe("cercode.m");
  const int types = OpenCe("certype.m");
  for (const DocRow& r : rows) {
    const char* row = r.row.data();
    const char* ext = r.ext.data();
    const std::string doc_code = Field(ext, kExtDefaultCode, 4);
    for (int n = 0; n < kSlots; ++n) {
      if (Field(row, kCodes + 18 * n, 18).empty()) continue;
      const char line_type = row[kLineTypes + 2 * n];
      if (line_type == 'V') continue;
      if (release && line_type != 'G') continue;
      // A default code on the row's extension overrides the codes of its single lines.
      const std::string code = doc_code.empty() ? Field(ext, kExtCodes + 4 * n, 4) : doc_code;
      char code_row[rcoderow::kRowLength + 1] = {};
      if (code.empty() || !ReadByKey(codes, code, code_row, rcoderow::kRowLength)) continue;
      for (int t = 0; t < 5; ++t) {
        const std::string type = Field(code_row, rcoderow::kTypes + 11 * t, 11);
        if (type.empty()) continue;
        char k[32];
        // Padding the code to 3 and the type to 10 characters makes the map's order the order by
        // code and then type, whatever the lengths.
        std::snprintf(k, sizeof k, "%-3.3s%-10.10s", code.c_str(), type.c_str());
        auto [it, created] = entries.try_emplace(k);
        RetEntry& e = it->second;
        // Percentage, nominal and description are read once per entry; later lines of the same
        // code and type only change the amounts. If the type is not on file, nominal and
        // description stay empty.
        if (created) {
          e.code = code;
          e.type = type;
          e.percent = GetD(code_row, rcoderow::kPercents + 8 * t);
          char type_row[kTypeLength + 1] = {};
          if (ReadByKey(types, type, type_row, kTypeLength)) {
            e.nominal = Field(type_row, kTypeNominal, 17);
            e.description = Field(type_row, kTypeDescription, 21);
          }
        }
        const double amount = GetD(row, kLineValues + 8 * n);
        // Goods lines add up, while an "R" line supplies the existing amount of the one type named
        // in its extension. An "R" line also creates the entries of its code, so a retention
        // without goods lines behind it stays listed with 0 computed.
        if (line_type == 'G') {
          e.computed += ret_line_retention(amount, e.percent, decimals, discounted,
                                           GetD(row, kGross), GetD(row, kSettDisc), divisor);
        } else if (line_type == 'R' && Field(ext, kExtTypes + 11 * n, 11) == type) {
          e.existing = amount;
        }
      }
    }
  }
  if (codes >= 0) fw::dbi_close(codes);
  if (types >= 0) fw::dbi_close(types);
  std::vector<RetEntry> list;
  for (auto& [k, e] : entries) list.push_back(e);
  return list;
}

// Empties slot `n` in memory only. The blank nominal code is what marks a slot as free, and
// `changed` is what makes the release store the row.
void ClearLine(DocRow* r, int n) {
  char* row = r->row.data();
  std::memset(row + kCodes + 18 * n, 0, 18);
  std::memset(row + kDescriptions + 32 * n, 0, 32);
  std::memset(row + kProjects + 12 * n, 0, 12);
  std::memset(row + kExpenses + 12 * n, 0, 12);
  PutD(row, kLineValues + 8 * n, 0);
  PutD(row, kLineBase + 8 * n, 0);
  std::memset(row + kLineTypes + 2 * n, 0, 2);
  std::memset(row + kVatCodes + 4 * n, 0, 4);
  std::memset(row + kLineSeq + 4 * n, 0, 4);
  std::memset(r->ext.data() + kExtTypes + 11 * n, 0, 11);
  std::memset(r->ext.data() + kExtCodes + 4 * n, 0, 4);
  r->changed = true;
}

// Writes `r` back (`fresh`: a row new to the document) with its extension.
bool Store(int batch, int plinvg, DocRow* r, bool fresh) {
  char k[kMaxKeyLength + 1];
  std::snprintf(k, sizeof k, "%.28s", r->row.data());
  bool ok;
  if (fresh) {
    ok = AWrite(batch, r->row.data(), kRowLength, 0) >= 0;
  } else {
    // The existing row is read with the lock flag set before it is rewritten, and it is unlocked
    // whether or not the rewrite worked.
    ok = ARead(batch, fw::kReadDirect, k, 1, 1, nullptr, 0) >= 0 &&
         ARewrite(batch, r->row.data(), kRowLength, 0) >= 0;
    fw::dbi_unlock(batch);
  }
  // A batch row that failed leaves its extension untouched; without an extension table the batch
  // result is the answer.
  if (!ok || plinvg < 0) return ok;
  std::snprintf(k, sizeof k, "%.28s", r->row.data());
  // An old batch row may still lack its extension, so the lookup and not `fresh` decides between
  // rewriting and adding.
  if (ARead(plinvg, fw::kReadDirect, k, 1, 1, nullptr, 0) >= 0) {
    ok = ARewrite(plinvg, r->ext.data(), kExtLength, 0) >= 0;
    fw::dbi_unlock(plinvg);
  } else {
    ok = AWrite(plinvg, r->ext.data(), kExtLength, 0) >= 0;
  }
  return ok;
}

}  // namespace

// The result has the opposite sign of the goods amount, so a positive goods line gives a negative
// retention and a negative one a positive retention.
double ret_line_retention(double amount, double percent, int decimals, bool discounted,
                          double gross, double discount, double divisor) {
  double base = amount;
  if (discounted && std::fabs(gross) > 1e-9) {
    const double d = std::fabs(divisor) < 1e-9 ? 1 : divisor;
    // With amount 200, gross 1000, discount 5 and divisor 100 the share is 0.2 * (0.05 * 200) = 2,
    // which leaves a base of 198; at 10 percent the retention is -19.80.
    base = amount - amount / gross * (discount / d * amount);
  }
  return -fw::veskround(base * percent / 100.0, decimals);
}

std::vector<RetEntry> ret_lines_collect(int batch, int plinvg, const char* key, bool release,
                                        int decimals, double divisor) {
  return Collect(ReadDocument(batch, plinvg, key), release, decimals, divisor);
}

// All changes are made in memory first, so running out of row numbers returns false with nothing
// written. A document without rows has nothing to do and counts as success.
bool ret_lines_release(int batch, int plinvg, const char* key, int decimals, double divisor,
                       char company, cur_conv* conv) {
  std::vector<DocRow> rows = ReadDocument(batch, plinvg, key);
  if (rows.empty()) return true;
  const std::vector<RetEntry> entries = Collect(rows, true, decimals, divisor);
  for (DocRow& r : rows) {
    for (int n = 0; n < kSlots; ++n) {
      // The old lines go before the search for free slots, so the new ones can take their places.
      if (r.row[kLineTypes + 2 * n] == 'R') ClearLine(&r, n);
    }
  }
  // Runs parallel to `rows`: each row added later needs its own entry here, because Store picks
  // between adding and rewriting by it.
  std::vector<bool> fresh(rows.size(), false);
  for (const RetEntry& e : entries) {
    if (std::fabs(fw::veskround(e.computed, 6)) < 1e-9) continue;
    size_t at = rows.size();
    int slot = -1;
    for (size_t i = 0; i < rows.size() && slot < 0; ++i) {
      for (int n = 0; n < kSlots; ++n) {
        if (Field(rows[i].row.data(), kCodes + 18 * n, 18).empty()) {
          at = i;
          slot = n;
          break;
        }
      }
    }
    if (slot < 0) {
      // Every line is taken: a new row after the last, its lines cleared.
      int last = 0;
      // The row number is the three digits after the 24-character document key and the slash.
      for (const DocRow& r : rows) last = std::max(last, std::atoi(Field(r.row.data(), 25, 3).c_str()));
      // 999 is the highest number three digits can hold.
      if (last < 0 || last >= 999) return false;
      DocRow r;
      // Copying the first row carries over the document's own fields, such as currency, rate and
      // gross; only the ten line slots are emptied below.
      r.row = rows.front().row;
      char k[48];
      std::snprintf(k, sizeof k, "%-24.24s/%03d", rows.front().row.data(), (last + 1) % 1000);
      std::memcpy(r.row.data(), k, 28);
      std::memset(r.ext.data(), 0, kExtLength);
      std::memcpy(r.ext.data(), k, 28);
      // The default code has to be on the new extension too, since Collect looks for it row by
      // row.
      PutT(r.ext.data(), kExtDefaultCode, 4, Field(rows.front().ext.data(), kExtDefaultCode, 4));
      for (int n = 0; n < kSlots; ++n) ClearLine(&r, n);
      rows.push_back(std::move(r));
      fresh.push_back(true);
      at = rows.size() - 1;
      slot = 0;
    }
    // The reference is taken only now because the push above may move the rows in memory.
    DocRow& r = rows[at];
    char* row = r.row.data();
    std::string nominal = e.nominal;
    if (company != '\0' && !nominal.empty()) nominal[0] = company;
    PutT(row, kCodes + 18 * slot, 18, nominal);
    row[kLineTypes + 2 * slot] = 'R';
    row[kLineTypes + 2 * slot + 1] = '\0';
    PutD(row, kLineValues + 8 * slot, e.computed);
    double base = e.computed;
    if (!Field(row, kCurrency, 4).empty()) {
      if (using_da0659() && conv != nullptr) {
        base = cur_convert(e.computed, conv, -1);
      } else {
        // The rate divides: -100.00 at a rate of 1.25 gives a base amount of -80.00. A rate of 0
        // counts as 1 to avoid dividing by zero.
        double rate = fw::veskround(GetD(row, kRate), 9);
        if (rate == 0) rate = 1;
        base = fw::veskround(e.computed / rate, decimals);
      }
    }
    PutD(row, kLineBase + 8 * slot, base);
    PutT(r.ext.data(), kExtCodes + 4 * slot, 4, e.code);
    // Collect matches an "R" line to its entry by this type, so a later check depends on it.
    PutT(r.ext.data(), kExtTypes + 11 * slot, 11, e.type);
    r.changed = true;
  }
  bool ok = true;
  // A failed row does not stop the others, so false can mean that part of the document was
  // written.
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].changed && !Store(batch, plinvg, &rows[i], fresh[i])) ok = false;
  }
  return ok;
}

bool ret_lines_check(int batch, int plinvg, const char* key, int decimals, double divisor,
                     bool show_success) {
  const std::vector<RetEntry> entries =
      Collect(ReadDocument(batch, plinvg, key), false, decimals, divisor);
  bool agree = true;
  for (const RetEntry& e : entries) {
    // Rounding to 6 places keeps the noise of floating-point sums from being shown as a
    // difference.
    if (std::fabs(fw::veskround(e.computed - e.existing, 6)) < 1e-9) continue;
    agree = false;
    char computed[64], existing[64];
    std::snprintf(computed, sizeof computed, "%10.*f", decimals, e.computed);
    std::snprintf(existing, sizeof existing, "%10.*f", decimals, e.existing);
    const std::string incorrect = fw::fmsg("ret_check_incorrect", e.code.c_str(), e.type.c_str(),
                                           nullptr);
    const std::string amounts = fw::fmsg("ret_check_amts", computed, existing, nullptr);
    const std::string press = fw::fmsg("press_return", nullptr);
    fw::poplist(incorrect.c_str(), amounts.c_str(), press.c_str(), nullptr);
  }
  // A document without any entries passes too, but without the success message, as nothing was
  // compared.
  if (agree && !entries.empty() && show_success) fw::fpopmsg("ret_check_success", nullptr);
  return agree;
}

}  // namespace tp
