/*
 * Decides who may authorise a held nominal journal, carries out or withdraws the authorisation,
 * and edits the journal's default codes on a form. Entitlement comes from the user's activity row
 * (permission, limit, expiry date) and from the chain of managers those rows form. Authorisation
 * runs from a first read through the entitlement, line and dispute checks and the regeneration of
 * the control lines to a second locked read, whose totals decide whether the journal is released.
 * The form edits the extension record in the caller's memory, while withdrawal rewrites the stored
 * journal at once. Routines that switch the application for messages and forms save it first and
 * must restore it on each way out.
 */
#include "nominal/nluactfns.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "audit/audit_report.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/passwords.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "framework/user.h"
#include "foundation/vat_codes.h"
#include "nominal/account_filters.h"
#include "nominal/desc_show.h"
#include "nominal/gen_text.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "nominal/ie_services.h"
#include "nominal/nliefunc.h"
#include "projects/pr_browse.h"
#include "table/extension_rows.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// ReadLocked pauses one second between tries in an unattended run, so 600 retries make it give up
// on a locked page after roughly ten minutes.
constexpr int kLockTries = 600;
// Row buffers of the project ("prpj.m") and expense ("prer.m") lookups.
constexpr size_t kProjectRowLength = 800;
constexpr size_t kExpenseRowLength = 128;

// Trailing blanks and NULs both go, since record columns may be padded with either; at the front
// only blanks are removed. A text of blanks alone becomes empty.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// Stops at the first NUL or at `width`, whichever comes first, so a column that fills its full
// width needs no terminator.
std::string Text(const char* p, int width) {
  return Trim(std::string(p, strnlen(p, static_cast<size_t>(width))));
}

// Copies the bytes because a number inside a record buffer need not be aligned for a double. The
// caller must have eight readable bytes at `p`.
double GetDouble(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// A blank date means no expiry, and a date that datchk does not turn into a positive day number is
// treated the same way. The expiry day itself still counts as valid; the user is expired from the
// day after.
bool Expired(const std::string& expiry) {
  if (expiry.empty()) return false;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const int day = fw::datchk(expiry.c_str());
  return day > 0 && day < fw::datchk(fw::Getsysdate());
}

// A limit of -1 means unlimited. Otherwise the limit is inclusive and compared at two decimals, so
// that binary fractions do not tip the result: with a limit of 500, an amount of 500.00 gives 0
// and passes, while 500.01 gives 0.01 and fails.
bool WithinLimit(const NluactRow& row, double amount) {
  return row.limit == -1 || fw::veskround(amount - row.limit, 2) <= 0;
}

bool Allowed(const NluactRow& row) {
  return row.allow_authorise == "y" || row.allow_authorise == "Y";
}

}  // namespace

