// The supplier's tax-certificate screen: the dated bands of "plcit.m" (one
// per certificate, plus the GLOBAL and EXPIRED bands), the entry of a new
// certificate, the amendment of a band's type or figures, the deletion of a
// certificate, and the change log of amended figures.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/user.h"
#include "maintenance/supplier_maint.h"
#include "posting/plcit.h"
#include "posting/plcit_bands.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Byte offsets into a band row, where each block of figures holds one entry per period. The double
// blocks lie end to end: 18 doubles take 144 bytes, so the blocks start at 150, 294 and 438. The
// entry of period p is at offset + 8 * (p - 1), which puts the invoice figure of period 3 at 166.
constexpr int kInv = 150;     // 18 doubles
constexpr int kVatPer = 294;  // 18 doubles
constexpr int kCash = 438;    // 18 doubles
// The counts are 4-byte ints, 18 to a block, so 606 + 72 gives the 678 where the cash counts
// begin. The stride is 4 here against 8 for the money blocks.
constexpr int kInvCount = 606;
constexpr int kCashCount = 678;

double D(const char* band, int offset) {
  double v;
  std::memcpy(&v, band + offset, sizeof v);
  return v;
}
int I(const char* band, int offset) {
  int v;
  std::memcpy(&v, band + offset, sizeof v);
  return v;
}

// Builds the 16-byte key of a band: the code blank-padded to 8, then the day number zero-padded to
// 8, so that key order is date order within a supplier. Supplier "AB1" with day 45000 gives "AB1
// 00045000", and day 0 gives the key of the GLOBAL band.
std::string BandKey(const char* supplier, int day) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s%08d", supplier, day);
  return key;
}

// Reads the band with exactly this key into `band`, locking it when `lock` is 1. The outcome comes
// from the framework's error code directly after the read, so no other table call may be put
// between the two.
int ReadBand(int handle, const std::string& key, int lock, char* band) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key.c_str());
  ARead(handle, fw::kReadDirect, k, 1, lock, band, plcit::kRowLength);
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

// The day part of the key, bytes 8 to 15. "00000000" marks the GLOBAL band and "99999999" the
// EXPIRED one, and the other functions tell the bands apart by these digits, not by the licence
// text.
std::string Digits(const char* band) { return std::string(band + 8, 8); }

// Whether `band` belongs to the supplier of `row` (codes blank-padded to 8).
bool SameSupplier(const char* band, const char* row) {
  // Both codes are padded before the comparison, so a short code ended by a NUL in the row still
  // equals its blank-padded form in a band key. The forward reads rely on this to notice that they
  // have run into the next supplier.
  char a[9], b[9];
  std::snprintf(a, sizeof a, "%-8.8s", band);
  std::snprintf(b, sizeof b, "%-8.8s", row);
  return std::strncmp(a, b, 8) == 0;
}

// A band the database refused: says so and puts the band shown before the
// entry back (the entry then ends: after a refused statement the
// transaction may take no further one).
void NotWritten(char* band, const char* shown) {
  // The licence is taken from the refused band, so the message must be built before the copy below
  // replaces that band.
  char licence[24];
  std::snprintf(licence, sizeof licence, "%.19s", band + plcit::kCode);
  supplier_msg("cit_not_written", licence, nullptr);
  std::memcpy(band, shown, plcit::kRowLength);
}

// Compares money figures with a tolerance of just under 1e-8 in either direction, so rounding
// noise is not logged as an amendment: 10.00 against 10.01 counts as changed, 0.1 + 0.2 against
// 0.3 does not.
bool Changed(double a, double b) { return (a + 5e-11 - b) > 1e-8 || (b + 5e-11 - a) > 1e-8; }

