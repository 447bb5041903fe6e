/*
 * Lets users pick expense/revenue codes and projects from browse lists, prints the code list,
 * reads project rows of NL code splits, and offers small resource-ledger checks. The browses hand
 * the framework a row callback, which takes its conditions from file-level variables set before
 * the browse and reset after it. The split reader likewise keeps its place between calls, in the
 * table's slot 3 and in a gathered list of one project's orders, so a first read must come before
 * the next reads and two readings cannot be interleaved. Several functions return text in static
 * buffers that the next call overwrites.
 */
#include "projects/pr_browse.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/linkedlist.h"
#include "foundation/narratives.h"
#include "foundation/project_validation.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "maintenance/rl_checks.h"
#include "nominal/account_filters.h"
#include "projects/app_scope.h"
#include "projects/com_rows.h"
#include "projects/pb_actuals.h"
#include "table/accessors.h"
#include "table/catalogue.h"
#include "table/rowops.h"

namespace tp {

namespace {

using comrow::GetT;
using comrow::Trim;

constexpr int kPonlextTable = 365;
constexpr int kPonlextLength = 77;
constexpr int kPonlextProject = 30;
// Width of both the expense/revenue code and the project code, without the terminator.
constexpr int kCodeKey = 20;
// The expense/revenue code table.
constexpr int kPrerTable = 335;

// The row the framework's browse reads from the code table (its disk row).
int BrowseRowLength() { return file_reclen(kPrerTable); }

std::string Field(const char* row, int at, int width) { return Trim(GetT(row, at, width)); }

// ---------------------------------------------------------------------------
// Expense/revenue browses

// Which codes a browse shows besides the account filters.
enum class DashRule { kAll, kMainOnly, kSubOnly };
// Held here because the browse passes its callback nothing but the row. ExprevBrowse puts it back
// to kAll, which browse_exprev_multi and exprev_report's neighbours in this file can then count
// on.
DashRule g_dash_rule = DashRule::kAll;

int ExprevRow(const char* row) {
  if (!acc_filter_match(row)) return 0;
  // A dash anywhere in the 20-character code marks a sub-code: "TRAVEL-AIR" is one, "TRAVEL" is a
  // main code. The search stops at the column's width, since the field need not end in a
  // terminator.
  const bool sub = std::memchr(row, '-', strnlen(row, kCodeKey)) != nullptr;
  if (g_dash_rule == DashRule::kMainOnly && sub) return 0;
  if (g_dash_rule == DashRule::kSubOnly && !sub) return 0;
  return 1;
}

// `out` must have room for 21 bytes.
void CopyCode(char* out, const char* row) {
  std::snprintf(out, kCodeKey + 1, "%s", Field(row, 0, kCodeKey).c_str());
}

// Sets up and runs one expense/revenue browse; the key that ended it.
int RunExprevBrowse(char* start, char* row, int select_count) {
  // The columns point into the caller's `row`, so that buffer must outlive the browse; it also
  // holds the highlighted row when the browse returns.
  fw::BrFormat(1, fw::fmsg("code", nullptr), 'S', 20, 0, row);
  fw::BrFormat(2, fw::fmsg("desc", nullptr), 'S', 40, 0, row + prer::kDesc);
  fw::BrFormat(3, fw::fmsg("group", nullptr), 'S', 10, 0, row + prer::kGroup);
  fw::brmsg(1, fw::fmsg("f1_f2", nullptr));
  fw::brmsg(2, fw::fmsg("f3_f6_f7", nullptr));
  fw::brmsg(3, fw::fmsg("f9_f10", nullptr));
  const std::string title = exprev_title();
  fw::BrTitle(fw::fmsg("browse_title", title.c_str(), nullptr));
  fw::BrSelrec(ExprevRow);
  // Selecting several rows is switched on only for a positive count; single-choice browses pass 0.
  if (select_count > 0) fw::BrSelect(0, select_count, 0, 0);
  const int handle = prer_handle(3, 1);
  return fw::browse(3, handle, start, kCodeKey, 1, row, BrowseRowLength());
}

int ExprevBrowse(char* code, DashRule rule) {
  AppScope app("pr", "pa_exprev_maint");
  g_dash_rule = rule;
  std::vector<char> row(static_cast<size_t>(BrowseRowLength()), '\0');
  char start[kMaxKeyLength + 1];
  std::snprintf(start, sizeof start, "%s", code ? code : "");
  const int key = RunExprevBrowse(start, row.data(), 0);
  g_dash_rule = DashRule::kAll;
  // Key 9 accepts the highlighted row. With any other key `code` keeps its old content.
  if (key != 9) return 0;
  CopyCode(code, row.data());
  return -1;
}

}  // namespace

const char* exprev_title() {
  AppScope app("pr", "pa_exprev_maint");
  // The returned pointer refers to this text, so it holds only until the next call; callers here
  // copy it at once.
  static std::string text;
  const char letter = acc_type_filter(0, ' ');
  text = fw::fmsg(letter == 'E'   ? "exp_desc"
                  : letter == 'R' ? "rev_desc"
                                  : "exp_rev_desc",
                  nullptr);
  return text.c_str();
}

// Builds "S" and the full code width. Main length 6 and sub length 4 give "S11", the extra one
// being the dash; without a code split it is "S20". exprev_report skips the "S" and uses the
// number as its column width.
const char* exprev_code_picture() {
  static char picture[8];
  int main_length = 0, sub_length = 0;
  const int whole =
      code_split(0, nullptr, &main_length, &sub_length) ? main_length + 1 + sub_length : kCodeKey;
  std::snprintf(picture, sizeof picture, "S%d", whole);
  return picture;
}

const char* exprev_main_picture() {
  static char picture[8];
  int main_length = 0;
  // Counts the main part alone, so the same 6 and 4 split gives "S6".
  const int width = code_split(0, nullptr, &main_length, nullptr) ? main_length : kCodeKey;
  std::snprintf(picture, sizeof picture, "S%d", width);
  return picture;
}

int browse_exprev(char* code) { return ExprevBrowse(code, DashRule::kAll); }
int browse_exprev_main(char* code) { return ExprevBrowse(code, DashRule::kMainOnly); }
int browse_exprev_sub(char* code) { return ExprevBrowse(code, DashRule::kSubOnly); }

// `codes` is an array of `count` entries of 21 bytes each, and the first entry sets where the
// browse starts. Unlike the single browses, which answer -1, this answers 1 on acceptance.
int browse_exprev_multi(char* codes, int count) {
  if (count < 1 || codes == nullptr) return 0;
  AppScope app("pr", "pa_exprev_maint");
  std::vector<char> row(static_cast<size_t>(BrowseRowLength()), '\0');
  char start[kMaxKeyLength + 1];
  std::snprintf(start, sizeof start, "%.20s", codes);
  int key = 0;
  // Keys other than 1 (leave) and 9 (accept) bring the browse up again.
  do {
    key = RunExprevBrowse(start, row.data(), count);
  } while (key != 1 && key != 9);
  if (key != 9) return 0;
  for (int n = 1; n <= count; ++n) {
    const std::string chosen = Trim(fw::brselkey(n));
    // Stops at the first empty selection, so later entries keep what they held before the call.
    // Chosen codes are blank-padded to 20 characters.
    if (chosen.empty()) break;
    std::snprintf(codes + 21 * (n - 1), 21, "%-20.20s", chosen.c_str());
  }
  return 1;
}

// Prints the single row `one` when given, without a totals line; otherwise prints the rows that
// pass the account filters, followed by their number.
void exprev_report(const char* one) {
  AppScope app("pr", "pa_exprev_maint");
  fw::popup(fw::fmsg("printing", nullptr), nullptr);
  int spool = -1, output = -1;
  fw::spoolopn(fw::kSpoolReport, nullptr, &spool, &output, "report");
  fw::useprint("report", spool);
  const std::string title = exprev_title();
  fw::printhdx("header", "code_desc", title.c_str(), "date", fw::Getsyspdate(), "time",
               fw::Getsystime(), nullptr);
  const std::string integration = fw::fmsg("integration", nullptr);
  int printed = 0;
  auto print = [&](const char* row) {
    const std::string code = Field(row, 0, kCodeKey);
    char code_text[32], grp_intg[32], include[4] = "";
    std::snprintf(code_text, sizeof code_text, "%-*.*s", std::atoi(exprev_code_picture() + 1),
                  std::atoi(exprev_code_picture() + 1), code.c_str());
    // Sub-codes and main codes share one report column: a sub-code shows its integration code, a
    // main code its group.
    if (code.find('-') != std::string::npos) {
      const int width = std::atoi(natype_format("049") + 1);
      // The width comes from the number in the picture of format "049"; 10 replaces a width that
      // is not positive.
      std::snprintf(grp_intg, sizeof grp_intg, "%-*.*s", width > 0 ? width : 10,
                    width > 0 ? width : 10, Field(row, prer::kIntegration, 10).c_str());
    } else {
      std::snprintf(grp_intg, sizeof grp_intg, "%-10.10s", Field(row, prer::kGroup, 10).c_str());
    }
    // The include flag is filled only when this feature is on; otherwise the field prints empty.
    // An unset flag prints as a blank.
    if (using_da0715()) {
      include[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(row[prer::kInclude])));
      if (include[0] == '\0') include[0] = ' ';
    }
    fw::printfld("detail", "code", code_text, "description", Field(row, prer::kDesc, 40).c_str(),
                 "start_period", Field(row, prer::kStart, 4).c_str(), "end_period",
                 Field(row, prer::kEnd, 4).c_str(), "chargeable",
                 Field(row, prer::kChargeable, 1).c_str(), "intg_desc", integration.c_str(),
                 "exprev_include", include, "grp_intg", grp_intg, nullptr);
    ++printed;
  };
  if (one != nullptr) {
    print(one);
  } else {
    std::vector<char> row(static_cast<size_t>(accessor_row_length(kPrerTable)), '\0');
    char key[kMaxKeyLength + 1] = "";
    // The first pass reads with 'F' and the following ones with 'N', ending at the first read that
    // finds nothing.
    for (char mode = 'F'; prer_read(row.data(), 0, 1, mode, 1, key) == 1; mode = 'N') {
      if (acc_filter_match(row.data())) print(row.data());
    }
    fw::printfld("totals", "no_of_records", std::to_string(printed).c_str(), nullptr);
  }
  fw::popdown();
  fw::spoolcl(spool, output);
  fw::endprint("report");
}

