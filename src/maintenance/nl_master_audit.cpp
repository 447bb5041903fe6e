#include "maintenance/nl_master_audit.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/nl_validation.h"
#include "framework/dates.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/user.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A text field copied from the master row: its offset (the same in both
// rows) and its width without the terminator.
struct TextField {
  int offset;
  int width;
};

// The master's texts after the account code, in row order.
constexpr TextField kCopiedTexts[] = {
    {18, 17},  {36, 15},  {52, 13},  {66, 11}, {78, 9},  // the code and its tails
    {88, 31},                                            // description
    {120, 1},  {122, 1},  {124, 1},  {126, 1},           // flags
    {128, 11}, {140, 11}, {152, 31}, {184, 1},           // the account's texts and flag
    {186, 11}, {198, 11}, {210, 11},                     // three further texts
    {222, 3},  {226, 5},                                 // currency and security code
};

// The master's amounts, one block from the opening year balance to the last
// reporting-currency adjustment.
constexpr int kAmountsOffset = 248;
constexpr int kAmountsEnd = 1176;

constexpr int kMasterFlagOffset = 1184;

constexpr int kMasterAmountOffset = 1176;

// Copies at most `width` characters of the NUL-terminated text at `source`
// into `dest` and terminates it there.
void CopyText(char* dest, const char* source, int width) {
  std::snprintf(dest, static_cast<size_t>(width) + 1, "%.*s", width, source);
}

}  // namespace

void nl_master_audit(int handle, const char* master, int mode, const char* post_type,
                     const char* audit_type) {
  char row[kNlamastRowLength];
  std::memset(row, 0, sizeof row);
  std::snprintf(row, 17, "%-16.16s", master);
  for (const TextField& field : kCopiedTexts) {
    CopyText(row + field.offset, master + field.offset, field.width);
  }
  const std::int32_t counter = 0;
  std::memcpy(row + kNlamastCounterOffset, &counter, sizeof counter);
  std::memcpy(row + kAmountsOffset, master + kAmountsOffset, kAmountsEnd - kAmountsOffset);

  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  CopyText(row + kNlamastTypeOffset, audit_type ? audit_type : "", 1);
  CopyText(row + kNlamastDateOffset, fw::Getsysdate(), 9);
  CopyText(row + kNlamastTimeOffset, fw::Getsystime(), 15);
  CopyText(row + kNlamastUserOffset, fw::ch_getuser(), 9);
  CopyText(row + kNlamastFlagOffset, master + kMasterFlagOffset, 1);
  std::memcpy(row + kNlamastAmountOffset, master + kMasterAmountOffset, sizeof(double));

  if (mode == kNlAuditPrinted) {
    fw::printlog(fw::getprog(), nullptr);
    const int log = fw::sysopen();
    fw::useprint("aud_form", log);
    char account[17];
    std::snprintf(account, sizeof account, "%.16s", row);
    char post[2];
    CopyText(post, post_type ? post_type : "", 1);
    fw::printfld("details", "account", account, "audit_type", audit_type ? audit_type : "",
                 "post_type", post, nullptr);
    fw::endprint("aud_form");
    fw::sysclose(log);
  }

  AWrite(handle, row, kNlamastRowLength, 1);
}

static_assert(kNlamastAmountOffset + sizeof(double) == kNlamastRowLength);
static_assert(kAmountsEnd <= kNlMastRowLength);

}  // namespace tp