// Reads one activity row by user id, blank-padded to the ten characters of the key. `out` may be
// null when only the existence of the row matters, as in auth_login. A blank or null id is refused
// without a read, and on a 0 result `out` keeps its earlier contents.
int nluact_read(const char* user, NluactRow* out) {
  const std::string id = Trim(user ? user : "");
  if (id.empty()) return 0;
  std::vector<char> row(kNluactRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-10.10s", id.c_str());
  if (file_read(kNluactTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) return 0;
  if (out != nullptr) {
    // These offsets describe the record layout and are repeated in RowOf and in the column set-up
    // of Browse, so a change of layout has to be made in all three places.
    out->user = Text(row.data(), 10);
    out->manager = Text(row.data() + 10, 10);
    out->name = Text(row.data() + 20, 32);
    out->department = Text(row.data() + 52, 12);
    out->manager_name = Text(row.data() + 64, 32);
    out->allow_authorise = Text(row.data() + 96, 2);
    out->expiry_date = Text(row.data() + 108, 10);
    out->telephone = Text(row.data() + 118, 18);
    out->limit = GetDouble(row.data() + 136);
  }
  return 1;
}

// Permission, limit and expiry must all pass. True is -1 here, not 1, so callers should test for
// non-zero.
int user_may_authorise(const char* user, double amount) {
  NluactRow row;
  if (!nluact_read(user, &row)) return 0;
  if (!Allowed(row) || !WithinLimit(row, amount) || Expired(row.expiry_date)) return 0;
  return -1;
}

// The user must be entitled for the amount and must also be the named authoriser or stand above
// that person in the manager chain. If U1 is named, U1's manager is U2 and U2's manager is U3,
// then U1, U2 and U3 pass when entitled, and an entitled U4 outside the chain does not.
int user_may_authorise_for(const char* user, const char* assigned, double amount) {
  // Only an entitled authoriser authorises, whoever the journal names.
  if (!user_may_authorise(user, amount)) return 0;
  const std::string me = Trim(user ? user : "");
  const std::string named = Trim(assigned ? assigned : "");
  if (me == named) return -1;
  NluactRow row;
  // When the named authoriser is blank or has no activity row there is no chain to climb, and
  // being entitled is enough.
  if (!nluact_read(named.c_str(), &row)) return -1;
  std::set<std::string> met = {named};
  for (;;) {
    const std::string manager = row.manager;
    // A blank manager or a user who is their own manager marks the top of the chain: the user was
    // not met on the way, so the answer is no.
    if (manager.empty() || manager == row.user) return 0;
    if (manager == me) return -1;
    // Manager columns can form a ring, such as U1 to U2 and back to U1. A manager met for the
    // second time ends the walk, which would otherwise not finish.
    if (!met.insert(manager).second) return 0;
    if (!nluact_read(manager.c_str(), &row)) return 0;
  }
}

// Climbs the manager chain from `user` to the first person who has the permission and a large
// enough limit. When nobody qualifies, the last id reached is returned, which may even be a
// manager without an activity row, so the result is a suggestion and callers must still check it
// with user_may_authorise.
std::string nluact_find_authoriser(const char* user, double amount) {
  std::string current = Trim(user ? user : "");
  std::set<std::string> met;
  NluactRow row;
  while (met.insert(current).second && nluact_read(current.c_str(), &row)) {
    // The limit must exceed the amount here: for an amount of 500, a limit of 500 moves on to the
    // manager and a limit of 501 stops the climb. The expiry date is not considered.
    if (Allowed(row) && (row.limit == -1 || row.limit > amount)) break;
    if (row.manager.empty() || row.manager == row.user) break;
    // Tested before `current` moves on, so that in a ring of managers the result stays on the last
    // new person instead of returning to an earlier one.
    if (met.count(row.manager) != 0) break;
    current = row.manager;
  }
  return current;
}

std::string nluact_user_name(const char* user) {
  NluactRow row;
  return nluact_read(user, &row) ? row.name : "";
}

// Asks whether the user can authorise anything at all, without regard to an amount or the expiry
// date. A limit of 0 rules the user out, while -1 (unlimited) counts.
int nluact_is_authoriser(const char* user) {
  NluactRow row;
  if (!nluact_read(user, &row)) return 0;
  return Allowed(row) && row.limit != 0 ? -1 : 0;
}

namespace {

// Row filters receive nothing but the row, so the amount for EntitledRow travels through this
// variable; nluact_browse_authorisers must set it before the browse starts.
double g_browse_amount = 0;

// The activity row in the browse's buffer as a NluactRow.
NluactRow RowOf(const char* row) {
  NluactRow r;
  r.user = Text(row, 10);
  r.manager = Text(row + 10, 10);
  r.allow_authorise = Text(row + 96, 2);
  r.expiry_date = Text(row + 108, 10);
  r.limit = GetDouble(row + 136);
  return r;
}

// Applies the same test as nluact_is_authoriser, but to the row already in the browse buffer,
// which saves a second read.
int AuthoriserRow(const char* row) {
  const NluactRow r = RowOf(row);
  return Allowed(r) && r.limit != 0 ? 1 : 0;
}

// Applies the three tests of user_may_authorise to the browsed row, so the list offers just the
// users who would pass for g_browse_amount.
int EntitledRow(const char* row) {
  const NluactRow r = RowOf(row);
  return Allowed(r) && WithinLimit(r, g_browse_amount) && !Expired(r.expiry_date) ? 1 : 0;
}

// Lets the operator pick a user, starting at the id in `user`, and returns 1 when F9 chose one.
// `user` must have room for 11 bytes and is left alone unless a row is chosen. A null `filter`
// lists the rows unfiltered.
int Browse(char* user, fw::BrRowFilter filter) {
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  const int handle = file_open_msg(kNluactTable, 1, 0);
  int result = 0;
  if (handle >= 0) {
    std::vector<char> row(kNluactRowLength + 1, '\0');
    // The columns are bound to addresses inside `row`, which the browse refills for each line. The
    // buffer must therefore not be resized or released before fw::browse returns.
    fw::BrFormat(1, "User", 'S', 9, 0, row.data());
    fw::BrFormat(2, "Name", 'S', 31, 0, row.data() + 20);
    fw::BrFormat(3, "Department", 'S', 11, 0, row.data() + 52);
    fw::BrFormat(4, "Telephone", 'S', 17, 0, row.data() + 118);
    fw::BrFormat(5, "Manager", 'S', 9, 0, row.data() + 10);
    fw::BrFormat(6, "Manager's name", 'S', 31, 0, row.data() + 64);
    fw::BrFormat(7, "A", 'S', 1, 0, row.data() + 96);
    fw::BrFormat(8, "Limit", 'N', 8, 2, row.data() + 136);
    fw::BrFormat(9, "Expires", 'S', 9, 0, row.data() + 108);
    fw::BrTitle(fw::fmsg("gl_users", nullptr));
    if (filter != nullptr) fw::BrSelrec(filter);
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", user ? user : "");
    if (fw::browse(9, handle, key, 10, 1, row.data(), kNluactRowLength) == 9) {
      std::snprintf(user, 11, "%s", Text(row.data(), 10).c_str());
      result = 1;
    }
  }
  fw::restapp();
  return result;
}

}  // namespace

int nluact_browse(char* user, int authorisers_only) {
  return Browse(user, authorisers_only ? AuthoriserRow : nullptr);
}

int nluact_browse_authorisers(char* user, double amount) {
  g_browse_amount = amount;
  return Browse(user, EntitledRow);
}

namespace {

// Reads one page with its extension record into the caller's buffers, which must hold
// kNljrnRowLength and kNljrnExtLength bytes. A page number for which no key can be built counts as
// a page that is not there.
bool ReadPage(int handle, const char* journal, int page_no, bool lock, char* page, char* x) {
  char key[kJrKeyLength + 1];
  if (!nljrn_page_key(journal, page_no, key)) return false;
  return nljrn_readx(handle, fw::kReadDirect, key, lock ? 1 : 0, page, x) == 1;
}

}  // namespace

// A journal waits when an authoriser is named but nobody has authorised it yet. Only the two
// extension columns are looked at, not the status, and a journal that cannot be read is reported
// as not waiting.
int jrn_awaiting_auth(const char* journal) {
  const int handle = file_open_msg(kNljrnTable, 3, 0);
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char number[11];
  std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
  if (handle < 0 || !ReadPage(handle, number, 0, false, page.data(), x.data())) return 0;
  return !jrn_x_text(x.data(), "authoriser", 9).empty() &&
                 jrn_x_text(x.data(), "authorised_by", 9).empty()
             ? -1
             : 0;
}

// Walks the journal page by page and returns the code of the first problem met, 0 when there is
// none, or 99 when page 0 cannot be read. The codes 5 to 12 are those auth_reason_text translates.
// Mode "A" runs the full checks; any other mode looks just at the error flags already stored on
// the lines.
int jrn_line_checks(const char* journal, nl_valid_ctx* ctx, const char* mode) {
  const int handle = file_open_msg(kNljrnTable, 3, 0);
  char number[11];
  std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  if (handle < 0 || !ReadPage(handle, number, 0, false, page.data(), x.data())) return 99;
  const bool full = mode != nullptr && mode[0] == 'A';
  const NlJournalLayout& m = nl_journal_layout(false);
  const int first_slot = nljrn_first_slot();
  const int error_at = fx_x_offset(kNljrnTable, "error_flag");
  const std::string base = Trim(nl_base_curr());
  // Taken from page 0 before the loop overwrites the buffer; the exchange rates of lines on later
  // pages are looked up with this same date.
  const std::string date = Text(page.data() + kJrDate, 10);
  const bool projects = full && syskey_yes("PR_INSTAL", "00");
  std::vector<char> prjx(kPrjxRowLength + 1, '\0');
  std::vector<char> project_row(kProjectRowLength, '\0'), expense_row(kExpenseRowLength, '\0');
  for (int p = 0; p <= kNljrnMaxPage; ++p) {
    // Page 0 is already in the buffer from the read above. The first page that cannot be read ends
    // the journal.
    if (p > 0 && !ReadPage(handle, number, p, false, page.data(), x.data())) break;
    // Cleared for every page, because a page without a project row would otherwise be checked
    // against the codes of the page before it.
    std::fill(prjx.begin(), prjx.end(), '\0');
    if (projects) {
      char key[kMaxKeyLength + 1] = {};
      nljrn_page_key(number, p, key);
      if (prjx_read(prjx.data(), 0, 3, 'D', 1, key) != 1) std::fill(prjx.begin(), prjx.end(), '\0');
    }
    int used = std::atoi(std::string(page.data() + kJrTotalLines, 3).c_str());
    // The line count is text from the record. Limiting it to the range from 0 to the lines of a
    // page keeps a damaged count from driving the slot offsets past the buffers.
    used = std::max(0, std::min(used, nljrn_lines_per_page()));
    for (int slot = first_slot; slot < first_slot + used; ++slot) {
      // The flags are two bytes apart, so slot 3 is found 6 bytes after the start of the column.
      // The test comes before the mode test because it applies in every mode.
      if (error_at >= 0 && x[static_cast<size_t>(error_at + 2 * slot)] == 'E') return 5;
      if (!full) continue;
      const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
      // A cleared line keeps its slot and is still counted, but carries the delete text in place
      // of an account, so there is nothing to validate on it.
      if (code.empty() || code == "DELETE" || code == fw::fmsg("delete", nullptr)) continue;
      if (projects) {
        const std::string project =
            Text(prjx.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize);
        const std::string expense =
            Text(prjx.data() + kPrjxExpenseOffset + kPrjxCodeSize * slot, kPrjxCodeSize);
        if (!project.empty()) {
          // The lookup answers 1 for a usable code, 0 for a missing one and another value for one
          // this user may not use. This gives 7 or 8 for projects and, in the same way, 9 or 10
          // for expense codes.
          const int known = proj_desc_show(project_row.data(), project.c_str(), 0, 0);
          if (known != 1) return known == 0 ? 7 : 8;
        }
        if (!expense.empty()) {
          const int known = exp_desc_show(expense_row.data(), expense.c_str(), 0, 0);
          if (known != 1) return known == 0 ? 9 : 10;
        }
      }
      // Without a context the account and cost centre checks are skipped; the currency check below
      // still runs.
      if (ctx != nullptr) {
        ctx->popups = 0;
        char buffer[kNlCodeBufferSize] = {};
        std::snprintf(buffer, sizeof buffer, "%s", code.c_str());
        std::vector<char> master(kNlMastRowLength + 1, '\0');
        if (nl_code_validate(buffer, master.data(), ctx, nullptr) != 0) return 6;
        if (ctx->cc_length > 0) {
          std::vector<char> cost(kNlcostRowLength + 1, '\0');
          char key[kMaxKeyLength + 1] = {};
          // The cost centre is the leading part of the account code: with a cc_length of 3,
          // account "ABC1234" is looked up as "ABC".
          std::snprintf(key, sizeof key, "%-.*s", ctx->cc_length, code.c_str());
          if (file_read(kNlcostTable, 3, 'D', 1, key, 0, cost.data(), 0) != 1) return 11;
        }
      }
      const std::string currency = Text(page.data() + m.curr_code + 4 * slot, 4);
      // A line in the base currency, or with no currency, needs no conversion and therefore no
      // rate.
      if (currency.empty() || currency == base) continue;
      const std::string type = Text(page.data() + m.curr_type + 4 * slot, 4);
      if (using_da0659()) {
        if (cur_conv_get(currency.c_str(), base.c_str(), type.c_str(), nl_year(), nl_period(),
                         date.c_str(), "", 0, 0) != 0) {
          return 12;
        }
      } else {
        const int found = cur_rate_lookup(currency.c_str(), nl_year(), base.c_str(), type.c_str(),
                                          nl_period(), date.c_str(), "");
        if (found == -1 || found == -3) return 12;
      }
    }
  }
  return 0;
}

// The notes of a journal share a 16-character key prefix, 6 for "NL001" and 10 for the journal
// number. Scanning by that prefix covers notes on individual lines as well as on the journal, and
// the first disputed one settles the answer.
int jrn_has_dispute(const char* journal) {
  const int handle = gen_text_open(fw::kOpenRead);
  if (handle < 0) return 0;
  char prefix[kGenTextKeyLength + 1];
  std::snprintf(prefix, sizeof prefix, "%-6.6s%-10.10s", "NL001", journal ? journal : "");
  int disputed = 0;
  for (const std::vector<char>& row : gen_text_rows(handle, prefix)) {
    if (gen_note_disputed(row.data())) {
      disputed = -1;
      break;
    }
  }
  fw::dbi_close(handle);
  return disputed;
}

// Looks up the note of one line directly, with a key that begins with the same 16 characters as
// the prefix in jrn_has_dispute and adds ten blanks, the line number in four digits and sixteen
// blanks.
int jrn_line_has_dispute(const char* page, int slot) {
  if (page == nullptr) return 0;
  // Later pages carry their number after a slash in the eleventh character: "J100      /002" is
  // page 2. Without the slash the row is page 0. The line number in the key counts across pages,
  // so it needs both the page and the slot.
  const int page_no = page[10] == '/' ? std::atoi(std::string(page + 11, 3).c_str()) : 0;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-6.6s%-10.10s%-10.10s%4d%-16.16s", "NL001",
                std::string(page, strnlen(page, 10)).c_str(), "",
                nljrn_line_number(page_no, slot), "");
  const int handle = gen_text_open(fw::kOpenRead);
  if (handle < 0) return 0;
  std::vector<char> row(kGenTextRowLength + 1, '\0');
  const bool found = ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), kGenTextRowLength) >= 0;
  fw::dbi_close(handle);
  return found && gen_note_disputed(row.data()) ? -1 : 0;
}

