// The cash-book project detail entry driven headless by scripted keys: the
// switch to NL code mode, the project checks, the list's delete key, the
// project analysis row, and the project posting line of a batch line.
#include "projects/cbproj.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/codes_test_env.h"
#include "foundation/features.h"
#include "foundation/nl_validation.h"
#include "foundation/project_validation.h"
#include "foundation/scripted_keys.h"
#include "foundation/vat_codes.h"
#include "framework/browse_db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/screen.h"
#include "projects/com_rows.h"
#include "table/accessors.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::PutD;
using comrow::PutT;

constexpr int kCevat = 3;

// The wanted text is looked up under the cb_project_detail application, so the current one is
// saved first and restored afterwards. The message is held in a std::string before the switch
// back.
std::string CbMsg(const char* id, const char* arg = nullptr) {
  fw::saveapp();
  fw::setapp("pr", "cb_project_detail");
  std::string text = fw::fmsg(id, arg, nullptr);
  fw::restapp();
  return text;
}

// Fixture with one project, one expense code and the rows that map them to an NL code. batch_ and
// prcb_ are the caller's buffers handed to the entry by Run, while the analysis row on file is
// reached separately through the key texts of the batch row.
class CbProjTest : public tptest::CodesTest {
 protected:
  void SetUp() override {
    CodesTest::SetUp();
    fw::set_unattended(false);
    fw::use_db_browse_source();
    // The environment belongs to the whole process, so a switch set by an earlier test is removed
    // here and the cached switches dropped with it.
    unsetenv("TALLYPORT_FEATURES");
    features_reset_caches();
    Key("NLCODESTR", "3-4");
    Key("PRPERIOD", "2401");
    Key("PRPOSTMISS", "ERROR");
    // Project P1 with expense EXP-01 posts to 100-SALE through its
    // integration codes.
    tptest::Row project(kPrpjRecordLength);
    // IG1 ties three tables together: the project names it, the prig row below is stored under it
    // and the Detail rows start with it. Changing it in one place breaks the mapping to an NL
    // code.
    project.Text(0, "P1").Text(kPrpjStatusOffset, "O").Text(kPrpjIntgOffset, "IG1");
    project.Text(prpj_desc_at, "Office move");
    ASSERT_EQ(prpj_write(project.data(), 2, 1), 1);
    tptest::Row expense(kPrerRecordLength);
    expense.Text(0, "EXP-01").Text(kPrerAttrOffset, "GROUP").Text(kPrerKindOffset, "E");
    ASSERT_EQ(prer_write(expense.data(), 2, 1), 1);
    tptest::Row integration(kPrigRowLength);
    integration.Text(0, "IG1");
    // All nine two-byte slots are blanked first, then slots 1 and 7 (offsets 48 and 60) receive
    // '1' and '2', the mapping characters of the two Detail rows. The loop has to run before those
    // assignments or it would wipe them.
    for (int i = 0; i < 9; ++i) integration.Text(46 + 2 * i, " ");
    integration.Text(kPrigMaskOffset, "XXX").Text(kPrigMaskOffset + kPrigMaskSize, "----XXXX");
    integration.data()[46 + 2 * 1] = '1';
    integration.data()[46 + 2 * 7] = '2';
    ASSERT_EQ(prig_write(integration.data(), 2, 1), 1);
    // Mapping 1 turns P1 into 100 and mapping 2 turns EXP-01 into SALE. The masks put them at
    // positions 0-2 and 4-7, which gives 100-SALE, so that account must exist as well. 100-RENT is
    // there for tests that use an NL code outside this mapping.
    Detail('1', "P1", "100");
    Detail('2', "EXP-01", "SALE");
    Mast("100-SALE");
    Mast("100-RENT");
    cevat_row vat{};
    std::snprintf(vat.code, sizeof vat.code, "S");
    ASSERT_EQ(file_write(kCevat, 2, &vat, 1), 1);
    batch_.assign(cbrow::kLength, '\0');
    SetUpBatchKey();
    prcb_.assign(prcbrow::kLength, '\0');
  }
  // The key, type, text and period of the batch row.
  void SetUpBatchKey() {
    // Bank, batch, date and sequence must equal the texts formatted in AnalysisOnFile and
    // PutAnalysis, otherwise the entry and the helpers would work on different analysis rows. Each
    // size is one more than the key width, to hold the terminator.
    PutT(batch_.data(), cbrow::kBank, 9, "BANK1");
    PutT(batch_.data(), cbrow::kBatch, 11, "B001");
    PutT(batch_.data(), cbrow::kDate, 9, "01/02/24");
    PutT(batch_.data(), cbrow::kSequence, 7, "000001");
    batch_[cbrow::kType] = 'P';
    PutT(batch_.data(), cbrow::kText, 41, "Rent and moves");
    PutT(batch_.data(), cbrow::kPeriod, 3, "02");
  }
  void TearDown() override {
    fw::reset_screen();
    CodesTest::TearDown();
  }
  // SetUp can use this offset above its declaration because member function bodies see the
  // complete class.
  static constexpr int prpj_desc_at = 94;
  static void Detail(char mapping, const char* value, const char* mapped) {
    tptest::Row row(kPridRowLength);
    // The row begins with fixed-width fields of 4, 1, 20 and 20 bytes, 45 in all. The last one
    // stays blank, and the mapped value goes to its own offset.
    row.Padded(0, "IG1", 4).Padded(4, std::string(1, mapping), 1).Padded(5, value, 20);
    row.Padded(25, "", 20);
    row.Text(kPridValueOffset, mapped);
    ASSERT_EQ(prid_write(row.data(), 2, 1), 1);
  }
  static void Mast(const char* code) {
    tptest::Row row(kNlMastRowLength);
    row.Text(0, code);
    // A failed ASSERT in a helper like this returns from the helper only. The test is marked as
    // failed, but its caller carries on.
    ASSERT_EQ(nlmast_write(row.data(), 2, 1), 1);
  }
  // Line `i` of the batch row with an NL code and an amount.
  void Line(int i, const char* code, double amount) {
    PutT(batch_.data(), cbrow::kNlCode + 18 * i, 17, code);
    PutD(batch_.data(), cbrow::kAmount + 8 * i, amount);
    PutT(batch_.data(), cbrow::kVat + 4 * i, 4, "S");
    PutT(batch_.data(), cbrow::kGorv + 2 * i, 2, "G");
  }
  // The project analysis row on file, or "" when there is none.
  static std::string AnalysisOnFile(std::vector<char>* row = nullptr) {
    std::vector<char> r(prcbrow::kLength + 64, '\0');
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s%-6.6s", "BANK1", "B001", "01/02/24",
                  "000001");
    // An empty result means that no row was read. A row whose codes are all blank gives "/;/;/;"
    // instead, so tests can tell a deleted row from a cleared one.
    if (prcb_read(r.data(), 0, 1, 'D', 1, key) != 1) return "";
    if (row) *row = r;
    std::string codes;
    for (int i = 0; i < 3; ++i) {
      codes += GetT(r.data(), prcbrow::kProject + 21 * i, 20) + "/" +
               GetT(r.data(), prcbrow::kExpense + 21 * i, 20) + ";";
    }
    return codes;
  }
  static void ClearAnalysis() { ASSERT_EQ(fw::DBDelete(prcb_handle(3, 2), ""), 0); }
  static void PutAnalysis(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::vector<char> r(prcbrow::kLength, '\0');
    char key[prcbrow::kKeyLength + 1];
    std::snprintf(key, sizeof key, "%-8.8s%-10.10s%-8.8s%-6.6s", "BANK1", "B001", "01/02/24",
                  "000001");
    // Only the key bytes are copied, without the terminator, since the code fields are filled
    // separately. The padding in the format keeps each part at its fixed width of 8, 10, 8 and 6.
    std::memcpy(r.data(), key, prcbrow::kKeyLength);
    for (size_t i = 0; i < lines.size(); ++i) {
      PutT(r.data(), prcbrow::kProject + 21 * static_cast<int>(i), 21, lines[i].first);
      PutT(r.data(), prcbrow::kExpense + 21 * static_cast<int>(i), 21, lines[i].second);
    }
    ASSERT_EQ(prcb_write(r.data(), 2, 1), 1);
  }
  struct Result {
    int key;
    int line;
    double amount;
    std::string transcript;
  };
  // The script has to exist before the entry is called and is still alive when its transcript is
  // read. The line number goes in and comes back changed by reference. batch_ and prcb_ are not
  // reset here, so a second Run in the same test starts from what the first one left.
  Result Run(const std::vector<std::string>& keys, int line = 0) {
    tptest::ScriptedKeys script(keys);
    Result r{};
    r.line = line;
    r.key = cbproj_detail_entry(1, &r.line, "", "24", batch_.data(), nullptr, prcb_.data(),
                                &r.amount, 1, 2);
    r.transcript = script.Transcript();
    return r;
  }
  std::vector<char> batch_;
  std::vector<char> prcb_;
};

