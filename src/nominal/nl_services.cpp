/*
 * Resolves the account, currency, permission and numbering details that nominal postings need. An
 * account lookup goes through one kept ledger handle and the run's memory of masters; a missing
 * account is checked, generated and then looked up again, so it counts as created only once its
 * row can be read. The permission check of a short code walks its rows and puts the security code
 * of each account found to the single-code check. The company override and the last account kind
 * are file-level state cleared by a finish hook registered when they are set, while the kept
 * ledger cell is cleared by the run-state reset.
 */
#include "nominal/nl_services.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/text.h"
#include "framework/user.h"
#include "nominal/nl_account_gen.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Catalogue number of the security table "cesec.m".
constexpr int kCesecTable = 80;
// Read slot of the table layer.
constexpr int kReadSlot = 1;

// Layout of the tables read here beyond foundation/nl_validation.h: the
// targets of a short-code row.
constexpr int kNlcodeTargetOffset = 40;
// The step from one target to the next, wider than the 16 characters read from each: target 3
// starts at byte 40 + 2 * 18 = 76.
constexpr int kNlcodeTargetSize = 18;
constexpr int kNlcodeTargets = 10;
constexpr int kPostingCodeWidth = 16;

// Restores the error cell when it goes out of scope.
class KeepErrcode {
 public:
  // The value is saved at construction, so an instance has to be declared before the reads whose
  // status it hides.
  KeepErrcode() : saved_(*fw::Geterrcode()) {}
  ~KeepErrcode() { *fw::Geterrcode() = saved_; }
  // A copy would restore the cell a second time, at the end of its own scope.
  KeepErrcode(const KeepErrcode&) = delete;
  KeepErrcode& operator=(const KeepErrcode&) = delete;

 private:
  int saved_;
};

// The target company override.
bool g_target_on = false;
char g_target_company[kNlTargetCompanyLength + 1] = "";

// The account kind cache of nl_group_keys.
char g_group_code[kPostingCodeWidth + 1] = "";
// A blank kind also stands for an account that was not found; since only 'G' selects the global
// group, such an account is numbered locally.
char g_group_kind = ' ';
// Needed beside the code because an empty code would otherwise match the initial empty
// g_group_code and pass for a looked-up account.
bool g_group_cached = false;

void ResetRunState() {
  g_target_on = false;
  g_target_company[0] = '\0';
  g_group_code[0] = '\0';
  g_group_kind = ' ';
  g_group_cached = false;
}

// The reset only assigns fixed start values, so it has the same result however often it is
// registered and run.
void WatchRun() { fw::onfinish(1, ResetRunState); }

// Copies `text` into a buffer of `size` bytes, cut and NUL-terminated.
void CopyText(char* dest, int size, const std::string& text) {
  ff::Copy(dest, static_cast<size_t>(size), text.c_str());
}

// An empty text counts as blank too.
bool IsBlank(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// Close callback for the cell that nl_kept_open registers. The path may stay, because a negative
// handle alone makes the next call open the table again.
int ForgetKept(void* cell) {
  static_cast<NlKeptTable*>(cell)->handle = -1;
  return 0;
}

// The ledger read for the accounts of a run's postings: a posting reads
// every line's account, journal after journal.
NlKeptTable g_master;

// Replaces the cell without closing its handle; closing is left to the run's close-all.
void ForgetMaster() { g_master = NlKeptTable{}; }
const fw::RunStateReset kForgetMaster(&ForgetMaster);

// Reads posting code `code` from "nlmast.m" of directory `nl_dir` into `row`
// (kNlMastRowLength bytes), through the run's memory of account masters.
// True when found.
bool ReadMaster(const char* nl_dir, const char* code, char* row) {
  // Directory and file name are joined as they are, so `nl_dir` must bring its own separator:
  // "nlfiles/" gives "nlfiles/nlmast.m", and null gives plain "nlmast.m".
  const int handle =
      nl_kept_open(&g_master, std::string(nl_dir ? nl_dir : "") + "nlmast.m", fw::kOpenRead);
  // Returns ahead of the clearing of the error cell below, so what a failed open left there stays
  // for the caller.
  if (handle < 0) return false;
  // Through the run's memory of account masters: the row gives the
  // account's currency and flags, never its balances.
  nl_valid_ctx ctx{};
  ctx.nl_dir = nl_dir ? nl_dir : "";
  ctx.mast_handle = handle;
  ctx.remember = 1;
  const bool found = nl_mast_read(&ctx, code ? code : "", row);
  // The error cell stays as the close of a handle opened for the read left
  // it: callers read it after a refused code.
  *fw::Geterrcode() = 0;
  return found;
}

}  // namespace

