// Vote entry, check and delete.
#include "cashbook/vote_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/vl_batch_post.h"
#include "cashbook/vl_posting.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/code_browses.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "nominal/posting_routine.h"
#include "nominal/vlr_sysdir_keys.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A vote-entry table held by another user is waited for this many times.
constexpr int kHeldTries = 30;
constexpr int kLines = vlrow::kLines;
constexpr int kShortCodeRowLength = 340;
constexpr int kShortCodeDescOffset = 16;

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string Key(const char* name) { return TrimRight(syskey_val(name, "00")); }

// A missing or blank setting counts as not installed, as does exactly "NO"; any other value turns
// vote entry on.
bool InUse() {
  const std::string installed = Key("VL_INSTAL");
  return !installed.empty() && installed != "NO";
}

// Both parts are padded and cut to fixed widths, 2 and 40, so type "PP" with transaction "A1"
// gives "PPA1" and 38 blanks. Entry, check and delete build their key here and so reach the same
// row; a null part counts as blanks.
std::string EntryKey(const char* type, const char* transaction) {
  char key[vlrow::kKeyLength + 1];
  std::snprintf(key, sizeof key, "%-2.2s%-40.40s", type ? type : "",
                transaction ? transaction : "");
  return key;
}

// Opens the vote entries for update, waiting a bounded time while another
// user holds them. The handle, or a negative status.
int OpenEntries() {
  const std::string path = fw::evalpath(Key("NLFILESDD"), "vlbatch.m");
  for (int attempt = 0;; ++attempt) {
    const int handle = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    // Only status -6 is retried; a good handle or another error returns at once. The 30th attempt
    // returns whatever it gets, so there are at most 29 pop-ups with a one-second pause each.
    if (handle != -6 || attempt + 1 >= kHeldTries) return handle;
    fw::fpopmsg("vote_filelocked", nullptr);
    sleep_seconds(1);
  }
}

// Reads the entry of `key` with a lock into `row`. True when read.
bool ReadEntry(int handle, const std::string& key, char* row) {
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key.c_str());
  return fw::dbi_read(handle, fw::kReadDirect, k, 1, 1, row, vlrow::kLength) != 0;
}

// The bytes are copied rather than read through a double pointer, since an offset within the row
// need not be aligned for a double.
double Get(const char* row, int offset) {
  double value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

void Put(char* row, int offset, double value) { std::memcpy(row + offset, &value, sizeof value); }

// The width includes the end mark: a 9-byte slot holds at most 8 characters, such as "31/03/25".
// Clearing the slot first removes the tail of a longer earlier text.
void PutText(char* row, int offset, int width, const std::string& text) {
  std::memset(row + offset, 0, static_cast<size_t>(width));
  std::memcpy(row + offset, text.data(), std::min(text.size(), static_cast<size_t>(width - 1)));
}

// strnlen keeps the read inside the slot even when the text fills it with no end mark.
std::string Text(const char* row, int offset, int width) {
  return TrimRight(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))));
}

// The day number of a period-end key of the vote ledger ("PERDATE%02d" n,
// the end of period n - 1), 0 when missing. Without the key, and unless
// INTPHASE is "4", the nominal ledger's calendar answers: the day before
// period n of the vote ledger's year (NLYEAR) begins.
int PeriodEnd(int keys, int n) {
  char name[24];
  std::snprintf(name, sizeof name, "PERDATE%02d", n);
  const std::string value = TrimRight(sysdir_key(keys, name));
  if (value.empty() && intphase_check()) {
    char pp[8];
    std::snprintf(pp, sizeof pp, "%02d", n % 100);
    const std::string yy = TrimRight(sysdir_key(keys, "NLYEAR")).substr(0, 2);
    char start[kDateSize + 8] = {};
    if (yy.empty() || !period_dates(pp, yy.c_str(), start) || start[0] == '\0') return 0;
    const int day = fw::datchk(start);
    // The end of the period before n is one day earlier than the start of n: if period 2 begins on
    // 01/05/24, the answer for n = 2 is 30/04/24, the end of period 1.
    return day > 1 ? day - 1 : 0;
  }
  const int day = value.empty() ? -1 : fw::datchk(value.c_str());
  return day > 0 ? day : 0;
}

