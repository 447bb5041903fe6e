// Bill postings to the nominal ledger: events summed per letter, currency,
// reference and account into lines that balance; the header and detail
// columns of the posting file (year indicator, today and the ledger's
// period for a blank date, the " EMU" line); the file posted into the
// nominal ledger; and whether presenting a bill closes it.
#include "bills/bill_nl_post.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bills/bill_records.h"
#include "bills_test_env.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "nominal/nl_test_env.h"

namespace tp {
namespace {

using billtest::BillsEngineTest;

// The records of a posting list as "event|currency|reference|account|base|amount".
std::vector<std::string> ListRecords(llist* list) {
  // The first call passes 1 to start at the head of the list and later calls pass 0 to go on from
  // there; -1 means a record was delivered. The walk leaves the list as it is, so a test can read
  // the same list several times.
  std::vector<std::string> out;
  CmNlRecord r{};
  for (int first = 1; cm_nl_list_next(first, list, &r) == -1; first = 0) {
    char text[128];
    // The precisions bound each text to its field width, so a field that fills its array cannot
    // run on into the next one. Padding stays visible: "BILL01" prints as "BILL01    ".
    std::snprintf(text, sizeof text, "%c|%.3s|%.10s|%.16s|%.2f|%.2f", r.event, r.currency,
                  r.reference, r.account, r.base, r.amount);
    out.push_back(text);
  }
  return out;
}

// The 1-based columns `from` to `to` of `line`.
std::string Cols(const std::string& line, int from, int to) {
  // A line that ends before column `to` gives a marker, so the comparison fails with a readable
  // text. Without this, substr would return a cut piece, or throw if `from` lay beyond the end.
  if (static_cast<int>(line.size()) < to) return "<short line>";
  return line.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
}

class BillNlPostTest : public BillsEngineTest {
 protected:
  void SetUp() override {
    BillsEngineTest::SetUp();
    // A skip raised in the base SetUp returns only from that function, so it has to be asked for
    // here before the database is touched.
    if (IsSkipped()) return;
    // Today is fixed at 10 January 2026, day first, before gettime fills the system date from it.
    // The blank-date cases expect "10/01/26".
    setenv("TALLYPORT_TODAY", "10/01/2026", 1);
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    // The three periods differ, so a period in the output shows which key it came from: 05
    // nominal, 07 sales, 03 purchase. The two currency types, PE and PX, tell the ledgers apart in
    // the same way.
    for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
             {"NLYEAR", "26"},     {"NLPERIOD", "05"},   {"SLPERIOD", "07"},
             {"PLPERIOD", "03"},   {"SLCURRTYPE", "PE"}, {"PLCURRTYPE", "PX"},
             {"FINPERCAL", "MONTHLY"}}) {
      ASSERT_EQ(fw::syskey_write(k, v), 0) << k;
    }
    // A monthly calendar from January 2026 to December 2027.
    const int handle = fw::dbi_open("cefiles/cecaldr.m", fw::kOpenUpdate);
    ASSERT_GE(handle, 0);
    // This writes 25 rows: i = 13 gives 2027 02, and i = 24 gives 2028 01, the row that follows
    // December 2027.
    for (int i = 0; i <= 24; ++i) {
      const int year = 2026 + i / 12, month = i % 12 + 1;
      char row[kCalendarRowLength] = {};
      char text[kCalendarRowLength + 1];
      std::snprintf(text, sizeof text, "%-10s%04d%02d", "MONTHLY", year, month);
      // The key is 10 characters of calendar name, 4 of year and 2 of month, 16 in all. It is
      // built in `text` and copied without its terminator, because the row is a fixed-length
      // record; the start date goes in at offset 27 the same way.
      std::memcpy(row, text, 16);
      std::snprintf(text, sizeof text, "%04d%02d01", year, month);
      std::memcpy(row + 27, text, 8);
      ASSERT_EQ(fw::dbi_write(handle, row, sizeof row), 1);
    }
    fw::dbi_close(handle);
    // Keys and calendar rows may have been read before they were written here, so both caches are
    // emptied last.
    syskey_cache_clear();
    calendar_reset_caches();
  }
  // The lines cm_nl_line writes for the records of `list`.
  static std::vector<std::string> FileLines(const char* ledger, llist* list, const char* date) {
    FILE* file = std::tmpfile();
    CmNlRecord r{};
    // `first` goes to cm_nl_line as well as to the list walk: on the first record it also brings
    // out the header line. A list of two records therefore gives three lines, and an empty list
    // gives none.
    for (int first = 1; cm_nl_list_next(first, list, &r) == -1; first = 0) {
      cm_nl_line(ledger, first, file, &r, "GROUP00001", date);
    }
    // C requires a repositioning call between writing and reading the same stream; rewind does
    // that and returns to the start.
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
      std::string line(buffer);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    std::fclose(file);
    return lines;
  }
};