int codestr_length(const char* structure) {
  // Running total over the structure: "4-4-2" goes 4, 5, 9, 10, 12.
  int length = 0;
  for (const char* p = structure ? structure : ""; *p && *p != ' '; ++p) {
    // The cast matters because isdigit is undefined for negative character values.
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      length += *p - '0';
    } else if (*p == '-') {
      length += 1;
    }
  }
  return length;
}

void nl_code_tails(const char* code, char* out1, char* out2, char* out3, char* out4, char* out5) {
  char padded[kNlCodeTextSize];
  ff::CopyPad(padded, sizeof padded, code ? code : "", 16);
  char* outs[] = {out1, out2, out3, out4, out5};
  // Each tail is what follows the first "-" of the one before.
  const char* tail = padded;
  // Once a tail is empty it stays empty, so the outputs after the last segment all become a single
  // blank. For "100-20-3" the third tail has no "-", which ends the search for the fourth and
  // fifth.
  for (int i = 0; i < 5; ++i) {
    if (i > 0 && *tail != '\0') {
      const char* dash = std::strchr(tail, '-');
      tail = dash == nullptr ? "" : dash + 1;
    }
    ff::Copy(outs[i], kNlCodeTextSize, *tail == '\0' ? " " : tail);
  }
}

const char* nl_code_segment(const char* code, int segment) {
  static char buffers[8][kNlCodeTextSize];
  static int index = 0;
  index = (index + 1) % 8;
  char* out = buffers[index];
  // Cleared first, so the early returns below hand back "" instead of an older result from this
  // buffer.
  out[0] = '\0';
  std::string text = code ? code : "";
  // Drops one leading segment per pass: for segment 2 of "100-20-3" the text becomes "20-3", and
  // the cut at the next "-" leaves "20".
  for (int i = 1; i < segment; ++i) {
    std::string::size_type dash = text.find('-');
    if (dash == std::string::npos) return out;
    text = text.substr(dash + 1);
  }
  // The loop does not run for a segment below 1, so without this test such a call would return the
  // first segment.
  if (segment < 1) return out;
  CopyText(out, kNlCodeTextSize, text.substr(0, text.find('-')));
  return out;
}

void nl_code_split_fixed(const char* code, char* out1, char* out2, char* out3, char* out4,
                         char* out5) {
  static constexpr int kWidths[5] = {16, 14, 12, 10, 8};
  char structure[kSysdirValueLength + 1];
  ff::Copy(structure, sizeof structure, syskey_val("NLCODESTR", "00"));
  int lengths[5] = {};
  {
    // The structure's segment lengths, at most five.
    int i = 0;
    const char* p = structure;
    // atoi stops at the "-", so each pass reads one whole number and then steps past its
    // separator. Lengths the structure lacks stay 0.
    while (i < 5 && *p) {
      lengths[i++] = std::atoi(p);
      p = std::strchr(p, '-');
      if (!p) break;
      ++p;
    }
  }
  std::string text = code ? code : "";
  char* outs[] = {out1, out2, out3, out4, out5};
  int start = 0;
  // Works by position, not by looking for "-" in the code. With "4-4-2" and "1000-2000-10" the
  // starts are 0, 5 and 10, giving the whole code, "2000-10" and "10", each padded; the last two
  // fields are blank. A field runs on past its own segment and is cut only by its output width.
  for (int i = 0; i < 5; ++i) {
    std::string field;
    if (lengths[i] > 0 && start < static_cast<int>(text.size())) field = text.substr(start);
    ff::CopyPad(outs[i], static_cast<size_t>(kWidths[i]) + 1,
                lengths[i] > 0 ? field.c_str() : "", kWidths[i]);
    // The separator is counted even after a segment of length 0: "4-0-2" starts its fields at 0, 5
    // and 6.
    start += lengths[i] + 1;
  }
}