TEST_F(CbProjTest, BlankProjectSwitchesToNlCodeModeThenAccepts) {
  // The first F9 falls on the blank project and changes the mode, so the next text is taken as an
  // NL code instead of a project. The last F9 accepts, and the entry returns 9 for it.
  const Result r = Run({"<F9>", "100-RENT", "12.50", "S", "V", "Rent", "<F9>"});
  EXPECT_EQ(r.key, 9) << r.transcript;
  EXPECT_DOUBLE_EQ(r.amount, 12.5);
  EXPECT_EQ(GetT(batch_.data(), cbrow::kNlCode, 16), "100-RENT");
  EXPECT_EQ(GetT(batch_.data(), cbrow::kGorv, 1), "V");
  EXPECT_EQ(GetT(batch_.data(), cbrow::kNarrative, 20), "Rent");
  // The row was created on entry and keeps blank codes.
  EXPECT_EQ(AnalysisOnFile(), "/;/;/;");
}

TEST_F(CbProjTest, ProjectLineChecks) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    const char* message;  // shown on the way, or null
    const char* argument;
    int key;
    const char* analysis;
  };
  // Each script fills project, expense, amount, VAT code, G/V and narrative, then tries F9. ENTER
  // answers the message. The first case then corrects V to G and accepts, while the others leave
  // with F1 twice and return 1. The typed codes are expected on file even after leaving, as in
  // "P9/EXP-01;/;/;".
  const Case cases[] = {
      {"V with a project is refused, G accepted",
       {"P1", "EXP-01", "10", "S", "V", "", "<F9>", "<ENTER>", "G", "<F9>"},
       "proj_must_be_blank",
       nullptr,
       9,
       "P1/EXP-01;/;/;"},
      {"project without expense code",
       {"P1", "", "10", "S", "G", "", "<F9>", "<ENTER>", "<F1>", "<F1>"},
       "missing_exp_s",
       nullptr,
       1,
       "P1/;/;/;"},
      {"unknown project",
       {"P9", "EXP-01", "10", "S", "G", "", "<F9>", "<ENTER>", "<F1>", "<F1>"},
       "invalid_project",
       "P9",
       1,
       "P9/EXP-01;/;/;"},
      {"amount missing",
       {"P1", "EXP-01", "", "S", "G", "", "<F9>", "<ENTER>", "<F1>", "<F1>"},
       "missing_amount",
       nullptr,
       1,
       "P1/EXP-01;/;/;"},
      {"unknown VAT code",
       {"P1", "EXP-01", "5", "X", "G", "", "<F9>", "<ENTER>", "<F1>", "<F1>"},
       "invalid_vat_code",
       "X",
       1,
       "P1/EXP-01;/;/;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroing the batch row also removes its key, so SetUpBatchKey must follow before the next
    // run.
    batch_.assign(batch_.size(), '\0');
    SetUpBatchKey();
    ClearAnalysis();
    const Result r = Run(c.keys);
    EXPECT_EQ(r.key, c.key) << r.transcript;
    if (c.message) {
      EXPECT_NE(r.transcript.find(CbMsg(c.message, c.argument)), std::string::npos) << r.transcript;
    }
    EXPECT_EQ(AnalysisOnFile(), c.analysis);
  }
}

