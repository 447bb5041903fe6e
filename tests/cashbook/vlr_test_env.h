// Test helpers of the vote-ledger postings: a company with the nominal keys
// and codes the postings use, the vote ledger's company in "vlfiles/" (its
// system-key table there, its nominal tables in "vlfiles/nl/"), posting-file
// lines, and rows read back with plain SQL.
#ifndef TP_TESTS_CASHBOOK_VLR_TEST_ENV_H_
#define TP_TESTS_CASHBOOK_VLR_TEST_ENV_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_tables.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "nominal/nl_test_env.h"
#include "nominal/posting_file.h"
#include "table/handles.h"

namespace tptest {

// Sets up the ledgers that vote-ledger posting tests work on and the text they post. VlLine and
// VlHeader format the detail and header lines of a posting file. The fixture's SetUp fills one
// company with keys, a currency and nominal codes; MakeVoteCompany, which a test calls after
// SetUp, repeats the same keys and codes under "vlfiles/". Tests read results back with Count and
// Mast through SQL, or with VoteKeyValue for a system key. The currency tables are shared, while
// keys and nominal rows are separate, so the directory or key helper used decides which ledger is
// touched.
inline std::string VlLine(const std::string& code, double amount, const char* period = "05",
                          const char* reference = "REF1") {
  tp::PostingDetail d;
  d.code = code;
  d.reference = reference;
  d.date = "15/05/26";
  d.description = "Line of " + code;
  d.base = amount;
  d.origin = "NJ";
  d.period = period;
  // Stays "05" whatever period the caller passes: a line built for period "06" still has "05"
  // here.
  d.period_from = "05";
  // Equal to the base amount because the line is in GBP, the base currency of Keys(), at rate 1.
  d.trans = amount;
  d.posting_date = "15/05/26";
  d.currency = "GBP";
  d.curr_type = "PE";
  d.rate = 1;
  return tp::posting_detail_line(d);
}

// The flags are not passed in the order they are printed: the parameters run year, late,
// summarise, journal, while the header has summarise, year, journal, late. Keep the two lists
// apart when adding a flag.
inline std::string VlHeader(const char* year = " ", const char* late = "N",
                            const char* summarise = "N", const char* journal = "N") {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, tp::kHeaderFormat, "HEADER", "BATCH1", "15/05/26",
                "Vote posting", summarise, year, journal, late, "");
  return buffer;
}

// The vote ledger's company: its system-key table in "vlfiles/" and its
// nominal tables in "vlfiles/nl/".
inline constexpr const char* kVoteNl = "vlfiles/nl/";

class VlrLedgerTest : public TableEngineTest {
 protected:
  void SetUp() override {
    TableEngineTest::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(true);
    Features("");
    tp::cur_cache_clear();
    unsetenv("VOTE");
    unsetenv("DEBUG");
    for (auto [k, v] : Keys()) NlKey(k, v);
    CurrencyTables tables(Scheme::kOlder);
    tables.Currency("GBP", "Pounds", 2);
    tables.Type("PE", "Period", "P");
    for (const char* code : kCodes) PutRow(tp::kNlmastTable, MasterRow(code));
  }
  void TearDown() override {
    unsetenv("VOTE");
    TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    // Follows the unsetenv, so the next read of the features starts from the cleared environment
    // and not from this test's cached answer.
    tp::features_reset_caches();
  }
  static std::vector<std::pair<const char*, const char*>> Keys() {
    return {{"NLBASECURR", "GBP"},
            {"BASECURR", "GBP"},
            {"NLCURRTYPE", "PE"},
            {"NLCODESTR", "2-2-2"},
            {"NLCCSTR", ""},
            {"NLACSTR", ""},
            {"NLYEAR", "26"},
            {"NLPERIOD", "05"},
            {"LOCALDEC", "2"},
            {"NLROUNDACC", "RN-DD-00"},
            {"NLROUNDTOL", "0"},
            {"NLADJOPEN", "YES"},
            {"NLSEQUENCE", "0000000000"},
            {"NLMULTI", "NO"},
            {"NLYDETBAL", "YES"},
            {"SECURITY", "NO"}};
  }
  // Every code comes with its parents in the 2-2-2 structure of NLCODESTR: AB-CD-EF needs AB-CD
  // and AB. RN-DD-00 is the rounding account that NLROUNDACC names.
  static constexpr const char* kCodes[] = {"AB",       "AB-CD", "AB-CD-EF", "AB-CD-GH", "AB-XY",
                                           "AB-XY-ZZ", "RN",    "RN-DD",    "RN-DD-00"};