// Recomputes the certificate flag: "Y" when a band other than GLOBAL and
// EXPIRED remains.
void RecomputeFlag(int handle, char* row) {
  // The read with the bare supplier code only sets the starting point; it needs no data buffer.
  // The scan then goes forward from that code, each time from the key of the band last read, until
  // the table ends or another supplier begins.
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", row);
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  char band[plcit::kRowLength] = {};
  std::memcpy(band, key, 8);
  // "N" is set first and stands unless the scan meets a dated certificate. Only the row in memory
  // is changed here.
  std::snprintf(row + srow::kCertFlag, 2, "N");
  for (;;) {
    char k[kMaxKeyLength + 1] = {};
    std::memcpy(k, band, 16);
    ARead(handle, fw::kReadNext, k, 1, 0, band, plcit::kRowLength);
    if (*fw::Geterrcode() < 0 || !SameSupplier(band, row)) break;
    const std::string digits = Digits(band);
    if (digits == "00000000" || digits == "99999999") continue;
    std::snprintf(row + srow::kCertFlag, 2, "Y");
    break;
  }
}

// Shared by both column functions below, so text returned by one is overwritten by the next call
// that formats into it and must be used or copied before then.
char g_column[32];

}  // namespace

const char* cit_licence_column(const char* band) {
  std::snprintf(g_column, sizeof g_column, "%.19s", band + plcit::kCode);
  return g_column;
}

// Browse text for the expiry column. The two fixed bands are recognised by their key digits and
// show a word in place of a date; the others show the end date stored in the band.
const char* cit_expiry_column(const char* band) {
  const std::string digits = Digits(band);
  if (digits == "00000000") return fw::fmsg("global", nullptr);
  if (digits == "99999999") return fw::fmsg("expired", nullptr);
  std::snprintf(g_column, sizeof g_column, "%.9s", band + plcit::kEndDate);
  return g_column;
}

// Prints one amended field to the system log. The caller starts `*header_written` at 0 and passes
// the same variable for each field of one band: the first call prints the heading and sets it to
// -1, so later calls add only detail lines.
void cit_log_change(const char* band, const char* field, const char* old_value,
                    const char* new_value, int* header_written) {
  const int channel = fw::sysopen();
  fw::useprint("cit_system_log", channel);
  if (*header_written == 0) {
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    char supplier[10];
    std::snprintf(supplier, sizeof supplier, "%-8.8s", band);
    char licence[24], expiry[16];
    std::snprintf(licence, sizeof licence, "%.19s", band + plcit::kCode);
    std::snprintf(expiry, sizeof expiry, "%.9s", band + plcit::kEndDate);
    fw::printfld("heading", "supplier", supplier, "licence", licence, "expiry_date", expiry,
                 "user", fw::ch_getuser(), "amd_date", fw::Getsysdate(), "amd_time",
                 fw::Getsystime(), nullptr);
    *header_written = -1;
  }
  fw::printfld("details", "amended_field", field, "from_value", old_value, "to_value", new_value,
               nullptr);
  fw::endprint("cit_system_log");
  fw::sysclose(channel);
}