// The date one year on (`years` may be negative), by the date text.
int YearsOn(int date, int years) {
  char text[32];
  fw::datconv(text, date);
  // The code relies on the dd/mm/yy layout: the first six characters are kept and the two year
  // digits replaced. Adding 100 before the last remainder keeps the year from going negative, so
  // 00 less one year gives 99.
  const int year = std::atoi(text + 6);
  char moved[24];
  std::snprintf(moved, sizeof moved, "%.6s%02d", text, (((year + years) % 100) + 100) % 100);
  int day = fw::datchk(moved);
  // 29/02/24 moved on a year gives 29/02/25, which is no date; changing the second character makes
  // it 28/02/25.
  if (day <= 0 && std::strncmp(text, "29/02", 5) == 0) {
    moved[1] = '8';  // 29 February of a leap year: the 28th
    day = fw::datchk(moved);
  }
  return day;
}

// The period of `date` among this year's period ends: the first end from
// PERDATE02 on that is on or after it. 0 when none is.
int PeriodIn(int keys, int last, int date) {
  // Key n holds the end of period n - 1, so with 12 periods n runs from 2 to 13 and the answer
  // from 1 to 12. The first match is right only while the ends rise with n; missing ends are
  // passed over.
  for (int n = 2; n <= last + 1; ++n) {
    const int end = PeriodEnd(keys, n);
    if (end > 0 && end >= date) return n - 1;
  }
  return 0;
}

// The short code's description in the vote ledger's posting codes; false
// when the code is not there.
bool ShortCode(int codes, const std::string& code, std::string* description) {
  // With the code table not open, no code is recognised. On false the description is left as the
  // caller had it.
  if (codes < 0 || code.empty()) return false;
  char key[kMaxKeyLength + 1];
  // The key is the code padded to 12 characters, a blank and "1".
  std::snprintf(key, sizeof key, "%-12.12s 1", code.c_str());
  char row[kShortCodeRowLength];
  if (!fw::dbi_read(codes, fw::kReadDirect, key, 1, 0, row, sizeof row)) return false;
  if (description) *description = Text(row, kShortCodeDescOffset, 21);
  return true;
}

// The screen of one entry.
class VoteScreen {
 public:
  // The row belongs to the caller and must outlive the screen. Typing goes into the screen's own
  // buffers and only a successful Check writes the row, so leaving without F9 keeps it unchanged.
  // The amount is the total that the lines must reach.
  VoteScreen(char* row, double amount, int codes) : row_(row), amount_(amount), codes_(codes) {}
  int Run();

 private:
  void Load();
  void Declare();
  void ShowDescriptions();
  bool Check();

  char* row_;
  double amount_;
  int codes_;
  int decimals_ = 2;
  // This buffer and the analysis, code and amount arrays are handed to the framework by address in
  // Declare, and Load, Check and the code browse work on the same memory.
  char date_[12] = "";
  char analysis_[3][12] = {};
  char code_[kLines][20] = {};
  char amt_[kLines][24] = {};
  std::string picture_;
};

