/*
 * Runs the entry of cash-book payment or receipt batches, from the start-up checks through the
 * batch prompt to posting. The state from cbm_state() is shared by the functions here and reset at
 * the start of a run. A batch is worked on while its control row is reserved, that is, read with
 * lock in an open transaction: create_read_dummy takes the reservation and del_dummy gives it
 * back. MainScreen obtains a number, reserves and checks the batch, and hands it to WorkOnBatch
 * for header, items and posting. Yes/no functions mostly answer -1 for yes and 0 for no.
 */
#include "cashbook/cb_module.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_batch_entry.h"
#include "cashbook/cb_curr_check.h"
#include "cashbook/cb_post_run.h"
#include "cashbook/cbm_state.h"
#include "cashbook/cbv_entry.h"
#include "cashbook/cbx_nl_table.h"
#include "cashbook/cbr_request.h"
#include "cashbook/vote_entry.h"
#include "cashbook/cb_print.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/features.h"
#include "foundation/posting_period.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "framework/user.h"
#include "programs/cbpmtif.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr const char* kSource = "cb_module.cpp";
constexpr const char* kVersionLabel = "5.243.1.3";
constexpr int kRowLength = 1632;
constexpr int kSysdirRow = 96;
constexpr int kSysdirValue = 12;
constexpr int kSysdirValueWidth = 31;
// The highest number that fits the eight characters of a batch number.
constexpr double kBatchMax = 99999999.0;
constexpr int kKeyReturn = 31;
// Locked reads of the batch-number key before the run gives up.
constexpr int kKeyLockTries = 20;
// Reads of a control row that keeps vanishing before the run gives up.
constexpr int kReserveTries = 3;

constexpr const char* kSecTables[] = {"nl_post_code", "nl_short_code", "pr_project",
                                      "pr_exp_rev"};

// Set while a combined request is honoured: errors return instead of
// ending the program.
bool g_combined = false;
// Thrown by EndRun and caught in pay_receipt_entry, so that the stack unwinds to the one place
// that closes up and ends the request.
struct CombinedEnd {};

// Ends the run: with a combined request the form and tables are closed and
// the module returns.
[[noreturn]] void EndRun() {
  if (g_combined) throw CombinedEnd{};
  fw::finish(0);
}

void ShowHeader() {
  CbModuleState& st = cbm_state();
  char line[64];
  std::snprintf(line, sizeof line, "%10s %2s", fw::fmsg("period", nullptr),
                st.current_period.c_str());
  fw::header(kVersionLabel, fw::getmcor(0), line, st.period_dates.c_str());
}

// Reads the settings of the run.
void ReadSettings() {
  CbModuleState& st = cbm_state();
  // The comparison is exact, so a value such as "yes" or "Y" counts as no.
  auto yes = [](const char* key) { return std::strcmp(syskey_val(key, "00"), "YES") == 0; };
  st.work_dir = syskey_val("WORKDD", "00");
  st.pl_installed = yes("PL_INSTAL");
  st.sl_installed = yes("SL_INSTAL");
  st.pr_installed = yes("PR_INSTAL");
  // VLDETAIL "ENHANCED" switches the flag off even when the ledger is installed, and with it the
  // vote check before posting.
  st.vl_installed = yes("VL_INSTAL") && std::strcmp(syskey_val("VLDETAIL", "00"), "ENHANCED") != 0;
  st.nl_post = yes("NL_INSTAL") && yes("CBNLPOST");
  st.next_post = yes("CBNEXTPOST");
  st.cheqrem = syskey_val("CBCHEQREM", "00");
  st.current_year = syskey_val("CBYEAR", "00");
}

// Opens the module's tables; a table that cannot be opened ends the run.
// The NL posting table is only tried here (the posting run opens its own):
// one that cannot be opened ends the run after "nldist_locked".
void OpenTables() {
  for (int table : {kCbbatchTable, kCbbataudTable, kCbbankTable}) {
    if (file_open_msg(table, kCbUpdateSlot, 1) < 0) EndRun();
  }
  // The batch's extension tables are made now: an item is written inside a
  // savepoint, and a table first made there would go with its rollback.
  file_open_ext_handles(kCbbatchTable);
  const int nlpt = cb_nl_table_open();
  if (nlpt < 0) {
    fw::fpopmsg("nldist_locked", nullptr);
    EndRun();
  }
  fw::dbi_close(nlpt);
}

