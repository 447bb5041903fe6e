/*
 * Decides whether a country's bank details are validated and by which rule, checks the fields
 * under that rule, reports a failed check and tests whether a currency has a rate. A caller gets
 * the rule from cm_bank_valid_mode, passes it to cm_bank_check and gives the result with the same
 * rule to cm_bank_error_msg. Padding, letter conversion and the control digit are small text steps
 * that the check builds on. The currency check stands apart and works through the shared rate
 * record.
 */
#include "bills/bank_details.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// The maximum lengths of bank code, branch and account number of a rule.
struct RuleLengths {
  int bank, branch, account;
};
// Indexed by rule number. The zero lengths of rule 0 make a non-empty account too long, and an
// empty one fails as well, so the check ends with 3.
constexpr RuleLengths kRuleLengths[] = {{0, 0, 0}, {4, 4, 10}, {5, 5, 11}};

// A rule number without a lengths row counts as rule 0.
const RuleLengths& LengthsOf(int rule) {
  return rule >= 0 && rule <= 2 ? kRuleLengths[rule] : kRuleLengths[0];
}
bool KnownRule(int rule) { return rule >= 0 && rule <= 2; }

// Reads at most `width` characters, so a fixed-width field without terminator can be passed; null
// gives an empty text.
std::string TrimRight(const char* text, size_t width) {
  if (text == nullptr) return "";
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// An empty text passes, so callers test for emptiness separately.
bool AllDigits(const std::string& s) {
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The value of system key `name` (read mode "00") when it exists.
bool ReadKey(const char* name, std::string* value) {
  int not_found = 0;
  const char* v = fw::syskey(name, syskey_mode_flags("00"), nullptr, &not_found);
  // A missing key leaves *value as it was, and only the return value tells the two cases apart.
  if (not_found) return false;
  *value = TrimRight(v, kSysdirValueLength);
  return true;
}

// The answer for a rule key's value: "NO" or a rule without lengths means
// no validation.
int RuleAnswer(const std::string& value, int* rule) {
  if (value == "NO") return 0;
  *rule = std::atoi(value.c_str());
  // "2" gives -1 with the rule set to 2; "7" gives 0 although *rule then holds 7, so the rule
  // counts only together with -1.
  return KnownRule(*rule) ? -1 : 0;
}

std::string ZeroPad(int width, const std::string& text) {
  char out[64];
  cm_zero_pad(width, text.c_str(), out);
  return out;
}

}  // namespace

// Later steps override earlier ones: the general key CMVALBANK, then the home country, then the
// entry of a matching further country.
int cm_bank_valid_mode(const char* country, int* rule) {
  *rule = 0;
  int answer = 0;
  std::string value;
  if (ReadKey("CMVALBANK", &value)) answer = RuleAnswer(value, rule);
  if (!using_da0417()) return answer;
  const std::string wanted = TrimRight(country, 64);
  std::string home;
  if (ReadKey("CMVALBACO", &home) && !wanted.empty() && !home.empty() && home != wanted) {
    answer = 0;
  }
  if (wanted.empty()) return answer;
  // The further countries: CMVALBACO followed by one character.
  const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return answer;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-12.12s", "CMVALBACO");
  char row[kSysdirRowLength + 1] = {};
  // Positions on the plain key, padded to 12 characters, so that the reads that follow deliver the
  // longer names behind it.
  ARead(handle, fw::kReadDirect, key, 1, 0, row, kSysdirRowLength);
  while (ARead(handle, fw::kReadNext, key, 1, 0, row, kSysdirRowLength) >= 0 &&
         std::strncmp(row, "CMVALBACO", 9) == 0) {
    if (TrimRight(row + kSysdirValueOffset, kSysdirValueLength) != wanted) continue;
    char name[16];
    // The character after the nine-letter name links the two keys: a match in CMVALBACO3 leads to
    // CMVALBANK3. If that key is missing, the answer so far stands.
    std::snprintf(name, sizeof name, "CMVALBANK%c", row[9]);
    if (ReadKey(name, &value)) answer = RuleAnswer(value, rule);
    break;
  }
  fw::dbi_close(handle);
  return answer;
}

// The first failing field decides the result. Fields are written back as they pass, so a failure
// in the branch leaves the bank code already padded.
int cm_bank_check(char* bank, char* branch, char* account, const char* control, int rule) {
  const bool module = using_da0417() != 0;
  if (rule == 0) rule = syskey_int("CMVALBANK", "00");
  const RuleLengths& len = LengthsOf(rule);
  const int bank_width = module ? 10 : 8;
  std::string b = TrimRight(bank, bank_width), br = TrimRight(branch, 8),
              acc = TrimRight(account, 20), ctl = TrimRight(control, 2);
  const std::string entered = acc;  // the account as typed, letters kept

  // The account number is examined first.
  if (acc.empty() || static_cast<int>(acc.size()) > len.account) return 3;
  // The control check needs digits, so it works on the converted account, while `entered` keeps
  // the letters for the write-back.
  if (module && rule == 2) {
    std::vector<char> text(acc.begin(), acc.end());
    text.push_back('\0');
    if (!cm_rib_letters(text.data())) return 6;
    acc = text.data();
  } else if (!module && !AllDigits(acc)) {
    return 3;
  }
  if (b.empty() || static_cast<int>(b.size()) > len.bank || !AllDigits(b)) return 1;
  // Under rule 1 a bank code "49" becomes "0049", so the control check sees the full width.
  b = ZeroPad(len.bank, b);
  std::snprintf(bank, static_cast<size_t>(bank_width) + 1, module ? "%-10.10s" : "%-8.8s",
                b.c_str());
  if (br.empty() || static_cast<int>(br.size()) > len.branch || !AllDigits(br)) return 2;
  br = ZeroPad(len.branch, br);
  std::snprintf(branch, 9, "%-8.8s", br.c_str());
  if (ctl.size() < 2 || !std::isdigit(static_cast<unsigned char>(ctl[0])) ||
      !std::isdigit(static_cast<unsigned char>(ctl[1]))) {
    return 4;
  }
  // With the bills module, rule 1 leaves the account unpadded; cm_ccc_digit weighs from the right,
  // so missing leading zeros do not change its digit.
  if (module && rule == 2) {
    acc = ZeroPad(len.account, acc);
    std::snprintf(account, 21, "%-20.20s", ZeroPad(len.account, entered).c_str());
  } else if (!module) {
    acc = ZeroPad(len.account, acc);
    std::snprintf(account, 21, "%-20.20s", acc.c_str());
  }

  if (rule == 1) {
    // The first control digit covers bank and branch together, the second the account; 0 and 7 are
    // compared as "07".
    const int first = cm_ccc_digit((b + br).c_str());
    const int second = cm_ccc_digit(acc.c_str());
    char digits[8];
    std::snprintf(digits, sizeof digits, "%2.2d", first * 10 + second);
    return ctl == digits ? 0 : 5;
  }
  if (rule == 2) {
    char number[40];
    std::snprintf(number, sizeof number, "%5s%5s%11s%2s", b.c_str(), br.c_str(), acc.c_str(),
                  ctl.c_str());
    // Modulus 97 from left to right, one character at a time.
    char remainder[16] = "";
    for (const char* p = number; *p != '\0'; ++p) {
      char text[24];
      // Remainder 96 followed by "5" gives "965", and 965 modulo 97 is 92. The number never grows
      // beyond three digits, so the 23 characters cannot overflow an int.
      std::snprintf(text, sizeof text, "%s%c", remainder, *p);
      std::snprintf(remainder, sizeof remainder, "%d", std::atoi(text) % 97);
    }
    return std::strcmp(remainder, "0") == 0 ? 0 : 5;
  }
  return 0;
}

// Rule 0 is not looked up in CMVALBANK here, so the messages for results 1 to 3 then carry the
// length 0.
void cm_bank_error_msg(int result, int rule) {
  const RuleLengths& len = LengthsOf(rule);
  char n[16];
  switch (result) {
    case 1:
      std::snprintf(n, sizeof n, "%d", len.bank);
      fw::fpopmsg("invalid_bank_code", n, nullptr);
      break;
    case 2:
      std::snprintf(n, sizeof n, "%d", len.branch);
      fw::fpopmsg("invalid_branch_code", n, nullptr);
      break;
    case 3:
      std::snprintf(n, sizeof n, "%d", len.account);
      fw::fpopmsg("invalid_account_number", n, nullptr);
      break;
    case 4:
      fw::fpopmsg("invalid_control_digit", nullptr);
      break;
    case 5:
      fw::fpopmsg("invalid_bank_details", nullptr);
      break;
    case 6:
      if (using_da0417()) {
        std::snprintf(n, sizeof n, "%d", len.account);
        fw::fpopmsg("alpha_numeric_acc", n, nullptr);
      }
      break;
    default:
      break;
  }
}

int cm_ccc_digit(const char* digits) {
  static constexpr int kWeights[] = {6, 3, 7, 9, 10, 5, 8, 4, 2, 1};
  const int n = static_cast<int>(strnlen(digits, 10));
  int sum = 0;
  for (int i = 0; i < n; ++i) {
    // Weights run from the last digit backwards: "12" gives 2*6 + 1*3 = 15, remainder 4, digit 7.
    const char c = digits[n - 1 - i];
    if (std::isdigit(static_cast<unsigned char>(c))) sum += (c - '0') * kWeights[i];
  }
  const int digit = 11 - sum % 11;
  // Eleven less the remainder can reach 10 or 11, which do not fit one digit; they become 1 and 0.
  if (digit == 10) return 1;
  if (digit == 11) return 0;
  return digit;
}

int cm_rib_letters(char* account) {
  for (char* p = account; *p != '\0'; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') continue;
    if (c < 'A' || c > 'Z') return 0;
    int position = c - 'A' + 1;  // A = 1
    // Shifts S to Z by one so that S yields 2: S is 19, becomes 20, and 20 modulo 9 is 2. Z
    // becomes 27, whose remainder 0 stands for 9.
    if (c >= 'S') ++position;
    const int digit = position % 9;
    *p = static_cast<char>('0' + (digit == 0 ? 9 : digit));
  }
  return 1;
}

void cm_zero_pad(int width, const char* text, char* out) {
  if (width < 0) width = 0;
  std::snprintf(out, static_cast<size_t>(width) + 1, "%*.*s", width, width, text);
  // Stops at the first character that is not blank, so inner blanks stay; "12" in width 4 becomes
  // "0012", and a blank text becomes all zeros.
  for (int i = 0; i < width && out[i] == ' '; ++i) out[i] = '0';
}

int cm_ledger_currency_check(const std::string& code, bool purchase) {
  // Refreshes the system date and time before the rate lookup below reads the date.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  cur_rate_rec* record = cur_rate_last();
  int answer = 0;
  // A blank code counts as valid with rate 1 and needs no lookup; only its decimals are fetched
  // into the shared record.
  if (code.empty()) {
    ce_cencur_handle(1, fw::kOpenRead);
    record->decimals = ce_curr_decimals(ce_cencur_handle(3, 0), "");
    ce_cencur_handle(2, 0);
    record->rate = 1;
    record->code[0] = '\0';
    answer = -1;
  } else {
    char year[kCurrKeyValueSize] = "", type[kCurrKeyValueSize] = "", base[kCurrKeyValueSize] = "";
    const int handle = AOpen("sysdirm", nullptr, fw::kOpenRead, nullptr, 1, 0);
    if (purchase) {
      pl_curr_keys(handle, year, type, base);
    } else {
      sl_curr_keys(handle, year, type, base);
    }
    if (handle >= 0) fw::dbi_close(handle);
    const int status = cur_rate_lookup(base, year, code.c_str(), type,
                                       purchase ? pl_period() : sl_period(), fw::Getsysdate(), "");
    *fw::Geterrcode() = status;
    // The lookup reports success as 0, while this function answers -1 for it; the status itself
    // stays available in the error code.
    answer = status == 0 ? -1 : 0;
  }
  // The rate found is not handed on.
  record->rate = 1;
  return answer;
}

int cm_currency_check(const char* currency) {
  return cm_ledger_currency_check(TrimRight(currency, 3), false);
}

}  // namespace tp
