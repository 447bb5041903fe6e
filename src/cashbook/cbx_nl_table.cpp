/*
 * Picks the table for nominal posting lines from the system keys and switch DA0659, opens it and
 * builds its rows. For the sequenced table, cb_nlpt_next_seq gives the number that cb_nlpt_record
 * takes; the 0 of a full code key is refused there. Nothing is kept between calls: the settings
 * are read anew each time, so the table opened and the rows built for it must rest on the same
 * settings.
 */
#include "cashbook/cbx_nl_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cashbook/cbm_state.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

CbNlTable cb_nl_table() {
  const bool rates = using_da0659() != 0;
  // CBNLEXT is tested first and so wins over DA0659, which then only decides whether the rows
  // carry a conversion.
  if (std::strcmp(syskey_val("CBNLEXT", "00"), "YES") == 0) {
    return {"cbnlptx.m", "cbnlptx", cbnlptxrow::kLength, rates, true};
  }
  if (rates) return {"cbnlpte.m", "cbnlpte", cbnlptrow::kExtendedLength, true, false};
  return {"cbnlpt.m", "cbnlpt", cbnlptrow::kLength, false, false};
}

int cb_nl_table_open() {
  const CbNlTable table = cb_nl_table();
  return AOpen(fw::evalpath(syskey_val("CBFILESDD", "00"), table.file).c_str(), table.dictname,
               fw::kOpenUpdate, nullptr, 0, 0);
}

void cb_nlpt_rates(char* record, double rate, char op, double cross, char cross_op) {
  cbm_put_double(record, cbnlptrow::kRate1, rate);
  cbm_put_double(record, cbnlptrow::kCrossRate, cross);
  cbm_put(record, cbnlptrow::kRate1Op, 2, std::string(1, op));
  cbm_put(record, cbnlptrow::kCrossOp, 2, cross_op == ' ' ? std::string() : std::string(1, cross_op));
}

double cb_nlpt_next_seq(int handle, const std::string& bank, const std::string& code) {
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "%-16.16s%-16.16s", bank.c_str(), code.c_str());
  // Positioned after the highest sequence the code key can have, the
  // previous row is the code key's highest, when it has one.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s%06.0f", prefix, cbnlptxrow::kMaxSequence);
  std::vector<char> row(cbnlptxrow::kLength + 1, '\0');
  if (ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), cbnlptxrow::kLength) >= 0) return 0;
  // The row found may belong to a lower code key, so its first 32 characters must match; after
  // "000041" the result is 42.
  if (ARead(handle, fw::kReadPrevious, key, 1, 0, row.data(), cbnlptxrow::kLength) < 0 ||
      std::memcmp(row.data(), prefix, 32) != 0) {
    return 1;
  }
  const std::string digits(row.data() + cbnlptxrow::kSequence, 6);
  return std::atof(digits.c_str()) + 1;
}

bool cb_nlpt_record(char* out, const char* line, bool rates, const std::string analysis[3],
                    double sequence) {
  const std::string bank = cbm_text(line, 0, 17);
  const std::string code = cbm_text(line, 17, 17);
  // A longer code would be cut to 16 characters in the key and could fall among another code's
  // rows.
  if (bank.size() > 16 || code.size() > 16) return false;
  if (sequence < 1 || sequence > cbnlptxrow::kMaxSequence) return false;
  for (int a = 0; a < 3; ++a) {
    if (analysis[a].size() > 10) return false;
  }
  std::memset(out, 0, cbnlptxrow::kLength);
  char key[48];
  std::snprintf(key, sizeof key, "%-16.16s%-16.16s%06.0f", bank.c_str(), code.c_str(), sequence);
  std::memcpy(out, key, 38);
  // 98 bytes from 38 end at 135, just before the first analysis code at 136.
  std::memcpy(out + cbnlptxrow::kLine, line + cbnlptxrow::kLineFrom, cbnlptxrow::kLineLength);
  for (int a = 0; a < 3; ++a) cbm_put(out, cbnlptxrow::kAnalysis[a], 11, analysis[a]);
  // Without `rates` the line may end at byte 132, so nothing is read beyond it and the conversion
  // stays zero.
  if (rates) {
    std::memcpy(out + cbnlptxrow::kRate1, line + cbnlptrow::kRate1, 8);
    std::memcpy(out + cbnlptxrow::kCrossRate, line + cbnlptrow::kCrossRate, 8);
    std::memcpy(out + cbnlptxrow::kRate1Op, line + cbnlptrow::kRate1Op, 2);
    std::memcpy(out + cbnlptxrow::kCrossOp, line + cbnlptrow::kCrossOp, 2);
  }
  return true;
}

}  // namespace tp