// The user group's posting range check of a date's period and year: -1
// when allowed, else 0 after a pop-up with the reason.
int PostingRangeOk(const char* period, const char* yy) {
  const CbModuleState& st = cbm_state();
  char group[kUserGroupSize] = {};
  get_user_group(group);
  // The range is kept per user group: the group's code is appended to CBPERS to name the system
  // key.
  const std::string key = std::string("CBPERS") + group;
  char message[kPostingMessageSize] = {};
  const int nl = std::strcmp(syskey_val("NL_INSTAL", "00"), "YES") == 0;
  if (check_posting_period(nl, syskey_val(key.c_str(), "00"), st.current_period.c_str(),
                           st.current_year.c_str(), period, yy, message)) {
    return -1;
  }
  if (message[0]) fw::poplist(message, nullptr);
  return 0;
}

// The batch-number key's current value, read with lock through `sysdir`
// into `row`: 1 read, 0 missing, -1 still locked after the bounded retries.
int ReadNumberKey(int sysdir, const char* name, char* row) {
  for (int tries = 0; tries < kKeyLockTries; ++tries) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-12.12s", name);
    const int status = ARead(sysdir, fw::kReadDirect, key, 1, 1, row, kSysdirRow);
    if (status >= 0) return 1;
    // Just a locked row is worth another try. Any other failure is reported as missing at once,
    // while a lock shows its message and is tried up to 20 times.
    if (status != fw::kStatusRowLocked) return 0;
    fw::fpopmsg("system_key_locked", name, nullptr);
  }
  return -1;
}

// Asks one field of form "main". Returns the ending key.
int AskField(const char* field, char* buffer, const char* picture, int line) {
  fw::useform("main");
  // The permitted keys are set for this one field and cleared after it, so they do not carry over
  // to the next prompt.
  fw::allowkey(1, 2, 9, kKeyReturn, 0);
  fw::WRecordSourceLocation("GETFIELD", kSource, line);
  const int key = fw::getfield("main", 1, 0, field, buffer, picture, nullptr);
  fw::allowkey(0);
  return key;
}

// The payment type (payments only) and, with CBNEXTPOST, the period.
// -1, or 0 when abandoned.
int AskPaymentType(char* control_row) {
  CbModuleState& st = cbm_state();
  if (!st.payments()) {
    // Receipts have the fixed type "R" and are not asked for a period, so the period in the state
    // stays as it was.
    st.pay_type = 'R';
    return -1;
  }
  for (;;) {
    char type[4] = {};
    // A type already stored in the control row is offered as the default when an existing batch is
    // opened again.
    if (control_row[cbbatch::kPayType] > ' ') type[0] = control_row[cbbatch::kPayType];
    if (AskField("get_type", type, "U1", __LINE__) == 1) return 0;
    const char t = type[0];
    // Type "P" passes the list of letters below but needs PG_INSTAL as well, so it is tested first
    // with its own message.
    if (t == 'P' && std::strcmp(syskey_val("PG_INSTAL", "00"), "YES") != 0) {
      fw::fpopmsg("hmpg_not_inst", nullptr);
      continue;
    }
    if (t != 'C' && t != 'M' && t != 'T' && t != 'P') {
      fw::fpopmsg("wrong_type", nullptr);
      continue;
    }
    st.pay_type = t;
    control_row[cbbatch::kPayType] = t;
    control_row[cbbatch::kPayType + 1] = '\0';
    break;
  }
  // Set back for each payment batch, since the batch before it may have chosen the next period.
  st.period = st.current_period;
  if (!st.next_post) return -1;
  for (;;) {
    char period[4] = {};
    std::snprintf(period, sizeof period, "%s", st.current_period.c_str());
    if (AskField("period", period, "S2", __LINE__) == 1) return 0;
    const int current = std::atoi(st.current_period.c_str());
    const int last = syskey_int("LASTPERIOD", "00");
    // The period after the last one wraps to 1: with LASTPERIOD 12, period 5 is followed by 6 and
    // period 12 by 1. A LASTPERIOD of 0 or less counts as 12.
    const int next = current >= (last > 0 ? last : 12) ? 1 : current + 1;
    const int asked = std::atoi(period);
    if (asked != current && asked != next) {
      fw::fpopmsg("invalid_post_per", nullptr);
      continue;
    }
    char text[4];
    // The period is kept with two digits, so an answer of "6" is stored as "06".
    std::snprintf(text, sizeof text, "%02d", asked);
    st.period = text;
    return -1;
  }
}