void VoteScreen::Load() {
  const std::string dec = Key("STVALDEC");
  // Two decimals apply when the setting is blank. The figure drives the input picture ("N20.2"),
  // the display and the rounding in Check, so the three agree.
  decimals_ = dec.empty() ? 2 : std::atoi(dec.c_str());
  char picture[16];
  std::snprintf(picture, sizeof picture, "N20.%d", decimals_);
  picture_ = picture;
  std::snprintf(date_, sizeof date_, "%s", Text(row_, vlrow::kDate, 9).c_str());
  for (int i = 0; i < 3; ++i) {
    std::snprintf(analysis_[i], sizeof analysis_[i], "%s",
                  Text(row_, vlrow::kAnalysis + vlrow::kAnalysisWidth * i, 11).c_str());
  }
  for (int i = 0; i < kLines; ++i) {
    const std::string code = Text(row_, vlrow::kVotes + vlrow::kVoteWidth * i, 17);
    std::snprintf(code_[i], sizeof code_[i], "%s", code.c_str());
    // A line without a code shows an empty amount, not 0.00.
    if (code.empty()) {
      amt_[i][0] = '\0';
    } else {
      std::snprintf(amt_[i], sizeof amt_[i], "%.*f", decimals_, Get(row_, vlrow::kAmounts + 8 * i));
    }
  }
}

void VoteScreen::Declare() {
  // The order of declaration fixes the field numbers: the date is 1, the analysis fields 2 to 4,
  // then code and amount by turns, so line i (from 0) has its code at 5 + 2i and its amount at 6 +
  // 2i. Run's field count and its F2 handling depend on this order.
  fw::clear_declarations();
  int n = 1;
  fw::usefield(n++, "vldate", 1, date_, "D8");
  for (int i = 0; i < 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "analysis%d", i + 1);
    fw::usefield(n++, name, 1, analysis_[i], "S10");
  }
  for (int i = 0; i < kLines; ++i) {
    fw::usefield(n++, "vlcode", i + 1, code_[i], "S16");
    fw::usefield(n++, "vlamt", i + 1, amt_[i], picture_.c_str());
  }
}

// An unknown or empty code leaves the description empty, and that is still written out, so the
// text of an earlier code disappears.
void VoteScreen::ShowDescriptions() {
  for (int i = 0; i < kLines; ++i) {
    std::string description;
    ShortCode(codes_, TrimRight(code_[i]), &description);
    fw::putarray("main", "vldesc", i + 1, description.c_str());
  }
}

// The checks of F9; false (with its pop-up shown) sends the user back.
bool VoteScreen::Check() {
  // Nothing is stored in the row until the date, period, lines and total have passed, so a refusal
  // leaves the entry as it was. Today is accepted, a later date is not.
  const int date = fw::datchk(date_);
  const int today = fw::datchk(fw::Getsysdate());
  if (date <= 0 || date > today) {
    fw::fpopmsg("invalid_vldate", nullptr);
    return false;
  }
  char period[4], year_ind[4];
  if (!vote_period_of(date, period, year_ind)) {
    fw::fpopmsg("invalid_period", nullptr);
    return false;
  }
  double total = 0;
  std::vector<std::string> descriptions(kLines);
  for (int i = 0; i < kLines; ++i) {
    const std::string code = TrimRight(code_[i]);
    // A line without a code is skipped before its amount is read, so an amount typed there does
    // not count in the total.
    if (code.empty()) continue;
    if (!ShortCode(codes_, code, &descriptions[static_cast<size_t>(i)])) {
      fw::fpopmsg("invalid_short_code", code.c_str(), nullptr);
      return false;
    }
    char* end = nullptr;
    const double amount = std::strtod(amt_[i], &end);
    // Text with no leading number is refused, and so is an amount that rounds to nothing, such as
    // 0.004 with two decimals. Negative amounts pass.
    if (end == amt_[i] || fw::veskround(amount, decimals_) == 0) {
      fw::fpopmsg("invalid_amount", code.c_str(), nullptr);
      return false;
    }
    // Each amount is rounded before it is added, just as it is rounded when stored below, so the
    // total checked is that of the stored lines.
    total += fw::veskround(amount, decimals_);
  }
  // Rounding the difference removes binary residue: 0.10 and 0.20 against 0.30 differ by a tiny
  // fraction, which counts as zero.
  if (fw::veskround(total - amount_, decimals_) != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals_, total);
    fw::fpopmsg("total_err", text, nullptr);
    return false;
  }
  // Lines without a code are cleared; the rest go into the entry.
  PutText(row_, vlrow::kDate, 9, date_);
  PutText(row_, vlrow::kPeriod, 3, period);
  PutText(row_, vlrow::kYearInd, 3, year_ind);
  for (int i = 0; i < 3; ++i) {
    PutText(row_, vlrow::kAnalysis + vlrow::kAnalysisWidth * i, vlrow::kAnalysisWidth,
            TrimRight(analysis_[i]));
  }
  for (int i = 0; i < kLines; ++i) {
    const std::string code = TrimRight(code_[i]);
    PutText(row_, vlrow::kVotes + vlrow::kVoteWidth * i, vlrow::kVoteWidth, code);
    PutText(row_, vlrow::kVoteDescs + vlrow::kVoteDescWidth * i, vlrow::kVoteDescWidth,
            code.empty() ? "" : descriptions[static_cast<size_t>(i)]);
    Put(row_, vlrow::kAmounts + 8 * i,
        code.empty() ? 0 : fw::veskround(std::atof(amt_[i]), decimals_));
  }
  return true;
}

