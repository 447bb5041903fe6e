/*
 * Decides whether a nominal posting code may be used and explains a refusal. A context is first
 * opened from a system directory or a company code, which gives it file handles and the segment
 * widths; it then serves any number of validations and is closed at the end. Validate tries the
 * code as a short code, then checks structure, master row, cost centre and account, and finally
 * security and project. Contexts that ask for it share a run-wide memory of rows and access
 * answers, kept per company and nominal directory until the run state is reset. Refusals leave
 * their text in the context and can pop up.
 */
#include "foundation/nl_validation.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/code_structure.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/run_state.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "nominal/nl_services.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;
constexpr int kStructSize = 32;

// The message id of each result (null: no message).
const char* ResultId(int result) {
  switch (result) {
    case kNlBadStructure:
      return "invalid_code_struct";
    case kNlMissing:
      return "post_code_missing";
    case kNlCannotCreate:
      return "cannot_create";
    case kNlNotDirect:
      return "acc_not_direct_post";
    case kNlCostMissing:
      return "cost_code_missing";
    case kNlAccountMissing:
      return "account_not_found";
    case kNlCostSuspended:
      return "cost_centre_susp";
    case kNlAccountSuspended:
      return "account_code_susp";
    case kNlCodeSuspended:
      return "posting_code_susp";
    case kNlSecurityRefused:
      return "access_denied";
    case kNlAccessRefused:
      return "access_error";
    case kNlProjectRequired:
      return "account_req_project";
    case kNlProjectRefused:
      return "account_inv_project";
    default:
      return nullptr;
  }
}