// The start date of period `period` (two digits) of the cash book's
// current year into *start: from the PERDATE keys under INTPHASE "4", else
// from the calendar (a period after the last runs on into the next year).
// False when it is missing.
bool CbPeriodStart(int period, std::string* start) {
  char pp[8];
  std::snprintf(pp, sizeof pp, "%02d", period);
  if (!intphase_check()) {
    // The PERDATE keys end in two digits, so a higher period cannot have one.
    if (period > 99) return false;
    *start = syskey_val((std::string("PERDATE") + pp).c_str(), "01");
    while (!start->empty() && start->back() == ' ') start->pop_back();
    // A value that is blank or not a valid date counts as a missing start date.
    return !start->empty() && fw::datchk(start->c_str()) >= 0;
  }
  char date[16] = {};
  if (!ledger_period_dates(pp, date, "CB") || date[0] == '\0') return false;
  *start = date;
  return true;
}

// With CBNEXTPOST: whether `date` lies from the start of the chosen period up
// to the start of the period after it. A missing start date ends the run
// ("no_per_date").
bool DateInChosenPeriod(const char* date) {
  const CbModuleState& st = cbm_state();
  const int chosen = std::atoi(st.period.c_str());
  std::string start, next;
  const int last = syskey_int("LASTPERIOD", "00");
  // Under INTPHASE "4" the PERDATE keys name the periods of one year only.
  const bool keys = !intphase_check();
  // 0 means that there is no later period to compare with. With the keys and 12 periods, period 12
  // gives 0 and period 5 gives 6; with the calendar, period 12 gives 13.
  const int following = keys && chosen >= (last > 0 ? last : 12) ? 0 : chosen + 1;
  if (!CbPeriodStart(chosen, &start) || (following > 0 && !CbPeriodStart(following, &next))) {
    // A combined request has to return to its caller, so it leaves through EndRun instead of the
    // abort used otherwise.
    if (g_combined) {
      fw::fpopmsg("no_per_date", nullptr);
      EndRun();
    }
    fw::aborterr(fw::fmsg("no_per_date", nullptr));
    return false;
  }
  const int day = fw::datchk(date);
  // The start day belongs to the period and the start day of the next one does not. With starts on
  // 1 May and 1 June, 31 May is accepted and 1 June refused. Without a following period there is
  // no upper limit.
  if (day < fw::datchk(start.c_str())) return false;
  return following == 0 || day < fw::datchk(next.c_str());
}

// The batch date and its default effective date. -1, or 0 when abandoned.
int AskDates(char* control_row) {
  CbModuleState& st = cbm_state();
  for (;;) {
    char date[12] = {};
    std::string stored = cbm_text(control_row, cbbatch::kPayDate, 10);
    // The date stored in the batch is offered first, and the system date when there is none.
    std::snprintf(date, sizeof date, "%s", stored.empty() ? fw::Getsysdate() : stored.c_str());
    if (cb_get_date(date, [&] { return AskField("get_date", date, "D8", __LINE__); }) == 1) {
      return 0;
    }
    if (fw::datchk(date) < 0) {
      fw::fpopmsg("invalid_date", nullptr);
      continue;
    }
    char period[8] = {}, yy[8] = {};
    if (!date_to_period(date, period, yy)) {
      fw::fpopmsg("post_period_error", nullptr);
      continue;
    }
    // PostingRangeOk shows its own reason, so the loop just asks again without a further message.
    if (!PostingRangeOk(period, yy)) continue;
    if (st.next_post && !DateInChosenPeriod(date)) {
      fw::fpopmsg("per_date", nullptr);
      continue;
    }
    st.date = date;
    break;
  }
  // The default effective date.
  fw::openform("default_eff_date");
  int result = -1;
  for (;;) {
    char eff[12] = {};
    std::string stored = cbm_text(control_row, cbbatch::kEffDate, 9);
    // The default is the stored effective date or, for a batch without one, the batch date
    // accepted above.
    std::snprintf(eff, sizeof eff, "%s", stored.empty() ? st.date.c_str() : stored.c_str());
    const int key = cb_get_eff_date(eff, [&] {
      fw::useform("default_eff_date");
      fw::WRecordSourceLocation("GETFIELD", kSource, __LINE__);
      fw::allowkey(1, 9, kKeyReturn, 0);
      const int k = fw::getfield("default_eff_date", 1, 0, "def_eff_date", eff, "D8", nullptr);
      fw::allowkey(0);
      return k;
    });
    // Leaving the loop instead of returning lets the form be closed below before the answer 0 goes
    // back.
    if (key == 1 || eff[0] == '\0') {
      result = 0;
      break;
    }
    char period[8] = {}, yy[8] = {};
    if (fw::datchk(eff) < 0 || !date_to_period(eff, period, yy)) {
      fw::fpopmsg("out_of_range", nullptr);
      continue;
    }
    if (!PostingRangeOk(period, yy)) continue;
    const char* doctype = cbm_state().payments() ? "001" : "002";
    // With switch DA0789 both checks must pass. The order check runs after the date check has
    // succeeded, so a refused date does not meet both.
    if (using_da0789() && (!doctype_check_eff_date(eff, st.date.c_str(), doctype, 1) ||
                           !doctype_check_eff_order(eff, doctype))) {
      continue;
    }
    fw::putfield("default_eff_date", "eff_year", yy, "eff_period", period, nullptr);
    st.eff_date = eff;
    break;
  }
  fw::closform("default_eff_date");
  // The dates enter the control row together, once both are accepted; an abandoned prompt leaves
  // the row's dates as they were. StoreControlRow then brings them to the table.
  if (result) {
    cbm_put(control_row, cbbatch::kPayDate, 10, st.date);
    cbm_put(control_row, cbbatch::kEffDate, 9, st.eff_date);
  }
  return result;
}