TEST_P(BillNlPostTest, EventsAreSummedAndBalance) {
  llist list{};
  cm_nl_list_create(&list);
  // The first account takes the values as given and the second takes them negated. With the next
  // call the base adds to 300 + 150 = 450 and the currency amount to 330 + 165 = 495, positive on
  // BANK-01 and negative on RECV-01.
  cm_nl_pair_add(&list, 'P', "BILL01", "BANK-01", "RECV-01", 300, "EUR", 330);
  cm_nl_pair_add(&list, 'P', "BILL01", "BANK-01", "RECV-01", 150, "EUR", 165);
  // Another event letter, and the same event for another reference, stay
  // apart; "d" and "D" are different events.
  cm_nl_pair_add(&list, 'd', "BILL01", "BANK-01", "RECV-01", 50, "EUR", 55);
  cm_nl_pair_add(&list, 'D', "BILL01", "BANK-01", "RECV-01", 20, "EUR", 22);
  cm_nl_pair_add(&list, 'P', "BILL02", "BANK-01", "RECV-01", 10, "EUR", 11);
  // A debit and a credit on the same account cancel to a zero entry.
  cm_nl_pair_add(&list, 'H', "BILL03", "SAME-01", "SAME-01", 75, "", 75);
  // Records come back in byte order of their key, so the capital letters D, H and P stand before
  // the small d. Five groups of two accounts would give ten records, but BILL03 has one account on
  // both sides and keeps a single record, which leaves nine.
  EXPECT_EQ(ListRecords(&list),
            (std::vector<std::string>{
                "D|EUR|BILL01    |BANK-01         |20.00|22.00",
                "D|EUR|BILL01    |RECV-01         |-20.00|-22.00",
                "H|   |BILL03    |SAME-01         |0.00|0.00",
                "P|EUR|BILL01    |BANK-01         |450.00|495.00",
                "P|EUR|BILL01    |RECV-01         |-450.00|-495.00",
                "P|EUR|BILL02    |BANK-01         |10.00|11.00",
                "P|EUR|BILL02    |RECV-01         |-10.00|-11.00",
                "d|EUR|BILL01    |BANK-01         |50.00|55.00",
                "d|EUR|BILL01    |RECV-01         |-50.00|-55.00",
            }));
  // The file's lines of every event sum to zero, the zero line included.
  const std::vector<std::string> lines = FileLines("R", &list, "15/03/26");
  // The header and the nine records, the zero record among them.
  ASSERT_EQ(lines.size(), 10u);
  std::map<std::string, double> per_event;
  for (size_t i = 1; i < lines.size(); ++i) {
    // Columns 35 to 54 hold the event's description and 55 to 74 its base value, left-justified;
    // atof stops at the blanks after the number. The loop starts at 1 to pass over the header.
    per_event[Cols(lines[i], 35, 54)] += std::atof(Cols(lines[i], 55, 74).c_str());
  }
  // The sums are grouped by printed description, so P, H, D and d give four groups only if D and d
  // have different texts.
  EXPECT_EQ(per_event.size(), 4u) << "one description per event letter but d and D";
  for (const auto& [event, sum] : per_event) EXPECT_NEAR(sum, 0, 1e-9) << event;
  ll_close(&list);
}