bool IsBlank(const char* text) {
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// Reads a row by key through a handle (no lock). True when read.
bool ReadByKey(int handle, const char* key, char* row, int length) {
  // A file that could not be opened has a negative handle and so behaves like a file without the
  // row; callers need no separate test.
  if (handle < 0) return false;
  char read_key[kMaxKeyLength + 1];
  ff::Copy(read_key, sizeof read_key, key);
  return ARead(handle, fw::kReadDirect, read_key, 1, 0, row, length) >= 0;
}

// Parses the three structures into the context.
void ParseStructures(nl_valid_ctx* ctx, const char* codestr, const char* ccstr, const char* acstr) {
  nl_codestr_parse(codestr, ctx->code_widths);
  // With a blank cost centre structure both lengths stay 0. A `cc_length` of 0 is what the rest of
  // the code takes as a code without cost centre and account parts.
  if (!IsBlank(ccstr)) {
    nl_codestr_parse(ccstr, ctx->cc_widths);
    nl_codestr_parse(acstr, ctx->acc_widths);
    ctx->cc_length = seg_code_length(ctx->cc_widths, 4);
    ctx->acc_length = seg_code_length(ctx->acc_widths, 4);
  }
}

// The run's memory of posting codes and short codes (nl_mast_read,
// nl_short_code_rows) of one company's nominal directory.
constexpr int kNlmastBalancesFrom = 232;  // open_per_bal ...
constexpr int kNlmastBalancesTo = 1176;   // ... prev_adj_rep, its end
// Entries kept before the memory starts again (a file of codes that are
// all different must not grow it without bound).
constexpr size_t kRememberedCodes = 8192;

// The longest posting code: the key width of "nlmast.m" in use.
constexpr size_t kMastCodeWidth = 16;

// Codes are looked up by their text without building a string of them.
struct CodeHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

struct CodeMemory {
  // code -> row
  std::unordered_map<std::string, std::string, CodeHash, std::equal_to<>> masters;
  std::unordered_map<std::string, std::vector<std::string>, CodeHash, std::equal_to<>> short_codes;
  // The access checks' answers for contexts that keep no answers of their
  // own (nothing in a run changes the user's rights or the scheme).
  nl_access_answers answers;
};
// One memory per company directory and nominal directory.
std::unordered_map<std::string, CodeMemory> g_memories;
// The run wrote a posting code (of whichever company): no account master is
// remembered for the rest of the run.
bool g_masters_off = false;

// The memory found last and what it was found for: a run asks for the same
// one line after line (an element of g_memories stays where it is until the
// map is cleared).
struct LastMemory {
  std::string company;
  std::string nl_dir;
  CodeMemory* memory = nullptr;
};
LastMemory g_last_memory;

void ForgetCodeMemory() {
  // The map and the pointer into it have to go together: clearing the map alone would leave
  // g_last_memory pointing at a destroyed entry.
  g_memories.clear();
  g_last_memory = LastMemory{};
  g_masters_off = false;
}
const fw::RunStateReset kForgetCodeMemory(&ForgetCodeMemory);

// The memory that answers for `ctx`; null when it does not remember.
CodeMemory* MemoryOf(const nl_valid_ctx* ctx) {
  // Contexts without `remember` get null here, and the readers then go to the files each time.
  if (!ctx->remember) return nullptr;
  std::string company = fw::company_dir();
  // Compares the directory exactly as the context holds it. A spelling with other trailing blanks
  // misses this shortcut but reaches the same entry through the trimmed key below.
  if (g_last_memory.memory != nullptr && company == g_last_memory.company &&
      ctx->nl_dir == g_last_memory.nl_dir) {
    return g_last_memory.memory;
  }
  std::string table = company;
  // The line break keeps the two parts apart, so "a" with "bc" and "ab" with "c" cannot share a
  // memory.
  table += '\n';
  // For a directory that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so
  // nothing is appended.
  table.append(ctx->nl_dir, 0, ctx->nl_dir.find_last_not_of(' ') + 1);
  CodeMemory* memory = &g_memories[table];
  g_last_memory.company = std::move(company);
  g_last_memory.nl_dir = ctx->nl_dir;
  g_last_memory.memory = memory;
  return memory;
}

// `text` without trailing blanks.
std::string_view Trimmed(const char* text) {
  // The result is a view into the caller's text: it costs no copy but must not outlive that buffer
  // or a change to it. Null gives an empty view, and leading blanks are kept.
  std::string_view out = text != nullptr ? std::string_view(text) : std::string_view();
  while (!out.empty() && out.back() == ' ') out.remove_suffix(1);
  return out;
}

// The memory of `ctx`, found once when first needed: a validation asks for
// it up to three times.
class MemoryOnce {
 public:
  explicit MemoryOnce(const nl_valid_ctx* ctx) : ctx_(ctx) {}
  CodeMemory* get() {
    // A separate flag is needed because null is a valid answer, meaning that the context does not
    // remember; testing the pointer would search again each time.
    if (!found_) {
      memory_ = MemoryOf(ctx_);
      found_ = true;
    }
    return memory_;
  }

 private:
  const nl_valid_ctx* ctx_;
  CodeMemory* memory_ = nullptr;
  bool found_ = false;
};

bool MastRead(nl_valid_ctx* ctx, CodeMemory* memory, const char* code, char* row);
const std::vector<std::string>& ShortCodeRows(nl_valid_ctx* ctx, CodeMemory* memory,
                                              const char* code);

// Where the access checks' answers for `ctx` are kept; null: nowhere.
nl_access_answers* AnswersOf(const nl_valid_ctx* ctx, MemoryOnce* memory) {
  // Answers held by the context itself win over the shared ones, and in that case the run's memory
  // is not looked up at all.
  if (ctx->answers != nullptr) return ctx->answers;
  CodeMemory* kept = memory->get();
  return kept != nullptr ? &kept->answers : nullptr;
}

// The user-rights check (fw::SecAccessCode(0, 0)), asked once where its
// answer is kept.
bool RightsAllow(nl_access_answers* answers) {
  if (answers == nullptr) return fw::SecAccessCode(0, 0) != 0;
  // A negative value means not asked yet; 0 and 1 are the kept refusal and permission.
  if (answers->rights < 0) answers->rights = fw::SecAccessCode(0, 0) != 0 ? 1 : 0;
  return answers->rights != 0;
}

// The NL security scheme's answer for security code `security`
// (nl_security), asked once per code where the answers are kept.
int SecurityAnswer(nl_access_answers* answers, const char* security) {
  if (answers == nullptr) return nl_security(security);
  // The raw answer of nl_security is stored, refusals included; nl_security_refuses interprets it
  // later.
  const auto it = answers->security.find(security);
  if (it != answers->security.end()) return it->second;
  const int answer = nl_security(security);
  answers->security.emplace(security, answer);
  return answer;
}

// Starts a context: zeroed, every handle closed.
void ClearContext(nl_valid_ctx* ctx) {
  *ctx = nl_valid_ctx{};
  // Options set before opening, such as `popups`, `remember` or `short_codes`, are wiped, so
  // callers set them after the open. Handles still held in the context are overwritten without
  // being closed, so close it before opening it again.
  ctx->mast_handle = ctx->cost_handle = ctx->acc_handle = ctx->code_handle = -1;
}

}  // namespace