// Turns a result code of the authorisation or of jrn_line_checks into message text, switching to
// the application that holds these messages. A code without a message of its own yields the
// "unknown_error" text with its number.
std::string auth_reason_text(int code) {
  // The position in the table is the code itself, so 7 gives "invalid_pr_code". Entries must not
  // be reordered, and the range test below has to grow with the table.
  static const char* const kIds[] = {
      "",                 "not_found",      "not_awaiting",     "not_auth",
      "not_balanced",     "lines_in_error", "invalid_gl_code",  "invalid_pr_code",
      "inaccess_pr_code", "invalid_er_code", "inaccess_er_code", "invalid_cost",
      "invalid_curr",     "inv_pr_map"};
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  std::string text;
  if (code >= 0 && code <= 13) {
    text = code == 0 ? "" : fw::fmsg(kIds[code], nullptr);
  } else if (code == 21) {
    text = fw::fmsg("dispute_forbid", nullptr);
  } else if (code == 22) {
    text = fw::fmsg("ie_create_failed", nullptr);
  } else if (code == 24) {
    text = fw::fmsg("no_value", nullptr);
  } else if (code == 98) {
    text = fw::fmsg("cleared", nullptr);
  } else {
    text = fw::fmsg("unknown_error", std::to_string(code).c_str(), nullptr);
  }
  fw::restapp();
  return text;
}