// ---------------------------------------------------------------------------
// Project browses

namespace {

// Status letters the project browse may show. Empty means no restriction.
std::string g_project_letters;

// Shows a project when its one-character status occurs among the letters. With letters "AO",
// status "A" is shown and status "C" is hidden.
int ProjectRow(const char* row) {
  if (g_project_letters.empty()) return 1;
  const std::string status = GetT(row, prpj::kStatus, 1);
  for (char c : status) {
    if (g_project_letters.find(c) != std::string::npos) return 1;
  }
  return 0;
}

int ProjectBrowse(int handle, char* code, const char* filter) {
  AppScope app("pr", "pa_proj_maint");
  // The letters are taken from the 20 characters at offset 21 of `filter`; a null filter shows all
  // projects.
  g_project_letters = filter != nullptr ? Trim(GetT(filter, 21, 20)) : "";
  std::vector<char> row(kPrpjRecordLength + 64, '\0');
  int keyno = 1;
  char start[kMaxKeyLength + 1];
  std::snprintf(start, sizeof start, "%s", code ? code : "");
  int result = 0;
  for (;;) {
    char* r = row.data();
    // The column of the active key comes first: with key 1 the project code is column 1 and alpha
    // column 2, with key 3 they change places. The formats are therefore set again on each pass.
    const int code_col = keyno == 1 ? 1 : 2;
    fw::BrFormat(code_col, fw::fmsg("project_code", nullptr), 'S', 20, 0, r);
    fw::BrFormat(3 - code_col, fw::fmsg("alpha", nullptr), 'S', 20, 0, r + prpj::kAlpha);
    fw::BrFormat(3, fw::fmsg("parent", nullptr), 'S', 20, 0, r + prpj::kParent);
    fw::BrFormat(4, fw::fmsg("type", nullptr), 'S', 10, 0, r + prpj::kType);
    fw::BrFormat(5, fw::fmsg("description", nullptr), 'S', 40, 0, r + prpj::kDesc);
    fw::BrFormat(6, fw::fmsg("level", nullptr), 'L', 3, 0, r + prpj::kLevel);
    fw::brmsg(1, fw::fmsg("BrF1F2F4", nullptr));
    fw::brmsg(2, fw::fmsg("f3_f6_f7_f9_f10", nullptr));
    fw::BrTitle(fw::fmsg("browse_pj_title", nullptr));
    fw::BrSelrec(ProjectRow);
    // Makes F4 end the browse, so that the loop can restart it under the other key.
    fw::brfunc(4, fw::brexit);
    const int key = fw::browse(6, handle, start, kCodeKey, keyno, r, static_cast<int>(row.size()));
    if (key == 4) {
      // The other key, from the highlighted project.
      keyno = keyno == 1 ? 3 : 1;
      // Takes the new start value from the highlighted row, so the user stays on the same project
      // after the order changes.
      std::snprintf(start, sizeof start, "%s",
                    GetT(r, keyno == 1 ? 0 : prpj::kAlpha, kCodeKey).c_str());
      continue;
    }
    if (key == 9) {
      CopyCode(code, r);
      result = 1;
    }
    // Any other key runs the browse again with the same key order.
    if (key == 1 || key == 9) break;
  }
  // Cleared so that the letters do not carry over into a later browse.
  g_project_letters.clear();
  return result;
}

}  // namespace