int nl_files_open(int sysdir, nl_valid_ctx* ctx, int mode) {
  ClearContext(ctx);
  char codestr[kStructSize] = "", ccstr[kStructSize] = "", acstr[kStructSize] = "";
  char nl_dir[kSysdirValueLength + 1] = "";
  // Everything needed from the system directory is read before the first table is opened, because
  // the cost centre structure decides in mode 1 which tables are wanted.
  fw::t_rdsys(sysdir, "NLFILESDD", nl_dir, 1);
  ctx->nl_dir = nl_dir;
  fw::t_rdsys(sysdir, "NLCODESTR", codestr, 1);
  fw::t_rdsys(sysdir, "NLCCSTR", ccstr, 1);
  fw::t_rdsys(sysdir, "NLACSTR", acstr, 1);
  bool two_part = !IsBlank(ccstr);
  int result = 0;
  auto open = [&](const char* file, int* cell, int pass) {
    // The directory and the file name are joined as they are, so the directory value has to bring
    // its own separator.
    std::string path = ctx->nl_dir + file;
    int handle = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, pass, 0);
    if (handle >= 0) {
      *cell = handle;
    } else if (mode == 1) {
      *cell = -1;
    } else {
      *cell = -2;
      // The remaining files are still tried after a failure. On -2 some handles can therefore be
      // open, and the caller still has to close the context.
      result = -2;
    }
  };
  // Mode 1 tolerates missing files, marking them -1 with result 0, and opens the cost centre and
  // account files only for a two-part structure. Other modes try all four, mark a failure with -2
  // and answer -2.
  if (mode == 1) {
    open("nlmast.m", &ctx->mast_handle, 1);
    open("nlcode.m", &ctx->code_handle, 1);
    if (two_part) {
      open("nlcost.m", &ctx->cost_handle, 1);
      open("nlacc.m", &ctx->acc_handle, 1);
    }
  } else {
    open("nlmast.m", &ctx->mast_handle, 0);
    open("nlcode.m", &ctx->code_handle, 0);
    open("nlacc.m", &ctx->acc_handle, 0);
    open("nlcost.m", &ctx->cost_handle, 0);
  }
  ParseStructures(ctx, codestr, ccstr, acstr);
  return result;
}