int nl_target_company(char* buffer, int operation) {
  switch (operation) {
    case 1:
      // A null buffer stores an empty code but still switches the override on, so operation 3 then
      // answers -1 with "".
      std::snprintf(g_target_company, sizeof g_target_company, "%.*s", kNlTargetCompanyLength,
                    buffer ? buffer : "");
      g_target_on = true;
      WatchRun();
      return -1;
    case 2:
      g_target_company[0] = '\0';
      g_target_on = false;
      return -1;
    case 3:
      if (!g_target_on) return 0;
      // With a null buffer the call only asks whether the override is on.
      if (buffer) std::memcpy(buffer, g_target_company, sizeof g_target_company);
      return -1;
    default:
      return 0;
  }
}

int nl_security(const char* code) {
  KeepErrcode keep;
  // The scheme is switched on or off by the company's set-up only: it is
  // read once per run, not for every line checked.
  if (std::strcmp(syskey_setting("SECURITY"), "YES") != 0) return 1;
  char key[kCesecKeyLength + 1];
  // The group's terminator at key[4] is overwritten by the first character of the code, which
  // makes one 8-character key: group "AB" and code "7" give "AB  7   ".
  ff::CopyPad(key, 5, fw::Get_ugroup(), 4);
  ff::CopyPad(key + 4, sizeof key - 4, code ? code : "", 4);
  char row[kCesecRowLength] = {};
  if (!file_read(kCesecTable, kReadSlot, 'D', 1, key, 0, row, 0)) return 1;
  char enquiry = row[kCesecEnquiryOffset];
  char post = row[kCesecPostOffset];
  if (enquiry == 'y' && post == 'y') return 1;
  if (enquiry == 'n' && post == 'n') return 0;
  if (enquiry == 'y' && post == 'n') return 2;
  if (enquiry == 'n' && post == 'y') return 3;
  return 1;
}

int nl_shortcode_security(int code_handle, int mast_handle, const char* short_code,
                          int current_only, int popup) {
  if (std::strcmp(syskey_setting("SECURITY"), "YES") != 0) return 0;
  char first_key[kNlcodeKeyLength + 1];
  std::snprintf(first_key, sizeof first_key, "%-10.10s%4d", short_code ? short_code : "", 1);
  char row[kNlcodeRowLength] = {};
  char key[kNlcodeKeyLength + 1];
  // first_key stays unchanged through the walk: it marks where the short code's rows end and
  // restores the position afterwards.
  std::memcpy(key, first_key, sizeof key);
  if (!fw::dbi_read(code_handle, fw::kReadDirect, key, 1, 0, row, kNlcodeRowLength)) {
    if (popup) fw::fpopmsg("short_code_gone", short_code ? short_code : "", nullptr);
    return 1;
  }
  int refused = 0;
  while (refused == 0) {
    // The answer counts within the current row, so a refusal of the third target in the second row
    // also gives 3.
    for (int t = 0; t < kNlcodeTargets && refused == 0; ++t) {
      char target[kPostingCodeWidth + 1];
      std::snprintf(target, sizeof target, "%.*s", kPostingCodeWidth,
                    row + kNlcodeTargetOffset + t * kNlcodeTargetSize);
      if (target[0] == '\0' || IsBlank(target)) continue;
      char mast[kNlMastRowLength] = {};
      char mast_key[kPostingCodeWidth + 2];
      ff::Copy(mast_key, sizeof mast_key, target);
      if (!fw::dbi_read(mast_handle, fw::kReadDirect, mast_key, 1, 0, mast, kNlMastRowLength)) {
        continue;
      }
      if (nl_security_refuses(nl_security(mast + kNlmastSecurityOffset))) {
        refused = t + 1;
        if (popup) fw::fpopmsg("access_denied", target, short_code ? short_code : "", nullptr);
      }
    }
    if (refused != 0 || current_only) break;
    if (!fw::dbi_read(code_handle, fw::kReadNext, key, 1, 0, row, kNlcodeRowLength)) break;
    // The rows are read in key order, so the first row of another short code ends the walk.
    if (std::strncmp(row, first_key, kShortCodeWidth) != 0) break;
  }
  std::memcpy(key, first_key, sizeof key);
  fw::dbi_read(code_handle, fw::kReadDirect, key, 1, 0, row, kNlcodeRowLength);
  return refused;
}