// Rewrites the reserved control row (its header fields), commits and
// reserves the batch again.
void StoreControlRow(const char* control_row) {
  CbModuleState& st = cbm_state();
  std::vector<char> row(kRowLength + 1, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(st.batch).c_str());
  if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0) == 1) {
    // The whole row is replaced, key and status included, so the caller must pass the complete
    // control row of this same batch.
    std::memcpy(row.data(), control_row, kRowLength);
    file_rewrite(kCbbatchTable, kCbUpdateSlot, row.data());
  }
  fw::dbi_commitx();
  // The commit ends the transaction the reservation was held in, so the flag is cleared and the
  // batch is reserved afresh. The row read back goes into the local buffer and not to the caller.
  st.reserved = false;
  create_read_dummy(st.batch, row.data());
}

// The item count of the batch (rows of line 1).
int ItemCount(const std::string& batch) {
  int count = 0;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s", batch.c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  int read = file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  // When no row has exactly this key, reading on gives the first row after it, which may belong to
  // another batch; the loop condition checks that.
  if (read != 1) read = file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0);
  while (read == 1 && std::strncmp(row.data(), batch.c_str(), 8) == 0) {
    // A row with 24 blanks after the batch number is the control row and is not an item.
    if (row[8] != ' ' || std::strspn(row.data() + 8, " ") < 24) {
      if (std::atoi(std::string(row.data() + 26, 6).c_str()) == 1) ++count;
    }
    read = file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0);
  }
  return count;
}

// The votes of every item of the batch were entered for its total.
bool VotesEntered() {
  CbModuleState& st = cbm_state();
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(st.batch).c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  // This read sets the position on the control row, so the reads that follow start with the first
  // item.
  file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  while (file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0) == 1 &&
         std::strncmp(row.data(), st.batch.c_str(), 8) == 0) {
    if (std::atoi(std::string(row.data() + 26, 6).c_str()) != 1) continue;
    // The first 26 bytes are the key without its line number, which names the item as a whole.
    const std::string item(row.data(), 26);
    const double total = cbm_double(row.data(), cbbatch::kValue);
    // One item whose check fails stops the posting of the whole batch.
    if (vote_check(st.payments() ? "CP" : "CR", cb_vote_bank().c_str(), item.c_str(), total) ==
        0) {
      return false;
    }
  }
  return true;
}