int nl_files_open_co(const char* company, nl_valid_ctx* ctx, int mode) {
  ClearContext(ctx);
  char record[fw::kCompanyRecordLength];
  char code[32];
  ff::Copy(code, sizeof code, company ? company : "");
  // Both early returns leave the handles at -1 from ClearContext, so there is nothing to close
  // after them.
  if (!fw::CompanyDetails(code, record) || !co_table_path(code, "NLFILESDD", &ctx->nl_dir)) {
    return -2;
  }
  int sysdir = -1;
  if (!co_sysdir_open(fw::CompanyDirectory(code).c_str(), &sysdir, 0)) return -2;
  char codestr[kStructSize] = "", ccstr[kStructSize] = "", acstr[kStructSize] = "";
  fw::t_rdsys(sysdir, "NLCODESTR", codestr, 1);
  fw::t_rdsys(sysdir, "NLCCSTR", ccstr, 1);
  fw::t_rdsys(sysdir, "NLACSTR", acstr, 1);
  // The company's system directory is needed only for the three structures and is closed before
  // the tables are opened; the context does not hold it.
  fw::dbi_close(sysdir);
  bool two_part = !IsBlank(ccstr);
  int result = 0;
  auto open = [&](const char* file, int* cell) {
    // Starts negative so that an open that sets nothing counts as failed; the result is judged by
    // the handle alone.
    int handle = -1;
    co_open_table(code, nullptr, file, fw::kOpenUpdate, &handle, 0, 0);
    if (handle >= 0) {
      *cell = handle;
    } else {
      *cell = mode == 1 ? -1 : -2;
      if (mode != 1) result = -2;
    }
  };
  open("nlmast.m", &ctx->mast_handle);
  open("nlcode.m", &ctx->code_handle);
  if (two_part || mode != 1) {
    open("nlcost.m", &ctx->cost_handle);
    open("nlacc.m", &ctx->acc_handle);
  }
  ParseStructures(ctx, codestr, ccstr, acstr);
  return result;
}

void nl_files_close(nl_valid_ctx* ctx) {
  auto close = [](int* cell) {
    // The error code keeps the outcome of the last close made, so an earlier failure is
    // overwritten by a later success. Setting the cell to -1 makes a second call harmless.
    if (*cell >= 0) *fw::Geterrcode() = fw::dbi_close(*cell);
    *cell = -1;
  };
  close(&ctx->mast_handle);
  close(&ctx->code_handle);
  if (ctx->cc_length != 0) {
    close(&ctx->acc_handle);
    close(&ctx->cost_handle);
  }
}

namespace {

bool MastRead(nl_valid_ctx* ctx, CodeMemory* memory, const char* code, char* row) {
  const std::string_view key = Trimmed(code);
  // Only codes that can be a whole key are remembered.
  const bool kept =
      memory != nullptr && !g_masters_off && !key.empty() && key.size() <= kMastCodeWidth;
  if (kept) {
    const auto it = memory->masters.find(key);
    if (it != memory->masters.end()) {
      // The stored string was made with exactly this length. The error code is cleared as well, so
      // an error from an earlier call is not taken for this read's.
      std::memcpy(row, it->second.data(), kNlMastRowLength);
      *fw::Geterrcode() = 0;
      return true;
    }
  }
  const std::string read_key(key);
  // A missing code is not remembered, so one that is added later in the run is found by the next
  // read.
  if (!ReadByKey(ctx->mast_handle, read_key.c_str(), row, kNlMastRowLength)) return false;
  if (kept) {
    // Bytes 232 to 1175, 944 in all, are zeroed in the caller's row as well as in the kept copy,
    // so the first and the later answers agree. Balances from a context that remembers must not be
    // relied on; without remembering they come as stored.
    std::memset(row + kNlmastBalancesFrom, 0, kNlmastBalancesTo - kNlmastBalancesFrom);
    if (memory->masters.size() >= kRememberedCodes) memory->masters.clear();
    memory->masters.emplace(read_key, std::string(row, kNlMastRowLength));
  }
  return true;
}

const std::vector<std::string>& ShortCodeRows(nl_valid_ctx* ctx, CodeMemory* memory,
                                              const char* code) {
  // Holds the answer when there is no memory, so that reference lasts only until the next call.
  // With a memory the reference points into the map and lasts until its short codes are cleared.
  static std::vector<std::string> read;
  const std::string_view wanted = Trimmed(code);
  if (memory != nullptr) {
    const auto it = memory->short_codes.find(wanted);
    // An empty list is an answer too: unlike a missing master row, a short code without rows is
    // remembered.
    if (it != memory->short_codes.end()) return it->second;
  }
  read.clear();
  if (!wanted.empty() && wanted.size() <= static_cast<size_t>(kShortCodeWidth)) {
    // Positioned before the code's first row, then its rows in key order.
    char prefix[kShortCodeWidth + 1];
    // Padded to the full width so that only the exact code matches: "AB" becomes "AB" and eight
    // blanks, which the rows of "ABC" do not begin with.
    std::memset(prefix, ' ', kShortCodeWidth);
    std::memcpy(prefix, wanted.data(), wanted.size());
    prefix[kShortCodeWidth] = '\0';
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, prefix);
    // Reading on until the code changes or the file ends may set an error that means nothing to
    // the caller, so the former code is put back afterwards.
    const int status = *fw::Geterrcode();
    // No row is asked for: the key lacks the line number, so this only sets the position for the
    // kReadNext loop.
    fw::dbi_read(ctx->code_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    std::string row(kNlcodeRowLength, '\0');
    while (fw::dbi_read(ctx->code_handle, fw::kReadNext, key, 1, 0, row.data(),
                        kNlcodeRowLength) &&
           std::memcmp(row.data(), prefix, kShortCodeWidth) == 0) {
      read.push_back(row);
    }
    *fw::Geterrcode() = status;
  }
  if (memory == nullptr) return read;
  // Starting over destroys the lists already kept, and with them references returned earlier.
  if (memory->short_codes.size() >= kRememberedCodes) memory->short_codes.clear();
  // Moving leaves `read` in an unspecified state, which is fine because each use begins with a
  // clear. The insert succeeds, since the code was just looked up and not found.
  return memory->short_codes.emplace(std::string(wanted), std::move(read)).first->second;
}

}  // namespace