int browse_projects(char* code, const char* filter) {
  return ProjectBrowse(prpj_handle(3, 1), code, filter);
}

int browse_global_projects(char* code, const char* filter) {
  return ProjectBrowse(prpj_global_handle(3, 1), code, filter);
}

// ---------------------------------------------------------------------------
// Project rows of NL code splits

namespace {

// A gathered kind "O" row: project code (20), document number (10), and
// the row's kind, line reference and split number (31).
constexpr int kOrderRecord = 61;
// Bytes copied from the front of the table row, ending just before its project field at 30. The
// record's last byte therefore stays zero.
constexpr int kOrderRowPart = 30;

// The list's unique key covers the first 30 bytes, project and document number, which limits it to
// one record per document.
struct PonlextState {
  llist orders{.record_size = kOrderRecord,
               .key0_rule = 'U',
               .key_count = 1,
               .key_offset = {0},
               .key_length = {30}};
  std::string code;  // the project the list holds
};

// One state serves all callers and lives until the program ends.
PonlextState& ponlext_state() {
  static PonlextState state;
  return state;
}

// Positions key 2 (project) of slot 3 at the first row of `project` or,
// with `after`, of the first project after it.
void PositionAt(const std::string& project) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-20.20s", project.c_str());
  file_findkey(kPonlextTable, 3, 'D', 2, key);
}