int VoteScreen::Run() {
  // The row is loaded once, outside the loop, so values typed before a refused F9 or a browse are
  // still there on the next pass.
  Load();
  if (fw::openform("main") != 0) return 1;
  fw::putfield("main", "fnkey", fw::fmsg("F129", nullptr), nullptr);
  int start = 1;
  for (;;) {
    Declare();
    ShowDescriptions();
    fw::allowkey(1, 2, 9, 0);
    const int key = fw::get(4 + 2 * kLines, start, 0);
    // The next pass starts in the field the user left, or in the first one when no field number is
    // known.
    start = fw::Getfieldnum() > 0 ? fw::Getfieldnum() : 1;
    // The end of input is treated like F1; without that the loop would go on asking with no one to
    // answer.
    if (key == 1 || fw::input_ended()) {
      fw::closform("main");
      return 1;
    }
    if (key == 2) {
      // The code fields are 5, 7, ..., 23.
      const int field = fw::Getfieldnum();
      // Codes sit on the odd field numbers from 5: field 7 gives (7 - 5) / 2 = 1, the second line.
      // The picked code's description appears when the loop comes round.
      if (field >= 5 && (field - 5) % 2 == 0) {
        char row[kShortCodeRowLength] = {};
        if (codes_ >= 0 && browse_short_codes(codes_, row)) {
          std::snprintf(code_[(field - 5) / 2], sizeof code_[0], "%s", Text(row, 0, 10).c_str());
        }
      } else {
        fw::fpopmsg("no_browse_on_field", nullptr);
      }
      continue;
    }
    // F9 ends the screen only when Check passes; otherwise the loop shows the fields again.
    if (key == 9 && Check()) {
      fw::closform("main");
      return 9;
    }
  }
}

// The vote ledger's posting codes ("nlcode.m" in its nominal directory),
// or -1.
int OpenShortCodes(int keys) {
  // On -1 the screen still opens, but ShortCode then rejects any code, so no line with a code can
  // be accepted.
  if (keys < 0) return -1;
  const std::string path = fw::evalpath(sysdir_key(keys, "NLFILESDD"), "nlcode.m");
  return fw::dbi_open(path.c_str(), fw::kOpenRead);
}

}  // namespace