bool nl_mast_read(nl_valid_ctx* ctx, const char* code, char* row) {
  return MastRead(ctx, MemoryOf(ctx), code, row);
}

const std::vector<std::string>& nl_short_code_rows(nl_valid_ctx* ctx, const char* code) {
  return ShortCodeRows(ctx, MemoryOf(ctx), code);
}

void nl_mast_written() {
  // Only master rows are dropped; short codes and access answers stay. The flag also stops new
  // ones from being kept until ForgetCodeMemory resets it.
  for (auto& [table, memory] : g_memories) memory.masters.clear();
  g_masters_off = true;
}

// Builds the master row a new posting code would have, from its account and cost centre rows. It
// fills memory only and writes no file; fields not set here, balances among them, stay zero.
void nl_mast_from_acc(char* row, const char* code, const char* acc_row, const char* cc_row) {
  std::memset(row, 0, kNlMastRowLength);
  // The flags stand on every second byte, at 0, 2, 4, 6 and 8 from the start; the bytes between
  // stay zero and end each flag as a string.
  for (int i = 0; i < 5; ++i) row[kNlmastFlagOffset + 2 * i] = acc_row[kNlaccFlagOffset + 2 * i];
  // The lengths are taken from the master row's offsets, so the account row must lay out these two
  // text blocks in the same way. A change to one layout has to be made in both.
  std::memcpy(row + kNlmastText1Offset, acc_row + kNlaccText1Offset,
              kNlmastText2Offset - kNlmastText1Offset);
  std::memcpy(row + kNlmastText2Offset, acc_row + kNlaccText2Offset,
              kNlmastSuspendedOffset - kNlmastText2Offset);
  row[kNlmastSuspendedOffset] = acc_row[kNlaccSuspendedOffset];
  ff::CopyMax(row + kNlmastSecurityOffset, 5, acc_row + kNlaccSecurityOffset, 4);
  ff::Copy(row, kNlmastDescOffset, code);
  // strnlen bounds the read at 31 bytes in case the field has no terminator. The two descriptions
  // are joined without a blank between them and cut to the size of the master's field.
  std::string cc_desc(cc_row + kNlcostDescOffset, strnlen(cc_row + kNlcostDescOffset, 31));
  std::string acc_desc(acc_row + kNlaccDescOffset, strnlen(acc_row + kNlaccDescOffset, 31));
  std::snprintf(row + kNlmastDescOffset, kNlmastDescSize, "%s%s", cc_desc.c_str(),
                acc_desc.c_str());
  ff::Copy(
      row + kNlmastCcFieldOffset, kNlmastSecurityOffset - kNlmastCcFieldOffset,
      std::string(cc_row + kNlcostFieldOffset, strnlen(cc_row + kNlcostFieldOffset, 3)).c_str());
}