// Posting is offered: the checks before the posting run. -1 when posted.
int OfferPosting() {
  CbModuleState& st = cbm_state();
  // The checks that can refuse without asking anything come first, so the user is not asked to
  // confirm a posting that the rights or an empty batch rule out.
  if (ItemCount(st.batch) == 0) {
    fw::fpopmsg("no_post", nullptr);
    return 0;
  }
  if (!st.may_post) {
    fw::fpopmsg("posting_restricted", nullptr);
    return 0;
  }
  if (using_da0789() && !cb_vat_reg_check_batch(st.batch)) return 0;
  if (std::strcmp(syskey_val("CBPRINTBAT", "00"), "YES") == 0) L30000();
  fw::fkeys(fw::fmsg("cont_posting", nullptr), fw::fmsg("cheqpost_fnkey3", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  const int key = fw::fpopmsg("cont_posting", nullptr);
  fw::allowkey(0);
  fw::fkeys(nullptr);
  // Key 9 confirms; any other key goes back to the batch without posting.
  if (key != 9) return 0;
  // Type "M" and receipts skip this sample print.
  if (st.payments() && (st.pay_type == 'C' || st.pay_type == 'P' || st.pay_type == 'T')) {
    // The alignment print of the stationery the run will print.
    CbPrintRun sample;
    sample.type = st.pay_type;
    prints_or_not(&sample);
    // A sample that cannot be printed is reported but does not stop the posting.
    if (!test_print(&sample)) fw::fpopmsg("spool_open_failed", nullptr);
  }
  if (st.vl_installed && !VotesEntered()) return 0;
  return L20000();
}

// Works on the reserved batch: header, items, deletion and posting.
void WorkOnBatch(char* control_row) {
  CbModuleState& st = cbm_state();
  // The flag belongs to one batch: on leaving, it decides whether an audit event is written.
  st.items_added = false;
  // Giving up in the header goes through del_dummy, which removes the control row if this run made
  // it and it is still new and without items.
  if (!L1500(control_row)) {
    del_dummy(st.batch);
    return;
  }
  cbm_put(control_row, cbbatch::kBank, 18, st.bank);
  L1700();
  if (!AskPaymentType(control_row) || !AskDates(control_row)) {
    del_dummy(st.batch);
    return;
  }
  // The header reaches the table here, before the first item can be entered.
  StoreControlRow(control_row);
  for (;;) {
    const int key = L2000();
    if (key == 5) {
      if (L10000(control_row)) return;
      continue;
    }
    if (key == 3) {
      // A posting that was refused or declined returns 0 and leaves the user in the batch, still
      // reserved.
      if (OfferPosting()) {
        del_dummy(st.batch);
        return;
      }
      continue;
    }
    // Leaving the batch.
    if (st.items_added && intphase_check() && cbm_audit_event(st.batch) == ' ') {
      // The event is written if items were added and none is recorded yet, so an earlier event
      // stays as it is.
      cbm_audit(st.batch, 'A');
    }
    del_dummy(st.batch);
    return;
  }
}

void Leave() {
  CbModuleState& st = cbm_state();
  // The reservation goes first, because del_dummy still needs the batch table that close_all
  // closes.
  if (st.reserved) del_dummy(st.batch);
  cb_sec_tables_remove();
  fw::closform("main");
  close_all();
  // A transaction still open at this point would otherwise outlive the run's tables.
  if (fw::dbi_in_transaction()) fw::dbi_commitx();
}

void MainScreen(const char* given) {
  CbModuleState& st = cbm_state();
  fw::openform("main");
  ShowHeader();
  bool first = true;
  for (;;) {
    char batch[12] = {};
    // A batch passed by the caller is used on the first pass; after it the loop asks on the
    // screen.
    if (first && given && given[0]) {
      std::snprintf(batch, sizeof batch, "%.8s", given);
    } else {
      const int key = cb_get_batch(batch, [&] {
        fw::fkeys(fw::fmsg("cheqrec_fnkey1", nullptr), nullptr);
        const int k = AskField("batch", batch, "S8", __LINE__);
        fw::fkeys(nullptr);
        return k;
      });
      if (key == 1) return;
    }
    first = false;
    std::string number = batch;
    while (!number.empty() && number.back() == ' ') number.pop_back();
    if (number.empty()) {
      if (!nextno(&number)) {
        cb_request_take_all();
        continue;
      }
      fw::putfield("main", "batch", number.c_str(), nullptr);
      fw::printlog(fw::fmsg("batch_addition", number.c_str(),
                            fw::fmsg(st.payments() ? "payment" : "receipt", nullptr), nullptr),
                   nullptr);
    } else if (number.size() < 8 && number.find_first_not_of("0123456789") == std::string::npos) {
      // Numbers made of digits are filled to eight places, so "123" becomes "00000123" and matches
      // the stored key. A number with a letter in it, such as "A12", stays as typed.
      number.insert(0, 8 - number.size(), '0');
    }
    std::vector<char> row(kRowLength + 1, '\0');
    // A batch that cannot be worked on takes the rest of a combined request
    // with it: its header and item belong to that batch alone.
    if (!create_read_dummy(number, row.data())) {
      cb_request_take_all();
      continue;
    }
    st.batch = number;
    // The status shows that a posting run began on this batch and did not finish. The user is
    // told, and work on the batch goes on.
    if (row[cbmrow::kStatus] == kBatchPosting) fw::fpopmsg("post_crash", nullptr);
    if (!check_batch(row.data())) {
      cb_request_take_all();
      del_dummy(number);
      continue;
    }
    WorkOnBatch(row.data());
  }
}

}  // namespace

int cb_rights_read() {
  CbModuleState& st = cbm_state();
  // All rights are granted first and a restriction row can take them away, so a user without a
  // group or a group without a row is unrestricted.
  st.may_access = st.may_maintain = st.may_delete = st.may_post = true;
  const std::string group = fw::Get_ugroup();
  if (group.empty()) return -1;
  const int h = AOpen("restrict.m", "restrict", fw::kOpenRead, nullptr, 0, 0);
  if (h < 0) {
    // Single-file mode runs without a restrictions table: no restrictions.
    if (!intphase_check()) return -1;
    fw::fpopmsg("no_restrict_file", nullptr);
    return 0;
  }
  char key[kMaxKeyLength + 1] = {};
  // The key is the group in 4 characters, the module in 2 and the option in 20; payments and
  // receipts are restricted separately.
  std::snprintf(key, sizeof key, "%-4.4s%-2.2s%-20.20s", group.c_str(), "cb",
                st.payments() ? "cb_payment" : "cb_receipts");
  char r[64] = {};
  if (fw::dbi_read(h, fw::kReadDirect, key, 1, 0, r, 48) >= 0) {
    // A "0" forbids, and any other character, a blank included, allows.
    st.may_access = r[28] != '0';
    st.may_maintain = r[30] != '0';
    st.may_delete = r[32] != '0';
    st.may_post = r[34] != '0';
  }
  fw::dbi_close(h);
  // Missing access ends the run here, while the other rights are stored in the state for the steps
  // they govern.
  if (!st.may_access) {
    fw::fpopmsg("option_restricted", nullptr);
    return 0;
  }
  return -1;
}

int cb_batch_in_use(const std::string& batch) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-8.8s", batch.c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  int read = file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  if (read != 1) read = file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0);
  // Any row of the batch makes the number used, be it the control row or an item.
  return read == 1 && std::strncmp(row.data(), batch.c_str(), 8) == 0 ? -1 : 0;
}

