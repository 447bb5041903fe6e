/*
 * Turns the retention lines of a posted batch row into audit records and validates retention
 * codes. For a row with "R" lines, ret_document_read fetches the codes, types and amount from its
 * extension, and ret_audit_write then has ret_audit_build fill one record per such line before
 * adding it to the audit table. The caller's `numbered` flag ties the records of a document to one
 * number, so it must start as false and be passed on unchanged between the rows.
 */
#include "posting/retentions.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "posting/ret_codes.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/row_fields.h"

namespace tp {

namespace {

using rowf::Field;
using rowf::GetD;
using rowf::PutD;
using rowf::PutT;

// Batch-row fields read here.
constexpr int kSupplier = 6;
constexpr int kInvoice = 14;
constexpr int kRate = 110;
constexpr int kValue = 118;
constexpr int kBaseValue = 126;
constexpr int kCodes = 142;       // 18 x 10
constexpr int kLineValues = 902;  // 8 x 10
constexpr int kLineBase = 982;    // 8 x 10
constexpr int kCurrency = 106;
constexpr int kLineTypes = 1188;  // 2 x 10
constexpr int kEffDate = 1261;

// plinvg.m, the retention extension of a batch row.
constexpr int kExtLength = 362;
constexpr int kExtTypes = 34;    // 11 x 10
constexpr int kExtCodes = 144;   // 4 x 10
constexpr int kExtAmount = 354;  // double

constexpr int kNumberWidth = 10;


// Opens a table of the company's common directory.
int OpenCe(const char* name, int mode) {
  return AOpen(fw::evalpath(ce_files_dd(), name).c_str(), nullptr, mode, nullptr, 1, 0);
}

// The retention code's row; false when it is not on file.
bool ReadCode(const std::string& code, char* row) {
  const int h = OpenCe("cercode.m", fw::kOpenRead);
  if (h < 0) return false;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code.c_str());
  const bool found = ARead(h, fw::kReadDirect, key, 1, 0, row, rcoderow::kRowLength) >= 0;
  fw::dbi_close(h);
  return found;
}

}  // namespace

// Without a handle or an extension row the codes stay blank, and ret_audit_build then rejects
// every line of the row.
RetDocument ret_document_read(int handle, const char* row) {
  RetDocument doc;
  if (handle < 0) return doc;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.28s", row);
  std::vector<char> ext(kExtLength + 1, '\0');
  if (ARead(handle, fw::kReadDirect, key, 1, 0, ext.data(), kExtLength) < 0) return doc;
  for (int n = 0; n < 10; ++n) {
    doc.code[n] = Field(ext.data(), kExtCodes + 4 * n, 4);
    doc.type[n] = Field(ext.data(), kExtTypes + 11 * n, 11);
  }
  doc.amount = GetD(ext.data(), kExtAmount);
  return doc;
}