int nl_cc_acc_check(const char* code, nl_valid_ctx* ctx, char* row, int creatable) {
  std::string text = code ? code : "";
  // Splits at the parsed lengths and skips one separator: with lengths 3 and 4, "100-4000" gives
  // "100" and "4000". A code no longer than the first part and its separator gets an empty account
  // part, which also keeps substr within range.
  std::string cc_part = text.substr(0, static_cast<size_t>(ctx->cc_length));
  std::string acc_part = text.size() > static_cast<size_t>(ctx->cc_length) + 1
                             ? text.substr(static_cast<size_t>(ctx->cc_length) + 1,
                                           static_cast<size_t>(ctx->acc_length))
                             : std::string();
  std::vector<char> cc_row(kNlcostRowLength, '\0');
  if (!ReadByKey(ctx->cost_handle, cc_part.c_str(), cc_row.data(), kNlcostRowLength)) {
    // Errors are reported here with the failing part as argument, so Validate passes the result on
    // without reporting it again.
    nl_code_error(cc_part.c_str(), ctx, kNlCostMissing);
    return kNlCostMissing;
  }
  if (cc_row[kNlcostSuspendedOffset] == 'Y') {
    nl_code_error(cc_part.c_str(), ctx, kNlCostSuspended);
    return kNlCostSuspended;
  }
  std::vector<char> acc_row(kNlaccRowLength, '\0');
  if (!ReadByKey(ctx->acc_handle, acc_part.c_str(), acc_row.data(), kNlaccRowLength)) {
    nl_code_error(acc_part.c_str(), ctx, kNlAccountMissing);
    return kNlAccountMissing;
  }
  if (acc_row[kNlaccSuspendedOffset] == 'Y') {
    nl_code_error(acc_part.c_str(), ctx, kNlAccountSuspended);
    return kNlAccountSuspended;
  }
  // Without `creatable` the row is left alone, because it already holds the master row read from
  // the file.
  if (creatable) nl_mast_from_acc(row, text.c_str(), acc_row.data(), cc_row.data());
  return kNlValid;
}

void nl_code_error(const char* argument, nl_valid_ctx* ctx, int result) {
  const char* id = ResultId(result);
  // Leaves the context's earlier message in place, so the text is meaningful only after a refusal.
  if (id == nullptr) return;
  const char* arg = argument ? argument : "";
  std::string user = fw::ch_getuser();
  std::string group = fw::Get_ugroup();
  // The messages belong to another application than the caller's, so the switch is undone before
  // returning. The text is stored even with pop-ups off, which lets such a caller show it in its
  // own way.
  fw::saveapp();
  fw::setapp("nl", "system", 0);
  if (result == kNlAccessRefused) {
    ff::Copy(ctx->message, sizeof ctx->message,
             fw::fmsg(id, user.c_str(), group.c_str(), arg, nullptr));
    if (ctx->popups) fw::fpopmsg(id, user.c_str(), group.c_str(), arg, nullptr);
  } else {
    ff::Copy(ctx->message, sizeof ctx->message, fw::fmsg(id, arg, nullptr));
    if (ctx->popups) fw::fpopmsg(id, arg, nullptr);
  }
  fw::restapp();
}