// The next row in project order (slot 3). False at the end.
bool NextRow(char* row) {
  // The key is empty because 'N' continues from the position of slot 3, so other reads on that
  // slot in between would move it.
  char key[kMaxKeyLength + 1] = "";
  return file_read(kPonlextTable, 3, 'N', 2, key, 0, row, 0) == 1;
}

// Pads to the full 20 characters so that projects compare in the same order as their padded keys.
std::string ProjectOf(const char* row) {
  return comrow::Pad(Trim(GetT(row, kPonlextProject, kCodeKey)), kCodeKey);
}

// Gathers the kind "O" rows (one per document) of the first project from
// `from` on (after it when `after`) that has any. False when none has.
bool GatherOrders(const std::string& from, bool after) {
  PonlextState& s = ponlext_state();
  // An existing list is emptied and reused; it is created only the first time.
  if (s.orders.state != 0) {
    ll_clear(&s.orders);
  } else {
    ll_create(&s.orders);
  }
  std::vector<char> row(static_cast<size_t>(file_record_length(kPonlextTable)), '\0');
  const std::string start = comrow::Pad(from, kCodeKey);
  PositionAt(from);
  std::string project;
  while (NextRow(row.data())) {
    const std::string p = ProjectOf(row.data());
    // Drops rows before the start project and, with `after`, that project's own rows too.
    if (p < start || (after && p == start)) continue;
    // Once a project has given an order, the first row of another project ends the gathering, so
    // the list never mixes projects. A project without kind "O" rows leaves `project` empty and is
    // passed over.
    if (!project.empty() && p != project) break;
    if (row[0] != 'O') continue;
    project = p;
    char rec[kOrderRecord] = {};
    std::memcpy(rec, p.data(), kCodeKey);
    std::memcpy(rec + 20, row.data() + 1, 10);
    std::memcpy(rec + 30, row.data(), kOrderRowPart);
    // Further rows of the same document are not added, so the first one read represents it.
    ll_write_if_new(&s.orders, rec);
  }
  s.code = Trim(project);
  return !project.empty();
}

// Rebuilds a table row from a record. Only the first 30 bytes and the project are filled; the rest
// is zero, so readers of kind "O" rows must not expect other fields.
void OrderRow(const char* rec, char* row) {
  std::memset(row, 0, kPonlextLength);
  std::memcpy(row, rec + 30, kOrderRowPart);
  std::snprintf(row + kPonlextProject, 21, "%s", Trim(std::string(rec, kCodeKey)).c_str());
}

// The first record of the gathered list into `row`, `code` following.
int FirstOrder(char* code, char* row) {
  PonlextState& s = ponlext_state();
  char rec[kOrderRecord];
  std::snprintf(code, kCodeKey + 1, "%s", s.code.c_str());
  if (!ll_read_k0(&s.orders, 'F', rec)) return 0;
  OrderRow(rec, row);
  return 1;
}