int nl_kept_open(NlKeptTable* kept, const std::string& path, int mode) {
  // Only the path is compared, not `mode`: a table already open keeps the mode of its first
  // opening.
  if (kept->handle >= 0 && kept->path == path) return kept->handle;
  if (kept->handle >= 0) fw::dbi_close(kept->handle);
  kept->handle = AOpen(path.c_str(), nullptr, mode, nullptr, 1, 0);
  kept->path = path;
  // The callback keeps the cell's address, so the cell must outlive the handle.
  if (kept->handle >= 0) fw::onclose(kept->handle, &ForgetKept, kept, 0);
  return kept->handle;
}

int nl_account_get_or_create(const char* code, int cc_length, int acc_length, const int* segments,
                             const char* nl_dir, char* currency) {
  std::vector<char> row(kNlMastRowLength);
  return nl_account_get_or_create_row(code, cc_length, acc_length, segments, nl_dir, currency,
                                      row.data());
}

bool nl_company_account_read(const char* code, char* row) {
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, code ? code : "");
  if (file_company()[0] != '\0') return file_read(kNlmastTable, 1, 'D', 1, key, 0, row, 0) != 0;
  nl_valid_ctx ctx{};
  ctx.nl_dir = syskey_setting("NLFILESDD");
  ctx.mast_handle = file_handle(kNlmastTable, 1);
  ctx.remember = 1;
  return nl_mast_read(&ctx, key, row);
}

int nl_account_get_or_create_row(const char* code, int cc_length, int acc_length,
                                 const int* segments, const char* nl_dir, char* currency,
                                 char* row) {
  if (ReadMaster(nl_dir, code, row)) {
    // An existing account supplies its own currency; a newly created one takes it from the rows
    // used to generate it.
    ff::CopyMax(currency, kNlCurrencySize, row + kNlmastCcFieldOffset, 3);
    return 0;
  }
  if (cc_length == 0) return -1;
  std::vector<char> cc_row(kNlcostRowLength, '\0');
  std::vector<char> acc_row(kNlaccRowLength, '\0');
  // Must come before the generation, which takes the cost-centre and account rows this check was
  // given to fill.
  if (nl_auto_create_check(code, cc_length, acc_length, cc_row.data(), acc_row.data()) != 0) {
    return -1;
  }
  nl_generate_accounts(code, nl_dir, cc_row.data(), acc_row.data(), cc_length, acc_length,
                       segments);
  // A row that could not be written must not pass for a created account.
  if (!ReadMaster(nl_dir, code, row)) return -1;
  const char* source =
      cc_length > 0 ? cc_row.data() + kNlcostFieldOffset : acc_row.data() + kNlaccCurrencyOffset;
  ff::CopyMax(currency, kNlCurrencySize, source, 3);
  return 0;
}

int nl_curr_read(int handle, char* code, cencur_row* record) {
  char base[kCurrCodeSize];
  ff::CopyPad(base, sizeof base, syskey_val("NLBASECURR", "00"), 3);
  if (code[0] == '\0' || IsBlank(code)) std::memcpy(code, base, sizeof base);
  char wanted[kCurrCodeSize];
  // Padded to three characters like `base`, so that the comparisons do not depend on trailing
  // blanks in the caller's code.
  ff::CopyPad(wanted, sizeof wanted, code, 3);
  std::memset(record, 0, sizeof *record);
  bool is_base = std::strcmp(wanted, base) == 0;
  bool known = false;
  if (using_da0848()) {
    known = ce_curr_read(handle, code, record) == 1;
  } else if (handle >= 0) {
    // The rows of the code by its code key: the currency row first, then
    // its pairs; the pair with the base currency makes the record.
    KeepErrcode keep;
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, wanted);
    cencur_row row;
    // Only positions the handle: no row is taken and the status is not tested, so the loop starts
    // with the row after the one found.
    ARead(handle, fw::kReadDirect, key, 2, 0, nullptr, 0);
    // Bytes 5 to 7 of the key hold the wanted code and bytes 0 to 2 the other currency of the
    // pair. The loop ends at a negative status or at a row of another code.
    while (ARead(handle, fw::kReadNext, key, 2, 0, &row, sizeof row) >= 0 &&
           std::strncmp(row.key + 5, wanted, 3) == 0) {
      // For the base currency the first pair will do, because its operator and leading code are
      // overwritten below.
      if (is_base || std::strncmp(row.key, base, 3) == 0) {
        *record = row;
        known = true;
        break;
      }
    }
  }
  if (!known) {
    // Also removes whatever a failed ce_curr_read may have put into the record.
    std::memset(record, 0, sizeof *record);
    return 0;
  }
  if (is_base) std::snprintf(record->op, sizeof record->op, "*");
  std::memcpy(record->key, base, 3);
  return -1;
}