namespace {

// Whether `code` (trailing blanks ignored) is `known` (likewise), a code
// nl_mast_read could have read as a whole key.
bool SameCode(const char* code, const char* known) {
  const std::string_view a = Trimmed(code), b = Trimmed(known);
  // The length limit keeps a cut-off key from counting as a match, and an empty known code matches
  // nothing.
  return !b.empty() && b.size() <= kMastCodeWidth && a == b;
}

int Validate(char* code, char* row, nl_valid_ctx* ctx, const char* project,
             const char* known_code, const char* known_row) {
  MemoryOnce memory(ctx);
  nl_access_answers* answers = AnswersOf(ctx, &memory);
  // A caller that wants no row gets one on the stack (cleared below).
  char own_row[kNlMastRowLength];
  // Later steps read flags and the security code from the row, so one is needed even when the
  // caller does not want it.
  if (row == nullptr) row = own_row;
  std::memset(row, 0, kNlMastRowLength);
  // A refusal does not clear the row: after a suspended code, for instance, it still holds what
  // was read.
  auto refuse = [&](int result, const char* argument) {
    nl_code_error(argument, ctx, result);
    return result;
  };

  bool short_code = false;
  // A short code has at most 10 characters: a longer code whose first 10
  // characters name one is not that short code.
  size_t code_length = std::strlen(code);
  while (code_length > 0 && code[code_length - 1] == ' ') --code_length;
  if (ctx->short_codes && ctx->code_handle >= 0 &&
      code_length <= static_cast<size_t>(kShortCodeWidth)) {
    char key[kNlcodeKeyLength + 1];
    char* end = key + ff::CopyPad(key, sizeof key, code, 10);
    // The key is the code padded to 10 characters and a line number 4 wide, so it names the first
    // line. The fifth byte copied is the terminator.
    std::memcpy(end, "   1", 5);  // "%4d" of 1
    char short_row[kNlcodeRowLength] = {};
    char wanted[kShortCodeWidth + 1];
    ff::CopyPad(wanted, sizeof wanted, code, 10);
    bool found = false;
    if (ctx->remember) {
      // The short code's first line, from the rows the run remembers.
      for (const std::string& line : ShortCodeRows(ctx, memory.get(), wanted)) {
        if (std::memcmp(line.data(), key, kNlcodeKeyLength) == 0) {
          std::memcpy(short_row, line.data(), kNlcodeRowLength);
          found = true;
          break;
        }
      }
    } else {
      // A successful read is not enough: the row must also carry the same ten characters.
      found = ReadByKey(ctx->code_handle, key, short_row, kNlcodeRowLength) &&
              std::strncmp(short_row, wanted, kShortCodeWidth) == 0;
    }
    if (found) {
      if (!RightsAllow(answers)) return refuse(kNlAccessRefused, code);
      // A short code brings only its description. The structure, master, cost centre, direct
      // posting and suspension checks are skipped, and the security field stays as cleared.
      ff::CopyMax(row + kNlmastDescOffset, kNlmastDescSize, short_row + kNlcodeDescOffset,
                  kNlmastDescSize - 1);
      short_code = true;
    }
  }

  if (!short_code) {
    // Comes before the read and before the comparison with the known code, so both work on a code
    // that fits the structure.
    if (nl_code_format(code, ctx->code_widths) != 0) return refuse(kNlBadStructure, code);
    bool found;
    if (known_row != nullptr && SameCode(code, known_code)) {
      // The row the caller has just read through this context.
      std::memcpy(row, known_row, kNlMastRowLength);
      *fw::Geterrcode() = 0;
      found = true;
    } else {
      found = MastRead(ctx, memory.get(), code, row);
    }
    // Asked after the read but before a missing code is reported, so a user without rights gets
    // the access refusal whether or not the code exists.
    if (!RightsAllow(answers)) return refuse(kNlAccessRefused, code);
    bool creatable = false;
    if (!found) {
      // Only a two-part code can be built from its cost centre and account, so a one-part code
      // that is missing is refused at once.
      if (ctx->no_create || ctx->cc_length == 0) return refuse(kNlMissing, code);
      std::vector<char> cc_row(kNlcostRowLength, '\0');
      std::vector<char> acc_row(kNlaccRowLength, '\0');
      // Only the verdict is used. The two rows are discarded, and nl_cc_acc_check reads them again
      // through the context's own handles.
      if (nl_auto_create_check(code, ctx->cc_length, ctx->acc_length, cc_row.data(),
                               acc_row.data()) != 0) {
        return refuse(kNlCannotCreate, code);
      }
      creatable = true;
    }
    // Applies to existing codes too, so suspending one cost centre or account blocks the posting
    // codes that use it. For a creatable code this call also fills the row that the next two tests
    // look at.
    if (ctx->cc_length != 0) {
      int result = nl_cc_acc_check(code, ctx, row, creatable ? 1 : 0);
      if (result != kNlValid) return result;
    }
    // Only an explicit 'N' blocks direct posting; an empty flag lets the code through.
    if (ctx->direct_only && row[kNlmastDirectOffset] == 'N') return refuse(kNlNotDirect, code);
    if (row[kNlmastSuspendedOffset] == 'Y') return refuse(kNlCodeSuspended, code);
  }

  char security[5];
  ff::CopyMax(security, sizeof security, row + kNlmastSecurityOffset, 4);
  // Reached by short codes and full codes alike, with at most four characters of security code
  // taken from the row.
  if (nl_security_refuses(SecurityAnswer(answers, security))) {
    return refuse(kNlSecurityRefused, code);
  }

  // A null project means the caller does not deal in projects and skips the check, whereas a blank
  // one counts as left empty and is refused for type "P". Post types other than "P" and "D" accept
  // both.
  if (project != nullptr && using_da0567()) {
    std::string post_type = nl_post_type(code);
    if (post_type == "P" && IsBlank(project)) return refuse(kNlProjectRequired, code);
    if (post_type == "D" && !IsBlank(project)) return refuse(kNlProjectRefused, code);
  }
  return kNlValid;
}

}  // namespace