// Puts a band on the form. Money is negated for display, so a stored -125.5 appears as 125.50 with
// two decimals. Mode 1 picks the heading by the kind of band, or by whether its end date is before
// today, and for the GLOBAL band also fills a second set of fields; mode 0 keeps the plain expiry
// heading.
void cit_show(const char* band, int decimals, int mode) {
  const std::string digits = Digits(band);
  const bool global = digits == "00000000";
  std::string message = fw::fmsg("cit_expiry", nullptr);
  if (mode == 1) {
    if (global) {
      message = fw::fmsg("cit_global", nullptr);
    } else if (digits == "99999999") {
      message = fw::fmsg("cit_expired", nullptr);
    } else if (fw::datchk(band + plcit::kEndDate) < fw::datchk(fw::Getsysdate())) {
      message = fw::fmsg("cit_closed", nullptr);
    }
  }
  char licence[24], expiry[16], type[4];
  std::snprintf(licence, sizeof licence, "%.19s", band + plcit::kCode);
  std::snprintf(expiry, sizeof expiry, "%.9s", band + plcit::kEndDate);
  std::snprintf(type, sizeof type, "%.1s", band + plcit::kFlag);
  fw::putfield("cit_entry", "licence_number", licence, "expiry_date_msg", message.c_str(),
               "expiry_date", expiry, "cit_type", type, nullptr);
  int inv_count = 0, cash_count = 0;
  for (int i = 1; i <= plcit::kMaxPeriod; ++i) {
    char inv[32], invq[8], cash[32], payq[8];
    std::snprintf(inv, sizeof inv, "%20.*f", decimals, -D(band, kInv + 8 * (i - 1)));
    std::snprintf(invq, sizeof invq, "%3d", I(band, kInvCount + 4 * (i - 1)));
    std::snprintf(cash, sizeof cash, "%20.*f", decimals, -D(band, kCash + 8 * (i - 1)));
    std::snprintf(payq, sizeof payq, "%3d", I(band, kCashCount + 4 * (i - 1)));
    // The count totals are added up here from the periods, while the money totals further down are
    // read from the band's stored total fields. That is why an amendment has to recompute the
    // stored totals.
    inv_count += I(band, kInvCount + 4 * (i - 1));
    cash_count += I(band, kCashCount + 4 * (i - 1));
    fw::putarray("cit_entry", "inv_per", i, inv);
    fw::putarray("cit_entry", "inv_qty", i, invq);
    fw::putarray("cit_entry", "cash_per", i, cash);
    fw::putarray("cit_entry", "pay_qty", i, payq);
    if (mode == 1 && global) {
      fw::putarray("cit_entry", "cit_invper", i, inv);
      fw::putarray("cit_entry", "cit_invqty", i, invq);
      fw::putarray("cit_entry", "cit_payper", i, cash);
      fw::putarray("cit_entry", "cit_payqty", i, payq);
    }
  }
  char ytd[32], inv_tot[16], pay[32], pay_qty[16], vat[32];
  std::snprintf(ytd, sizeof ytd, "%20.*f", decimals, -D(band, plcit::kTotalNet));
  std::snprintf(inv_tot, sizeof inv_tot, "%d", inv_count);
  std::snprintf(pay, sizeof pay, "%20.*f", decimals, -D(band, plcit::kTotalPaid));
  std::snprintf(pay_qty, sizeof pay_qty, "%d", cash_count);
  std::snprintf(vat, sizeof vat, "%20.*f", decimals, -D(band, plcit::kTotalVat));
  fw::putfield("cit_entry", "ytd_tot", ytd, "inv_tot", inv_tot, "pay_tot", pay, "pay_qtytot",
               pay_qty, "vat", vat, nullptr);
  if (mode == 1 && global) {
    fw::putfield("cit_entry", "cit_inv_tot", ytd, "cit_invqty_tot", inv_tot, "cit_pay_tot", pay,
                 "cit_payqty_tot", pay_qty, nullptr);
  }
}

