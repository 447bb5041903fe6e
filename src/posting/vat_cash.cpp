#include "posting/vat_cash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/text.h"

namespace tp {

namespace {

double R(double v, int decimals) { return fw::veskround(v, decimals); }
bool Zero(double v) { return std::fabs(v) < 1e-9; }

}  // namespace

VatCashShare vatreg_cash_share(const char* mode, double pending_trans, double pending_base,
                               double net, double full, double outstanding, double paid,
                               int decimals, int base_decimals) {
  VatCashShare s;
  const char* m = mode != nullptr ? mode : "";
  // Paid in full: nothing is outstanding after this payment.
  const bool settled = Zero(R(std::fabs(outstanding) - std::fabs(paid), decimals));
  const bool all = std::strcmp(m, "ALL") == 0 ? !Zero(paid) : settled;
  if (std::strcmp(m, "ALL") == 0 || std::strcmp(m, "END") == 0) {
    if (!all) return s;
    s.trans = pending_trans;
    s.base = pending_base;
  } else if (std::strcmp(m, "PART") == 0) {
    if (Zero(R(full, 6))) return s;
    if (settled) {
      s.trans = pending_trans;
      s.base = pending_base;
    } else {
      const double share = paid / full;
      s.trans = std::min(R(std::fabs(pending_trans * share), decimals), std::fabs(pending_trans));
      s.base = std::min(R(std::fabs(pending_base * share), base_decimals), std::fabs(pending_base));
    }
  } else {
    return s;
  }
  if (!Zero(R(full, 6))) s.net_trans = R(std::fabs(net * paid / full), decimals);
  s.moved = !Zero(s.trans) || !Zero(s.base);
  return s;
}

ClawAmounts claw_code_amounts(bool sales, double gross, double net, double vat_rate,
                              double non_recoverable, double paid, double total, double rate,
                              int decimals, int base_decimals) {
  ClawAmounts a;
  if (Zero(rate)) rate = 1;
  if (Zero(total) || Zero(vat_rate)) return a;
  double f;
  if (sales) {
    const double unpaid = gross - std::fabs(paid) * gross / total;
    const double vat = gross - net;
    if (Zero(R(vat, 2))) return a;
    const double unpaid_vat = unpaid - 100 * unpaid / (100 + vat_rate);
    f = vat - unpaid_vat;
    if (paid < 0) f = -f;
  } else {
    f = -(paid / total) * (vat_rate / 100 * net - non_recoverable);
  }
  const double f_base = f / rate;
  a.net = R(f * 100 / vat_rate, decimals);
  a.net_base = R(f_base * 100 / vat_rate, base_decimals);
  a.vat = R(f, decimals);
  a.vat_base = R(f_base, base_decimals);
  return a;
}

}  // namespace tp
