/*
 * Lets the user pick a row from one of four code tables. Three browses share a path: SetModes
 * records the mode letters and prefix, the segment widths are put in place, columns are bound to
 * the caller's row, and RunBrowse installs a filter, runs the list and clears the table filter.
 * The filters receive just a row, so they read g_modes and a width array, which must be filled
 * before RunBrowse starts. Each restriction is written twice, in a full row filter and split
 * between an SQL condition and a shorter filter; change both together.
 */
#include "foundation/code_browses.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/code_structure.h"
#include "foundation/nl_validation.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "maintenance/app_utils.h"
#include "nominal/nl_services.h"

namespace tp {
namespace {

constexpr int kWidthCount = 5;

// These arrays keep their contents between browses. A first width of 0 or less means that no
// structure is loaded.
int g_posting_widths[kWidthCount];
int g_account_widths[kWidthCount];
int g_cost_widths[kWidthCount];

// The modes and prefix of the browse being set up (the row filters read
// them; one browse runs at a time).
struct Modes {
  bool structure = false;
  bool direct = false;
  bool status = false;
  bool create = false;
  bool header = false;
  std::string prefix;  // trailing blanks removed
};
Modes g_modes;

bool Is(const char* mode, char letter) { return mode != nullptr && mode[0] == letter; }

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// Reads at most width bytes, because a fixed-width column that is full need not end in a
// terminator.
std::string Field(const char* row, int offset, int width) {
  return TrimRight(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))));
}

void SetModes(const char* structure, const char* direct, const char* status, const char* create,
              const char* prefix) {
  // Starting from a fresh Modes keeps a letter or prefix of the previous browse from leaking into
  // this one.
  g_modes = Modes{};
  g_modes.structure = Is(structure, 'D');
  g_modes.header = Is(structure, 'H');
  g_modes.direct = Is(direct, 'D');
  g_modes.status = Is(status, 'S');
  g_modes.create = Is(create, 'C');
  // Direct and create force structure because the full filters return early when structure is off,
  // which would skip the flag tests.
  if (g_modes.direct) g_modes.structure = true;
  if (g_modes.create) g_modes.structure = true;
  std::string p = prefix != nullptr ? prefix : "";
  if (p.size() > 17) p.resize(17);
  g_modes.prefix = TrimRight(p);
}

// The length of the leading part of a code that the prefix is compared with.
int PrefixWidth(const int* widths) {
  // With widths 3 and 4 the prefix is compared with the first 3 characters of a code, so prefix
  // "ABC" accepts "ABC1234", while a four-character prefix matches nothing. Without widths the
  // prefix's own length is used.
  return widths[0] > 0 ? widths[0] : static_cast<int>(g_modes.prefix.size());
}

// The leading part of `code` equals the prefix (true without a prefix).
bool PrefixEquals(const char* code, const int* widths) {
  if (g_modes.prefix.empty()) return true;
  // The lead is trimmed like the stored prefix, so a short prefix "AB" under a first width of 3
  // matches a code starting "AB " but not "ABC".
  const std::string lead = TrimRight(
      std::string(code, strnlen(code, static_cast<size_t>(PrefixWidth(widths)))));
  return lead == g_modes.prefix;
}

// nl_code_format of a copy of the code.
int CodeFormat(const char* code, const int* widths) {
  // nl_code_format writes the dashed form back into its argument, so it gets a copy and the row on
  // display stays unchanged. With widths 3 and 4 the result is 0 for "ABC1234" (complete), 1 for
  // "ABC" (one segment filled, more to follow) and -1 for "AB" (ends inside a segment).
  char copy[kCodeDashedLength + 1] = {};
  std::snprintf(copy, sizeof copy, "%.*s", kCodeDashedLength,
                TrimRight(std::string(code, strnlen(code, kCodeBrowseKeyLength))).c_str());
  int lengths[kCodeSegments];
  for (int i = 0; i < kCodeSegments; ++i) lengths[i] = widths[i];
  return nl_code_format(copy, lengths);
}

bool DirectFlag(char c) { return c == 'Y' || c == 'y' || c == 'G' || c == 'g'; }
bool YesFlag(char c) { return c == 'Y' || c == 'y'; }

std::string PrefixCondition(int handle, const char* column, const int* widths, const char* op) {
  if (g_modes.prefix.empty()) return "";
  // Compares the same leading width as PrefixEquals, so the SQL form and the row filter agree on
  // which rows fall under the prefix.
  const std::string lead = fw::DBBuiltInFD(handle, 7, column, 1, PrefixWidth(widths));
  if (lead.empty()) return "";
  return lead + " " + op + " '" +
         fw::DBStringToSQL(g_modes.prefix.c_str(), static_cast<int>(g_modes.prefix.size())) + "'";
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    // Builders pass an empty string for a mode that is off; skipping it avoids a dangling "and".
    // If all parts are empty the result is "", the same text that clears the filter in RunBrowse.
    if (p.empty()) continue;
    if (!out.empty()) out += " and ";
    out += p;
  }
  return out;
}