// Fills `code` with the highest characters, so that at the end it sorts after real projects. It
// needs 21 bytes.
int NoMoreProjects(char* code) {
  std::memcpy(code, fw::HighChar(kCodeKey), kCodeKey);
  code[kCodeKey] = '\0';
  return 0;
}

}  // namespace

// Reads rows of one kind, 1 when found and 0 at the end. Kind "O" runs on from project to project
// and changes `code` to the project it reached; other kinds stay within the project asked for and
// leave `code` alone. Any mode but "N" starts afresh.
int ponlext_read(char* code, const char* kind, const char* mode, char* row) {
  const char k = kind != nullptr ? kind[0] : ' ';
  const bool first = mode == nullptr || mode[0] != 'N';
  const std::string asked = Trim(code);
  if (k != 'O') {
    std::vector<char> buffer(static_cast<size_t>(file_record_length(kPonlextTable)), '\0');
    const std::string want = comrow::Pad(asked, kCodeKey);
    if (first) PositionAt(asked);
    while (NextRow(buffer.data())) {
      if (ProjectOf(buffer.data()) < want) continue;
      // Rows come in project order, so the first later project ends the search.
      if (ProjectOf(buffer.data()) != want) return 0;
      if (buffer[0] == k) {
        std::memcpy(row, buffer.data(), kPonlextLength);
        return 1;
      }
    }
    return 0;
  }
  PonlextState& s = ponlext_state();
  // A next read continues the list only while `code` still names the gathered project. The caller
  // must pass it back unchanged, otherwise reading starts over at the project it names.
  if (first || s.orders.state == 0 || asked != s.code) {
    if (!GatherOrders(asked, false)) return NoMoreProjects(code);
    return FirstOrder(code, row);
  }
  char rec[kOrderRecord];
  if (ll_read_k0(&s.orders, 'N', rec)) {
    OrderRow(rec, row);
    return 1;
  }
  // The project's orders are used up, so the next project that has any is gathered and its first
  // order returned.
  if (!GatherOrders(s.code, true)) return NoMoreProjects(code);
  return FirstOrder(code, row);
}

// ---------------------------------------------------------------------------
// Resource-ledger routines

const char* rl_counter_text(int reset) {
  // Starts at 0, so the first call gives "1", as a reset does. After INT_MAX the count begins at 1
  // again.
  static long counter = 0;
  static char text[24];
  if (reset || counter >= INT_MAX) {
    counter = 1;
  } else {
    ++counter;
  }
  std::snprintf(text, sizeof text, "%ld", counter);
  return text;
}

int rl_code_in_use(const char* code, int code_type) {
  AppScope app("rl", "check_deletion");
  struct Check {
    const char* name;
    int (*check)(const char*, int);
    bool applies;
  };
  // The order decides which use is found first, as the loop stops there. Code type 5 skips the
  // rlrt check, and the rlrr check runs only for types 6 and 8.
  const Check checks[] = {
      {"timesheet_filename", rl_check_deletion_th, true},
      {"rlid_filename", rl_check_deletion_ig, true},
      {"rlrs_filename", rl_check_deletion_rs, true},
      {"rlrt_filename", rl_check_deletion_rt, code_type != 5},
      {"rlrr_filename", rl_check_deletion_rr, code_type == 6 || code_type == 8},
  };
  int found = 0;
  for (const Check& c : checks) {
    if (!c.applies) continue;
    const std::string table = fw::fmsg(c.name, nullptr);
    fw::popdown();
    // Names the table being searched, replacing the message of the check before it.
    fw::popup(fw::fmsg("progress", table.c_str(), nullptr), nullptr);
    if (c.check(code, code_type)) {
      found = 1;
      break;
    }
  }
  fw::popdown();
  return found;
}

int rl_deletion_allowed(const char* code, int code_type) {
  // Without this setting the deletion is allowed and no table is searched.
  if (!syskey_yes("RLCHECKDEL", "00")) return 1;
  return rl_code_in_use(code, code_type) ? 0 : 1;
}

// Positive when `date1` has the higher datchk number, negative when `date2` has.
int rl_date_diff(const char* date1, const char* date2) {
  return fw::datchk(date1) - fw::datchk(date2);
}

// Compares start dates rather than the "yypp" texts, since as text "9912" would sort after "0001".
// Equal dates give `period2`, and the result is one of the caller's own pointers, not a copy.
const char* rl_later_period(const char* period1, const char* period2) {
  char d1[16] = "", d2[16] = "";
  finper_to_date(period1, d1);
  finper_to_date(period2, d2);
  return fw::datchk(d1) <= fw::datchk(d2) ? period2 : period1;
}

}  // namespace tp