// Runs one entry on the band: mode 0 adds a certificate, mode 1 amends the type, mode 2 amends the
// period figures and the VAT total. `band` is both input and output, and holds the stored row
// after F9, the GLOBAL band after F1, and the band shown before when the table refuses the write.
void cit_entry(int handle, char* band, char* row, int mode, int decimals) {
  const std::string shown_key(band, 16);
  // The band as the list shows it, put back when the entry cannot be stored.
  char shown[plcit::kRowLength];
  std::memcpy(shown, band, sizeof shown);
  const char flag_before = row[srow::kCertFlag];
  char next_start[16] = {};
  if (mode == 1 || mode == 2) {
    // The band is read again with a lock before it is amended, so the entry starts from the stored
    // figures and not from those last displayed. If it has gone meanwhile, the entry ends at once.
    if (!ReadBand(handle, shown_key, 1, band)) return;
  } else {
    char yy[4];
    // The new key may not lie beyond the current ledger year, so the first day of period 01 of the
    // next year is fetched before anything is entered. A PLYEAR of 24 asks for the start of year
    // "25".
    std::snprintf(yy, sizeof yy, "%2.2d", yy_add(syskey_int("PLYEAR", "00"), 1));
    if (!period_dates("01", yy, next_start)) {
      supplier_msg("next_yr_call_err", nullptr);
      return;
    }
    // A supplier without certificates gets the EXPIRED band along with the first one.
    if (row[srow::kCertFlag] != 'Y') {
      char expired[plcit::kRowLength] = {};
      plcit_expired_write(handle, expired, row);
    }
    std::memset(band, 0, plcit::kRowLength);
    std::snprintf(row + srow::kCertFlag, 2, "Y");
  }
  // The screen fields are bound straight to `band`, so typing overwrites it. This copy keeps the
  // old figures against which mode 2 finds its changes.
  char copy[plcit::kRowLength];
  std::memcpy(copy, band, sizeof copy);
  // The type is edited in a terminated buffer of its own, and on F9 only its first byte goes back,
  // leaving the bytes after the flag untouched.
  char type[4] = {};
  std::snprintf(type, sizeof type, "%.1s", band + plcit::kFlag);
  // The figures are edited in place, as stored.
  char* b = band;
  int n = 0;
  if (mode == 0) {
    fw::AccessScreen(fw::kAccessText, nullptr, "S18", ++n, "licence_number", 1, 18,
                     b + plcit::kCode, 0, 0);
    fw::AccessScreen(fw::kAccessText, nullptr, "D8", ++n, "expiry_date", 1, 8,
                     b + plcit::kEndDate, 0, 0);
  }
  // Four fields per period and then the VAT total, numbered in the order declared: with 18 periods
  // that is 4 * 18 + 1 = 73 fields.
  if (mode == 2) {
    for (int i = 0; i < plcit::kMaxPeriod; ++i) {
      fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, ++n, "inv_per", i + 1, 20,
                       b + kInv + 8 * i, decimals, 0);
      fw::AccessScreen(fw::kAccessInt, nullptr, nullptr, ++n, "inv_qty", i + 1, 3,
                       b + kInvCount + 4 * i, 0, 0);
      fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, ++n, "cash_per", i + 1, 20,
                       b + kCash + 8 * i, decimals, 0);
      fw::AccessScreen(fw::kAccessInt, nullptr, nullptr, ++n, "pay_qty", i + 1, 3,
                       b + kCashCount + 4 * i, 0, 0);
    }
    fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, ++n, "vat", 1, 20,
                     b + plcit::kTotalVat, decimals, 0);
  } else {
    fw::AccessScreen(fw::kAccessText, nullptr, "U1", ++n, "cit_type", 1, 1, type, 0, 0);
  }
  int field = 1;
  int key = 0;
  do {
    fw::setkeys(1, 1, 0, 0, 9, 2, 0, 0, 0);
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    key = fw::newget(n, field, 0);
    if (key == 9) {
      if (mode != 2) band[plcit::kFlag] = type[0];
      if (mode == 0) {
        if (band[plcit::kCode] == '\0') {
          supplier_msg("enter_licence", nullptr);
          field = fw::getfieldno("licence_number", 1);
          // `continue` in a do-while goes to the loop condition, so the key must be reset first;
          // left at 9 it would end the entry instead of returning to the field.
          key = 0;
          continue;
        }
        if (band[plcit::kEndDate] == '\0') {
          supplier_msg("enter_date", nullptr);
          field = fw::getfieldno("expiry_date", 1);
          key = 0;
          continue;
        }
        int day = fw::datchk(band + plcit::kEndDate);
        // A later expiry date is keyed under the last day of the current year, while the date text
        // stays as typed. If the next year starts on day 45000, a date of 45200 is keyed 44999 and
        // one of 44990 keeps its own number. Two certificates that both run past the year end
        // therefore collide in the check below.
        const int last = fw::datchk(next_start) - 1;
        if (last < day) day = last;
        if (day < 0 && std::strcmp(band + plcit::kCode, "GLOBAL") != 0) {
          supplier_msg("invalid_date", nullptr);
          field = fw::getfieldno("expiry_date", 1);
          key = 0;
          continue;
        }
        const std::string k = BandKey(row, day);
        // The key must be new for this supplier. The probe has a buffer of its own, because
        // reading into `band` would destroy the entry.
        char probe[plcit::kRowLength] = {};
        if (ReadBand(handle, k, 0, probe)) {
          supplier_msg("expiry_dates_match", nullptr);
          field = fw::getfieldno("expiry_date", 1);
          key = 0;
          continue;
        }
        std::memcpy(band, k.data(), 16);
        if (AWrite(handle, band, plcit::kRowLength, 1) < 0) {
          NotWritten(band, shown);
          row[srow::kCertFlag] = flag_before;  // no certificate was added
          break;
        }
      } else if (mode == 2) {
        // The change lines are printed once the band is stored.
        struct Change {
          std::string field, was, now;
        };
        std::vector<Change> changes;
        double inv_total = 0, cash_total = 0;
        for (int i = 0; i < plcit::kMaxPeriod; ++i) {
          char period[8];
          std::snprintf(period, sizeof period, "%d", i + 1);
          struct Money {
            const char* id;
            int offset;
          };
          for (const Money& m : {Money{"invoice_value", kInv}, Money{"cash_value", kCash}}) {
            const double was = D(copy, m.offset + 8 * i);
            const double now = D(band, m.offset + 8 * i);
            // Money is compared with the tolerance of Changed, counts exactly. Unlike the form,
            // the log texts keep the sign as stored.
            if (Changed(now, was)) {
              char o[40], v[40];
              std::snprintf(o, sizeof o, "%.*f", decimals, was);
              std::snprintf(v, sizeof v, "%.*f", decimals, now);
              changes.push_back({fw::fmsg(m.id, period, nullptr), o, v});
            }
          }
          for (const Money& m : {Money{"invoice_qty", kInvCount}, Money{"cash_qty", kCashCount}}) {
            const int was = I(copy, m.offset + 4 * i);
            const int now = I(band, m.offset + 4 * i);
            if (was != now) {
              char o[16], v[16];
              std::snprintf(o, sizeof o, "%d", was);
              std::snprintf(v, sizeof v, "%d", now);
              changes.push_back({fw::fmsg(m.id, period, nullptr), o, v});
            }
          }
          // The totals are summed over all periods, changed or not, and must be in the band before
          // the rewrite so that they are stored with the figures. The VAT total is not derived; it
          // is the value entered.
          inv_total += D(band, kInv + 8 * i);
          cash_total += D(band, kCash + 8 * i);
        }
        std::memcpy(band + plcit::kTotalNet, &inv_total, sizeof inv_total);
        std::memcpy(band + plcit::kTotalPaid, &cash_total, sizeof cash_total);
        if (Changed(D(band, plcit::kTotalVat), D(copy, plcit::kTotalVat))) {
          char o[40], v[40];
          std::snprintf(o, sizeof o, "%.*f", decimals, D(copy, plcit::kTotalVat));
          std::snprintf(v, sizeof v, "%.*f", decimals, D(band, plcit::kTotalVat));
          changes.push_back({fw::fmsg("ytd_vat", nullptr), o, v});
        }
        if (ARewrite(handle, band, plcit::kRowLength, 1) < 0) {
          NotWritten(band, shown);
          break;
        }
        int header = 0;
        for (const Change& c : changes) {
          cit_log_change(band, c.field.c_str(), c.was.c_str(), c.now.c_str(), &header);
        }
      } else if (ARewrite(handle, band, plcit::kRowLength, 1) < 0) {
        NotWritten(band, shown);
        break;
      }
      // The key is copied into a string before the read fills the same buffer, so the band ends up
      // as the table now holds it.
      ReadBand(handle, std::string(band, 16), 0, band);
    } else if (key == 1) {
      // F1 drops the edits by loading the GLOBAL band over them. If that band cannot be read, the
      // key is cleared and the entry goes on, since there is nothing to show instead.
      if (!ReadBand(handle, BandKey(row, 0), 0, band)) {
        supplier_msg("invalid_cit", nullptr);
        key = 0;
        *fw::Getfnkey() = 0;
        continue;
      }
      cit_show(band, decimals, 0);
    }
  } while (key != 1 && key != 9);
  // The fields were bound to this call's buffers.
  fw::clear_declarations();
  (void)kVatPer;
}