int ret_audit_build(const char* row, char* record, int line, int decimals, bool* numbered,
                    const RetDocument& doc) {
  std::memset(record, 0, retaudrow::kRowLength);
  char number[kNumberWidth + 8] = {};
  if (!*numbered) {
    // The flag is set only when a number was really drawn, so after a failure the next line tries
    // again. Drawing comes before the code and type are checked, so a rejected first line has used
    // the number as well.
    if (syskey_next("PLLASTRET", number, kNumberWidth)) *numbered = true;
  } else {
    syskey_get("PLLASTRET", number);
  }
  const std::string code = doc.code[line];
  const std::string type = doc.type[line];
  char code_row[rcoderow::kRowLength + 1] = {};
  if (code.empty() || !ReadCode(code, code_row)) return -1;
  // The position of the type in the code row also selects its percentage, as the two lists run in
  // parallel.
  int slot = -1;
  for (int t = 0; t < 5 && slot < 0; ++t) {
    const std::string listed = Field(code_row, rcoderow::kTypes + 11 * t, 11);
    if (!listed.empty() && listed == type) slot = t;
  }
  if (slot < 0) return -1;
  const double percent = GetD(code_row, rcoderow::kPercents + 8 * slot);
  double rate = fw::veskround(GetD(row, kRate), 9);
  if (rate == 0) rate = 1;
  const bool currency = !Field(row, kCurrency, 4).empty();
  const double trans = GetD(row, kLineValues + 8 * line);
  const double base = GetD(row, kLineBase + 8 * line);

  char key[40];
  // The parts are padded to fixed widths, 8 + 10 + 3 + 10 = 31 characters, which with the closing
  // NUL fill the 32-byte key field.
  std::snprintf(key, sizeof key, "%8.8s%10.10s%3.3s%10.10s", Field(row, kSupplier, 8).c_str(),
                number, code.c_str(), type.c_str());
  PutT(record, retaudrow::kKey, 32, key);
  PutT(record, retaudrow::kInvoice, 11, Field(row, kInvoice, 10));
  PutT(record, retaudrow::kDate, 9, Field(row, kEffDate, 9));
  PutD(record, retaudrow::kPercent, percent);
  // Retention lines of an ordinary invoice are negative, so the changed sign stores the amounts
  // withheld as positive.
  PutD(record, retaudrow::kBase, -base);
  PutD(record, retaudrow::kTrans, -trans);
  // A type of 0 % takes nothing on: no amount can be derived from it.
  const double taken =
      std::fabs(percent) < 1e-9 ? 0 : -fw::veskround(trans * 100.0 / percent, decimals);
  // Works back from the retention to the amount it was taken on: a line of -20 at 10 percent gives
  // -(-20 * 100 / 10) = 200.
  PutD(record, retaudrow::kTaken, taken);
  // With a currency the amount is divided by the rate, so 200 at 1.25 becomes 160; without one
  // both fields hold the same value.
  PutD(record, retaudrow::kTakenBase, currency ? fw::veskround(taken / rate, decimals) : taken);
  PutT(record, retaudrow::kNominal, 17, Field(row, kCodes + 18 * line, 17));
  const double doc_trans = GetD(row, kValue) - doc.amount;
  PutD(record, retaudrow::kDocTrans, doc_trans);
  PutD(record, retaudrow::kDocBase,
       currency ? fw::veskround(doc.amount / rate, decimals) + GetD(row, kBaseValue) : doc_trans);
  return 0;
}

bool ret_row_has_retention(const char* row) {
  for (int n = 0; n < 10; ++n) {
    if (row[kLineTypes + 2 * n] == 'R') return true;
  }
  return false;
}

bool ret_audit_write(const char* row, int decimals, bool* numbered, const RetDocument& doc) {
  // -2 means that opening has not been tried. The table is opened for the first record that could
  // be built, so a row without retention lines never touches it.
  int handle = -2;
  for (int n = 0; n < 10; ++n) {
    if (row[kLineTypes + 2 * n] != 'R') continue;
    char record[retaudrow::kRowLength + 1];
    bool ok = ret_audit_build(row, record, n, decimals, numbered, doc) == 0;
    if (ok) {
      if (handle == -2) handle = OpenCe("ceretaud.m", fw::kOpenUpdate);
      // If the table cannot be opened, each retention line is logged as failed.
      ok = handle >= 0 && AWrite(handle, record, retaudrow::kRowLength, 0) >= 0;
    }
    if (!ok) {
      log_header(fw::fmsg("ret_aud_fail", Field(row, kInvoice, 10).c_str(),
                          Field(row, kSupplier, 8).c_str(), nullptr),
                 nullptr);
    }
  }
  if (handle >= 0) fw::dbi_close(handle);
  // Failures reach the log only; the caller cannot tell them from the result.
  return true;
}

// Returns 1 when the code may be used and 0 after showing a message. Null, empty and all-blank
// codes are accepted, as a code is optional here; trailing spaces are dropped before the lookup.
int ret_code_check(const char* code) {
  std::string c = code != nullptr ? code : "";
  while (!c.empty() && c.back() == ' ') c.pop_back();
  if (c.empty()) return 1;
  char row[rcoderow::kRowLength + 1] = {};
  if (ReadCode(c, row)) return 1;
  fw::fpopmsg("invalid_ret_code", c.c_str(), nullptr);
  return 0;
}

}  // namespace tp