  static std::string Table(const char* dir, const char* file) {
    return "\"" + fw::db_table_name((std::string(dir) + file).c_str()) + "\"";
  }
  static long Count(const char* dir, const char* file) {
    fw::dbi_close(
        tp::AOpen((std::string(dir) + file).c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0));
    return static_cast<long>(SqlNumber("SELECT count(*) FROM " + Table(dir, file)));
  }
  // `column` goes into the query as written, so it must be a valid SQL expression over nlmast. The
  // stored code is trimmed before the comparison, so its padding does not matter.
  static double Mast(const char* dir, const char* code, const std::string& column) {
    return SqlNumber("SELECT " + column + " FROM " + Table(dir, "nlmast.m") +
                     " WHERE rtrim(nominal_code) = '" + fw::DBStringToSQL(code, 16) + "'");
  }
  // Writes a row of `length` bytes into the table at `path`.
  static void PutAt(const std::string& path, const char* row, int length) {
    const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(fw::dbi_write(h, row, length), 1) << path << " " << *fw::Geterrcode();
    fw::dbi_close(h);
  }
  // Makes "vlfiles/" the vote ledger's company with the same keys, its own
  // nominal directory and the same currency tables.
  static void MakeVoteCompany() {
    NlKey("VLFILESDD", "vlfiles/");
    NlKey("VLCOMPANY", "VOTES");
    for (auto [k, v] : Keys()) VoteKey(k, v);
    // Points the vote company's nominal ledger at its own directory, the one the master rows below
    // are written to.
    VoteKey("NLFILESDD", kVoteNl);
    // Takes over the first company's currency directory, so both ledgers read the same currency
    // rows.
    VoteKey("CEFILESDD", tp::syskey_val("CEFILESDD", "00"));
    VoteKey("WORKDD", "work/");
    for (const char* code : kCodes) {
      Row row = MasterRow(code);
      PutAt(std::string(kVoteNl) + "nlmast.m", row.data(), tp::kNlMastRowLength);
    }
  }
  // Inserts the key or replaces its value, so a test can call it again for a key that
  // MakeVoteCompany has set.
  static void VoteKey(const char* name, const std::string& value) {
    char row[tp::kSysdirRowLength] = {};
    std::snprintf(row, 13, "%-12.12s", name);
    std::snprintf(row + tp::kSysdirValueOffset, tp::kSysdirValueLength + 1, "%s", value.c_str());
    const int h = fw::dbi_open("vlfiles/sysdir.m", fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    char key[64];
    std::snprintf(key, sizeof key, "%-12.12s", name);
    char old[tp::kSysdirRowLength];
    // Only tells whether the key exists; `old` is not used, as the rewrite replaces the whole row.
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 1, old, sizeof old)) {
      fw::dbi_rewrt(h, row, sizeof row);
    } else {
      fw::dbi_write(h, row, sizeof row);
    }
    fw::dbi_close(h);
  }
  static std::string VoteKeyValue(const char* name) {
    const int h = fw::dbi_open("vlfiles/sysdir.m", fw::kOpenRead);
    char key[64];
    std::snprintf(key, sizeof key, "%-12.12s", name);
    // Zeroed so that a missing key comes back as empty text when the read leaves the row
    // untouched.
    char row[tp::kSysdirRowLength] = {};
    fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row, sizeof row);
    fw::dbi_close(h);
    return row + tp::kSysdirValueOffset;
  }
};

}  // namespace tptest

#endif  // TP_TESTS_CASHBOOK_VLR_TEST_ENV_H_