int nl_code_validate(char* code, char* row, nl_valid_ctx* ctx, const char* project) {
  return Validate(code, row, ctx, project, nullptr, nullptr);
}

// Saves a second read when the caller already holds the master row. `known_row` must be a full
// kNlMastRowLength bytes and is used only if the codes match; a code recognised as a short code
// ignores it.
int nl_code_validate_known(char* code, char* row, nl_valid_ctx* ctx, const char* project,
                           const char* known_code, const char* known_row) {
  return Validate(code, row, ctx, project, known_code, known_row);
}

std::string nl_post_type(const char* code) {
  FxContext* fx = file_fx(kNlmastTable);
  // Each failure in this function answers an empty type, which Validate treats as having no
  // project rule.
  if (fx == nullptr) return "";
  // The column's place is looked up at run time, and -1 stands for not found.
  int x_offset = -1, x_length = 0;
  for (const FxEntry& entry : fx->entries) {
    if (entry.table != kNlprxTable) continue;
    for (const FxColumn& column : entry.columns) {
      if (std::strcmp(column.name, "post_type") == 0) {
        x_offset = column.x_offset;
        x_length = column.length;
      }
    }
  }
  if (x_offset < 0) return "";
  std::vector<char> x(
      static_cast<size_t>(fx->x_size > x_offset + x_length ? fx->x_size : x_offset + x_length),
      '\0');
  std::vector<char> row(kNlMastRowLength, '\0');
  char key[kMaxKeyLength + 1];
  ff::Copy(key, sizeof key, code ? code : "");
  // Selects the extension table before the read that is to fill `x`. The read goes through the
  // table number and slot, not through the handles of a context.
  file_select_ext(kNlmastTable, kNlprxTable, 0);
  if (file_readx(kNlmastTable, kReadSlot, -1, 'D', 1, key, 0, row.data(), x.data(), 0, 0, 0) != 1) {
    return "";
  }
  // The column may fill its width without a terminator, so the length is bounded; trailing blanks
  // are then removed so that "P" compares equal.
  std::string value(x.data() + x_offset, strnlen(x.data() + x_offset, x_length));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value;
}

}  // namespace tp
