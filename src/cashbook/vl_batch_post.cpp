// The vote-ledger batch posting: opening (keys, the vote entries, the sort
// table), gathering the unposted entries by currency and period, and
// writing and posting one file per group.
#include "cashbook/vl_batch_post.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/vl_posting.h"
#include "cashbook/vote_ledger.h"
#include "foundation/closeall.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "nominal/vlr_sysdir_keys.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A vote-entry table held by another user is waited for this many times, a
// second apart.
constexpr int kHeldTries = 30;

// Sort rows: currency (3) + period (2) + the entry's key (43) as the key,
// the entry's first 43 characters again from position 50.
constexpr int kSortLength = 94;
// The parts add up to 3 + 2 + 43 = 48 characters. Byte 48 takes the end mark that snprintf writes,
// so the second copy of the key cannot start before position 49.
constexpr int kSortKeyLength = 48;
constexpr int kSortEntry = 50;

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Stops at the first end mark or after `width` characters, whichever comes first, so a field
// filled to its full width does not run on into the next one.
std::string Text(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// Copied as bytes because the row's doubles lie at offsets such as 669 and 685, which are not
// multiples of 8; reading them through a double pointer would be misaligned.
double Amount(const char* row, int offset) {
  double value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

// What one posting keeps.
struct BatchPost {
  std::string type, batch, bank;
  std::string ledger;
  std::string bank_vote;
  std::string nl_dir, work_dd;
  std::string vote_period;  // the vote ledger's NLPERIOD, "%02d"
  int entries = -1;         // "vlbatch.m"
  int sort = -1;
  std::string sort_path;
};

// One posting at a time: vl_open, vl_lines and vl_write_file share this object, and a new vl_open
// discards what it held.
BatchPost& State() {
  static BatchPost state;
  return state;
}

// May be called at any stage and more than once: handles below 0 and an empty path are passed
// over, and both are reset afterwards. The sort table is closed before it is dropped.
void CloseAll() {
  BatchPost& s = State();
  if (s.entries >= 0) fw::dbi_close(s.entries);
  if (s.sort >= 0) fw::dbi_close(s.sort);
  s.entries = s.sort = -1;
  if (!s.sort_path.empty()) fw::dbi_drop(s.sort_path.c_str(), 0);
  s.sort_path.clear();
}

// The texts and signs of the posting type.
struct TypeTexts {
  const char* header = "pl_narrative";
  const char* bank = "pl_cash";
  const char* origin = "PC";
  int sign = 1;
  bool cash_book = false;
};

TypeTexts TextsOf(const std::string& type) {
  TypeTexts t;
  const char first = type.empty() ? ' ' : type[0];
  if (first == 'S') {
    t.header = "sl_narrative";
    t.bank = "sl_cash";
    t.origin = "SC";
  } else if (first == 'C') {
    t.header = "cb_narrative";
    t.bank = "cb_cash";
    t.origin = "CB";
    t.cash_book = true;
  }
  // A second letter R turns the vote lines negative and the bank line positive; any other type, a
  // one-letter one included, keeps the sign of the entries.
  t.sign = type.size() > 1 && type[1] == 'R' ? -1 : 1;
  return t;
}

std::string Cut20(const std::string& text) { return text.substr(0, 20); }

}  // namespace

int vl_open(const char* type, const char* batch, const char* bank) {
  BatchPost& s = State();
  // Must come before the reset below, which overwrites the handles and the sort table's path of an
  // earlier posting.
  CloseAll();
  s = BatchPost();
  s.type = type ? std::string(type).substr(0, 3) : "";
  s.batch = batch ? std::string(batch).substr(0, 11) : "";
  s.bank = bank ? bank : "";
  const char first = s.type.empty() ? ' ' : s.type[0];
  s.ledger = first == 'S' ? "SL" : first == 'C' ? "CB" : "PL";
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());

  const std::string installed = TrimRight(syskey_val("VL_INSTAL", "00"));
  if (installed.empty() || installed == "NO") return 0;
  const char* vote = vl_ledger_bank(s.bank.c_str());
  if (vote == nullptr) return 0;
  s.bank_vote = TrimRight(vote);
  s.nl_dir = TrimRight(syskey_val("NLFILESDD", "00"));
  s.work_dd = TrimRight(syskey_val("WORKDD", "00"));

  const std::string path = fw::evalpath(s.nl_dir, "vlbatch.m");
  for (int attempt = 0;; ++attempt) {
    s.entries = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    if (s.entries >= 0) break;
    // Code -6 is the one that is tried again; another failure ends at once. Thirty tries mean at
    // most 29 waits, and giving up returns 0, the same as nothing to post.
    if (s.entries != -6 || attempt + 1 >= kHeldTries) {
      s.entries = -1;
      return 0;
    }
    fw::fpopmsg("vote_filelocked", nullptr);
    sleep_seconds(1);
  }
  // The vote ledger's current period. Without the vote company's keys the
  // batch's vote entries cannot be posted: a failure, not "nothing to do",
  // or the run would end as posted with its votes left behind.
  const int keys = vl_open_sysdir(nullptr);
  if (keys < 0) {
    fw::printlog(fw::fmsg("vote_company_missing", syskey_val("VLFILESDD", "00"), nullptr), nullptr);
    CloseAll();
    return 1;
  }
  char period[8];
  // The key becomes two digits, so that vl_write_file can compare it as text with an entry's
  // period: "5" gives "05", an empty key "00".
  std::snprintf(period, sizeof period, "%02d", std::atoi(sysdir_key(keys, "NLPERIOD").c_str()));
  s.vote_period = period;
  fw::dbi_close(keys);

  char name[32];
  std::snprintf(name, sizeof name, "vl%dst", fw::uniqueno());
  s.sort_path = fw::evalpath(s.work_dd, name);
  fw::dbi_drop(s.sort_path.c_str(), 0);
  if (fw::dbi_create(s.sort_path.c_str(), 0, kSortLength, -1, 1, 0, kSortKeyLength, 0, 0) < 0 ||
      (s.sort = fw::dbi_open(s.sort_path.c_str(), fw::kOpenExclusive)) < 0) {
    s.sort = -1;
    CloseAll();
    return 1;
  }
  fw::setapp("vl", "vote_entry");
  return -1;
}