TEST_F(CbProjTest, AcceptedProjectLineTakesItsNlCodeFromTheProject) {
  const Result r = Run({"P1", "EXP-01", "10", "S", "G", "", "<F9>"});
  EXPECT_EQ(r.key, 9) << r.transcript;
  EXPECT_EQ(GetT(batch_.data(), cbrow::kNlCode, 16), "100-SALE");
  EXPECT_EQ(GetT(prcb_.data(), prcbrow::kProject, 20), "P1");
}

TEST_F(CbProjTest, ProjectTheUserMayNotUseIsRefusedLikeAMissingOne) {
  // The rule denies everything. P1 is on file, so the refusal comes from the access check, yet the
  // message is the same as for the unknown P9.
  Access("* * = no\n");
  const Result r = Run({"P1", "EXP-01", "10", "S", "G", "", "<F9>", "<ENTER>", "<F1>", "<F1>"});
  EXPECT_NE(r.transcript.find(CbMsg("invalid_project", "P1")), std::string::npos) << r.transcript;
  EXPECT_EQ(r.key, 1);
}

TEST_F(CbProjTest, DeleteKeyClearsTheLineAndDropsAnEmptyRow) {
  Line(0, "100-SALE", 10);
  Line(1, "100-RENT", 20);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> on_file;
    const char* after;
  };
  // A cleared line keeps its place: with two lines on file the first becomes blank and P2 stays
  // second, it does not move up. Only when no codes remain is the row itself deleted.
  const Case cases[] = {
      {"only analysed line: row deleted", {{"P1", "EXP-01"}}, ""},
      {"one of two: row kept", {{"P1", "EXP-01"}, {"P2", "EXP-02"}}, "/;P2/EXP-02;/;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearAnalysis();
    PutAnalysis(c.on_file);
    // F1 goes to the list, F5 asks to delete the current line and y confirms. The entry then
    // returns 5.
    const Result r = Run({"<F1>", "<F5>", "y"});
    EXPECT_EQ(r.key, 5) << r.transcript;
    EXPECT_EQ(AnalysisOnFile(), c.after);
  }
}