void nl_curr_display(int handle, const char* code, const char* type, double amount,
                     NlCurrDisplay* display) {
  std::memset(display, 0, sizeof *display);
  char currency[kCurrCodeSize];
  ff::CopyMax(currency, sizeof currency, code ? code : "", 3);
  cencur_row record;
  // Has to run before the decimals are read: a blank code is replaced in `currency` by the base
  // currency, and the decimals are then those of the base currency.
  bool known = nl_curr_read(handle, currency, &record) != 0;
  display->decimals = ce_curr_decimals(handle, currency);
  // Keeps the precision to one digit, since a negative one would make an invalid print format. 12
  // decimals show as "%20.9f", while display->decimals keeps the 12.
  int shown = display->decimals < 0 ? 0 : display->decimals > 9 ? 9 : display->decimals;
  std::snprintf(display->picture, sizeof display->picture, "N20.%d", shown);
  std::snprintf(display->format, sizeof display->format, "%%20.%1df", shown);
  ff::Copy(display->op, sizeof display->op, known ? record.op : "*");
  display->amount = amount;
  cencur_row type_row;
  if (ce_currtype_read(handle, type ? type : "", &type_row) == 1) {
    std::snprintf(display->type_text, sizeof display->type_text, "%.*s",
                  static_cast<int>(sizeof display->type_text) - 1, type_row.type_desc);
  }
}

// The leading blank is part of the match, so a line starting "EMU" gives 0, as does null.
int is_emu_line(const char* line) {
  return line != nullptr && std::strncmp(line, " EMU", 4) == 0 ? -1 : 0;
}

int nl_group_keys(int mast_handle, char* local_group, char* global_group, char* row, char kind) {
  if (mast_handle != -1) {
    char code[kPostingCodeWidth + 1];
    std::snprintf(code, sizeof code, "%.*s", kPostingCodeWidth, row + kNltranCodeOffset);
    // A failed lookup is kept as well, so consecutive rows of a missing account do not read the
    // table again.
    if (!g_group_cached || std::strcmp(code, g_group_code) != 0) {
      char mast[kNlMastRowLength] = {};
      char key[kPostingCodeWidth + 2];
      ff::Copy(key, sizeof key, code);
      // Its scope ends with this block: the status of the account read is hidden, that of the
      // counter steps below is not.
      KeepErrcode keep;
      g_group_kind = fw::dbi_read(mast_handle, fw::kReadDirect, key, 1, 0, mast, kNlMastRowLength)
                         ? mast[kNlmastDirectOffset]
                         : ' ';
      std::memcpy(g_group_code, code, sizeof code);
      g_group_cached = true;
      WatchRun();
    }
    kind = g_group_kind;
  }
  char* group = kind == 'G' ? global_group : local_group;
  const char* counter = kind == 'G' ? "NLGGROUPNO" : "NLGROUPNO";
  const char* sequence_key = kind == 'G' ? "NLSEQGROUP" : "NLSEQUENCE";
  // A new number goes into the caller's buffer, so passing the same buffers for the following rows
  // keeps them in one group. It stays there even when the sequence step below fails.
  if (group[0] == '\0' || IsBlank(group)) {
    char next[kNlGroupNumberLength + 1];
    if (!syskey_next(counter, next, kNlGroupNumberLength)) return 0;
    std::memcpy(group, next, sizeof next);
  }
  char sequence[kNlGroupNumberLength + 1];
  if (!syskey_next(sequence_key, sequence, kNlGroupNumberLength)) return 0;
  // The row is changed only after both counters have been stepped. The group fills bytes 371 to
  // 380 and its terminator falls on 381, so the sequence must be copied after it: 381 to 390, a
  // NUL at 391, then blanks from 392 to 401.
  ff::CopyPad(row + kNltranGroupOffset, kNlGroupNumberLength + 1, group, 10);
  std::memcpy(row + kNltranSequenceOffset, sequence, kNlGroupNumberLength);
  row[kNltranSequenceOffset + kNlGroupNumberLength] = '\0';
  std::memset(row + kNltranSequenceOffset + kNlGroupNumberLength + 1, ' ', kNlGroupNumberLength);
  return -1;
}

}  // namespace tp
