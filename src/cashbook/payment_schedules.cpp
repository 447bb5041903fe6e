/*
 * Writes payment schedules as one header row and a detail row per payment, tied together by a
 * six-digit number. The number comes from a counter kept as a system key, which is moved on each
 * time one is taken. pg_sched_from_table joins the steps: it writes the header first, since the
 * details need its number, then copies each row it reads from the source table. Separately,
 * pg_installed answers a yes/no setting that is read once and remembered.
 */
#include "cashbook/payment_schedules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/run_state.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kUpdateSlot = 2;
// Bounds how many numbers already in use are skipped for one header.
constexpr int kHeaderTries = 100;
constexpr const char* kCounter = "PGNEXTSCHD";

// Copies `text` into `width` bytes of `row`: "%-*.*s" of `width`, blank
// padded, without an end mark.
void Fixed(char* row, int offset, int width, const char* text) {
  // The buffer limits `width` to 63; the copy takes exactly `width` bytes, so the end mark stays
  // out of the row. Null text gives blanks.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%-*.*s", width, width, text ? text : "");
  std::memcpy(row + offset, buffer, width);
}

// PG_INSTAL as read once in this run: -1 yes, 0 no, 1 not read yet.
int g_pg_installed = 1;

// Back to 1, so that the next pg_installed reads the key again.
void ForgetRunState() { g_pg_installed = 1; }
const fw::RunStateReset kForget(&ForgetRunState);

// The text of `width` bytes at `row + offset` up to a NUL.
std::string Field(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

}  // namespace

// Hands out the stored value and stores the next: a counter of "41" returns 41 and leaves "42".
// Returns 0 when the key is missing or the read failed.
int pg_next_schedule() {
  char row[128] = {};
  int missing = 0;
  const std::string value = sysdir_read_upd(kCounter, row, &missing);
  if (missing || *fw::Geterrcode() < 0) return 0;
  const int number = std::atoi(value.c_str());
  syskey_put(kCounter, std::to_string(number + 1).c_str());
  return number;
}

int pg_sched_head_write(const char* date, const char* reference, const char* ledger) {
  if (!syskey_exists(kCounter)) {
    // Without its counter every number would be 0 and the second header
    // could never be written: reported, not retried.
    fw::printlog(fw::fmsg("pg_counter_missing", kCounter, nullptr), nullptr);
    return 0;
  }
  const int h = file_handle(pmgo::kHeadTable, kUpdateSlot);
  for (int tries = 0; tries < kHeaderTries; ++tries) {
    const int number = pg_next_schedule();
    if (number <= 0 && *fw::Geterrcode() < 0) return 0;
    // The zeroed row matters: Fixed writes no end marks, so the bytes skipped at 6, 25, 37 and 39
    // stay NUL and separate the fields.
    char row[pmgo::kHeadLength] = {};
    char text[16];
    // Pads with zeros to six digits, so 42 becomes "000042".
    std::snprintf(text, sizeof text, "%.*d", 6, number);
    Fixed(row, 0, 6, text);
    Fixed(row, 7, 18, reference);
    Fixed(row, 26, 11, date);
    Fixed(row, 38, 1, "N");
    Fixed(row, 40, 2, ledger);
    if (AWrite(h, row, pmgo::kHeadLength, 0) >= 0) return number;
    // Only -3, the number being taken already, is worth another try, as the next pass draws a new
    // number. Other errors end the attempt.
    if (*fw::Geterrcode() != -3) return 0;
  }
  return 0;
}

// Success is -1 and failure 0, so the result must not be tested for being negative as an error.
int pg_sched_det_write(int number, const char* cheque, const char* document_key,
                       const char* payee, double amount, const char* ledger) {
  char row[pmgo::kDetLength] = {};
  char text[16];
  std::snprintf(text, sizeof text, "%.*d", 6, number);
  Fixed(row, 0, 6, text);
  Fixed(row, 6, 7, cheque);
  Fixed(row, 13, 32, document_key);
  Fixed(row, 46, 32, payee);
  // Offset 79 is not aligned for a double, hence the byte copy.
  std::memcpy(row + 79, &amount, sizeof amount);
  Fixed(row, 87, 2, ledger);
  return AWrite(file_handle(pmgo::kDetTable, kUpdateSlot), row, pmgo::kDetLength, 0) >= 0 ? -1 : 0;
}

int pg_sched_from_table(const char* date, int handle, const char* reference, const char* ledger) {
  // Without a header no details are written. An empty source table still leaves a header and
  // returns its number.
  const int number = pg_sched_head_write(date, reference, ledger);
  if (number <= 0) return 0;
  char key[kMaxKeyLength + 1] = " ";
  char row[kPgSourceRowLength + 1] = {};
  // A direct read of the blank key positions at it; the rows follow.
  int status = ARead(handle, fw::kReadDirect, key, 1, 0, row, kPgSourceRowLength);
  if (status < 0) status = ARead(handle, fw::kReadNext, key, 1, 0, row, kPgSourceRowLength);
  while (status >= 0) {
    double amount;
    std::memcpy(&amount, row + 101, sizeof amount);
    pg_sched_det_write(number, Field(row, 48, 7).c_str(), Field(row, 0, 32).c_str(),
                       Field(row, 68, 32).c_str(), amount, ledger);
    // Cleared so that no bytes of the previous row can remain in the next one.
    std::memset(row, 0, sizeof row);
    status = ARead(handle, fw::kReadNext, key, 1, 0, row, kPgSourceRowLength);
  }
  return number;
}

int pg_installed() {
  if (g_pg_installed != 1) return g_pg_installed;
  // The caller's error code is saved and put back, so asking this question cannot disturb a check
  // the caller makes afterwards.
  const int saved = *fw::Geterrcode();
  char value[kSysdirValueLength + 1] = {};
  const bool found = syskey_get("PG_INSTAL", value) != 0;
  std::string text = found ? value : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  // Only "YES" in capitals counts; a missing key is remembered as 0 as well.
  g_pg_installed = text == "YES" ? -1 : 0;
  *fw::Geterrcode() = saved;
  return g_pg_installed;
}

}  // namespace tp