namespace {

// Reads page 0 with lock, retrying a page locked elsewhere after "locked"
// (in an unattended run after a pause instead), a bounded number of times.
bool ReadLocked(int handle, const char* journal, char* page, char* x) {
  for (int tries = 0;; ++tries) {
    if (ReadPage(handle, journal, 0, true, page, x)) return true;
    // Only the error for a page locked elsewhere is worth another try; any other failure ends at
    // once. On success the page remains locked and the caller has to release it.
    if (*fw::Geterrcode() != -8 || tries >= kLockTries) return false;
    if (fw::is_unattended()) {
      fw::sleep_seconds(1);
    } else {
      fw::fpopmsg("locked", journal, nullptr);
    }
  }
}

// Shows the reason and hands the code back, so a caller can refuse and return in one statement.
// The popup waits for the operator, so the journal's lock should be released before the call, as
// the balance checks in Authorise do.
int Refuse(const char* journal, int code) {
  fw::poplist(fw::fmsg("cannot_auth", Trim(journal).c_str(), nullptr),
              auth_reason_text(code).c_str(), nullptr);
  return code;
}

// Works in two phases. The first read supplies the data for the checks and is unlocked at once;
// after the control lines are regenerated the journal is read again with lock, and that copy is
// tested for balance, stamped and rewritten.
int Authorise(const char* user, const char* journal, nl_valid_ctx* ctx) {
  const int handle = file_open_msg(kNljrnTable, 4, 0);
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  if (handle < 0 || !ReadLocked(handle, journal, page.data(), x.data())) {
    fw::fpopmsg("not_found", Trim(journal).c_str(), nullptr);
    return kAuthNotFound;
  }
  const std::string assigned = jrn_x_text(x.data(), "authoriser", 9);
  const bool held = page[kJrStatus] == 'H';
  // The checks that follow may stop at a popup and ie_control_gen rewrites the journal, so the
  // lock must not be held across them. The values read so far stay usable in the local buffers.
  fw::dbi_unlock(handle);
  // Returned without a popup, unlike the refusals below; auth_log_print counts this result as
  // success.
  if (assigned.empty() || !held) return kAuthNotAwaiting;
  const double value = GetDouble(page.data() + kJrCreditTotal);
  if (!user_may_authorise_for(user, assigned.c_str(), value)) {
    return Refuse(journal, kAuthNotEntitled);
  }
  const int lines = jrn_line_checks(journal, ctx, "A");
  // The line check numbers are already authorisation codes, so they are passed on unchanged.
  if (lines >= 5 && lines <= 12) return Refuse(journal, lines);
  if (project_installed("DA0583") && jrn_has_dispute(journal)) {
    const std::string action = Trim(syskey_val("NLDISPACT", "00"));
    // PREVENT refuses a disputed journal outright and WARN leaves the decision to the operator.
    // With any other setting a dispute does not hold the journal back.
    if (action == "PREVENT") return Refuse(journal, kAuthDisputed);
    if (action == "WARN") {
      // Only an explicit F9 goes on; F1, or no answer at all, stops.
      fw::allowkey(1, 9, 0);
      const int key = fw::fpopmsg("dispute_warn", Trim(journal).c_str(), nullptr);
      fw::allowkey(0);
      if (key != 9) return Refuse(journal, kAuthDisputed);
    }
  }
  // Must come before the second read, because the control lines change the totals that the balance
  // test uses. Journals without a target company have no such lines and skip the step.
  if (syskey_yes("IE_INSTAL", "00") && !jrn_x_text(x.data(), "orig_target_co", 4).empty()) {
    const NlJournalLayout& m = nl_journal_layout(false);
    const char ind[2] = {page[m.year_ind], '\0'};
    const std::string year = ie_year_of(ind);
    std::string period = Text(page.data() + kJrPeriod, 3);
    // A blank period on the journal stands for the current one.
    if (period.empty()) period = Trim(nl_period());
    if (!ie_control_gen(journal, ctx, year.c_str(), period.c_str(), 1)) {
      return Refuse(journal, kAuthIeFailed);
    }
  }
  // The first copy is out of date once control lines have been written. Rewriting it would undo
  // them, so the stamp goes onto a fresh, locked copy.
  if (!ReadLocked(handle, journal, page.data(), x.data())) {
    fw::fpopmsg("not_found", Trim(journal).c_str(), nullptr);
    return kAuthNotFound;
  }
  const double debit = fw::veskround(GetDouble(page.data() + kJrDebitTotal), 2);
  const double credit = fw::veskround(GetDouble(page.data() + kJrCreditTotal), 2);
  // Both totals are rounded before subtracting and the difference again afterwards, so that a
  // leftover such as 0.0000001 is not taken for an imbalance.
  if (fw::veskround(debit - credit, 2) != 0) {
    fw::dbi_unlock(handle);
    return Refuse(journal, kAuthNotBalanced);
  }
  // Debit equals credit at this point, so testing one side is enough to catch a journal of no
  // value.
  if (debit == 0) {
    fw::dbi_unlock(handle);
    return Refuse(journal, kAuthNoValue);
  }
  // Clearing the 'H' releases the journal. It is written in the same rewrite as the authoriser's
  // id, name and date, so status and stamp are stored together.
  page[kJrStatus] = ' ';
  jrn_x_put(x.data(), "authorised_by", 9, Trim(user ? user : ""));
  jrn_x_put(x.data(), "authorised_name", 31, nluact_user_name(user));
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  jrn_x_put(x.data(), "auth_date", 9, fw::Getsysdate());
  const bool ok = nljrn_rewritex(handle, page.data(), x.data()) == 1;
  fw::dbi_unlock(handle);
  return ok ? kAuthOk : kAuthNotFound;
}

}  // namespace

// Wraps Authorise so that its many early returns all pass through one restapp. The journal number
// is blank-padded to ten characters here, the form in which the page keys are built.
int journal_authorise(const char* user, const char* journal_given, nl_valid_ctx* ctx) {
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  char journal[11];
  std::snprintf(journal, sizeof journal, "%-10.10s", journal_given ? journal_given : "");
  const int code = Authorise(user, journal, ctx);
  fw::restapp();
  return code;
}

