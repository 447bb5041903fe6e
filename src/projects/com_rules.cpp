/*
 * Works out, for one purchase-order line, whether a commitment amount has to be recorded and how
 * large it is, reading its numbers at fixed offsets in raw rows. com_line_outstanding chooses
 * between the quantity and value branches and applies the VAT uplift to either result;
 * com_line_change_outstanding chooses between the receipt and change branches. The answer and *out
 * belong together: 1 with *out at 0 means the commitment is finished, while 0 means there is
 * nothing to record. No state is kept between calls.
 */
#include "projects/com_rules.h"

#include <algorithm>
#include <cstring>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/text.h"
#include "projects/com_rows.h"

namespace tp {
namespace {

using comrow::GetD;

bool Gross(const char* form) { return form != nullptr && form[0] == 'G'; }

double R(double v, int decimals) { return fw::veskround(v, decimals); }

bool PorderStage() {
  return comrow::Same(syskey_val("POCOMMST", "00"), "PORDER");
}

// The price every rule uses.
double Price(const void* L, const void* PR) {
  if (using_da0585() && PorderStage()) return GetD(L, podetrow::kUnitPrice);
  // Without a link record the price is 0, so both limits in com_os_by_value are 0 and an invoiced
  // value of 0 already reaches them.
  return PR == nullptr ? 0 : GetD(PR, 30);
}

double Qty1(const void* L) { return GetD(L, podetrow::kOrderQty); }
double Qty2(const void* L) { return GetD(L, podetrow::kOrderQty2); }
double Received(const void* L) { return GetD(L, podetrow::kReceivedQty); }
double Invoiced(const void* L) { return GetD(L, podetrow::kInvoicedQty); }
double InvoicedValue(const void* L) { return GetD(L, podetrow::kInvoicedValue); }
// The smaller quantity caps the commitment: with 10 and 8, only 8 count.
double Committed(const void* L) { return std::min(Qty1(L), Qty2(L)); }
bool StatusSet(const void* L) {
  return !comrow::Blank(comrow::GetT(L, podetrow::kStatus, 2));
}
bool QtyMatched(const void* L) { return static_cast<const char*>(L)[podetrow::kQtyMatch] == 'Y'; }

// The non-recoverable VAT factor, 1 when it does not apply.
double Uplift(const void* X) {
  if (X == nullptr || !using_da0361_and_0370()) return 1;
  // Both percentages are divided by 100: 50 % non-recoverable of 20 % VAT gives 0.5 * 0.2 + 1 =
  // 1.1.
  return GetD(X, podetrow::kXNonRecPercent) / 100 * GetD(X, podetrow::kXVatPercent) / 100 + 1;
}

}  // namespace

int com_line_outstanding(double x, double* out, const void* I, const void* L, const void* PR,
                         int decimals, const void* X, const char* form) {
  *out = 0;
  if (x <= 0) return 0;
  const char qty_flag = static_cast<const char*>(I)[poinvdrow::kQtyInvoice];
  const int result = qty_flag == 'Y' ? com_os_by_quantity(out, L, PR, form, decimals)
                                     : com_os_by_value(out, I, L, PR, decimals, form);
  *out *= Uplift(X);
  // Both branches hand back an unrounded amount, so the uplift is applied first and the product is
  // rounded once.
  if (result == 1) *out = R(*out, decimals);
  return result;
}

int com_os_by_quantity(double* out, const void* L, const void* PR, const char* form,
                       int decimals) {
  if (com_line_invoiced(L, decimals)) {
    *out = 0;
    return 1;
  }
  // Invoices that have not overtaken receipts change nothing. With quantities 10 and 8, 3
  // received, 5 invoiced and price 2, the result is (8 - 5) * 2 = 6.
  if (Invoiced(L) <= Received(L) && !(using_da0585() && Gross(form))) return 0;
  *out = (Committed(L) - Invoiced(L)) * Price(L, PR);
  return 1;
}

int com_os_by_value(double* out, const void* I, const void* L, const void* PR, int decimals,
                    const char* form) {
  const double p = Price(L, PR);
  const double inv = R(InvoicedValue(L), decimals);
  const double limit_b = R(Qty2(L) * p, decimals);
  // The gross form measures against the second quantity alone, so both limits become equal.
  const double limit_a = Gross(form) ? limit_b : R(Qty1(L) * p, decimals);
  if (static_cast<const char*>(I)[poinvdrow::kFinalInvoice] == 'y' || inv >= limit_a ||
      inv >= limit_b) {
    *out = 0;
    return 1;
  }
  // With quantities 10 and 8, price 5, 4 received and 30 invoiced, the limits are 50 and 40 and
  // the received value is 20, so 8 * 5 - 30 = 10 stays outstanding.
  if (inv <= R(Received(L) * p, decimals) && !Gross(form)) return 0;
  const double q = using_da0585() && Gross(form) ? Qty2(L) : Committed(L);
  *out = q * p - inv;
  return 1;
}

int com_line_invoiced(const void* L, int decimals) {
  if (StatusSet(L) && comrow::Same(comrow::GetT(L, podetrow::kStatus, 2), "C")) return 1;
  // Lines marked 'N' are compared by value under DA0585, the others by quantity; reaching either
  // quantity is enough.
  if (using_da0585() && static_cast<const char*>(L)[podetrow::kQtyMatch] == 'N') {
    const double price = GetD(L, podetrow::kUnitPrice);
    const double inv = InvoicedValue(L);
    return inv >= R(Qty1(L) * price, decimals) || inv >= R(Qty2(L) * price, decimals) ? 1 : 0;
  }
  return Invoiced(L) >= Qty1(L) || Invoiced(L) >= Qty2(L) ? 1 : 0;
}

int com_line_change_outstanding(double x, double* out, const void* L, const void* PR,
                                const void* previous, int decimals, const void* X) {
  *out = 0;
  if (Received(L) > Received(previous)) {
    // A receipt does not reopen a commitment that has nothing outstanding.
    return x > 0 ? com_os_on_receipt(out, L, PR, decimals, X) : 0;
  }
  return com_os_on_change(x, out, L, PR, previous, decimals);
}

int com_os_on_receipt(double* out, const void* L, const void* PR, int decimals, const void* X) {
  if (StatusSet(L) || Received(L) >= Qty1(L) || Received(L) == Qty2(L)) {
    *out = 0;
    return 1;
  }
  if (QtyMatched(L)) {
    if (Received(L) > Invoiced(L)) {
      *out = com_os_after_receipt(L, PR, decimals, X);
      return 1;
    }
    return 0;
  }
  if (R(Received(L) * Price(L, PR), decimals) > InvoicedValue(L)) {
    *out = com_os_after_receipt(L, PR, decimals, X);
    return 1;
  }
  return 0;
}

int com_os_on_change(double x, double* out, const void* L, const void* PR, const void* previous,
                     int decimals) {
  if (x > 0 && StatusSet(L)) {
    *out = 0;
    return 1;
  }
  const double p = Price(L, PR);
  if (x >= 0) {
    if (QtyMatched(L)) {
      // A finished commitment (x of 0) is only reopened while the line has no status and is
      // neither fully received nor fully invoiced.
      if (x == 0 && (StatusSet(L) || Received(L) >= Qty1(L) || Invoiced(L) >= Qty1(L))) return 0;
      // An open one is only recalculated if invoices trailed receipts before the change; a
      // negative x skips these tests altogether.
      if (x > 0 && !(Invoiced(previous) < Received(previous))) return 0;
    } else {
      if (x == 0 && (StatusSet(L) || Received(L) >= Qty1(L) ||
                     InvoicedValue(L) >= R(Qty1(L) * p, decimals)))
        return 0;
      if (x > 0 && !(InvoicedValue(previous) < R(Received(previous) * p, decimals))) return 0;
    }
  }
  *out = com_os_uninvoiced(L, PR, decimals);
  return 1;
}

double com_os_after_receipt(const void* L, const void* PR, int decimals, const void* X) {
  double v = R((Committed(L) - Received(L)) * Price(L, PR), decimals);
  const double uplift = Uplift(X);
  if (uplift != 1) v = R(v * uplift, decimals);
  return v;
}

double com_os_uninvoiced(const void* L, const void* PR, int decimals) {
  const double p = Price(L, PR);
  if (QtyMatched(L)) {
    // The larger of received and invoiced is taken off: committed 10, received 4, invoiced 6 and
    // price 2 leave 8.
    return R((Committed(L) - std::max(Received(L), Invoiced(L))) * p, decimals);
  }
  if (InvoicedValue(L) <= R(Received(L) * p, decimals)) {
    return R((Committed(L) - Received(L)) * p, decimals);
  }
  // Here invoices exceed the received value, so they are deducted from the whole commitment: 10 *
  // 2 less 12 invoiced leaves 8.
  return R(Committed(L) * p, decimals) - InvoicedValue(L);
}

}  // namespace tp
