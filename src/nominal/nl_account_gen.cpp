/*
 * Creates the master row of a posting code from its cost-centre and account rows, then climbs to
 * the parent code and repeats this until a parent already exists or no segment boundary is left.
 * Each level builds the row in memory, tries to write it, audits it only if the write succeeded,
 * and probes for the parent through the same handle. A parent is always shorter than its code, so
 * the recursion ends. Each level opens its own tables and closes them before going up, and the
 * outcome travels back through the error cell.
 */
#include "nominal/nl_account_gen.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "maintenance/nl_master_audit.h"
#include "nominal/nl_services.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Widths of the key code and of its copy.
constexpr int kCodeWidth = 16;
constexpr int kCodeCopyOffset = 18;
// The code's tails after its first to fourth "-", with their widths.
constexpr int kTailOffsets[4] = {36, 52, 66, 78};
// Each width leaves one byte for the NUL: the tail at 36 takes 15 characters, its NUL lands at 51
// and the next tail starts at 52.
constexpr int kTailWidths[4] = {15, 13, 11, 9};

constexpr int kDescWidth = 31;
constexpr int kFlagCount = 4;
constexpr int kShortTextWidth = 11;
constexpr int kLongTextWidth = 31;
// The account's first 11-character text follows its four flags.
constexpr int kNlmastText0Offset = kNlmastFlagOffset + 2 * kFlagCount;
// Each flag takes two bytes, the letter and the byte after it, so four flags span 8 bytes.
constexpr int kNlaccText0Offset = kNlaccFlagOffset + 2 * kFlagCount;
// The three texts that a generated row holds blank.
constexpr int kBlankTextOffsets[3] = {186, 198, 210};
constexpr int kBlankTextWidth = 10;
constexpr int kCurrencyWidth = 3;
constexpr int kSecurityWidth = 5;

// Copies at most `width` characters of the NUL-terminated text at `source`
// to `dest` and terminates it there.
void CopyText(char* dest, const char* source, int width) {
  // The precision bounds the read as well as the write, so a field filled to its full width
  // without a NUL is cut there, not overrun.
  std::snprintf(dest, static_cast<size_t>(width) + 1, "%.*s", width, source);
}