int nextno(std::string* batch) {
  const char* name = cbm_state().payments() ? "CBLASTPAY" : "CBLASTREC";
  // The key is read with lock and the lock held until the new number is rewritten, so two users
  // cannot draw the same number from it.
  const int sysdir = AOpen("sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  if (sysdir < 0) {
    fw::fpopmsg("syskey_unavailable", name, nullptr);
    return 0;
  }
  char row[kSysdirRow + 8] = {};
  const int read = ReadNumberKey(sysdir, name, row);
  if (read <= 0) {
    fw::dbi_close(sysdir);
    // A key still locked has already been reported on each try, so just a missing one gets a
    // message here.
    if (read == 0) fw::fpopmsg("syskey_unavailable", name, nullptr);
    return 0;
  }
  char text[40] = {};
  std::snprintf(text, sizeof text, "%s",
                std::string(row + kSysdirValue, strnlen(row + kSysdirValue, kSysdirValueWidth))
                    .c_str());
  for (char* p = text; *p; ++p) {
    if (*p == ' ') *p = '0';
  }
  std::string number;
  // The search starts from the last number given and asks cb_batch_in_use about candidates, so
  // numbers typed by hand are passed over.
  const bool found = cbm_next_free(fw::veskround(std::atof(text), 0), kBatchMax, 8,
                                   [](const std::string& b) { return cb_batch_in_use(b) != 0; },
                                   &number);
  std::snprintf(text, sizeof text, "%s", number.c_str());
  // Without a free number the key is left unchanged, but its lock and handle still have to be
  // released.
  if (!found) {
    fw::dbi_unlock(sysdir);
    fw::dbi_close(sysdir);
    fw::fpopmsg("no_free_batch", name, nullptr);
    return 0;
  }
  // The old value is cleared in full, so that no digits of a longer one remain behind the new
  // number.
  std::memset(row + kSysdirValue, 0, kSysdirValueWidth + 1);
  std::memcpy(row + kSysdirValue, text, std::strlen(text));
  ARewrite(sysdir, row, kSysdirRow, 0);
  fw::dbi_unlock(sysdir);
  fw::dbi_close(sysdir);
  *batch = text;
  return -1;
}