void LoadWidths(int* widths, int (*length)(int)) {
  for (int i = 0; i < kWidthCount; ++i) widths[i] = length(i);
}

bool NoWidths(const int* widths) { return widths[0] <= 0; }

using Where = const char* (*)(int handle);

// Installs the filters, runs the browse from the row's code, clears the
// table filter. Returns the status of the clearing.
int RunBrowse(int handle, char* row, int row_length, int count, int columns, const int* widths,
              fw::BrRowFilter full, fw::BrRowFilter sql_filter, Where where, const char* title,
              bool abort_popup) {
  // The condition and the short filter belong together: the short one leaves out the tests the
  // condition makes. A handle that SQL cannot name gets no condition and therefore needs the full
  // filter.
  if (fw::DBIsTablefd(handle)) {
    const std::string condition = where(handle);
    if (fw::DBFilter(handle, condition.c_str()) != 0) {
      // A rejected condition ends the program rather than showing an unrestricted list;
      // abort_popup adds a message first.
      if (abort_popup) fw::fpopmsg("program abort", nullptr);
      fw::aborterr(fw::fmsg("syntax_error", nullptr));
    }
    fw::BrSelrec(sql_filter);
  } else {
    fw::BrSelrec(full);
  }
  if (count > 0) fw::BrSelect(0, count, 0, 0);
  fw::BrTitle(fw::fmsg(title, nullptr));
  // The key is the caller's code with "-" between its segments.
  char code[64] = {};
  std::snprintf(code, sizeof code, "%.*s", kCodeBrowseKeyLength,
                std::string(row, strnlen(row, kCodeBrowseKeyLength)).c_str());
  // The work buffer is larger than the key, leaving room for inserted dashes before the text is
  // cut to key length. With widths 3 and 4, "ABC1234" becomes "ABC-1234".
  if (!NoWidths(widths)) code_hyphenate(code, code, widths, 'I');
  char key[kCodeBrowseKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.*s", kCodeBrowseKeyLength, code);
  fw::browse(columns, handle, key, kCodeBrowseKeyLength, 1, row, row_length);
  // The key is saved before the filter is cleared and put back afterwards, since callers test the
  // cell for 9 to learn whether a row was chosen.
  const int key_pressed = *fw::Getfnkey();
  const int status = fw::DBFilter(handle, "");
  *fw::Getfnkey() = key_pressed;
  return status;
}

}  // namespace

int* posting_code_widths() { return g_posting_widths; }
int* account_code_widths() { return g_account_widths; }
int* cost_centre_widths() { return g_cost_widths; }

// ---------------------------------------------------------------------------
// Posting codes

int posting_code_filter(const char* row) {
  if (row[kNlmastSuspendedOffset] == 'Y' && !g_modes.status) return 0;
  if (!PrefixEquals(row, g_posting_widths)) return 0;
  if (nl_security(Field(row, kNlmastSecurityOffset, 5).c_str()) == 0) return 0;
  // Leaving here cannot skip the direct test below, as direct mode has already switched structure
  // on.
  if (!g_modes.structure) return 1;
  if (CodeFormat(row, g_posting_widths) != 0) return 0;
  if (g_modes.direct && !DirectFlag(row[kNlmastDirectOffset])) return 0;
  return 1;
}

// Holds the two tests that the condition does not make: the security check and the fit of the code
// to its structure.
int posting_code_filter_sql(const char* row) {
  if (nl_security(Field(row, kNlmastSecurityOffset, 5).c_str()) == 0) return 0;
  return !g_modes.structure || CodeFormat(row, g_posting_widths) == 0;
}

const char* posting_code_sql_where(int handle) {
  // The text is static so that the returned pointer outlives the call; the next call overwrites
  // it.
  static std::string where;
  where = Join({g_modes.status ? "" : "status <> 'Y'",
                PrefixCondition(handle, "nominal_code", g_posting_widths, "="),
                g_modes.structure && g_modes.direct ? "direct_posting in ('y', 'Y', 'g', 'G')"
                                                    : ""});
  return where.c_str();
}