// Deletes the shown certificate after F5 in the pop-up; the two fixed bands are refused.
// Afterwards `band` is loaded with the supplier's GLOBAL band, as the deleted one can no longer be
// shown.
void cit_delete(int handle, char* band) {
  const std::string digits = Digits(band);
  if (digits == "00000000" || digits == "99999999") {
    supplier_msg("not_permitted", nullptr);
    return;
  }
  fw::allowkey(1, 5, 0);
  char licence[24];
  std::snprintf(licence, sizeof licence, "%.19s", band + plcit::kCode);
  const int key = fw::poplist(fw::fmsg("confirm_delete", licence, nullptr), nullptr);
  fw::allowkey(0);
  const std::string k(band, 16);
  // AErase is given no key and works on the record the handle stands on, so the read must come
  // directly before it. The lock is taken only when the deletion was confirmed.
  if (ReadBand(handle, k, key == 5 ? 1 : 0, band) && key == 5) AErase(handle);
  ReadBand(handle, BandKey(band, 0), 0, band);
}

// Lets the user pick one of the supplier's bands. On F9 the 16-byte key and a terminator are
// written to `key`, which needs room for at least 17 bytes; otherwise it is left alone and 0 is
// returned.
int cit_browse(const char* row, int handle, char* key) {
  char band[plcit::kRowLength] = {};
  // The columns are bound to addresses inside `band`, so the browse below has to be given this
  // same buffer.
  fw::BrFormat(1, "licence_num", 'S', 18, 0, band + plcit::kCode);
  fw::brfmtfld(1, cit_licence_column);
  fw::BrFormat(2, "exp_dat", 'D', 9, 0, band + plcit::kEndDate);
  fw::brfmtfld(2, cit_expiry_column);
  fw::BrFormat(3, "licence_type", 'S', 1, 0, band + plcit::kFlag);
  char low[16], high[16];
  std::snprintf(low, sizeof low, "%-8.8s", row);
  // "~" sorts after the digits, so the range from "AB1     " to "AB1     ~" takes in the
  // supplier's bands up to 99999999 and stops before the next code.
  std::snprintf(high, sizeof high, "%-8.8s~", row);
  fw::brrange(low, high);
  char start[kMaxKeyLength + 1] = {};
  std::snprintf(start, sizeof start, "%.19s", key);
  const int result = fw::browse(3, handle, start, 20, 1, band, plcit::kRowLength);
  if (result != 9) return 0;
  std::memcpy(key, band, 16);
  key[16] = '\0';
  return 1;
}