int create_read_dummy(const std::string& batch, char* row) {
  CbModuleState& st = cbm_state();
  // A new batch takes two passes: the first writes and commits the control row, the second reads
  // it with lock. The third allows for a row that vanished in between.
  for (int tries = 0; tries < kReserveTries; ++tries) {
    if (!fw::dbi_in_transaction()) fw::dbi_beginx();
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%s", cbm_control_key(batch).c_str());
    if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row, 0) == 1) {
      // Success returns with the transaction open. That open transaction is the reservation, so
      // the caller must end it with del_dummy or a commit.
      st.reserved = true;
      st.batch = batch;
      return 1;
    }
    const int status = *fw::Geterrcode();
    // Status -2 leads on to creating the row; any other failure, such as a lock held by another
    // user, ends in the batch_lock message.
    if (status != -2) break;
    std::memset(row, 0, kRowLength);
    std::memcpy(row, cbm_control_key(batch).data(), kCbbatchKeyLength);
    row[cbbatch::kRecordType] = st.type;
    row[cbmrow::kStatus] = kBatchNew;
    const int written = file_write(kCbbatchTable, kCbUpdateSlot, row, 0);
    fw::dbi_commitx();
    // Remembered so that del_dummy can tell a row made by this run from one that was there before.
    if (written == 1) st.created = batch;
    // Another user created it at the same moment: it is theirs.
    if (written != 1) {
      fw::fpopmsg("batch_lock", nullptr);
      return 0;
    }
  }
  fw::fpopmsg("batch_lock", nullptr);
  // The transaction begun for the failed reservation is ended, so that nothing stays open while
  // the user picks another batch.
  if (fw::dbi_in_transaction()) fw::dbi_commitx();
  return 0;
}

void del_dummy(const std::string& batch) {
  CbModuleState& st = cbm_state();
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(batch).c_str());
  std::vector<char> row(kRowLength + 1, '\0');
  if (file_read(kCbbatchTable, kCbUpdateSlot, 'D', 1, key, 1, row.data(), 0) == 1) {
    // The control row keeps the type and status of a batch that has items
    // or has been posted; only an empty new batch goes.
    std::vector<char> item(kRowLength + 1, '\0');
    char next[kMaxKeyLength + 1];
    std::snprintf(next, sizeof next, "%s", key);
    // The read sets the position on the control row; the next row then shows whether the batch has
    // items. One row is enough, and it must begin with the same eight characters.
    file_read(kCbbatchTable, kCbReadSlot, 'D', 1, next, 0, item.data(), 0);
    const bool items = file_read(kCbbatchTable, kCbReadSlot, 'N', 1, next, 0, item.data(), 0) == 1 &&
                       std::strncmp(item.data(), key, 8) == 0;
    // The row goes when it is new, has no items and was created in this run. Opening an existing
    // empty batch and leaving it therefore does not delete it.
    if (row[cbmrow::kStatus] == kBatchNew && !items && st.created == batch) {
      file_delete(kCbbatchTable, kCbUpdateSlot);
    }
    file_unlock(kCbbatchTable, kCbUpdateSlot);
  }
  // The commit makes a deletion final and ends the reservation.
  if (fw::dbi_in_transaction()) fw::dbi_commitx();
  st.reserved = false;
}

int check_batch(const char* control_row) {
  CbModuleState& st = cbm_state();
  const char type = control_row[cbbatch::kRecordType];
  // Only the opposite letter is refused: a payment run rejects "R" and a receipt run "P", while a
  // row with some other type is let through.
  if (type != st.type && (type == 'P' || type == 'R')) {
    fw::fpopmsg(st.payments() ? "receipts_batch" : "payment_batch", nullptr);
    return 0;
  }
  if (control_row[cbmrow::kStatus] == kBatchPosted) {
    fw::fpopmsg("batch_number_used", nullptr);
    return 0;
  }
  if (!st.may_maintain) {
    fw::fpopmsg("maint_restricted", nullptr);
    return 0;
  }
  const std::string bank = cbm_text(control_row, cbbatch::kBank, 18);
  if (!bank.empty()) fw::putfield("main", "account_no", bank.c_str(), nullptr);
  return -1;
}

