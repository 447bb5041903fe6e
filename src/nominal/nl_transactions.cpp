/*
 * Carries a transaction's two conversions and its "0838" reference and value between the
 * NlTranCurrency struct and two stored layouts. Pack and unpack share one table of fixed offsets,
 * so a record in the work table comes back as it went in. The row writer does not use that packed
 * form: it takes the struct, places its fields by column name in an extension buffer and hands
 * this over together with the main row in one write. The places looked up by name are the one
 * thing kept between calls.
 */
#include "nominal/nl_transactions.h"

#include <cstring>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "framework/globals.h"
#include "table/extension_rows.h"

namespace tp {

namespace {

// Offsets of the stored currency record.
constexpr int kBaseRate1 = 0;
constexpr int kBaseRate2 = 8;
constexpr int kBaseOp1 = 16;
constexpr int kBaseOp2 = 18;
constexpr int kRepRate1 = 20;
constexpr int kRepRate2 = 28;
constexpr int kRepOp1 = 36;
constexpr int kRepOp2 = 38;
// The 11 bytes of the reference end at 40 + 11 = 51 and the 9 of the value at 51 + 9 = 60, which
// is kWkCurrencySize. Widening either array in the struct means moving these offsets and the size
// together.
constexpr int kRef0838 = 40;
constexpr int kValue0838 = 51;

// Copied bytewise because offsets such as 20 and 28 are not multiples of 8, so the place need not
// be aligned for a double.
void PutDouble(char* at, double value) { std::memcpy(at, &value, sizeof value); }
double GetDouble(const char* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The places of the currency columns in the extension row of "nltran.m":
// the extension definitions are compiled in, so the places are looked up
// by name once per process, not for every row written.
struct CurrencyPlaces {
  int x_size = 0;
  int txn_rate1, txn_rate2, txn_op1, txn_op2, rep_rate1, rep_rate2, rep_op1, rep_op2, second_ref,
      account;
};

const CurrencyPlaces& NltranCurrencyPlaces() {
  static const CurrencyPlaces places = [] {
    CurrencyPlaces p;
    const FxDefinitionData* definition = fx_definition_data(kNltranTable);
    // With no definition the size is 0, which makes nltran_write_row pass no extension data.
    p.x_size = definition ? fx_x_size(*definition) : 0;
    p.txn_rate1 = fx_x_offset(kNltranTable, "txn_rate1");
    p.txn_rate2 = fx_x_offset(kNltranTable, "txn_rate2");
    p.txn_op1 = fx_x_offset(kNltranTable, "txn_op1");
    p.txn_op2 = fx_x_offset(kNltranTable, "txn_op2");
    p.rep_rate1 = fx_x_offset(kNltranTable, "rep_rate1");
    p.rep_rate2 = fx_x_offset(kNltranTable, "rep_rate2");
    p.rep_op1 = fx_x_offset(kNltranTable, "rep_op1");
    p.rep_op2 = fx_x_offset(kNltranTable, "rep_op2");
    p.second_ref = fx_x_offset(kNltranTable, "second_ref");
    p.account = fx_x_offset(kNltranTable, "account");
    return p;
  }();
  return places;
}

// Puts `size` bytes of `value` at x offset `offset` (-1: the column is not
// defined).
void PutColumn(std::vector<char>* x, int offset, const void* value, size_t size) {
  // The sign is tested first: -1 converted to size_t plus 8 wraps round to 7 and would pass the
  // bound.
  if (offset < 0 || static_cast<size_t>(offset) + size > x->size()) return;
  std::memcpy(x->data() + offset, value, size);
}

}  // namespace

void nl_tran_currency_pack(const NlTranCurrency& c, char* stored) {
  std::memset(stored, 0, kWkCurrencySize);
  PutDouble(stored + kBaseRate1, c.base_rate1);
  PutDouble(stored + kBaseRate2, c.base_rate2);
  std::memcpy(stored + kBaseOp1, c.base_op1, 2);
  std::memcpy(stored + kBaseOp2, c.base_op2, 2);
  PutDouble(stored + kRepRate1, c.rep_rate1);
  PutDouble(stored + kRepRate2, c.rep_rate2);
  std::memcpy(stored + kRepOp1, c.rep_op1, 2);
  std::memcpy(stored + kRepOp2, c.rep_op2, 2);
  std::memcpy(stored + kRef0838, c.ref0838, sizeof c.ref0838);
  std::memcpy(stored + kValue0838, c.value0838, sizeof c.value0838);
}

void nl_tran_currency_unpack(const char* stored, NlTranCurrency* c) {
  c->base_rate1 = GetDouble(stored + kBaseRate1);
  c->base_rate2 = GetDouble(stored + kBaseRate2);
  std::memcpy(c->base_op1, stored + kBaseOp1, 2);
  std::memcpy(c->base_op2, stored + kBaseOp2, 2);
  c->rep_rate1 = GetDouble(stored + kRepRate1);
  c->rep_rate2 = GetDouble(stored + kRepRate2);
  std::memcpy(c->rep_op1, stored + kRepOp1, 2);
  std::memcpy(c->rep_op2, stored + kRepOp2, 2);
  std::memcpy(c->ref0838, stored + kRef0838, sizeof c->ref0838);
  std::memcpy(c->value0838, stored + kValue0838, sizeof c->value0838);
  // Each text is ended here whatever the stored bytes hold; an operator is thus one character and
  // a NUL.
  c->base_op1[1] = c->base_op2[1] = c->rep_op1[1] = c->rep_op2[1] = '\0';
  c->ref0838[sizeof c->ref0838 - 1] = c->value0838[sizeof c->value0838 - 1] = '\0';
}

int nltran_write_row(int handle, const char* row, const NlTranCurrency& c) {
  const CurrencyPlaces& at = NltranCurrencyPlaces();
  const int x_size = at.x_size;
  // The extra byte keeps the buffer non-empty at size 0; columns not placed below stay zero.
  std::vector<char> x(static_cast<size_t>(x_size) + 1, '\0');
  PutColumn(&x, at.txn_rate1, &c.base_rate1, sizeof(double));
  PutColumn(&x, at.txn_rate2, &c.base_rate2, sizeof(double));
  PutColumn(&x, at.txn_op1, c.base_op1, 2);
  PutColumn(&x, at.txn_op2, c.base_op2, 2);
  PutColumn(&x, at.rep_rate1, &c.rep_rate1, sizeof(double));
  PutColumn(&x, at.rep_rate2, &c.rep_rate2, sizeof(double));
  PutColumn(&x, at.rep_op1, c.rep_op1, 2);
  PutColumn(&x, at.rep_op2, c.rep_op2, 2);
  PutColumn(&x, at.second_ref, c.ref0838, sizeof c.ref0838);
  PutColumn(&x, at.account, c.value0838, sizeof c.value0838);
  // The extension tables have to be selected before the write, and the selections are cleared
  // after it whether it succeeded or not, so they do not carry over to the next write of the
  // table.
  file_select_ext(kNltranTable, kNltraneTable, 0);
  if (using_da0838_or_0789() && std::strncmp(row + kTrOrigin, "PI", 2) == 0) {
    file_select_ext(kNltranTable, kNltrnvpTable, 0);
  }
  int result = file_writex(kNltranTable, -1, handle, row, x_size > 0 ? x.data() : nullptr, 1,
                           kNltranRowLength, x_size);
  fx_clear_selections(kNltranTable);
  return result > 0 ? 1 : 0;
}

}  // namespace tp