// Returns 1 with a two-digit period, or 0 with an empty one. The year indicator is two blanks for
// this year, "LY" for last year or "NY" for next year; both buffers need at least 3 bytes.
int vote_period_of(int date, char* period, char* year_ind) {
  period[0] = '\0';
  std::snprintf(year_ind, 3, "  ");
  const int keys = vl_open_sysdir(nullptr);
  if (keys < 0) return 0;
  const int last = std::atoi(sysdir_key(keys, "LASTPERIOD").c_str());
  int found = 0;
  const int start = PeriodEnd(keys, 1);
  // Only this year's ends are on file, so an earlier date is moved on a year and looked up among
  // them. With a year from 01/04/24 to 31/03/25 in calendar months, 15/02/24 becomes 15/02/25 and
  // gives period 11, "LY".
  if (start > 0 && date < start) {
    std::snprintf(year_ind, 3, "LY");
    found = PeriodIn(keys, last, YearsOn(date, 1));
  } else {
    found = PeriodIn(keys, last, date);
    // A date past the last end is tried one year back: in the same year 15/05/25 becomes 15/05/24
    // and gives period 2, "NY". A date more than a year ahead still finds no period.
    if (found == 0) {
      std::snprintf(year_ind, 3, "NY");
      found = PeriodIn(keys, last, YearsOn(date, -1));
    }
  }
  fw::dbi_close(keys);
  if (found == 0) return 0;
  std::snprintf(period, 3, "%02d", found % 100);
  return 1;
}

int vote_entry(const char* type, const char* transaction_key, const char* default_vote,
               const char* bank, double amount) {
  (void)bank;
  // With the vote ledger not in use the answer is 9, the same as for an accepted entry, and no
  // screen is shown.
  if (!InUse()) return 9;
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::saveapp();
  fw::setapp("vl", "vote_entry");
  const int entries = OpenEntries();
  if (entries < 0) {
    fw::fpopmsg("no_vote_file", nullptr);
    fw::restapp();
    return 1;
  }
  const int keys = vl_open_sysdir(nullptr);
  if (keys >= 0) {
    // Opened and closed again only for its side effect: the table of prior-period postings is
    // created when it does not exist yet.
    const int prior = vl_prior_table_open(sysdir_key(keys, "NLFILESDD"));
    if (prior >= 0) fw::dbi_close(prior);
  }
  const std::string key = EntryKey(type, transaction_key);
  std::vector<char> row(vlrow::kLength, '\0');
  bool created = false;
  // A new entry is written before the screen is shown and then read back with a lock, so that the
  // rewrite or erase below, which name no key, have a current row to act on.
  if (!ReadEntry(entries, key, row.data())) {
    const std::string t = type ? type : "";
    const std::string k = transaction_key ? transaction_key : "";
    std::memcpy(row.data(), key.data(), vlrow::kKeyLength);
    // The party code starts at position 14 of a cash-book key (types beginning with "C") and at 6
    // of the others. The length tests that follow keep substr from throwing on a short key.
    const int from = t[0] == 'C' ? 14 : 6;
    PutText(row.data(), vlrow::kParty, 11,
            k.size() > static_cast<size_t>(from) ? TrimRight(k.substr(from, 8)) : "");
    PutText(row.data(), vlrow::kReference, 11, k.size() > 14 ? TrimRight(k.substr(14, 10)) : "");
    PutText(row.data(), vlrow::kDate, 9, fw::Getsysdate());
    PutText(row.data(), vlrow::kCreated, 9, fw::Getsysdate());
    PutText(row.data(), vlrow::kPosted, 2, "N");
    PutText(row.data(), vlrow::kCurrency, 4, t[0] == 'C' ? "" : Key("BASECURR"));
    // The whole amount starts on the first line, under the caller's vote or else the VLDEFAULT
    // one, so a new entry already balances. The transaction amount is stored apart from the lines;
    // vote_check compares against it.
    std::string vote = default_vote ? TrimRight(default_vote) : "";
    if (vote.empty()) vote = Key("VLDEFAULT");
    PutText(row.data(), vlrow::kVotes, vlrow::kVoteWidth, vote);
    Put(row.data(), vlrow::kAmounts, amount);
    Put(row.data(), vlrow::kTransAmount, amount);
    Put(row.data(), vlrow::kRate, 1);
    fw::dbi_write(entries, row.data(), vlrow::kLength);
    ReadEntry(entries, key, row.data());
    created = true;
  }
  const int codes = OpenShortCodes(keys);
  VoteScreen screen(row.data(), Get(row.data(), vlrow::kTransAmount), codes);
  const int result = screen.Run();
  // Only F9 saves. When the user leaves a newly made entry it is erased again, so no unaccepted
  // row remains; an entry that existed before keeps its stored contents.
  if (result == 9) {
    fw::dbi_rewrt(entries, row.data(), vlrow::kLength);
  } else if (created) {
    fw::dbi_erase(entries);
  }
  fw::dbi_unlock(entries);
  if (codes >= 0) fw::dbi_close(codes);
  if (keys >= 0) fw::dbi_close(keys);
  fw::dbi_close(entries);
  *fw::Getfnkey() = result;
  fw::restapp();
  return result;
}