int cb_vat_reg_closed(const std::string& reg, const std::string& date) {
  // An empty or overlong register code cannot name a register row, so it counts as not closed.
  if (reg.empty() || reg.size() > 3) return 0;
  const int day = fw::datchk(date.c_str());
  if (day < 0) return 0;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", reg.c_str());
  char row[32] = {};
  if (file_read(kCevregcTable, kCbReadSlot, 'D', 1, key, 0, row, 0) != 1) return 0;
  const std::string closed = cbm_text(row, 4, 11);
  const int closed_day = fw::datchk(closed.c_str());
  // The closing day itself is closed: with a register closed on 31 March, 31 March is refused and
  // 1 April accepted. A closing date that is blank or invalid closes nothing.
  return closed_day >= 0 && day <= closed_day ? -1 : 0;
}

int cb_vat_reg_check_batch(const std::string& batch) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", cbm_control_key(batch).c_str());
  std::vector<std::string> items;
  std::vector<char> row(kRowLength + 1, '\0');
  file_read(kCbbatchTable, kCbReadSlot, 'D', 1, key, 0, row.data(), 0);
  while (file_read(kCbbatchTable, kCbReadSlot, 'N', 1, key, 0, row.data(), 0) == 1 &&
         std::strncmp(row.data(), batch.c_str(), 8) == 0) {
    // The items are gathered first and checked afterwards, so the walk through the batch is over
    // before the extension and register rows are read.
    if (std::atoi(std::string(row.data() + 26, 6).c_str()) == 1) items.emplace_back(row.data(), kRowLength);
  }
  for (const std::string& item : items) {
    CbItemExt ext;
    // An item without an extension row names no register and passes.
    if (!cbm_item_ext_read(item.substr(0, kCbbatchKeyLength), &ext)) continue;
    const std::string date = cbm_text(item.data(), cbbatch::kPayDate, 10);
    // The first item with a closed register stops the check, and its register and date appear in
    // the message.
    if (cb_vat_reg_closed(ext.vat_register, date)) {
      fw::fpopmsg("vat_reg_close", ext.vat_register.c_str(), date.c_str(), nullptr);
      return 0;
    }
  }
  return -1;
}

// Called once at the start of a run; Leave takes the tables out again through
// cb_sec_tables_remove.
void cb_sec_tables_add() {
  for (const char* table : kSecTables) fw::AddSecTables(table, 85, -1, 0);
}

void cb_sec_tables_remove() { fw::DeleteSecTables(); }

void pay_receipt_entry(const char* type, const char* batch, const void* combined) {
  CbModuleState& st = cbm_state();
  // Starting from a fresh state keeps the batch, rights and settings of an earlier call in the
  // same program out of this run.
  st = CbModuleState{};
  // This must come before the first EndRun, which looks at the flag to choose between returning to
  // the caller and ending the program.
  g_combined = cb_request_begin(combined);
  try {
    st.da0370 = using_da0370() != 0;
    fw::setapp("cb", "pay_receipt_entry");
    fw::blkscn();
    if (type == nullptr || (std::strcmp(type, "P") != 0 && std::strcmp(type, "R") != 0)) {
      fw::fpopmsg("param_invalid", nullptr);
      EndRun();
    }
    // The type has to be known before the rights are read, because they differ for payments and
    // receipts.
    st.type = type[0];
    st.intphase4 = !intphase_check();
    cb_sec_tables_add();
    if (!cb_rights_read()) EndRun();
    const int sysdir = sysdir_handle(1, fw::kOpenRead);
    char period[8] = {}, start[16] = {}, end[16] = {};
    int start_day = 0, end_day = 0;
    // A non-zero result or the period text "ERROR" means there is no current period, and the run
    // cannot go on without one.
    if (ledger_getper(sysdir, "CB", period, start, end, &start_day, &end_day) != 0 ||
        std::strcmp(period, "ERROR") == 0) {
      EndRun();
    }
    st.current_period = period;
    // Posting goes to the current period unless AskPaymentType sets another one for a batch.
    st.period = period;
    st.period_dates = std::string(start) + " - " + end;
    ReadSettings();
    char year[32] = {}, currency_type[32] = {}, base[32] = {};
    cb_curr_check(sysdir, year, currency_type, base);
    OpenTables();
    MainScreen(batch);
    Leave();
  } catch (const CombinedEnd&) {
    // EndRun may be called halfway through the work, so the same closing steps as after a normal
    // run are done here, including the release of a reserved batch.
    Leave();
    cb_request_end();
    return;
  }
  cb_request_end();
  // Run on its own, the module ends the program here; under a combined request it returns to its
  // caller.
  if (!g_combined) fw::finish(0);
}

}  // namespace tp