void vl_lines() {
  BatchPost& s = State();
  const std::string notice = fw::fmsg("posting_to_vl", nullptr);
  fw::popup(notice.c_str(), nullptr);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%2s%-10.10s", s.type.c_str(), s.batch.c_str());
  const std::string start = TrimRight(prefix);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", start.c_str());
  std::vector<char> row(vlrow::kLength);
  // From the type and batch onwards, while the entries' keys begin with
  // them.
  bool have = fw::dbi_read(s.entries, fw::kReadDirect, key, 1, 0, row.data(), vlrow::kLength);
  // No entry need have exactly the type and batch as its key; when the direct read finds none, the
  // walk begins with the next key.
  if (!have) have = fw::dbi_read(s.entries, fw::kReadNext, key, 1, 0, row.data(), vlrow::kLength);
  for (; have;
       have = fw::dbi_read(s.entries, fw::kReadNext, key, 1, 0, row.data(), vlrow::kLength)) {
    const std::string entry_key = Text(row.data(), vlrow::kKey, vlrow::kKeyLength);
    if (entry_key.compare(0, start.size(), start) != 0) break;
    if (Text(row.data(), vlrow::kPosted, 2) == "Y") continue;
    char sort_row[kSortLength] = {};
    // Precision and padding hold the fields in their columns whatever their lengths, so the rows
    // sort by currency, then period, then entry, and the entries of one posting file come out
    // together.
    std::snprintf(sort_row, kSortKeyLength + 1, "%-3.3s%2.2s%-43.43s",
                  Text(row.data(), vlrow::kCurrency, 4).c_str(),
                  Text(row.data(), vlrow::kPeriod, 3).c_str(), entry_key.c_str());
    // The raw bytes are kept beside the padded copy because vl_write_file reads the entry back
    // with them; the blanks that the format adds are not part of the stored key.
    std::memcpy(sort_row + kSortEntry, row.data(), 43);
    fw::dbi_write(s.sort, sort_row, kSortLength);
  }
}

namespace {

// One group in hand: its file, its entries and its total.
struct Group {
  std::string id;  // currency + period
  FILE* file = nullptr;
  bool failed = false;
  // Adds up the amounts as stored, without the type's sign; the bank line applies the sign once
  // for the whole group.
  double total = 0;
  std::string last_date;
  std::vector<std::string> keys;  // entries to mark posted
};

// Fixed columns: 6 + 10 + 8 + 20 + 1 + 1 + 1 = 47 characters and the line end. The precisions cut
// longer texts, so that later columns cannot shift.
std::string HeaderLine(const std::string& reference, const std::string& description, char year) {
  char line[128];
  std::snprintf(line, sizeof line, "%-6.6s%-10.10s%-8.8s%-20.20s%-1.1s%c%-1.1s\n", "HEADER",
                reference.c_str(), fw::Getsysdate(), description.c_str(), "N", year, "Y");
  return line;
}

}  // namespace