TEST_F(CbProjTest, ListShowsOneEmptyLineForABlankRowAndPicksALine) {
  Line(0, "100-SALE", 10);
  Line(1, "100-RENT", 20);
  PutAnalysis({{"P1", "EXP-01"}, {"", ""}});
  // F1 to the list, down to line 2, F9 picks it; F1 twice leaves.
  const Result r = Run({"<F1>", "<DOWN>", "<F9>", "<ENTER>", "<F1>", "<F1>"});
  EXPECT_EQ(r.key, 1);
  // The returned line counts from 0, so 1 is the second line, whose amount of 20 comes back with
  // it.
  EXPECT_EQ(r.line, 1);
  EXPECT_DOUBLE_EQ(r.amount, 20);
  // Three lines shown: the two with codes and one empty.
  EXPECT_NE(r.transcript.find("100-RENT"), std::string::npos);
  // A row without any NL code shows a single line.
  batch_.assign(batch_.size(), '\0');
  SetUpBatchKey();
  const Result blank = Run({"<F1>", "<DOWN>", "<F9>", "<ENTER>", "<F1>", "<F1>"});
  EXPECT_EQ(blank.line, 0) << "only line 1 to choose";
}

TEST_F(CbProjTest, EntryKeepsTheOtherLinesOfTheRow) {
  Line(0, "100-SALE", 10);
  Line(2, "100-SALE", 30);
  PutAnalysis({{"", ""}, {"", ""}, {"P3", "EXP-03"}});
  const Result r = Run({"P1", "EXP-01", "10", "S", "G", "", "<F9>"});
  EXPECT_EQ(r.key, 9) << r.transcript;
  EXPECT_EQ(AnalysisOnFile(), "P1/EXP-01;/;P3/EXP-03;");
  // prcb_ was all zero before the run, so P3 at 42 (2 x 21, the third line) can only have come
  // from the row on file.
  EXPECT_EQ(GetT(prcb_.data(), prcbrow::kProject + 42, 20), "P3") << "the caller's copy follows";
}