void cit_maint(char* row, int decimals) {
  const int handle = plcit_handle(1, 1);
  fw::openform("cit_entry");
  fw::useform("cit_entry");
  char band[plcit::kRowLength] = {};
  {
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-8.8s", row);
    ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    std::memcpy(band, key, 8);
    char k[kMaxKeyLength + 1] = {};
    std::memcpy(k, key, 8);
    // The first band after the bare code is the GLOBAL one when it exists, because its digits sort
    // lowest. When the read fails or lands on another supplier, there are no bands yet and the
    // GLOBAL one is created.
    ARead(handle, fw::kReadNext, k, 1, 1, band, plcit::kRowLength);
    if (*fw::Geterrcode() < 0 || !SameSupplier(band, row)) {
      plcit_global_write(handle, band, row);
    }
  }
  // Without this switch the screen only displays: F1 is then the one key allowed.
  const bool full = syskey_yes("PLCIT", "00") != 0;
  int key = 0;
  do {
    cit_show(band, decimals, 0);
    if (full) {
      fw::fkeys(msg_join("1", "2", "f4_cit", "5", "f8_cit_amend", "f9_cit", nullptr), nullptr);
      fw::allowkey(1, 2, 4, 5, 8, 9, 0);
    } else {
      fw::fkeys(msg_join("1", nullptr), nullptr);
      fw::allowkey(1, 0);
    }
    fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
    key = fw::getkey(0);
    fw::allowkey(0);
    fw::fkeys("", nullptr);
    switch (key) {
      case 2: {
        char k[kMaxKeyLength + 1] = {};
        std::memcpy(k, band, 16);
        if (cit_browse(row, handle, k)) ReadBand(handle, k, 0, band);
        break;
      }
      case 4:
        cit_entry(handle, band, row, 0, decimals);
        break;
      case 5:
        cit_delete(handle, band);
        // The flag is worked out after the deletion, because it depends on the bands that remain.
        RecomputeFlag(handle, row);
        ReadBand(handle, BandKey(row, 0), 0, band);
        break;
      case 8:
        cit_entry(handle, band, row, 2, decimals);
        break;
      case 9:
        cit_entry(handle, band, row, 1, decimals);
        break;
      default:
        break;
    }
    // A key dealt with here is cleared from the shared function key; F1 stays set when the screen
    // is left.
    if (key != 1) *fw::Getfnkey() = 0;
  } while (key != 1);
  fw::closform("cit_entry");
  fw::dbi_unlock(handle);
  plcit_handle(2, 0);
}

}  // namespace tp
