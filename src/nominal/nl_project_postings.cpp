/*
 * Turns the lines of a nominal journal into a work file of project postings or of resource
 * postings, and hands that file by path to a posting or import function supplied by the caller.
 * Both runs walk the journal the same way: lock the first page, go through its used line slots,
 * then step to the next page by key until the journal number changes. The page key ties the tables
 * together: project codes are stored per page under it, and resource details per line under the
 * same key plus four line digits. The remaining functions build those keys and maintain the rows
 * stored under them.
 */
#include "nominal/nl_project_postings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "foundation/calendar.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/sleep.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "projects/rl_postings.h"
#include "table/converting_accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// With one second of sleep between tries, a page that stays locked is given up after about a
// minute: 61 reads and 60 waits.
constexpr int kLockRetries = 60;

// Takes a fixed-width field that may lack a terminating NUL: reading stops at the first NUL or
// after `size` characters, then trailing blanks go. Leading blanks stay, and an all-blank field
// gives an empty string, which is what the empty() tests below rely on.
std::string Text(const char* at, int size) {
  std::string text(at, strnlen(at, static_cast<size_t>(size)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The array size is deduced, so this works on real arrays and not on pointers. Text that is too
// long is cut to N - 1 characters and the field is terminated in each case.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%.*s", static_cast<int>(N - 1), text.c_str());
}

// Copied bytewise because the offsets into a row buffer need not be aligned for a double.
double GetDouble(const char* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Reads page `key` of the journal with lock, retrying while it is locked.
bool ReadLocked(int handle, const char* key, char* page, char* x) {
  // The key is copied afresh for each try, since the read takes a writable buffer and may change
  // it. Error -8 is the one status that is waited for; another error ends the loop at once with
  // false.
  for (int tries = 0;; ++tries) {
    char at[kJrKeyLength + 1];
    std::memcpy(at, key, sizeof at);
    if (nljrn_readx(handle, fw::kReadDirect, at, 1, page, x)) return true;
    if (*fw::Geterrcode() != -8 || tries >= kLockRetries) return false;
    fw::fpopmsg("journal_locked", std::string(key, 10).c_str(), nullptr);
    fw::sleep_seconds(1);
  }
}

// The resource details of a journal line ("rljx.m", 616 bytes).
#pragma pack(push, 1)
struct RljxRow {
  // Page key (14 characters) and line number (4 digits) as pr_res_key builds them, then a NUL.
  char key[19];
  char text_a[21];      // project
  char text_b[21];      // expense or revenue code
  // Padded to 5 characters behind the 10 of `calendar` when the key is built.
  char res_period[6];   // with the calendar the key of "rlcl.m"
  char calendar[11];
  char text_c[11];      // resource type
  char resource[11];    // key of "rlrs.m"
  char text_d[11];      // unit
  char text_e[11];
  char flag[2];
  char reference1[17];
  char pad1[3];
  // The three pad bytes before it put this integer at offset 144. nl_res_postings hands it on as
  // the date of the posting record.
  int sequence;
  char narrative[10][41];
  char text2[11];
  char reference2[17];
  char text3[11];
  char pad2[3];
  // At offset 600 thanks to pad2, with `rate` at 608; the row is read as raw bytes, so no field
  // may move.
  double quantity;
  double rate;
};
// Guards the byte layout: a changed field size stops the build instead of shifting every later
// field of the stored rows.
static_assert(sizeof(RljxRow) == 616);
#pragma pack(pop)

constexpr int kRljxTable = 847;
constexpr int kPbpostTable = 1136;
constexpr int kPbpostRowLength = 84;
constexpr int kPbpostLine1 = 34;
constexpr int kPbpostLine2 = 44;
constexpr int kRlclTable = 400;
constexpr int kRlrsTable = 323;
constexpr int kRlclRowLength = 64;
constexpr int kRlclPeriodOffset = 16;
constexpr int kRlrsRowLength = 240;
constexpr int kRlrsDescOffset = 43;

// For char-array fields of RljxRow, where the caller passes sizeof the field; the size is an upper
// bound, as Text stops at the NUL.
std::string Field(const char* text, size_t size) { return Text(text, static_cast<int>(size)); }

// The resource details of line `line` of page `page_no`: true when found.
bool ReadRljx(const char* journal, int page_no, int line, RljxRow* row) {
  const int handle = file_open_msg(kRljxTable, 1, 0);
  if (handle < 0) return false;
  char key[kMaxKeyLength + 1];
  pr_res_key(journal, page_no, line, key);
  return ARead(handle, fw::kReadDirect, key, 1, 0, row, sizeof *row) >= 0;
}

// The description of resource `code` from "rlrs.m" (empty when missing).
std::string ResourceDesc(const std::string& code) {
  // A missing table and a missing row both give an empty description, so the posting line is still
  // written, just without the text.
  const int handle = file_open_msg(kRlrsTable, 1, 0);
  if (handle < 0) return "";
  std::vector<char> row(kRlrsRowLength, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-10.10s", code.c_str());
  if (ARead(handle, fw::kReadDirect, key, 1, 0, row.data(), kRlrsRowLength) < 0) return "";
  return Text(row.data() + kRlrsDescOffset, 40);
}

// The next page of the journal after `key`, taken with lock. False at the
// end of the table, at another journal or when the page cannot be read.
bool NextPageLocked(int handle, const char* number, char* key, char* page, char* x) {
  // Works on a copy, so `key` still names the old page when false is returned. The `page` and `x`
  // buffers may by then hold a row of another journal, so the caller must be done with them before
  // the call.
  char at[kJrKeyLength + 1];
  std::memcpy(at, key, kJrKeyLength + 1);
  // Puts the handle back on the current page, so that the read-next below starts from there
  // wherever the handle stood.
  fw::dbi_read(handle, fw::kReadDirect, at, 1, 0, nullptr, 0);
  // Read without lock first: the row may belong to the next journal, which should be neither
  // locked nor waited for. Once the number matches, the page is read again by key through the
  // locking retry loop.
  if (!nljrn_readx(handle, fw::kReadNext, at, 0, page, x) || std::strncmp(at, number, 10) != 0) {
    return false;
  }
  std::memcpy(key, at, kJrKeyLength + 1);
  return ReadLocked(handle, key, page, x);
}

// Under switch DA0552: the pb lines that "pbpost.m" holds for the journal
// line with resource line key `key` (its second key), into `line1` and
// `line2`; the row is consumed, so that a journal posted again finds none.
void TakePbLines(const char* key, char* line1, char* line2) {
  // On a missing table or row the two buffers are left as they were, so the caller must pass them
  // already cleared, with room for 10 bytes each.
  const int handle = file_open_msg(kPbpostTable, 2, 0);
  if (handle < 0) return;
  std::vector<char> row(kPbpostRowLength, '\0');
  char at[kMaxKeyLength + 1];
  std::snprintf(at, sizeof at, "%s", key);
  if (ARead(handle, fw::kReadDirect, at, 2, 1, row.data(), kPbpostRowLength) < 0) return;
  std::snprintf(line1, 10, "%.9s", row.data() + kPbpostLine1);
  std::snprintf(line2, 10, "%.9s", row.data() + kPbpostLine2);
  // A successful erase disposes of the locked row; when it fails, the lock taken by the read must
  // be released here.
  if (fw::dbi_erase(handle) <= 0) fw::dbi_unlock(handle);
}

// The extended project row of a journal page ("prsx.m", in-memory layout):
// per line slot the further fields of its project posting line.
struct PrsxFields {
  int width;  // characters; 0 for a double
  int at;     // offset of entry 0
};
// Offsets of entry 0 for 31 entries per field, laid end to end: the resource codes take 31 * 11 =
// 341 bytes from 15, so the descriptions start at 356. Changing one width or offset moves all that
// follow.
constexpr PrsxFields kPrsxResource{10, 15};
constexpr PrsxFields kPrsxDescription{40, 356};
constexpr PrsxFields kPrsxSecondRef{10, 1627};
constexpr PrsxFields kPrsxSource{2, 1968};
constexpr PrsxFields kPrsxDate{8, 2061};
constexpr PrsxFields kPrsxCode{10, 2340};
constexpr PrsxFields kPrsxUnit{10, 2681};
constexpr PrsxFields kPrsxQuantity{0, 3022};
constexpr PrsxFields kPrsxRate{0, 3270};
constexpr int kPrsxTable = 410;
constexpr int kPrsxSlot = 2;

// Each entry is stored with a NUL, hence width + 1. Slot 2 of the descriptions lies at 356 + 41 *
// 2 = 438.
std::string PrsxText(const std::vector<char>& row, PrsxFields f, int slot) {
  return Text(row.data() + f.at + (f.width + 1) * slot, f.width);
}
// For the fields of width 0, whose entries are 8-byte doubles: slot 2 of the quantities lies at
// 3022 + 16 = 3038.
double PrsxNumber(const std::vector<char>& row, PrsxFields f, int slot) {
  return GetDouble(row.data() + f.at + 8 * slot);
}

// Reads the extended project row of page `key` with lock (it is deleted
// once the page's lines are written). False when there is none.
bool ReadPrsx(const char* key, std::vector<char>* row) {
  // Cleared before the read and again after a failed one, so that the entries of the previous page
  // can't be taken for those of this page.
  std::fill(row->begin(), row->end(), '\0');
  if (file_open_msg(kPrsxTable, kPrsxSlot, 0) < 0) return false;
  char at[kMaxKeyLength + 1];
  std::snprintf(at, sizeof at, "%.*s", kJrKeyLength, key);
  if (prsx_read(row->data(), 1, kPrsxSlot, 'D', 1, at)) return true;
  std::fill(row->begin(), row->end(), '\0');
  return false;
}

// "<prefix><unique number>.t" in `work_dir`.
std::string WorkFileName(const char* work_dir, const char* prefix) {
  // The number is padded to five characters and the padding stripped again: 42 with prefix "prp"
  // gives "prp42.t". The directory is put in front as it stands, so it must bring its own
  // separator.
  char unique[16];
  std::snprintf(unique, sizeof unique, "%-5d", fw::uniqueno());
  std::string name = unique;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return std::string(work_dir ? work_dir : "") + prefix + name + ".t";
}

}  // namespace

void pr_res_key(const char* journal, int page, int line, char* key) {
  char page_key[kJrKeyLength + 1];
  if (!nljrn_page_key(journal ? journal : "", page, page_key)) {
    nljrn_page_key(journal ? journal : "", 0, page_key);
  }
  const unsigned number = static_cast<unsigned>(line < 0 ? 0 : line) % 10000u;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", number);
  std::memcpy(key, page_key, kJrKeyLength);
  std::memcpy(key + kJrKeyLength, digits, 4);
  key[kPrResKeyLength] = '\0';
}

// Periods are four characters, two for the year and then two for the period. The result is a
// static buffer that the next call overwrites, so copy it at once, as nl_res_postings does. Empty
// or null input gives the current project period from PRPERIOD.
const char* pr_period_of(const char* period) {
  static char result[8] = "";
  static std::string last;
  const std::string input = period ? Text(period, 4) : "";
  const std::string current = Text(syskey_val("PRPERIOD", "01"), 4);
  if (input.empty()) {
    std::snprintf(result, sizeof result, "%.4s", current.c_str());
    return result;
  }
  if (!last.empty() && input == last) return result;
  const std::string calendar = Text(syskey_val("FINPERCAL", "01"), 10);
  char start[16] = "", current_start[16] = "";
  // Both periods need four characters and a start date in the financial calendar. If either lacks
  // one, the result is an empty string.
  const bool known =
      input.size() >= 4 && current.size() >= 4 &&
      period_dates_cal(input.substr(2, 2).c_str(), input.substr(0, 2).c_str(), start,
                       calendar.c_str()) &&
      period_dates_cal(current.substr(2, 2).c_str(), current.substr(0, 2).c_str(),
                       current_start, calendar.c_str());
  const int day = known ? fw::datchk(start) : -1;
  const int current_day = known ? fw::datchk(current_start) : -1;
  if (day < 0 || current_day < 0) {
    result[0] = '\0';
    return result;
  }
  // An earlier period is lifted to the current one, a later one is kept: with "2403" current,
  // "2401" gives "2403" and "2405" stays. Start dates are compared and not the texts, because
  // "9912" sorts after "0001" as text.
  std::snprintf(result, sizeof result, "%.4s", day < current_day ? current.c_str() : input.c_str());
  last = input;
  return result;
}

// The standard pair of writer and poster for nl_project_postings, which reaches both through this
// struct so that a caller can substitute its own pair.
const ProjectPoster& project_poster() {
  static const ProjectPoster kPoster{pr_write_posting, project_postings};
  return kPoster;
}

// Copies the 14 key characters without a terminating NUL, leaving the rest of the row alone;
// prjx_page_row clears its row beforehand for this reason.
void jrn_page_key(const char* journal, int page, char* row) {
  char key[kJrKeyLength + 1];
  if (!nljrn_page_key(journal, page, key)) nljrn_page_key(journal, 0, key);
  std::memcpy(row, key, kJrKeyLength);
}

namespace {

constexpr int kPrjxTable = 352;
constexpr int kPrjxSlot = 2;
constexpr int kRljxSlot = 2;

// The page number of journal page row `page` (0 for the journal's first
// page, whose key ends in four blanks).
int PageNumberOf(const char* page) {
  // A later page has "/" at position 10 and three digits behind it: "/002" gives 2.
  return page[10] == '/' ? std::atoi(std::string(page + 11, 3).c_str()) : 0;
}

}  // namespace

// Inserts or replaces the row under the page key in its first 14 characters. The whole row is
// replaced by the caller's; the stored one is read just to find and lock it. Returns 1 when the
// row can be read back afterwards, otherwise 0.
int prjx_put(const char* row) {
  std::vector<char> found(kPrjxRowLength, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", row);
  int status;
  if (file_read(kPrjxTable, kPrjxSlot, 'D', 1, key, 1, found.data(), 0) > 0) {
    status = file_rewrite(kPrjxTable, kPrjxSlot, row);
    file_unlock(kPrjxTable, kPrjxSlot);
  } else {
    status = file_write(kPrjxTable, kPrjxSlot, row, 0);
  }
  if (status <= 0) return 0;
  // The key is rebuilt because the earlier read was given the buffer to write to.
  std::snprintf(key, sizeof key, "%-14.14s", row);
  return file_read(kPrjxTable, kPrjxSlot, 'D', 1, key, 0, found.data(), 0) > 0 ? 1 : 0;
}

// Fetches the project row of a journal page, creating an empty one when there is none. `row` must
// hold kPrjxRowLength bytes. There is no error return: a row that can be neither read nor created
// ends the program.
void prjx_page_row(const char* page, int page_no, char* row) {
  std::memset(row, 0, kPrjxRowLength);
  jrn_page_key(std::string(page, 10).c_str(), page_no, row);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-14.14s", row);
  if (file_read(kPrjxTable, kPrjxSlot, 'D', 1, key, 0, row, 0) > 0) return;
  // The status is not needed: the read that follows decides, and it also succeeds when another
  // user added the row in the meantime.
  file_write(kPrjxTable, kPrjxSlot, row, 0);
  std::snprintf(key, sizeof key, "%-14.14s", row);
  if (file_read(kPrjxTable, kPrjxSlot, 'D', 1, key, 0, row, 0) > 0) return;
  fw::fpopmsg("error_jrn_ext", key, nullptr);
  fw::finish(1);
}

int rljx_delete_lines(const char* page, const char* journal, int line) {
  const int page_no = PageNumberOf(page);
  RljxRow row{};
  char key[kMaxKeyLength + 1];
  pr_res_key(journal, page_no, line, key);
  if (line != 0) {
    if (file_read(kRljxTable, kRljxSlot, 'D', 1, key, 1, &row, 0) <= 0) return 0;
    return file_delete(kRljxTable, kRljxSlot) > 0 ? 1 : -1;
  }
  // Every line of the page: its rows follow the page's first line key. The
  // page is told by the page key (journal, separator and page number, 14
  // characters): the line digits that follow are not part of it, so that
  // line 1000 and above of a long journal are deleted too.
  char page_key[kJrKeyLength + 1];
  std::memcpy(page_key, key, kJrKeyLength);
  page_key[kJrKeyLength] = '\0';
  int deleted = 0;
  file_findkey(kRljxTable, kRljxSlot, 'D', 1, key);
  while (file_read(kRljxTable, kRljxSlot, 'N', 1, key, 1, &row, 0) > 0 &&
         std::strncmp(row.key, page_key, kJrKeyLength) == 0) {
    if (file_delete(kRljxTable, kRljxSlot) <= 0) return -1;
    ++deleted;
  }
  // The loop usually ends on a row of another page, which was read with lock and must be let go.
  file_unlock(kRljxTable, kRljxSlot);
  return deleted;
}

// Gives 0 when the first page can't be read, the work file can't be opened, or `poster.post`
// returns zero; -1 when it returns non-zero or when no line qualified for posting.
int nl_project_postings(const char* journal, const char* work_dir, const char* nl_period,
                        const char* nl_year, int jrn_handle, int extended,
                        const ProjectPoster& poster) {
  const bool vat_lines = syskey_yes("NLVATLINES", "00") != 0;
  // The extended rows give the resource fields themselves: the switches and
  // the resource details are not consulted then.
  const bool da0589 = !extended && project_installed("DA0589") != 0;
  const bool da0583 = !extended && project_installed("DA0583") != 0;
  const bool bm_pr = !extended && using_bm_pr() != 0;
  const bool da0552 = !extended && using_da0552() != 0;
  // Saves the application context that setapp changes; each return below has to restore it first.
  fw::saveapp();
  fw::setapp("pr", "project_postings");
  char number[11];
  std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength), prjx(kPrjxRowLength);
  std::vector<char> prsx(kPrsxFullRow + 1);
  char key[kJrKeyLength + 1];
  nljrn_page_key(number, 0, key);
  if (!ReadLocked(jrn_handle, key, page.data(), x.data())) {
    fw::restapp();
    return 0;
  }
  const std::string path = WorkFileName(work_dir, "prp");
  FILE* file = fw::topen(path.c_str(), "w");
  if (file == nullptr) {
    fw::restapp();
    return 0;
  }
  // The extended rows' slot is closed again at the end when it is opened here.
  const bool prsx_open = extended && file_handle(kPrsxTable, kPrsxSlot) >= 0;
  const std::string nl_dir = nl_files_dd();
  // Without this table the project row stays blank, so no line has a project or expense code and
  // nothing is written.
  const int prjx_handle =
      AOpen((nl_dir + "prjx.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  const NlJournalLayout& m = nl_journal_layout(false);
  const int gorv = fx_x_offset(kNljrnTable, "gorv");
  const int first_slot = nljrn_first_slot();
  anal_table("nl", 1, fw::kOpenUpdate);
  int written = 0;
  for (;;) {
    // Taken from the key, as it is needed for the line numbers that lead to the resource details
    // and analysis codes.
    const int page_no = key[10] == '/' ? std::atoi(std::string(key + 11, 3).c_str()) : 0;
    std::fill(prjx.begin(), prjx.end(), '\0');
    if (prjx_handle >= 0) {
      char pkey[kJrKeyLength + 1];
      std::memcpy(pkey, key, sizeof pkey);
      if (ARead(prjx_handle, fw::kReadDirect, pkey, 1, 0, prjx.data(), kPrjxRowLength) < 0) {
        std::fill(prjx.begin(), prjx.end(), '\0');
      }
    }
    const bool with_prsx = extended && ReadPrsx(key, &prsx);
    // The page's own period wins over the caller's, and the year indicator overrides both. With
    // year "24" and period "03" the posting gets "2403", with indicator 'A' "2419" and with 'O'
    // "2400".
    std::string period = Text(page.data() + kJrPeriod, 3);
    if (period.empty()) period = nl_period ? nl_period : "";
    const char ind = page[m.year_ind];
    if (ind == 'A') period = "19";
    if (ind == 'O') period = "00";
    char period_text[8];
    std::snprintf(period_text, sizeof period_text, "%-2.2s%-2.2s", nl_year ? nl_year : "",
                  period.c_str());
    // The stored line count is capped at the page capacity, so that a bad count can't lead the
    // slot offsets beyond the page's lines.
    int used = std::atoi(std::string(page.data() + kJrTotalLines, 3).c_str());
    if (used > nljrn_lines_per_page()) used = nljrn_lines_per_page();
    for (int slot = first_slot; slot < first_slot + used; ++slot) {
      const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
      // A deleted line keeps its slot and is marked in the code field, either with the literal
      // word or with the text of the "delete" message.
      if (code == "DELETE" || code == fw::fmsg("delete", nullptr)) continue;
      const std::string project =
          Text(prjx.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize);
      const std::string expense =
          Text(prjx.data() + kPrjxExpenseOffset + kPrjxCodeSize * slot, kPrjxCodeSize);
      if (project.empty() && expense.empty()) continue;
      // With NLVATLINES on, lines marked 'V' in the page extension are left out. The offset is
      // negative when the extension has no such field, and then the test is skipped.
      if (vat_lines && gorv >= 0 && x[static_cast<size_t>(gorv + 2 * slot)] == 'V') continue;
      const int line = nljrn_line_number(page_no, slot);
      PrPostingRecord r{};
      Put(r.project, project);
      Put(r.expense, expense);
      Put(r.period, period_text);
      Put(r.group, Text(page.data() + m.references + 12, 12));
      Put(r.nl_code, code);
      Put(r.reference, number);
      Put(r.second_ref, number);
      Put(r.line_desc, Text(page.data() + m.line_desc + 22 * slot, 22).substr(0, 20));
      RljxRow res{};
      // `res` stays zeroed unless the resource details were found, and the flag then selects
      // between the resource and the plain nominal form of the line.
      const bool resource = bm_pr && ReadRljx(number, page_no, line, &res);
      Put(r.date, Text(page.data() + kJrDate, 10));
      r.quantity = 0;
      r.rate = 1;
      if (resource) {
        // Hides the outer `code`: from here to the end of the block it is the resource, while
        // r.nl_code was already filled from the nominal code above.
        const std::string code = Field(res.resource, sizeof res.resource);
        Put(r.account, code);
        Put(r.description, ResourceDesc(code));
        Put(r.source, "RL");
        Put(r.anal1, code);
        Put(r.anal2, Field(res.narrative[1], 41).substr(0, 10));
        Put(r.anal3, Field(res.narrative[2], 41).substr(0, 10));
        Put(r.code, Field(res.text_c, sizeof res.text_c));
        Put(r.unit, Field(res.text_e, sizeof res.text_e));
        r.quantity = res.quantity;
        r.rate = res.rate;
      } else {
        Put(r.source, "NL");
        char a[kAnalCodeSize] = "", b[kAnalCodeSize] = "", c[kAnalCodeSize] = "";
        // Lines without resource details take their three analysis codes from the analysis table,
        // opened before the loop; resource lines use the resource and two narrative lines instead.
        anal_get_codes(anal_key(number, "", line), a, b, c);
        Put(r.anal1, a);
        Put(r.anal2, b);
        Put(r.anal3, c);
      }
      // The net amount is posted: a base amount of 120.00 with 20.00 VAT gives 100.00.
      r.amount = GetDouble(page.data() + m.base_amount + 8 * slot) -
                 GetDouble(page.data() + m.vat_amount + 8 * slot);
      if (da0589) Put(r.doc_kind, "JRN");
      if (da0552) {
        char res_key[kPrResKeyLength + 1];
        pr_res_key(number, page_no, line, res_key);
        // Erases the stored row as it reads it, so call it once per line.
        TakePbLines(res_key, r.pb_code1, r.pb_code2);
      }
      if (da0583) {
        char text_key[40];
        std::snprintf(text_key, sizeof text_key, "%-10.10s%-10.10s%4d", number, "", line);
        Put(r.text_key, text_key);
      }
      if (extended) {
        // The line's entries of the page's extended row (blank without one);
        // the first line of the call is marked "C", then every second one.
        Put(r.second_ref, PrsxText(prsx, kPrsxSecondRef, slot));
        Put(r.account, PrsxText(prsx, kPrsxResource, slot));
        Put(r.description, PrsxText(prsx, kPrsxDescription, slot));
        Put(r.source, PrsxText(prsx, kPrsxSource, slot));
        Put(r.date, PrsxText(prsx, kPrsxDate, slot));
        Put(r.code, PrsxText(prsx, kPrsxCode, slot));
        Put(r.unit, PrsxText(prsx, kPrsxUnit, slot));
        // Replaces the defaults of 0 and 1 set above, so an extended line without a stored row has
        // a rate of 0.
        r.quantity = PrsxNumber(prsx, kPrsxQuantity, slot);
        r.rate = PrsxNumber(prsx, kPrsxRate, slot);
        r.flag1 = written % 2 == 0 ? 'C' : ' ';
        r.flag2 = 'y';
      }
      poster.write(file, &r);
      ++written;
    }
    // Must come after the slot loop, which still reads this row's entries; a failed delete leaves
    // the lock to be released here.
    if (with_prsx && prsx_delete(kPrsxSlot) != 1) prsx_unlock(kPrsxSlot);
    // The next page of the journal, taken with lock.
    char at[kJrKeyLength + 1];
    std::memcpy(at, key, sizeof at);
    // Repositions on the page just handled, so that the read-next finds its successor.
    fw::dbi_read(jrn_handle, fw::kReadDirect, at, 1, 0, nullptr, 0);
    if (!nljrn_readx(jrn_handle, fw::kReadNext, at, 0, page.data(), x.data()) ||
        std::strncmp(at, number, 10) != 0) {
      break;
    }
    std::memcpy(key, at, sizeof at);
    if (!ReadLocked(jrn_handle, key, page.data(), x.data())) break;
  }
  if (prjx_handle >= 0) fw::dbi_close(prjx_handle);
  if (extended && !prsx_open) file_close_slot(kPrsxTable, kPrsxSlot);
  // Closed before posting, because the poster is given the path and opens the file for itself.
  fw::tclose(file);
  int result = -1;
  if (written > 0) {
    result = poster.post(path.c_str()) ? -1 : 0;
  } else {
    // With no line written the file is removed here; otherwise it is left to the poster.
    fw::tremove(path.c_str());
  }
  fw::restapp();
  return result;
}

// Posts the journal lines that have resource details. The results follow nl_project_postings: 0
// when the page or the file is unavailable or `import` returns zero, -1 when it returns non-zero
// or no line was written.
int nl_res_postings(const char* journal, const char* work_dir, int jrn_handle,
                    int (*import)(const char*)) {
  fw::saveapp();
  fw::setapp("rl", "resource_postings");
  char number[11];
  std::snprintf(number, sizeof number, "%-10.10s", journal ? journal : "");
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);
  char key[kJrKeyLength + 1];
  nljrn_page_key(number, 0, key);
  if (!ReadLocked(jrn_handle, key, page.data(), x.data())) {
    fw::restapp();
    return 0;
  }
  const std::string path = WorkFileName(work_dir, "rlp");
  FILE* file = fw::topen(path.c_str(), "w");
  if (file == nullptr) {
    fw::restapp();
    return 0;
  }
  const NlJournalLayout& m = nl_journal_layout(false);
  const int first_slot = nljrn_first_slot();
  const int rlcl = file_open_msg(kRlclTable, 1, 0);
  int written = 0;
  do {
    const int page_no = key[10] == '/' ? std::atoi(std::string(key + 11, 3).c_str()) : 0;
    int used = std::atoi(std::string(page.data() + kJrTotalLines, 3).c_str());
    if (used > nljrn_lines_per_page()) used = nljrn_lines_per_page();
    for (int slot = first_slot; slot < first_slot + used; ++slot) {
      const std::string code = Text(page.data() + m.nl_code + 18 * slot, 18);
      const int line = nljrn_line_number(page_no, slot);
      RljxRow res{};
      if (!ReadRljx(number, page_no, line, &res)) continue;
      if (code == "DELETE" || code == fw::fmsg("delete", nullptr)) continue;
      // A line needs a project or an expense code in its resource details; the project row of the
      // page is not consulted here.
      if (Field(res.text_a, sizeof res.text_a).empty() &&
          Field(res.text_b, sizeof res.text_b).empty()) {
        continue;
      }
      std::string period;
      if (rlcl >= 0) {
        std::vector<char> cal(kRlclRowLength, '\0');
        char cal_key[kMaxKeyLength + 1];
        // Calendar in 10 characters, then resource period in 5: "MAIN" and "03" give "MAIN", six
        // blanks, "03" and three blanks.
        std::snprintf(cal_key, sizeof cal_key, "%-10.10s%-5.5s", res.calendar, res.res_period);
        if (ARead(rlcl, fw::kReadDirect, cal_key, 1, 0, cal.data(), kRlclRowLength) >= 0) {
          period = Text(cal.data() + kRlclPeriodOffset, 5);
        }
      }
      RlPostingRecord r{};
      Put(r.project, Field(res.text_a, sizeof res.text_a));
      Put(r.expense, Field(res.text_b, sizeof res.text_b));
      Put(r.res_period, Field(res.res_period, sizeof res.res_period));
      // When the calendar row is missing the period is still empty, and pr_period_of then supplies
      // the current project period.
      Put(r.period, pr_period_of(period.c_str()));
      Put(r.calendar, Field(res.calendar, sizeof res.calendar));
      Put(r.res_type, Field(res.text_c, sizeof res.text_c));
      Put(r.resource, Field(res.resource, sizeof res.resource));
      Put(r.unit, Field(res.text_d, sizeof res.text_d));
      Put(r.text1, Field(res.text_e, sizeof res.text_e));
      Put(r.flag, Field(res.flag, sizeof res.flag));
      Put(r.reference1, Field(res.reference1, sizeof res.reference1));
      Put(r.nl_code, code);
      for (int i = 0; i < 10; ++i) Put(r.narrative[i], Field(res.narrative[i], 41));
      Put(r.text2, Field(res.text2, sizeof res.text2));
      Put(r.reference2, Field(res.reference2, sizeof res.reference2));
      Put(r.text3, Field(res.text3, sizeof res.text3));
      Put(r.journal_ref, Text(page.data() + m.references + 12, 12));
      Put(r.line_desc, Text(page.data() + m.line_desc + 22 * slot, 22).substr(0, 10));
      r.date = res.sequence;
      r.quantity = res.quantity;
      // Rate and base amount change sign on the way into the resource posting, the quantity does
      // not: a base amount of 150.00 becomes a value of -150.00.
      r.amount = -res.rate;
      r.value = -GetDouble(page.data() + m.base_amount + 8 * slot);
      rl_posting_line_write(file, &r);
      ++written;
    }
  } while (NextPageLocked(jrn_handle, number, key, page.data(), x.data()));
  fw::tclose(file);
  int result = -1;
  if (written > 0) {
    result = import(path.c_str()) ? -1 : 0;
  } else {
    fw::tremove(path.c_str());
  }
  fw::restapp();
  return result;
}

}  // namespace tp
