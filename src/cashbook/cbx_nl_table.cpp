#include "cashbook/cbx_nl_table.h"

#include "cashbook/cbm_state.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "table/handles.h"

namespace tp {

CbNlTable cb_nl_table() {
  if (using_da0659()) return {"cbnlpte.m", "cbnlpte", cbnlptrow::kExtendedLength, true};
  return {"cbnlpt.m", "cbnlpt", cbnlptrow::kLength, false};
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

}  // namespace tp