TEST_P(BillNlPostTest, HeaderAndDetailColumns) {
  llist list{};
  cm_nl_list_create(&list);
  cm_nl_pair_add(&list, 'P', "BILL01", "BANK-01", "RECV-01", 300, "EUR", 330);
  // `year_ind` is column 46 of the header; the other expectations belong to the detail line:
  // `line_date` in columns 27 and 140, `origin` in 94, `period` in 96 and `currency_type` in 151.
  struct Case {
    const char* name;
    const char* ledger;
    const char* date;
    const char* year_ind;
    const char* line_date;
    const char* period;
    const char* origin;
    const char* currency_type;
  };
  const std::vector<Case> cases = {
      {"a date in the nominal ledger's year", "R", "15/03/26", " ", "15/03/26", "03", "SL", "PE"},
      {"a date after the nominal ledger's year", "R", "15/03/27", "N", "15/03/27", "03", "SL",
       "PE"},
      {"a blank date: today in the ledger's period", "R", "", " ", "10/01/26", "07", "SL", "PE"},
      {"the purchase ledger", "P", "", " ", "10/01/26", "03", "PL", "PX"},
      {"a date outside the calendar", "P", "15/03/30", " ", "15/03/30", "03", "PL", "PX"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = FileLines(c.ledger, &list, c.date);
    // The header, then one line for each side of the single pair.
    ASSERT_EQ(lines.size(), 3u) << c.name;
    const std::string& h = lines[0];
    EXPECT_EQ(Cols(h, 1, 6), "HEADER") << c.name;
    EXPECT_EQ(Cols(h, 7, 16), std::string(10, ' ')) << c.name;
    // The header carries today's date whatever date the lines are given.
    EXPECT_EQ(Cols(h, 17, 24), "10/01/26") << c.name;
    // The title names the ledger's own current period, not that of the lines: in the first case
    // the title has 07 while the detail line has 03, from the March date.
    char title[32];
    std::snprintf(title, sizeof title, "%-20.20s",
                  fw::fmsg(c.ledger[0] == 'R' ? "sl_period" : "pl_period",
                           c.ledger[0] == 'R' ? "07" : "03", nullptr));
    EXPECT_EQ(Cols(h, 25, 44), title) << c.name;
    EXPECT_EQ(Cols(h, 45, 48), std::string("N") + c.year_ind + "Y ") << c.name;
    EXPECT_EQ(Cols(h, 49, 58), "GROUP00001") << c.name;
    const std::string& d = lines[1];
    EXPECT_EQ(d.size(), 177u) << c.name;
    EXPECT_EQ(Cols(d, 1, 16), "BANK-01         ") << c.name;
    EXPECT_EQ(Cols(d, 17, 26), "BILL01    ") << c.name;
    EXPECT_EQ(Cols(d, 27, 34), c.line_date) << c.name;
    char description[32];
    std::snprintf(description, sizeof description, "%-20.20s",
                  fw::fmsg("nl_letter_presented", nullptr));
    EXPECT_EQ(Cols(d, 35, 54), description) << c.name;
    // The base value is left-justified in its 20 columns, while the currency amounts and the rate
    // further on are right-justified.
    EXPECT_EQ(Cols(d, 55, 74), "300.00000           ") << c.name;
    EXPECT_EQ(Cols(d, 75, 92), std::string(18, ' ')) << c.name;
    // For the first case this reads "YSL0305": the origin SL, the line's period 03, then 05, the
    // nominal ledger's current period.
    EXPECT_EQ(Cols(d, 93, 99), std::string("Y") + c.origin + c.period + "05") << c.name;
    EXPECT_EQ(Cols(d, 100, 119), "           330.00000") << c.name;
    EXPECT_EQ(Cols(d, 120, 139), "             0.00000") << c.name;
    EXPECT_EQ(Cols(d, 140, 147), c.line_date) << c.name;
    EXPECT_EQ(Cols(d, 148, 152), std::string("EUR") + c.currency_type) << c.name;
    EXPECT_EQ(Cols(d, 153, 172), "            1.000000") << c.name;
    EXPECT_EQ(Cols(d, 173, 177), "O*   ") << c.name;
    EXPECT_EQ(Cols(lines[2], 1, 16), "RECV-01         ") << c.name;
    EXPECT_EQ(Cols(lines[2], 55, 74), "-300.00000          ") << c.name;
  }
  // Newer currency tables: rate 0, no operator, and an " EMU" line after
  // each detail line with the shared record's rate 1 and operator.
  tptest::Features("DA0659");
  const std::vector<std::string> lines = FileLines("R", &list, "15/03/26");
  // One header plus two pairs of detail and " EMU" lines, so the details are at 1 and 3 and the "
  // EMU" lines at 2 and 4.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Cols(lines[1], 153, 177), "            0.000000O    ");
  EXPECT_EQ(lines[2], " EMU         1.000000000         0.000000000* "
                      "         0.000000000         0.000000000  ");
  ll_close(&list);
}

TEST_P(BillNlPostTest, PostedIntoTheNominalLedger) {
  // The features are switched off to match the older currency tables set up below, and currency
  // data cached under other settings is dropped.
  tptest::Features("");
  cur_cache_clear();
  for (auto [k, v] : std::vector<std::pair<const char*, const char*>>{
           {"NLBASECURR", "GBP"},   {"BASECURR", "GBP"},        {"NLCURRTYPE", "PE"},
           {"NLCODESTR", "2-2-2"}, {"NLCCSTR", ""},            {"NLACSTR", ""},
           {"LOCALDEC", "2"},      {"NLROUNDACC", "RN-DD-00"}, {"NLROUNDTOL", "0"},
           {"NLADJOPEN", "NO"},    {"NLSEQUENCE", "0000000000"},
           {"NLSEQGROUP", "0000000000"}, {"SECURITY", "NO"}, {"CONNLDISCR", "NO"},
           {"NLMULTI", "NO"}}) {
    tptest::NlKey(k, v);
  }
  tptest::CurrencyTables tables(tptest::Scheme::kOlder);
  tables.Currency("GBP", "Pounds", 2);
  tables.Type("PE", "Period", "P");
  // Each account is given with the levels above it, following the 2-2-2 code structure: AB and
  // AB-CD for AB-CD-EF. The rounding account named in NLROUNDACC needs its row too. ZZ-NO-NE is
  // left out on purpose for the refused posting at the end.
  for (const char* code : {"AB", "AB-CD", "AB-CD-EF", "AB-XY", "AB-XY-ZZ", "RN", "RN-DD",
                           "RN-DD-00"}) {
    tptest::PutRow(kNlmastTable, tptest::MasterRow(code));
  }
  syskey_cache_clear();
  llist list{};
  cm_nl_list_create(&list);
  cm_nl_pair_add(&list, 'A', "BILL01", "AB-CD-EF", "AB-XY-ZZ", 100, "", 100);
  cm_nl_pair_add(&list, 'A', "BILL01", "AB-CD-EF", "AB-XY-ZZ", 25, "", 25);
  // The transaction belongs to the caller: it is begun before cm_nl_post and then committed or
  // taken back according to the result. The error code is cleared first so that no earlier error
  // is left in it.
  fw::dbi_beginx();
  *fw::Geterrcode() = 0;
  EXPECT_EQ(cm_nl_post("R", &list, "GROUP00001", "15/05/26"), 0);
  fw::dbi_commitx();
  ll_close(&list);
  // 100 + 25 on each side. AB stands above both accounts, so 125 and -125 leave it at zero.
  EXPECT_EQ(tptest::MastBalance("AB-CD-EF", "current_balance"), 125);
  EXPECT_EQ(tptest::MastBalance("AB-XY-ZZ", "current_balance"), -125);
  EXPECT_EQ(tptest::MastBalance("AB", "current_balance"), 0);
  // Two transactions rather than four, because the list had already summed the two pairs by
  // account.
  EXPECT_EQ(tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")), 2);
  // An empty list posts nothing.
  llist empty{};
  cm_nl_list_create(&empty);
  fw::dbi_beginx();
  EXPECT_EQ(cm_nl_post("R", &empty, "GROUP00001", "15/05/26"), 0);
  fw::dbi_commitx();
  ll_close(&empty);
  EXPECT_EQ(tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")), 2);
  // A file the posting routine refuses (an account the ledger does not
  // have) is reported to the caller, which takes its transaction back.
  llist refused{};
  cm_nl_list_create(&refused);
  // The first account exists and the second does not. After the abort the balance must still be
  // 125, not 165, and the count still 2, so no half of the pair remains.
  cm_nl_pair_add(&refused, 'A', "BILL02", "AB-CD-EF", "ZZ-NO-NE", 40, "", 40);
  fw::dbi_beginx();
  EXPECT_EQ(cm_nl_post("R", &refused, "GROUP00002", "15/05/26"), -1);
  fw::dbi_abortx();
  ll_close(&refused);
  EXPECT_EQ(tptest::MastBalance("AB-CD-EF", "current_balance"), 125);
  EXPECT_EQ(tptest::SqlNumber("SELECT count(*) FROM " + tptest::NlTable("nltran.m")), 2);
}

TEST_P(BillNlPostTest, PresentingClosesTheBill) {
  // Writes one payment type for the receivable ledger, with `close` in its extension record. The
  // extension is selected before file_writex, which stores both parts as one row.
  auto put = [](const char* code, const char* close) {
    CmPayType t{};
    std::snprintf(t.code, sizeof t.code, "%s", code);
    std::snprintf(t.nature, sizeof t.nature, "L");
    CmPayTypeExt x{};
    x.ledger[0] = 'R';
    std::snprintf(x.cmclose, sizeof x.cmclose, "%s", close);
    file_select_ext(kCmPayTypeTable, -1, 0);
    ASSERT_EQ(file_writex(kCmPayTypeTable, 4, -1, &t, &x, 0, sizeof t, sizeof x), 1);
  };
  put("UPY", "Y");
  put("LOY", "y");
  put("BLK", "");
  put("NNN", "N");
  struct Case {
    const char* type;
    const char* cmclose;  // nullptr: no key
    int answer;
  };
  // The answer is -1 for closing and 0 for not. A filled flag on the type decides by itself, and
  // its case matters: "y" closes even when CMCLOSE is NO, while "Y" and "N" do not close even when
  // it is PRESENTED. A blank flag, or a type without a row such as MIS, follows CMCLOSE.
  const std::vector<Case> cases = {
      {"UPY", "PRESENTED", 0},  {"LOY", nullptr, -1}, {"LOY", "NO", -1},
      {"BLK", "PRESENTED", -1}, {"BLK", nullptr, 0},  {"BLK", "NO", 0},
      {"MIS", "PRESENTED", -1}, {"MIS", nullptr, 0},  {"NNN", "PRESENTED", 0},
  };
  for (const Case& c : cases) {
    // A null entry is written as a blank value, so the PRESENTED of an earlier case does not carry
    // over. The cache is then emptied so that cm_close_on_present sees the new value.
    ASSERT_EQ(fw::syskey_write("CMCLOSE", c.cmclose != nullptr ? c.cmclose : ""), 0);
    syskey_cache_clear();
    EXPECT_EQ(cm_close_on_present(c.type), c.answer)
        << c.type << " with CMCLOSE " << (c.cmclose ? c.cmclose : "blank");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, BillNlPostTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
