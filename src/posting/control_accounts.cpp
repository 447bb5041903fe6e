/*
 * Finds the control row of a ledger and picks or checks the accounts in it. cont_key builds the
 * key, and cont_read tries it, falls back to blank levels and reads the extension by whichever key
 * was found. cont_account does this with a table handle of its own, while cont_acc_side and the
 * multico functions work on buffers already filled. Switch DA0331 decides whether exchange
 * differences use the extension accounts or the ED account of the row. Results are -1 for yes and
 * 0 for no.
 */
#include "posting/control_accounts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Stops at a terminator as well as at `width`, so a zeroed account counts as blank just like one
// full of spaces.
bool Blank(const char* s, int width) {
  for (int i = 0; i < width && s[i] != '\0'; ++i) {
    if (s[i] != ' ') return false;
  }
  return true;
}

// Reads the extension accounts of control key `key` from cecontx.m.
bool ReadExtension(const char* key, char* ext) {
  const std::string path = fw::evalpath(syskey_val("CEFILESDD", "01"), "cecontx.m");
  int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return false;
  char k[16];
  ff::Copy(k, sizeof k, key);
  char row[181] = {};
  bool found = ARead(h, fw::kReadDirect, k, 1, 0, row, sizeof row) >= 0;
  fw::dbi_close(h);
  // The accounts follow the first 11 bytes: 11 + 170 fills the 181-byte row. `ext` is left alone
  // when nothing was found.
  if (found) std::memcpy(ext, row + 11, cecont::kExtLength);
  return found;
}

}  // namespace

void cont_key(char ledger, int method, const char* level1, const char* level2,
              const char* level3, char* key) {
  // One row per method, one column per level; true keeps the level. Method 4 keeps the first and
  // third, so ledger P with AAA, BBB and CCC gives "PAAA   CCC".
  static constexpr bool kKept[7][3] = {{false, false, false}, {true, true, true},
                                       {true, true, false},   {true, false, false},
                                       {true, false, true},   {false, true, true},
                                       {false, false, true}};
  if (method < 0 || method > 6) method = 0;
  const char* levels[3] = {level1, level2, level3};
  // Blanks all nine level characters and sets the terminator first, so the loop need only
  // overwrite the levels that are kept.
  std::snprintf(key, 12, "%c%3.3s%3.3s%3.3s", ledger, "", "", "");
  for (int i = 0; i < 3; ++i) {
    if (!kKept[method][i] || levels[i] == nullptr) continue;
    char part[4];
    ff::CopyPad(part, sizeof part, levels[i], 3);
    std::memcpy(key + 1 + 3 * i, part, 3);
  }
}

int cont_read(const char* ledger_letter, const char* level1, const char* level2,
              const char* level3, char* row, char* ext, int handle, const char* mode) {
  const bool wanted = ext != nullptr && using_da0331_unless_vl() != 0;
  // DA0417 alone also has the extension read, but only a wanted extension is checked for
  // completeness below.
  const bool read_ext = wanted || using_da0417() != 0;
  std::memset(row, 0, cecont::kRowLength);
  char ext_buffer[cecont::kExtLength] = {};
  const char letter = ledger_letter != nullptr && ledger_letter[0] ? ledger_letter[0] : ' ';
  const char* method_key =
      letter == 'I' ? "IECONTMETH" : letter == 'P' ? "PLCONTMETH" : "SLCONTMETH";
  char key[16];
  // A setting that is no number becomes 0 through atoi, and method 0 leaves all levels blank.
  cont_key(letter, std::atoi(syskey_setting(method_key)), level1, level2, level3, key);
  int status = ARead(handle, fw::kReadDirect, key, 1, 0, row, cecont::kRowLength);
  // Only a missing row leads to the general one. A locked or broken specific row must not quietly
  // give the general accounts.
  if (status == -2) {
    // `key` is overwritten, so the extension read below follows the fallback row too.
    cont_key(letter, 0, "", "", "", key);
    status = ARead(handle, fw::kReadDirect, key, 1, 0, row, cecont::kRowLength);
  }
  // Any failed read (missing, locked, broken) is "not found": the caller
  // refuses the document rather than post to a blank account.
  if (status < 0) {
    std::memset(row, 0, cecont::kRowLength);
    return 0;
  }
  if (read_ext) ReadExtension(key, ext_buffer);
  // ext_buffer starts zeroed, so a failed extension read shows up here as blank accounts. `row`
  // stays filled on this refusal and the next one, so callers must go by the return value.
  if (wanted && (Blank(ext_buffer + cecont::kUnrealisedGains, 17) ||
                 Blank(ext_buffer + cecont::kUnrealisedLosses, 17) ||
                 Blank(ext_buffer + cecont::kExDiffGainsBs, 17) ||
                 Blank(ext_buffer + cecont::kExDiffLossesBs, 17))) {
    return 0;
  }
  // ED matters only when the extension is not wanted, which matches the account cont_acc_side then
  // picks.
  if (mode != nullptr && std::strcmp(mode, "C") == 0 && !wanted && Blank(row + cecont::kEd, 17)) {
    return 0;
  }
  if (ext != nullptr) std::memcpy(ext, ext_buffer, cecont::kExtLength);
  return -1;
}