// Authorises one journal and prints the outcome as a log line. If no print channel can be opened
// the journal is still authorised, just without the log.
int auth_log_print(const char* user, const char* journal) {
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  nl_valid_ctx ctx{};
  // Asks for a directory handle that is already open and opens one only if there is none. `held`
  // remembers which case applied, so that the end of the function closes its own handle and leaves
  // a caller's open.
  const int held = sysdir_handle(0, 0);
  const int sysdir = held >= 0 ? held : sysdir_handle(1, fw::kOpenRead);
  nl_files_open(sysdir, &ctx, 1);
  const int channel = fw::sysopen();
  std::string stamp = std::string(fw::Getsyspdate()) + " " + fw::Getsystime();
  if (channel >= 0) {
    fw::useprint("auth_log", channel);
    fw::printfld("header", "title", fw::fmsg("auth_log_title", nullptr), "user",
                 Trim(user ? user : "").c_str(), "date_time", stamp.c_str(), nullptr);
  }
  const int code = journal_authorise(user, journal, &ctx);
  if (channel >= 0) {
    fw::setapp("nl", "journal_authorise");
    const std::string action = fw::fmsg(code == 0 ? "authorised" : "not_auth", nullptr);
    fw::printfld("detail", "journal", Trim(journal ? journal : "").c_str(), "action",
                 action.c_str(), "reason", auth_reason_text(code).c_str(), nullptr);
    fw::sysclose(channel);
  }
  nl_files_close(&ctx);
  if (held < 0) sysdir_handle(2, 0);
  fw::restapp();
  // Code 2, a journal not awaiting authorisation, counts as success as well, so running the same
  // journal a second time is not reported as a failure.
  return (code == 0 || code == 2) ? -1 : 0;
}

// Returns the id under which the person will act, or "" when they leave with F1 or fail the
// password too often. With `skip` set, a current user who has an activity row is accepted without
// showing the form.
std::string auth_login(int skip) {
  const std::string self = Trim(fw::ch_getuser());
  if (skip && nluact_read(self.c_str(), nullptr)) return self;
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  fw::openform("login");
  char user_id[16] = {};
  std::snprintf(user_id, sizeof user_id, "%s", self.c_str());
  std::string result;
  int wrong = 0;
  for (;;) {
    fw::allowkey(1, 2, 9, 0);
    fw::usefield(1, "user_id", 0, user_id, "S8");
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    const int key = fw::enewget(0, 1, 1, 1, 0);
    fw::allowkey(0);
    if (key == 1) break;
    if (key == 2) {
      char chosen[16] = {};
      std::snprintf(chosen, sizeof chosen, "%s", Trim(user_id).c_str());
      if (nluact_browse(chosen, 0)) std::snprintf(user_id, sizeof user_id, "%s", chosen);
      continue;
    }
    if (key != 9) continue;
    const std::string entered = Trim(user_id);
    // An id without an activity row is turned down before any password is asked for, and does not
    // count as a wrong attempt.
    if (!nluact_read(entered.c_str(), nullptr)) {
      fw::fpopmsg("invalid_user", entered.c_str(), nullptr);
      continue;
    }
    // The person is already signed on under this id, so no password is needed.
    if (entered == self) {
      result = entered;
      break;
    }
    // Another user's identity needs that user's password; a user without
    // a stored password cannot be logged in as.
    char password[128] = {};
    const int answer = fw::entpass(fw::fmsg("password_txt", nullptr), password, sizeof password);
    // Leaving the password prompt with any key but F9 gives no match and is counted as a failed
    // attempt below.
    const int match = answer == 9
                          ? fw::password_check(kNluactPasswords, entered.c_str(), password)
                          : 0;
    // Wiped before the result is examined, so that the accepting and the refusing path both leave
    // no password in the buffer.
    fw::password_wipe(password, sizeof password);
    if (match == 1) {
      result = entered;
      break;
    }
    fw::fpopmsg("passwd_wrong", nullptr);
    // The fourth failed password closes the form with an empty result.
    if (++wrong >= 4) {
      fw::fpopmsg("too_many_retries", nullptr);
      break;
    }
  }
  fw::closform("login");
  fw::restapp();
  return result;
}

}  // namespace tp