int browse_posting_codes(int handle, char* row, int count, const char* structure,
                         const char* direct, const char* status, const char* prefix) {
  SetModes(structure, direct, status, "", prefix);
  // Loads widths only when none are set, so those placed by browse_posting_codes_w or
  // browse_posting_code_field survive. They also stay in force for later calls.
  if (NoWidths(g_posting_widths)) LoadWidths(g_posting_widths, nl_codestr_key);
  // The columns point into the caller's row, the same buffer that RunBrowse passes to fw::browse.
  fw::BrFormat(1, fw::fmsg("code", nullptr), 'S', 17, 0, row);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 31, 0, row + kNlmastDescOffset);
  fw::BrFormat(3, fw::fmsg("type", nullptr), 'S', 2, 0, row + kNlmastFlagOffset);
  fw::BrFormat(4, fw::fmsg("direct_post", nullptr), 'S', 1, 0, row + kNlmastDirectOffset);
  return RunBrowse(handle, row, kNlMastRowLength, count, 4, g_posting_widths, posting_code_filter,
                   posting_code_filter_sql, posting_code_sql_where, "posting_codes", false);
}

int browse_posting_codes_w(int handle, char* row, const int* widths, int count,
                           const char* structure, const char* direct, const char* status,
                           const char* prefix) {
  for (int i = 0; i < kWidthCount; ++i) g_posting_widths[i] = widths[i];
  return browse_posting_codes(handle, row, count, structure, direct, status, prefix);
}

int browse_posting_codes_cfg(int handle, char* row, int count, const char* structure,
                             const char* direct, const char* status, const char* prefix) {
  // Reloads unconditionally, replacing widths that an earlier browse left behind.
  LoadWidths(g_posting_widths, nl_codestr_key);
  browse_posting_codes(handle, row, count, structure, direct, status, prefix);
  return *fw::Getfnkey() == 9 ? 1 : 0;
}

int browse_posting_code_field(char* code, nl_valid_ctx* ctx) {
  std::vector<char> row(kNlMastRowLength, '\0');
  std::snprintf(row.data(), kCodeBrowseKeyLength + 1, "%s", code);
  for (int i = 0; i < kWidthCount; ++i) g_posting_widths[i] = ctx->code_widths[i];
  browse_posting_codes(ctx->mast_handle, row.data(), 0, "D", "", "S", "");
  if (*fw::Getfnkey() != 9) return 0;
  // Pads or cuts the code to exactly 16 characters, so the caller's buffer needs 17 bytes. When no
  // row is chosen the buffer is left untouched.
  std::snprintf(code, 17, "%-*.*s", 16, 16, row.data());
  return 1;
}

// ---------------------------------------------------------------------------
// Accounts

int account_filter(const char* row) {
  // Accounts mark suspension with 'S', where posting codes use 'Y'.
  if (row[kNlaccSuspendedOffset] == 'S' && !g_modes.status) return 0;
  if (!PrefixEquals(row, g_account_widths)) return 0;
  if (nl_security(Field(row, kNlaccSecurityOffset, 5).c_str()) == 0) return 0;
  if (!g_modes.structure) return 1;
  if (CodeFormat(row, g_account_widths) != 0) return 0;
  // The direct flag is the byte right after the two-character type.
  if (g_modes.direct && !DirectFlag(row[kNlaccFlagOffset + 2])) return 0;
  if (g_modes.create && !YesFlag(row[kNlaccCreateOffset])) return 0;
  return 1;
}

int account_filter_sql(const char* row) {
  if (nl_security(Field(row, kNlaccSecurityOffset, 5).c_str()) == 0) return 0;
  return !g_modes.structure || CodeFormat(row, g_account_widths) == 0;
}

const char* account_sql_where(int handle) {
  static std::string where;
  // The creation flag is the column "build" of the dictionary in both
  // layouts.
  where = Join({g_modes.status ? "" : "status <> 'S'",
                PrefixCondition(handle, "account_code", g_account_widths, "="),
                g_modes.structure && g_modes.create ? "build in ('y', 'Y')" : "",
                g_modes.structure && g_modes.direct ? "direct_posting in ('y', 'Y', 'g', 'G')"
                                                    : ""});
  return where.c_str();
}

