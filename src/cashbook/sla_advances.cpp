// Customer advances of sales-ledger cash posting.
#include "cashbook/sla_advances.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cashbook/slc_engine.h"
#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "posting/sl_credit_check.h"
#include "posting/slitem.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kItemTable = 76;        // slitem.m
constexpr int kItemAdvanceExt = 871;   // slitema.m: the advance marker
// sladv.m: the item key (customer 8 + reference 10), two spare bytes, the
// amount.
constexpr int kAdvanceRowLength = 28;
constexpr int kAdvanceKeyLength = 18;
constexpr int kAdvanceAmount = 20;

}  // namespace

bool slc_advance_batch(const std::string& batch) {
  return !batch.empty() && batch[0] == 'A' && using_da0688() != 0;
}

int customer_balance_update(const char* customer, double amount, int add) {
  const int handle = AOpen(fw::evalpath(syskey_val("SLFILESDD", "01"), "slcust.m").c_str(), nullptr,
                           fw::kOpenUpdate, nullptr, 1, 0);
  if (handle < 0) return handle;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s", customer);
  std::vector<char> row(slcustpost::kRowLength + 8, '\0');
  int status = ARead(handle, fw::kReadDirect, key, 1, 1, row.data(), slcustpost::kRowLength);
  if (status >= 0) {
    const double balance = rowf::GetD(row.data(), slcustpost::kAdvanceBalance);
    rowf::PutD(row.data(), slcustpost::kAdvanceBalance,
               add != 0 ? balance + amount : balance - amount);
    status = ARewrite(handle, row.data(), slcustpost::kRowLength, 0);
  }
  fw::dbi_unlock(handle);
  fw::dbi_close(handle);
  return status < 0 ? status : 1;
}

int customer_advance_write(const char* item_key, double amount) {
  const int handle = AOpen(fw::evalpath(syskey_val("SLFILESDD", "01"), "sladv.m").c_str(), nullptr,
                           fw::kOpenUpdate, nullptr, 1, 0);
  if (handle < 0) return 0;
  char row[kAdvanceRowLength] = {};
  std::snprintf(row, kAdvanceKeyLength + 1, "%-18.18s", item_key);
  rowf::PutD(row, kAdvanceAmount, amount);
  const int status = AWrite(handle, row, kAdvanceRowLength, 0);
  fw::dbi_close(handle);
  return status >= 0 ? 1 : 0;
}

// The document's own item of an advance batch: the customer's advance
// balance and the advance record first, then the item with its advance
// marker (and, under switch DA0167, the closing date of a closed item).
// Below 0 when the item was not written; `run_abort` is then set when the
// balance or the record failed (the run ends rolled back).
int SlcEngine::WriteAdvanceItem(const char* r, const std::string& closed_on,
                                 std::vector<char>* x, const std::vector<int>& selected) {
  // The item must carry its advance marker: without the marker column
  // (an extension definition that lacks it) the run ends before anything
  // of the advance is written, naming the cause.
  const int marker = fx_x_offset(kItemTable, "advance_flag");
  if (marker < 0 || static_cast<size_t>(marker + 2) > x->size()) {
    Tell("advance_marker_missing");
    run_abort = "advance_marker_missing";
    return -1;
  }
  const double base = rowf::GetD(r, slitemrow::kBase);
  const int balance = customer_balance_update(customer.c_str(), base, 1);
  if (balance != 1) {
    const bool locked = balance == -8 || balance == -6;
    Tell(locked ? "record_locked" : "file_error", customer.c_str());
    Tell("posting_error1");
    run_abort = "posting_error1";
    return -1;
  }
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.18s", r);
  if (customer_advance_write(key, -base) != 1) {
    Tell("posting_error2");
    run_abort = "posting_error2";
    return -1;
  }
  // The advance marker joins the item's other extension rows.
  rowf::PutT(x->data(), marker, 2, "A");
  std::vector<int> tables = selected;
  tables.push_back(kItemAdvanceExt);
  return WriteOwnItem(r, closed_on, x, tables);
}

}  // namespace tp