int vl_write_file() {
  BatchPost& s = State();
  const TypeTexts texts = TextsOf(s.type);
  const std::string curr_type =
      s.type.size() > 1 && s.type[1] == 'R' ? sl_curr_type() : pl_curr_type();
  char type_batch[32];
  std::snprintf(type_batch, sizeof type_batch, "%2s%-10.10s", s.type.c_str(), s.batch.c_str());
  // Eight characters either way. Batch "B12345678" gives "PPB12345" under type "PP" but "B1234567"
  // under "CP", as the cash book leaves the type out.
  const std::string reference =
      texts.cash_book ? std::string(type_batch + 2, 8) : std::string(type_batch, 8);
  const std::string header_desc = Cut20(fw::fmsg(texts.header, nullptr));
  const std::string bank_desc = Cut20(fw::fmsg(texts.bank, nullptr));
  char name[32];
  std::snprintf(name, sizeof name, "vlp%05dt", fw::uniqueno());
  // One name serves all groups: opening it with "w" overwrites the previous group's lines, so a
  // group must be posted before the next one is opened.
  const std::string file_name = fw::evalpath(s.work_dd, name);
  int result = 0;
  Group group;
  bool any = false;

  // Ends the group in hand: the bank line, the posting, and the entries
  // marked posted only when the file posted.
  auto finish = [&]() {
    if (group.file == nullptr) {
      if (group.failed) result = -1;
      return;
    }
    PostingDetail d;
    d.code = s.bank_vote;
    d.reference = reference;
    d.date = group.last_date;
    d.description = bank_desc;
    // The vote lines add up to total * sign, so this line brings the file to zero: entries of 60
    // and 40 under "SR" post as -60 and -40, and the bank line as +100.
    d.base = d.trans = group.total * -1 * texts.sign;
    d.direct_warning = "N";
    d.origin = texts.origin;
    d.period = group.id.substr(3, 2);
    d.period_from = s.vote_period;
    d.posting_date = group.last_date;
    d.curr_type = curr_type;
    d.rate = 1;
    const std::string line = posting_detail_line(d);
    const bool written = std::fputs(line.c_str(), group.file) >= 0;
    // Kept apart from the test below so that the file is closed even when the write failed; inside
    // the condition, a failed write would skip the close.
    const bool closed = fw::tclose(group.file) == 0;
    group.file = nullptr;
    if (!written || !closed) {
      fw::printlog(fw::fmsg("vote_file_error", file_name.c_str(), nullptr), nullptr);
      result = -1;
      return;
    }
    const int posted = vl_posting_routine(file_name.c_str(), "", "V");
    fw::setapp("vl", "vote_entry");
    if (posted != 0) {
      fw::printlog(fw::fmsg("vote_group_not_posted", group.id.substr(0, 3).c_str(),
                            group.id.substr(3, 2).c_str(), nullptr),
                   nullptr);
      result = -1;
      return;
    }
    std::vector<char> row(vlrow::kLength);
    for (const std::string& k : group.keys) {
      char key[kMaxKeyLength + 1] = {};
      std::snprintf(key, sizeof key, "%s", k.c_str());
      // The entry is read again under lock and rewritten whole, so the flag goes onto its present
      // contents and not onto a copy taken before the posting.
      if (!fw::dbi_read(s.entries, fw::kReadDirect, key, 1, 1, row.data(), vlrow::kLength)) {
        continue;
      }
      // Two bytes, the letter and its end mark, so that the test in vl_lines reads exactly "Y" and
      // passes the entry over.
      std::memcpy(row.data() + vlrow::kPosted, "Y", 2);
      fw::dbi_rewrt(s.entries, row.data(), vlrow::kLength);
      fw::dbi_unlock(s.entries);
    }
  };

  char key[kMaxKeyLength + 1] = {};
  char sort_row[kSortLength];
  std::vector<char> row(vlrow::kLength);
  for (int mode = fw::kReadFirst; fw::dbi_read(s.sort, mode, key, 1, 0, sort_row, kSortLength);
       mode = fw::kReadNext) {
    char entry[kMaxKeyLength + 1] = {};
    std::memcpy(entry, sort_row + kSortEntry, 43);
    entry[vlrow::kKeyLength] = '\0';
    // The sort row carries just keys, so votes and amounts come from the entry as it is now. One
    // that can no longer be read is left out of the file and is not marked.
    if (!fw::dbi_read(s.entries, fw::kReadDirect, entry, 1, 1, row.data(), vlrow::kLength)) {
      continue;
    }
    fw::dbi_unlock(s.entries);
    const std::string id(sort_row, 5);
    if (!any || id != group.id) {
      // Has to run before the group is replaced: it needs the old total, date and keys, and the
      // file they share.
      if (any) finish();
      group = Group();
      group.id = id;
      any = true;
      group.file = fw::topen(file_name.c_str(), "w");
      if (group.file == nullptr) {
        // Nothing of this group is written or marked posted.
        *fw::Geterrcode() = -1;
        fw::printlog(fw::fmsg("vote_file_error", file_name.c_str(), nullptr), nullptr);
        group.failed = true;
      } else {
        const std::string year_ind = TrimRight(Text(row.data(), vlrow::kYearInd, 3));
        const std::string period = Text(row.data(), vlrow::kPeriod, 3);
        char year = ' ';
        // A text comparison, which works for two-digit periods: "03" against a current "05" gives
        // P. "NY" and "LY" set their own letter, and otherwise the column stays blank. The group's
        // first entry decides for the whole file.
        if (year_ind.empty() && period < s.vote_period) year = 'P';
        if (year_ind == "NY") year = 'N';
        if (year_ind == "LY") year = 'L';
        std::fputs(HeaderLine(reference, header_desc, year).c_str(), group.file);
      }
    }
    const std::string date = TrimRight(Text(row.data(), vlrow::kDate, 9));
    if (group.file != nullptr) {
      // Counted from 0 after the two-character type, the cash book takes characters 8-17 of the
      // transaction key and the other ledgers 14-21.
      const std::string line_ref =
          texts.cash_book ? std::string(entry + 10, 10) : std::string(entry + 16, 8);
      for (int i = 0; i < vlrow::kLines; ++i) {
        const std::string vote =
            TrimRight(Text(row.data(), vlrow::kVotes + vlrow::kVoteWidth * i, vlrow::kVoteWidth));
        // A blank vote is skipped and does not end the loop, so votes after a gap still post.
        if (vote.empty()) continue;
        const double amount = Amount(row.data(), vlrow::kAmounts + 8 * i);
        PostingDetail d;
        d.code = vote;
        d.reference = line_ref;
        d.date = date;
        d.description = Text(row.data(), vlrow::kDescription, 20);
        d.base = d.trans = amount * texts.sign;
        d.direct_warning = "N";
        d.origin = texts.origin;
        d.period = Text(row.data(), vlrow::kPeriod, 3);
        d.period_from = s.vote_period;
        d.posting_date = date;
        d.currency = Text(row.data(), vlrow::kCurrency, 4);
        d.curr_type = curr_type;
        d.rate = Amount(row.data(), vlrow::kRate);
        d.anal_a = Text(row.data(), vlrow::kAnalysis, 10);
        d.anal_b = Text(row.data(), vlrow::kAnalysis + vlrow::kAnalysisWidth, 10);
        d.anal_c = Text(row.data(), vlrow::kAnalysis + 2 * vlrow::kAnalysisWidth, 10);
        std::fputs(posting_detail_line(d).c_str(), group.file);
        group.total += amount;
      }
      group.keys.emplace_back(entry);
    }
    // The bank line gets the date of the group's last entry in key order, which need not be the
    // latest date.
    group.last_date = date;
  }
  if (any) finish();
  // Comes after the last group is finished, because marking its entries still needs the open entry
  // table.
  CloseAll();
  fw::tremove(file_name.c_str());
  fw::popdown();
  return result;
}

int vl_post(const char* type, const char* batch, const char* bank) {
  // Saved before vl_open, which switches the application when it succeeds, and restored below
  // whatever the outcome.
  fw::saveapp();
  int result = 0;
  const int opened = vl_open(type, batch, bank);
  if (opened == -1) {
    vl_lines();
    result = vl_write_file();
  } else if (opened == 1) {
    result = -1;
  }
  fw::restapp();
  return result;
}

}  // namespace tp