int browse_accounts(int handle, char* row, int count, int code_width, const char* structure,
                    const char* direct, const char* status, const char* create,
                    const char* prefix) {
  SetModes(structure, direct, status, create, prefix);
  // Unlike posting codes, account widths are read afresh for each browse.
  LoadWidths(g_account_widths, nl_acstr_len);
  int n = 0;
  fw::BrFormat(++n, fw::fmsg("account_code", nullptr), 'S', code_width, 0, row);
  fw::BrFormat(++n, fw::fmsg("description", nullptr), 'S', 31, 0, row + kNlaccDescOffset);
  fw::BrFormat(++n, fw::fmsg("type", nullptr), 'S', 2, 0, row + kNlaccFlagOffset);
  // A flag that the mode already demands gets no column. That leaves 5 columns with neither mode,
  // 4 with one of them and 3 with both; n numbers them without gaps and is also the count given to
  // RunBrowse.
  if (!g_modes.direct) {
    fw::BrFormat(++n, fw::fmsg("direct", nullptr), 'S', 1, 0, row + kNlaccFlagOffset + 2);
    if (!g_modes.create) {
      fw::BrFormat(++n, fw::fmsg("create", nullptr), 'S', 1, 0, row + kNlaccCreateOffset);
    }
  } else if (!g_modes.create) {
    fw::BrFormat(++n, fw::fmsg("create", nullptr), 'S', 1, 0, row + kNlaccCreateOffset);
  }
  return RunBrowse(handle, row, kNlaccRowLength, count, n, g_account_widths, account_filter,
                   account_filter_sql, account_sql_where, "accounts", true);
}

// ---------------------------------------------------------------------------
// Cost centres

int cost_centre_filter(const char* row) {
  if (!PrefixEquals(row, g_cost_widths)) return 0;
  if (!g_modes.structure) return 1;
  if (CodeFormat(row, g_cost_widths) != 0) return 0;
  if (g_modes.create && !YesFlag(row[kNlcostCreateOffset])) return 0;
  return 1;
}

int cost_centre_header_filter(const char* row) {
  // A result of 1 means just the first segment is filled. With a single-segment structure
  // nl_code_format cannot return 1, so the test is skipped there; otherwise the list would be
  // empty.
  if (g_cost_widths[1] > 0 && CodeFormat(row, g_cost_widths) != 1) return 0;
  if (!g_modes.prefix.empty() && PrefixEquals(row, g_cost_widths)) return 0;  // the prefix itself
  return 1;
}

int cost_centre_filter_sql(const char* row) {
  // Serves both modes, since RunBrowse is given one short filter; the header branch repeats the
  // single-segment exception of cost_centre_header_filter.
  if (g_modes.header) return g_cost_widths[1] <= 0 || CodeFormat(row, g_cost_widths) == 1;
  return !g_modes.structure || CodeFormat(row, g_cost_widths) == 0;
}

const char* cost_centre_sql_where(int handle) {
  static std::string where;
  where = Join({PrefixCondition(handle, "cost_code", g_cost_widths, g_modes.header ? "<>" : "="),
                !g_modes.header && g_modes.structure && g_modes.create
                    ? "create_flag in ('y', 'Y')"
                    : ""});
  return where.c_str();
}

int browse_cost_centres(int handle, char* row, int count, int code_width, const char* structure,
                        const char* create, const char* prefix) {
  SetModes(structure, "", "", create, prefix);
  // Creation mode asks for complete codes: it replaces header mode.
  if (g_modes.create) g_modes.header = false;
  LoadWidths(g_cost_widths, nl_ccstr_len);
  fw::BrFormat(1, fw::fmsg("cost_centre", nullptr), 'S', code_width, 0, row);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 31, 0, row + kNlcostDescOffset);
  fw::BrFormat(3, fw::fmsg("currency", nullptr), 'S', 3, 0, row + kNlcostFieldOffset);
  return RunBrowse(handle, row, kNlcostRowLength, count, 3, g_cost_widths,
                   g_modes.header ? cost_centre_header_filter : cost_centre_filter,
                   cost_centre_filter_sql, cost_centre_sql_where, "cost_centres", false);
}

// ---------------------------------------------------------------------------
// Short codes

const char* short_code_col(const char* row) {
  // One static buffer is reused, so each call replaces the previous text. A code shorter than 10
  // characters is padded on the left.
  static char text[16];
  std::snprintf(text, sizeof text, "%10.10s", row);
  return text;
}

int browse_short_codes(int handle, char* row) {
  fw::BrFormat(1, fw::fmsg("code", nullptr), 'S', 15, 0, row);
  fw::brfmtfld(1, short_code_col);
  fw::BrFormat(2, fw::fmsg("description", nullptr), 'S', 21, 0, row + kNlcodeDescOffset);
  fw::BrTitle(fw::fmsg("short_codes", nullptr));
  fw::BrNodupl(10);
  char key[17] = {};
  std::snprintf(key, sizeof key, "%.16s", row);
  // Bypasses RunBrowse, so modes and widths play no part, and the result is that of fw::browse
  // itself, not a filter-clearing status.
  return fw::browse(2, handle, key, 16, 1, row, kNlcodeRowLength);
}

}  // namespace tp