// Returns 4 when no vote entry applies or the entry table cannot be opened, 0 after a pop-up when
// the entry is missing or its amount differs, and otherwise the function key as the caller left
// it.
int vote_check(const char* type, const char* bank, const char* transaction_key, double amount) {
  char vote_key[16];
  std::snprintf(vote_key, sizeof vote_key, "VLBANK%-2.2s", bank ? bank : "");
  // Votes are needed only for a bank with its own key, for example "VLBANK01" for bank "01". For
  // other banks an entry left under this transaction is removed, before this function opens the
  // table itself.
  if (!InUse() || !syskey_exists(vote_key)) {
    vote_delete(type, transaction_key, bank);
    return 4;
  }
  fw::saveapp();
  fw::setapp("vl", "vote_entry");
  const int entries = OpenEntries();
  if (entries < 0) {
    fw::fpopmsg("no_vote_file", nullptr);
    *fw::Getfnkey() = 0;
    fw::restapp();
    return 4;
  }
  std::vector<char> row(vlrow::kLength);
  const std::string key = EntryKey(type, transaction_key);
  const bool found = ReadEntry(entries, key, row.data());
  const int decimals = Key("STVALDEC").empty() ? 2 : std::atoi(Key("STVALDEC").c_str());
  int result;
  // The amounts are compared after rounding, so 100.00 and 100.004 agree at two decimals. The row
  // is looked at only when the read succeeded.
  if (found && fw::veskround(Get(row.data(), vlrow::kTransAmount) - amount, decimals) == 0) {
    result = *fw::Getfnkey();
  } else {
    const std::string t = type ? type : "";
    const std::string k = transaction_key ? transaction_key : "";
    char party[40];
    // The party code is taken from the same positions as in vote_entry, 14 for the cash book and 6
    // otherwise; a key too short for it gives an empty code in the message.
    const bool cash_book = !t.empty() && t[0] == 'C';
    const std::string code =
        k.size() > (cash_book ? 14u : 6u) ? k.substr(cash_book ? 14 : 6, 8) : std::string();
    const char* format = t == "PP"   ? "Supplier No %8.8s"
                         : t == "CR" ? "Payer No %8.8s"
                         : t == "CP" ? "Payee No %8.8s"
                                     : "Customer No %8.8s";
    std::snprintf(party, sizeof party, format, code.c_str());
    fw::fpopmsg("no_vote_entry", party, nullptr);
    *fw::Getfnkey() = 0;
    result = 0;
  }
  // ReadEntry took a lock although nothing is changed here, so it is released before the table is
  // closed.
  fw::dbi_unlock(entries);
  fw::dbi_close(entries);
  fw::restapp();
  return result;
}

// Does nothing, and reports nothing, when there is no such entry or the table cannot be opened;
// the caller cannot tell these cases from a deletion.
void vote_delete(const char* type, const char* transaction_key, const char* bank) {
  (void)bank;
  if (!InUse()) return;
  const int entries = OpenEntries();
  if (entries < 0) return;
  std::vector<char> row(vlrow::kLength);
  // The erase names no key and acts on the row just read, so it must follow a successful read on
  // the same handle.
  if (ReadEntry(entries, EntryKey(type, transaction_key), row.data())) fw::dbi_erase(entries);
  fw::dbi_unlock(entries);
  fw::dbi_close(entries);
}

}  // namespace tp
