/*
 * Marks a bill as cashed once its letter is settled and leaves an audit row of the change. The
 * bill is found by a key cut from the item row, read under lock, given status C and rewritten;
 * only after a successful rewrite is the audit row built from the changed bill and appended to its
 * own table. Bill and audit rows are raw byte buffers addressed by fixed offsets, so both layouts
 * must stay in step with the tables.
 */
#include "cashbook/sl_cash_letters.h"

#include <cstdio>
#include <cstring>

#include "bills/bill_accounts.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/sleep.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kBillLength = 382;
constexpr int kBillStatus = 104;  // 2
constexpr int kBillAmount = 94;   // double
constexpr int kAuditLength = 313;
// Seconds an unattended run waits for a bill locked by another user.
constexpr int kUnattendedTries = 30;

// Opens a bills table of CMFILESDD for update; -1 when it cannot be opened.
int OpenBills(const char* file) {
  const std::string dir = syskey_val("CMFILESDD", "00");
  return AOpen(fw::evalpath(dir, file).c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
}

// Copies exactly width bytes and adds no terminator, so the neighbouring fields of the row stay
// untouched.
void CopyText(char* to, const char* from, int width) {
  std::memcpy(to, from, static_cast<size_t>(width));
}

}  // namespace

void cash_letter_audit_row(const char* bill, const char* item_control, const char* ca_control,
                           char* audit) {
  std::memset(audit, 0, kAuditLength);
  char head[16];
  // The status byte lands at offset 10, straight after the ten-character, blank-padded start of
  // the bill.
  std::snprintf(head, sizeof head, "%-10.10s%c", bill, bill[kBillStatus]);
  std::memcpy(audit, head, 11);
  CopyText(audit + 12, bill + 12, 20);
  CopyText(audit + 32, bill + 32, 12);
  CopyText(audit + 44, bill + 48, 10);
  CopyText(audit + 54, bill + 58, 10);
  // Each control field takes at most 17 characters plus the terminator; a null pointer gives an
  // empty field.
  std::snprintf(audit + 64, 18, "%s", item_control != nullptr ? item_control : "");
  std::snprintf(audit + 82, 18, "%s", ca_control != nullptr ? ca_control : "");
  double amount;
  // The amount sits at an offset not aligned for a double, hence memcpy rather than a cast.
  std::memcpy(&amount, bill + kBillAmount, sizeof amount);
  const double negated = -amount;
  std::memcpy(audit + 226, &negated, sizeof negated);
  std::memcpy(audit + 234, &amount, sizeof amount);
  CopyText(audit + 298, bill + 88, 4);
  CopyText(audit + 302, bill + 350, 11);
}

int cash_letter_audit(const char* bill, const char* item_control, const char* ca_control) {
  const int handle = OpenBills("cmletaud.m");
  if (handle < 0) return 0;
  char audit[kAuditLength];
  cash_letter_audit_row(bill, item_control, ca_control, audit);
  const int written = AWrite(handle, audit, kAuditLength, 0) >= 0 ? 1 : 0;
  fw::dbi_close(handle);
  cm_lettpost_next();
  return written;
}

int cash_letter_done(const char* item_row, const char* item_control, const char* ca_control) {
  const int handle = OpenBills("cmletts.m");
  if (handle < 0) return kLetterFailed;
  char key[kMaxKeyLength + 1];
  // Eight characters padded to ten: "AB123456" becomes "AB123456" and two blanks.
  std::snprintf(key, sizeof key, "%-10.8s", item_row + 10);
  char bill[kBillLength + 1] = {};
  int status = 0;
  for (int tries = 0;; ++tries) {
    char k[kMaxKeyLength + 1];
    std::snprintf(k, sizeof k, "%s", key);
    status = ARead(handle, fw::kReadDirect, k, 1, 1, bill, kBillLength);
    // Status -8 means the row is locked; anything else, found or failed, ends the loop.
    if (status != -8) break;
    if (fw::is_unattended()) {
      // Nobody can answer a pop-up: wait a bounded time, then give up.
      if (tries + 1 >= kUnattendedTries) {
        fw::printlog(fw::fmsg("letter_locked", key, nullptr), nullptr);
        fw::dbi_close(handle);
        return kLetterLocked;
      }
      fw::sleep_seconds(1);
    } else {
      fw::fpopmsg("letter_locked", key, nullptr);
    }
  }
  if (status < 0) {
    fw::dbi_unlock(handle);
    fw::dbi_close(handle);
    return kLetterMissing;
  }
  // Clears both status bytes first, so nothing of the old status remains behind the C.
  std::memset(bill + kBillStatus, 0, 2);
  bill[kBillStatus] = 'C';
  const int rewritten = ARewrite(handle, bill, kBillLength, 0);
  fw::dbi_unlock(handle);
  fw::dbi_close(handle);
  if (rewritten < 0) return kLetterFailed;
  cash_letter_audit(bill, item_control, ca_control);
  return kLetterCashed;
}

}  // namespace tp