std::string TrimRight(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

std::string TablePath(const char* dir, const char* file) {
  return std::string(dir ? dir : "") + file;
}

// Reads the row of `key` from table `file` of directory `dir` into `row`
// (`length` bytes), which stays zeroed when the table or the row is missing.
void ReadRow(const char* dir, const char* file, const std::string& key, char* row, int length) {
  std::memset(row, 0, static_cast<size_t>(length));
  int handle = AOpen(TablePath(dir, file).c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (handle < 0) return;
  char key_text[kMaxKeyLength + 1];
  std::snprintf(key_text, sizeof key_text, "%s", key.c_str());
  if (ARead(handle, fw::kReadDirect, key_text, 1, 0, row, length) < 0) {
    // Cleared again so that nothing a failed read put into the buffer reaches a generated row.
    std::memset(row, 0, static_cast<size_t>(length));
  }
  fw::dbi_close(handle);
}

void BuildMasterRow(char* row, const std::string& code, const char* cc_row, const char* acc_row,
                    bool has_cost_centre) {
  // The zero fill supplies the NULs after single letters and blank texts as well as the zero
  // amounts, so it has to come before any field is set.
  std::memset(row, 0, kNlMastRowLength);
  std::snprintf(row, kCodeWidth + 1, "%-16.16s", code.c_str());
  std::snprintf(row + kCodeCopyOffset, kCodeWidth + 1, "%-16.16s", code.c_str());
  char tails[5][kNlCodeTextSize];
  nl_code_tails(code.c_str(), tails[0], tails[1], tails[2], tails[3], tails[4]);
  // For "100-4000-AB" the first tail is "4000-AB" and the second "AB". The entry at index 0 is not
  // stored.
  for (int i = 0; i < 4; ++i) CopyText(row + kTailOffsets[i], tails[i + 1], kTailWidths[i]);

  std::string description;
  // The two descriptions are joined without a separator and then cut to 31 characters, so a
  // cost-centre description that fills its field leaves no room for the account's.
  if (has_cost_centre) {
    description.assign(cc_row + kNlcostDescOffset, strnlen(cc_row + kNlcostDescOffset, kDescWidth));
  }
  description.append(acc_row + kNlaccDescOffset, strnlen(acc_row + kNlaccDescOffset, kDescWidth));
  CopyText(row + kNlmastDescOffset, description.c_str(), kDescWidth);

  for (int i = 0; i < kFlagCount; ++i) {
    row[kNlmastFlagOffset + 2 * i] = acc_row[kNlaccFlagOffset + 2 * i];
  }
  CopyText(row + kNlmastText0Offset, acc_row + kNlaccText0Offset, kShortTextWidth);
  CopyText(row + kNlmastText1Offset, acc_row + kNlaccText1Offset, kShortTextWidth);
  CopyText(row + kNlmastText2Offset, acc_row + kNlaccText2Offset, kLongTextWidth);
  row[kNlmastSuspendedOffset] = acc_row[kNlaccSuspendedOffset];
  for (int offset : kBlankTextOffsets) {
    std::memset(row + offset, ' ', kBlankTextWidth);
  }
  // With a cost centre its currency is taken even when blank; there is no falling back to the
  // account's.
  const char* currency =
      has_cost_centre ? cc_row + kNlcostFieldOffset : acc_row + kNlaccCurrencyOffset;
  CopyText(row + kNlmastCcFieldOffset, currency, kCurrencyWidth);
  CopyText(row + kNlmastSecurityOffset, acc_row + kNlaccSecurityOffset, kSecurityWidth);
}

bool AuditTrailKept() {
  std::string value = syskey_val("NLAUDTRAIL", "00");
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The whole value has to match, so "Yes" keeps the trail but "Y" does not.
  return value == "YES";
}

}  // namespace

int nl_parent_length(int code_length, const int* segments) {
  if (segments == nullptr || segments[0] <= 0 || code_length <= segments[0]) return 0;
  int length = segments[0];
  for (int i = 1; i < kNlSegmentCount; ++i) {
    // With segments 3, 4, 2 and "100-4000-AB" (11 characters) the length grows from 3 to 8; adding
    // the last segment would give 11, the code itself, so the parent is "100-4000". From there 8
    // is no longer below the code's length, and the next parent is "100".
    if (segments[i] <= 0 || length + segments[i] + 1 >= code_length) break;
    length += segments[i] + 1;
  }
  return length;
}

int nl_generate_accounts(const char* code, const char* nl_dir, const char* cc_row,
                         const char* acc_row, int cc_length, int acc_length, const int* segments) {
  // Trailing blanks must go first, because the parent is found from the length of the text.
  const std::string text = TrimRight(code);
  const bool has_cost_centre = cc_length > 0;

  // Stays negative both when no trail is kept and when the audit table does not open; the account
  // is generated either way.
  int audit = -1;
  if (AuditTrailKept()) {
    audit = AOpen(TablePath(nl_dir, "nlamast.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  }

  std::vector<char> row(kNlMastRowLength);
  BuildMasterRow(row.data(), text, cc_row, acc_row, has_cost_centre);

  // The run's memory of account masters must not keep a row this
  // transaction may yet roll back.
  nl_mast_written();
  int mast = AOpen(TablePath(nl_dir, "nlmast.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  bool written = mast >= 0 && AWrite(mast, row.data(), kNlMastRowLength, 1) >= 0;
  if (audit >= 0) {
    // Only a row this call created is recorded as created.
    if (written) nl_master_audit(audit, row.data(), 0, "", kNlAuditCreated);
    fw::dbi_close(audit);
  }
  // Closing the audit table may have changed the error cell, so the status of the failed open is
  // stored there again.
  if (mast < 0) return *fw::Geterrcode() = mast;

  const int parent_length = nl_parent_length(static_cast<int>(text.size()), segments);
  if (parent_length == 0) {
    fw::dbi_close(mast);
    return *fw::Geterrcode();
  }
  const std::string parent = text.substr(0, static_cast<size_t>(parent_length));
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", parent.c_str());
  std::vector<char> probe(kNlMastRowLength);
  // Only the presence of the parent matters here; the row read into `probe` is not used.
  if (ARead(mast, fw::kReadDirect, key, 1, 0, probe.data(), kNlMastRowLength) >= 0) {
    fw::dbi_close(mast);
    return *fw::Geterrcode();
  }

  std::vector<char> parent_cc(kNlcostRowLength, '\0');
  std::string account;
  if (has_cost_centre) {
    ReadRow(nl_dir, "nlcost.m", parent.substr(0, static_cast<size_t>(cc_length)), parent_cc.data(),
            kNlcostRowLength);
    // The length test keeps substr from starting beyond the end. With lengths 3 and 4, "100-4000"
    // gives account "4000", while "100" is a cost centre alone and leaves the account empty.
    if (parent.size() > static_cast<size_t>(cc_length) + 1) {
      account = parent.substr(static_cast<size_t>(cc_length) + 1, static_cast<size_t>(acc_length));
    }
  } else {
    account = parent.substr(0, static_cast<size_t>(acc_length > 0 ? acc_length : 0));
  }
  std::vector<char> parent_acc(kNlaccRowLength, '\0');
  // A blank account is not looked up; the zeroed row then gives the parent empty flags, texts and
  // security code, leaving just what the cost centre supplies.
  if (!IsBlank(account)) ReadRow(nl_dir, "nlacc.m", account, parent_acc.data(), kNlaccRowLength);

  fw::dbi_close(mast);
  // The parent's text and rows belong to this level and stay alive until the nested call returns.
  return nl_generate_accounts(parent.c_str(), nl_dir, parent_cc.data(), parent_acc.data(),
                              cc_length, acc_length, segments);
}

}  // namespace tp