const char* cont_acc_side(const char* ledger_code, const char* row, const char* ext,
                          int /*ignored*/, double amount) {
  static char account[cecont::kAccountSize + 1];
  const char* source = row + cecont::kEd;
  if (using_da0331_unless_vl() && ext != nullptr) {
    const bool pl = ledger_code != nullptr && std::strcmp(ledger_code, "pl") == 0;
    // The sign works in opposite ways: -5 is a loss for "pl" but a gain for other ledgers. Zero is
    // a gain for "pl" and a loss elsewhere.
    const bool losses = pl ? amount < 0 : amount >= 0;
    source = ext + (losses ? cecont::kExDiffLossesBs : cecont::kExDiffGainsBs);
  }
  ff::CopyMax(account, sizeof account, source, 16);
  return account;
}

int multico_read(int handle, const char* switch_text, char* account, const char* company,
                 const char* multi_flag) {
  if (multi_flag == nullptr || std::strcmp(multi_flag, "YES") != 0 || switch_text == nullptr ||
      std::strcmp(switch_text, "YES") != 0) {
    return -1;
  }
  // Changes the caller's account in place, even when the read below fails, so the message of
  // multico_check shows the account that was looked up.
  if (company != nullptr && company[0] != '\0') account[0] = company[0];
  char key[24];
  ff::CopyMax(key, sizeof key, account, 16);
  char row[kNlMastRowLength];
  return ARead(handle, fw::kReadDirect, key, 1, 0, row, kNlMastRowLength) >= 0 ? -1 : 0;
}

int multico_check(int handle, const char* switch_text, char* account, const char* company,
                  const char* multi_flag) {
  if (multico_read(handle, switch_text, account, company, multi_flag)) return -1;
  fw::printlog(fw::fmsg("multi_comp_err", company, account, nullptr), nullptr);
  return 0;
}

int multico_check_all(char* row, char* ext, const char* multi_flag, int handle,
                      const char* company, int /*ignored*/) {
  if (multi_flag == nullptr || std::strcmp(multi_flag, "YES") != 0) return -1;
  bool ok = true;
  for (int offset : {cecont::kCa, cecont::kUsd, cecont::kAsd}) {
    // The check stands left of &&, so it runs even after an earlier failure. Each account thus
    // gets the company's first character and each failure is logged.
    ok = multico_check(handle, "YES", row + offset, company, multi_flag) != 0 && ok;
  }
  if (using_da0331_unless_vl() && ext != nullptr) {
    for (int offset : {cecont::kExDiffGainsBs, cecont::kExDiffLossesBs}) {
      ok = multico_check(handle, "YES", ext + offset, company, multi_flag) != 0 && ok;
    }
  } else {
    ok = multico_check(handle, "YES", row + cecont::kEd, company, multi_flag) != 0 && ok;
  }
  return ok ? -1 : 0;
}

}  // namespace tp

namespace tp {

int cont_account(const char* ledger_letter, const char* level1, const char* level2,
                 const char* level3, const char* role, char* account) {
  const std::string path = fw::evalpath(syskey_val("CEFILESDD", "01"), "cecont.m");
  int handle = -1;
  AOpen(path.c_str(), nullptr, fw::kOpenRead, &handle, 1, 0);
  if (handle < 0) return 0;
  char row[cecont::kRowLength + 1] = {};
  char ext[cecont::kExtLength + 1] = {};
  // No extension buffer is passed here, so an incomplete extension cannot make the control row
  // count as not found.
  const int found = cont_read(ledger_letter, level1 != nullptr ? level1 : "",
                              level2 != nullptr ? level2 : "", level3 != nullptr ? level3 : "", row,
                              nullptr, handle, "");
  if (found && using_da0417() != 0) {
    // The bill accounts live in the extension: read it on the row's key.
    cont_read(ledger_letter, level1 != nullptr ? level1 : "", level2 != nullptr ? level2 : "",
              level3 != nullptr ? level3 : "", row, ext, handle, "");
  }
  fw::dbi_close(handle, 0);
  if (!found) return 0;
  const std::string r = role != nullptr ? role : "";
  // Stays -1 for an unknown role, and then nothing is written to `account`.
  int at = -1;
  const char* from = row;
  if (r == "CA") at = cecont::kCa;
  if (r == "ASD") at = cecont::kAsd;
  if (r == "USD") at = cecont::kUsd;
  if (r == "IC") at = cecont::kIc;
  if (r == "ED") at = cecont::kEd;
  if (r == "JA") at = cecont::kJa;
  if (using_da0417() != 0 && (r == "UC" || r == "AC" || r == "DC")) {
    from = ext;
    at = r == "UC" ? cecont::kUnaccCommPap : r == "AC" ? cecont::kAccCommPap : cecont::kSpareAcc3;
  }
  if (at >= 0) std::snprintf(account, 18, "%.17s", from + at);
  return -1;
}

}  // namespace tp