namespace tp {

// ---------------------------------------------------------------------------
// The framework's users and the choice of a user list

int framework_user_browse(char* user) {
  // The framework keeps its users in usermast.m, multi-company or not.
  char chosen[kAuditUserSize] = {};
  // The pick works on a buffer of its own size; at most ten characters are copied back, so `user`
  // needs 11 bytes. It stays unchanged when nothing is picked.
  std::snprintf(chosen, sizeof chosen, "%s", user ? user : "");
  if (!audit_user_pick(chosen)) return 0;
  std::snprintf(user, 11, "%.10s", Trim(chosen).c_str());
  return 1;
}

int user_browse_choice(char* user) {
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  const std::string gl = fw::fmsg("gl_users", nullptr);
  const std::string framework = fw::fmsg("framework_users", nullptr);
  const int answer = fw::pcselbrw(fw::fmsg("choose_users", nullptr), gl.c_str(),
                                   framework.c_str(), nullptr);
  fw::restapp();
  // The answers follow the argument positions, with the title as the first: 2 is the nominal user
  // list and 3 the framework's. Any other answer leaves `user` as it was.
  if (answer == 2) return nluact_browse(user, 0);
  if (answer == 3) return framework_user_browse(user);
  return 0;
}

// ---------------------------------------------------------------------------
// The journal defaults form

namespace {

// Shared by authoriser_pick, which uses just the authoriser field, and ie_project_defaults, which
// uses the whole form.
constexpr const char* kDefaultsForm = "pr_defaults";
constexpr int kPrpjGlobalTable = 596;

// Takes the larger side, so a journal that does not balance yet is measured by its higher total:
// debits of 300 against credits of 250 require a limit for 300.
double JournalValue(const char* page) {
  return std::max(GetDouble(page + kJrDebitTotal), GetDouble(page + kJrCreditTotal));
}

// The posting-code browse: the nominal accounts by code. 1 with the code.
int PostCodeBrowse(char* code) {
  const int handle = file_open_msg(kNlmastTable, 1, 0);
  if (handle < 0) return 0;
  std::vector<char> row(kNlMastRowLength + 1, '\0');
  fw::BrFormat(1, "Code", 'S', 16, 0, row.data());
  fw::BrFormat(2, "Description", 'S', 31, 0, row.data() + kNlmastDescOffset);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code);
  // Only F9 selects. `code` supplies the starting position and receives up to 16 characters, so it
  // must have room for 17 bytes.
  if (fw::browse(2, handle, key, 16, 1, row.data(), kNlMastRowLength) != 9) return 0;
  std::snprintf(code, 17, "%s", Text(row.data(), 16).c_str());
  return 1;
}

// The description of a nominal account; "" when it has no master row.
bool PostCodeDesc(const std::string& code, std::string* desc) {
  std::vector<char> row(kNlMastRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-16.16s", code.c_str());
  // On a missing account `desc` is not touched, so callers should pass a string that is already
  // empty. A null `desc` makes this a plain existence test.
  if (file_read(kNlmastTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) return false;
  if (desc) *desc = Text(row.data() + kNlmastDescOffset, kNlmastDescSize);
  return true;
}

// A global project (prpj.m of GLOBALDD): 1 found and usable, -1 refused by
// the user's rights, 0 missing; its owning company into `owner`.
int GlobalProject(const std::string& code, std::string* desc, std::string* owner) {
  // A ROWKEY table: its whole record, extension columns too, is the x struct.
  const FxDefinitionData* definition = fx_definition_data(kPrpjGlobalTable);
  // The buffer is sized from the table definition because the read fills the extension columns
  // too.
  std::vector<char> x(static_cast<size_t>(definition ? fx_x_size(*definition) : 1), '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-20.20s", code.c_str());
  if (file_readx(kPrpjGlobalTable, 3, -1, 'D', 1, key, 0, nullptr, x.data(), 0, 0, 0) != 1) {
    return 0;
  }
  // The access test follows the read and comes before either output is filled, so a refused
  // project reveals neither its description nor its owner.
  if (!fw::SecAccessCode(0, 0)) return -1;
  if (desc) *desc = Text(x.data() + 94, 41);
  const int at = fx_x_offset(kPrpjGlobalTable, "owning_company");
  // When the table has no such column the owner is reported as blank, which CheckDefaults accepts
  // for any target company.
  if (owner) *owner = at >= 0 ? Text(x.data() + at, 4) : "";
  return 1;
}

// The values of the form's fields.
struct DefaultsFields {
  // Edit buffers for the form. Each is larger than the longest text its field accepts (8, 20 or 16
  // characters) plus the terminator, and fw::usefield is given them directly, so they must outlive
  // the form's input loop.
  char authoriser[16] = {};
  char project[24] = {}, expense[24] = {}, post_code[20] = {}, target[24] = {};
};

// Which fields the form shows for this journal.
struct DefaultsShown {
  bool authoriser = false, project = false, expense = false, post_code = false, target = false;
};

// The authoriser depends on DA0594 alone, the other fields on the inter-company feature. Project
// and expense also need PR_INSTAL, and the target project further needs a target company and an
// ie_status of "S".
DefaultsShown Shown(const char* x) {
  DefaultsShown shown;
  shown.authoriser = using_da0594() != 0;
  if (using_ie()) {
    const bool pr = syskey_yes("PR_INSTAL", "00") != 0;
    shown.project = shown.expense = pr;
    shown.post_code = true;
    shown.target = pr && !jrn_x_text(x, "orig_target_co", 4).empty() &&
                   jrn_x_text(x, "ie_status", 2) == "S";
  }
  return shown;
}

void FieldsFromJournal(const char* x, DefaultsFields* f) {
  std::snprintf(f->authoriser, sizeof f->authoriser, "%.8s",
                jrn_x_text(x, "authoriser", 9).c_str());
  std::snprintf(f->project, sizeof f->project, "%.20s", jrn_x_text(x, "def_project", 21).c_str());
  std::snprintf(f->expense, sizeof f->expense, "%.20s", jrn_x_text(x, "def_expense", 21).c_str());
  std::snprintf(f->post_code, sizeof f->post_code, "%.16s",
                jrn_x_text(x, "def_post_code", 17).c_str());
  std::snprintf(f->target, sizeof f->target, "%.20s",
                jrn_x_text(x, "def_target_project", 21).c_str());
}

// The authoriser is written only when its field was shown. The other four are written in any case:
// a hidden one puts back what FieldsFromJournal loaded, or a blank if the caller had the defaults
// cleared.
void FieldsToJournal(const DefaultsFields& f, const DefaultsShown& shown, char* x) {
  if (shown.authoriser) {
    jrn_x_put(x, "authoriser", 9, Trim(f.authoriser));
    jrn_x_put(x, "authoriser_name", 31, nluact_user_name(Trim(f.authoriser).c_str()));
  }
  jrn_x_put(x, "def_project", 21, Trim(f.project));
  jrn_x_put(x, "def_expense", 21, Trim(f.expense));
  jrn_x_put(x, "def_post_code", 17, Trim(f.post_code));
  jrn_x_put(x, "def_target_project", 21, Trim(f.target));
}

// Shows the captions and the descriptions of the fields.
void ShowDescriptions(const DefaultsFields& f, const DefaultsShown& shown) {
  // A description stays empty when its field is hidden or its code is unknown, and the empty text
  // is still sent to the form, which replaces whatever an earlier pass had shown there.
  std::vector<char> project(kProjectRowLength, '\0'), expense(kExpenseRowLength, '\0');
  std::string post_desc, target_desc;
  std::string project_desc, expense_desc;
  if (shown.project && proj_desc_show(project.data(), Trim(f.project).c_str(), 0, 0) == 1) {
    project_desc = Text(project.data() + 94, 41);
  }
  if (shown.expense && exp_desc_show(expense.data(), Trim(f.expense).c_str(), 0, 0) == 1) {
    expense_desc = Text(expense.data() + 34, 41);
  }
  if (shown.post_code) PostCodeDesc(Trim(f.post_code), &post_desc);
  if (shown.target) GlobalProject(Trim(f.target), &target_desc, nullptr);
  const auto caption = [](bool on, const char* id) { return on ? fw::fmsg(id, nullptr) : ""; };
  const std::string authoriser_name =
      shown.authoriser ? nluact_user_name(Trim(f.authoriser).c_str()) : "";
  fw::putfield(kDefaultsForm, "authoriser_txt", caption(shown.authoriser, "authoriser_txt"),
               "authoriser_name", authoriser_name.c_str(), "project_txt",
               caption(shown.project, "project_txt"), "expense_txt",
               caption(shown.expense, "expense_txt"), "post_code_txt",
               caption(shown.post_code, "post_code_txt"), "target_txt",
               caption(shown.target, "target_txt"), "def_project_desc", project_desc.c_str(),
               "def_expense_desc", expense_desc.c_str(), "def_post_code_desc", post_desc.c_str(),
               "def_target_desc", target_desc.c_str(), nullptr);
}

// Checks `f` as jrn_defaults_valid does; the failing field's name, "" when
// all pass.
std::string CheckDefaults(const DefaultsFields& f, const DefaultsShown& shown, const char* page,
                          const char* x) {
  // Each failure pops up its message and returns at once, so one problem is reported at a time.
  // The authoriser check at the end lies outside this block because it does not depend on the
  // inter-company feature.
  if (using_ie()) {
    const std::string project = Trim(f.project), expense = Trim(f.expense);
    const std::string post_code = Trim(f.post_code), target = Trim(f.target);
    std::vector<char> row(kProjectRowLength, '\0');
    if (shown.project && !project.empty() && proj_desc_show(row.data(), project.c_str(), 0, 0) != 1) {
      fw::fpopmsg("project_not_on_file", project.c_str(), nullptr);
      return "def_project";
    }
    if (shown.expense && !expense.empty() && exp_desc_show(row.data(), expense.c_str(), 0, 0) != 1) {
      fw::fpopmsg("exp_not_on_file", expense.c_str(), nullptr);
      return "def_expense";
    }
    if (!post_code.empty()) {
      if (!PostCodeDesc(post_code, nullptr)) {
        fw::fpopmsg("account_not_found", post_code.c_str(), nullptr);
        return "def_post_code";
      }
      // A posting code excludes a project or an expense code. With both entered, it is the posting
      // code that is reported and then blanked by the form.
      if (!project.empty() || !expense.empty()) {
        fw::fpopmsg("error_proj_exp", nullptr);
        return "def_post_code";
      }
    }
    if (shown.target && !target.empty()) {
      IeSettings settings;
      const std::string target_co = jrn_x_text(x, "orig_target_co", 4);
      ie_tsn_settings(&settings, jrn_x_text(x, "short_name", 4).c_str(),
                      jrn_x_text(x, "orig_source_co", 4).c_str(), target_co.c_str());
      // The target project is looked up only when the settings for this short name, source and
      // target company call for one.
      if (settings.targetproj == "Y" || settings.targetproj == "y") {
        std::string owner;
        if (GlobalProject(target, nullptr, &owner) != 1) {
          fw::fpopmsg("project_not_on_file", target.c_str(), nullptr);
          return "def_target_project";
        }
        // A project without an owning company is accepted for any target; otherwise the owner must
        // be the journal's target company.
        if (!owner.empty() && owner != target_co) {
          fw::fpopmsg("not_owning_company", target.c_str(), target_co.c_str(), nullptr);
          return "def_target_project";
        }
      }
    }
  }
  // A blank authoriser fails here too, since a blank id has no activity row, so the field is
  // mandatory whenever it is shown.
  if (shown.authoriser && !user_may_authorise(Trim(f.authoriser).c_str(), JournalValue(page))) {
    fw::fpopmsg("invalid_auth", Trim(f.authoriser).c_str(), nullptr);
    return "authoriser";
  }
  return "";
}

// The names must match those that CheckDefaults returns and the form declares; an unknown name
// blanks nothing.
void BlankField(const std::string& field, DefaultsFields* f) {
  if (field == "authoriser") f->authoriser[0] = '\0';
  if (field == "def_project") f->project[0] = '\0';
  if (field == "def_expense") f->expense[0] = '\0';
  if (field == "def_post_code") f->post_code[0] = '\0';
  if (field == "def_target_project") f->target[0] = '\0';
}

// Withdraws the authorisation of the journal of page 0 row `page`: rewrites
// the journal (read again with lock) and updates `page` and `x`. True when
// stored.
bool Withdraw(const char* user, char* page, char* x) {
  const int handle = file_open_msg(kNljrnTable, 4, 0);
  if (handle < 0) return false;
  char journal[11];
  // The page row begins with the ten-character journal number.
  std::snprintf(journal, sizeof journal, "%.10s", page);
  std::vector<char> stored(kNljrnRowLength), stored_x(kNljrnExtLength);
  if (!ReadLocked(handle, journal, stored.data(), stored_x.data())) return false;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  // The same columns are changed in the stored record and in the caller's copy, so the form shows
  // the withdrawal without another read. Only the freshly read record is written, which keeps
  // unsaved edits in the caller's copy out of the file.
  for (char* row : {stored_x.data(), x}) {
    jrn_x_put(row, "authorised_by", 9, "");
    jrn_x_put(row, "authorised_name", 31, "");
    jrn_x_put(row, "auth_date", 9, "");
    jrn_x_put(row, "modifier", 9, Trim(user ? user : ""));
    jrn_x_put(row, "modifier_name", 31, nluact_user_name(user));
    jrn_x_put(row, "modify_date", 9, fw::Getsysdate());
  }
  // Puts the journal back on hold. The named authoriser is kept, and together with the 'H' this is
  // what Authorise requires before it will release the journal again.
  stored[kJrStatus] = 'H';
  page[kJrStatus] = 'H';
  const bool ok = nljrn_rewritex(handle, stored.data(), stored_x.data()) == 1;
  fw::dbi_unlock(handle);
  return ok;
}

}  // namespace

// Checks the defaults already stored in `x` without opening the form. Errors still pop up, and
// `field` receives the name of the failing field, or "" when the defaults pass.
bool jrn_defaults_valid(const char* page, char* x, nl_valid_ctx* /*ctx*/, std::string* field) {
  DefaultsFields f;
  FieldsFromJournal(x, &f);
  const std::string failed = CheckDefaults(f, Shown(x), page, x);
  if (field) *field = failed;
  return failed.empty();
}

std::string authoriser_pick(const char* given, double amount) {
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  fw::openform(kDefaultsForm);
  char field[16] = {};
  // Starts from the first person up the manager chain whose limit covers the amount, so the usual
  // choice needs only F9.
  std::snprintf(field, sizeof field, "%.8s", nluact_find_authoriser(given, amount).c_str());
  fw::putfield(kDefaultsForm, "authoriser_txt", fw::fmsg("authoriser_txt", nullptr), nullptr);
  // F1 returns the authoriser given by the caller, not the suggestion shown in the field. F9
  // returns the field as it stands, without checking it.
  std::string result = Trim(given ? given : "");
  for (;;) {
    fw::clear_declarations();
    fw::usefield(1, "authoriser", 0, field, "S8");
    fw::allowkey(1, 2, 9, 0);
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    const int key = fw::enewget(0, 1, 1, 1, 0);
    fw::allowkey(0);
    if (key == 1) break;
    if (key == 2) {
      char chosen[16] = {};
      std::snprintf(chosen, sizeof chosen, "%s", Trim(field).c_str());
      if (nluact_browse_authorisers(chosen, amount)) std::snprintf(field, sizeof field, "%s", chosen);
      continue;
    }
    if (key == 9) {
      result = Trim(field);
      break;
    }
  }
  fw::closform(kDefaultsForm);
  fw::restapp();
  return result;
}

// Edits the default codes and the authoriser of a journal. Returns true only after F9 with every
// check passed; the accepted values are then in `x`, and storing them is left to the caller.
bool ie_project_defaults(const char* calling_form, char* page, char* x, nl_valid_ctx* /*ctx*/,
                         const char* user, int preset) {
  fw::saveapp();
  fw::setapp("nl", "journal_authorise");
  const bool da0594 = using_da0594() != 0;
  const double value = JournalValue(page);
  // A journal with neither an authoriser nor an authorisation gets a first proposal: the user, if
  // entitled for the value, otherwise someone found up the manager chain. It goes into `x` before
  // the form opens and remains there even if the form is left with F1.
  if (da0594 && jrn_x_text(x, "authorised_by", 9).empty() &&
      jrn_x_text(x, "authoriser", 9).empty()) {
    const std::string chosen = user_may_authorise(user, value) ? Trim(user ? user : "")
                                                               : nluact_find_authoriser(user, value);
    jrn_x_put(x, "authoriser", 9, chosen);
  }
  if (da0594) {
    jrn_x_put(x, "authoriser_name", 31,
              nluact_user_name(jrn_x_text(x, "authoriser", 9).c_str()));
  }
  const DefaultsShown shown = Shown(x);
  DefaultsFields f;
  FieldsFromJournal(x, &f);
  if (preset == -1) {
    // The defaults start as the form has them: empty.
    f.project[0] = f.expense[0] = f.post_code[0] = f.target[0] = '\0';
  }
  fw::openform(kDefaultsForm);
  bool accepted = false;
  int start = 1;
  for (;;) {
    // Worked out afresh on each pass, because a successful withdrawal clears the column and turns
    // the display form back into an editable one.
    const bool authorised = da0594 && !jrn_x_text(x, "authorised_by", 9).empty();
    ShowDescriptions(f, shown);
    fw::clear_declarations();
    int n = 0;
    std::vector<std::string> names;
    // Field numbers count only the fields shown, and `names` records them in the same order. With
    // authoriser and posting code alone on the form, they are fields 1 and 2, and names[1] is
    // "def_post_code".
    const auto use = [&](bool on, const char* name, char* buffer, const char* picture) {
      if (!on) return;
      fw::usefield(++n, name, 0, buffer, picture);
      names.push_back(name);
    };
    use(shown.authoriser, "authoriser", f.authoriser, "S8");
    use(shown.project, "def_project", f.project, "S20");
    use(shown.expense, "def_expense", f.expense, "S20");
    use(shown.post_code, "def_post_code", f.post_code, "S16");
    use(shown.target, "def_target_project", f.target, "S20");
    int key;
    if (authorised) {
      fw::fkeys(fw::fmsg("defaults_keys_authorised", nullptr), nullptr);
      // An authorised journal is display only: the field declarations are dropped, the values are
      // put on the form as text, and just F1 and F8 are accepted.
      fw::clear_declarations();
      fw::putfield(kDefaultsForm, "authoriser", f.authoriser, "def_project", f.project,
                   "def_expense", f.expense, "def_post_code", f.post_code, "def_target_project",
                   f.target, nullptr);
      fw::allowkey(1, 8, 0);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      key = fw::getkey(0);
    } else {
      fw::fkeys(fw::fmsg("defaults_keys", nullptr), nullptr);
      fw::allowkey(1, 2, 9, 0);
      fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
      // With no field to show there is nothing to edit, so the form just waits for a key. The
      // cursor position is capped at the number of fields.
      key = n > 0 ? fw::enewget(0, n, std::min(start, n), 1, 0) : fw::getkey(0);
      start = 1;
    }
    fw::allowkey(0);
    if (key == 1) break;
    if (authorised) {
      if (key != 8) continue;
      // Withdrawing takes the same right as authorising: entitlement for the value, and a place at
      // or above the named authoriser.
      if (!user_may_authorise_for(user, jrn_x_text(x, "authoriser", 9).c_str(), value)) {
        fw::fpopmsg("cannot_deauth", nullptr);
        continue;
      }
      if (!Withdraw(user, page, x)) fw::fpopmsg("not_found", std::string(page, 10).c_str(), nullptr);
      continue;
    }
    if (key == 2) {
      // Field numbers start at 1, hence the shift by one into `names`. A number outside the
      // declared fields leads to the "no_browse" message.
      const int at = fw::Getfieldnum();
      const std::string name = at >= 1 && at <= n ? names[static_cast<size_t>(at - 1)] : "";
      if (name == "authoriser") {
        char chosen[16] = {};
        std::snprintf(chosen, sizeof chosen, "%s", Trim(f.authoriser).c_str());
        if (nluact_browse_authorisers(chosen, value)) {
          std::snprintf(f.authoriser, sizeof f.authoriser, "%.8s", chosen);
        }
      } else if (name == "def_project" || name == "def_target_project") {
        char code[24] = {};
        char* target = name == "def_project" ? f.project : f.target;
        std::snprintf(code, sizeof code, "%s", target);
        const char filter[42] = {};
        const int chosen = name == "def_project" ? browse_projects(code, filter)
                                                 : browse_global_projects(code, filter);
        if (chosen) std::snprintf(target, 24, "%.20s", Trim(code).c_str());
      } else if (name == "def_expense") {
        char code[24] = {};
        std::snprintf(code, sizeof code, "%s", f.expense);
        // The account filters outlive the call, so their current values are fetched first and put
        // back after the expense browse; otherwise later browses would run with the settings made
        // here.
        const char type = acc_type_filter(0, ' ');
        const int dash = acc_dash_filter(0, 0);
        acc_type_filter(1, 'B');
        acc_dash_filter(1, 1);
        if (browse_exprev(code)) std::snprintf(f.expense, sizeof f.expense, "%.20s", Trim(code).c_str());
        acc_type_filter(1, type);
        acc_dash_filter(1, dash);
      } else if (name == "def_post_code") {
        char code[20] = {};
        std::snprintf(code, sizeof code, "%s", f.post_code);
        if (PostCodeBrowse(code)) std::snprintf(f.post_code, sizeof f.post_code, "%.16s", code);
      } else {
        fw::fpopmsg("no_browse", nullptr);
      }
      continue;
    }
    if (key != 9) continue;
    const std::string failed = CheckDefaults(f, shown, page, x);
    if (!failed.empty()) {
      // The rejected value is blanked and the cursor returns to its field. If "def_expense" fails
      // on a form showing authoriser, project and expense, its index is 2 and input starts at
      // field 3.
      BlankField(failed, &f);
      const auto at = std::find(names.begin(), names.end(), failed);
      start = at == names.end() ? 1 : static_cast<int>(at - names.begin()) + 1;
      continue;
    }
    // Reached only when all checks passed, so `x` receives the fields as a whole or not at all.
    FieldsToJournal(f, shown, x);
    accepted = true;
    break;
  }
  fw::fkeys("", nullptr);
  fw::closform(kDefaultsForm);
  // Closing the defaults form leaves the caller's form to be selected again; a null or empty name
  // skips this.
  if (calling_form != nullptr && calling_form[0] != '\0') fw::useform(calling_form);
  fw::restapp();
  return accepted;
}

}  // namespace tp