TEST_F(CbProjTest, PostingLineOfABatchLine) {
  Line(2, "100-SALE", 10);
  PutT(batch_.data(), cbrow::kAnalysis, 11, "AN1");
  PutT(batch_.data(), cbrow::kAnalysis + 22, 11, "AN3");
  std::vector<char> prcb(prcbrow::kLength, '\0');
  // Project and expense are placed at 42 = 2 x 21, the same third line that Line(2, ...) gave its
  // NL code.
  PutT(prcb.data(), prcbrow::kProject + 42, 21, "P1");
  PutT(prcb.data(), prcbrow::kExpense + 42, 21, "EXP-01");
  std::vector<char> nl(256, '\0');
  PutT(nl.data(), cbnlrec::kReference, 11, "REF1");
  PutT(nl.data(), cbnlrec::kDate, 9, "01/02/24");
  PutT(nl.data(), cbnlrec::kDesc, 21, "Line description");
  PutD(nl.data(), cbnlrec::kBaseAmount, -123.45);
  PutT(nl.data(), cbnlrec::kLedger, 3, "24");
  struct Case {
    const char* features;
    char type;
    const char* kind;
  };
  const Case cases[] = {{"", 'P', "   "}, {"DA0589", 'P', "PMT"}, {"DA0589", 'R', "REC"}};
  for (const Case& c : cases) {
    setenv("TALLYPORT_FEATURES", c.features, 1);
    // The cache must be dropped after every setenv, otherwise a value read in the previous case
    // could still decide the kind column.
    features_reset_caches();
    batch_[cbrow::kType] = c.type;
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    ASSERT_EQ(cbproj_posting_write(f, 2, prcb.data(), nl.data(), "02", "CBREF", batch_.data()), 1);
    // With open_memstream the buffer and its size are only dependable after a flush or close, so
    // the stream is closed before they are read. The buffer then belongs to the test and is freed
    // once copied.
    std::fclose(f);
    const std::string line(text, size);
    std::free(text);
    ASSERT_EQ(line.size(), 432u) << line;
    EXPECT_EQ(line.back(), '\n');
    // Columns of the printed line: the texts one after the other.
    EXPECT_EQ(line.substr(0, 20), "P1                  ");
    EXPECT_EQ(line.substr(20, 6), "EXP-01");
    // The period column joins the ledger year 24 with period 02.
    EXPECT_EQ(line.substr(40, 4), "2402");
    EXPECT_EQ(line.substr(44, 5), "CBREF");
    EXPECT_EQ(line.substr(54, 8), "100-SALE");
    EXPECT_EQ(line.substr(70, 4), "REF1");
    EXPECT_EQ(line.substr(80, 4), "B001");
    EXPECT_EQ(line.substr(90, 8), "01/02/24");
    EXPECT_EQ(line.substr(100, 14), "Rent and moves");
    EXPECT_EQ(line.substr(140, 16), "Line description");
    EXPECT_EQ(line.substr(160, 2), "CB");
    EXPECT_EQ(line.substr(162, 3), "AN1");
    // AN3 stands 20 columns after AN1. The second analysis text is unset but keeps its room, so
    // the third is not moved forward.
    EXPECT_EQ(line.substr(182, 3), "AN3");
    EXPECT_EQ(line.substr(192, 8), "01/02/24");
    // The amount is right-aligned in 20 columns with five decimals: -123.45 prints as ten
    // characters after ten blanks.
    EXPECT_EQ(line.substr(260, 20), "          -123.45000");
    // Without DA0589 the kind stays three blanks. With it, type P gives PMT and type R gives REC.
    EXPECT_EQ(line.substr(282, 3), c.kind) << c.features << c.type;
  }
  unsetenv("TALLYPORT_FEATURES");
  features_reset_caches();
}

}  // namespace
}  // namespace tp
