// Reference-number ranges: allocation, exhaustion, availability and two
// sessions allocating at once.
#include "foundation/refno.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/runs_at_once.h"
#include "foundation/scripted_keys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {
namespace {

constexpr int kHeaderTable = 943;
constexpr int kDetailTable = 944;
constexpr int kAllocTable = 945;

// No terminator is written. The rows are filled with zeros beforehand, so the text ends at the
// next zero byte.
void PutText(char* row, int offset, const std::string& text) {
  std::memcpy(row + offset, text.data(), text.size());
}
// The bytes are copied because an offset within a row need not be aligned for an int.
void PutInt(char* row, int offset, int v) { std::memcpy(row + offset, &v, sizeof v); }
std::string Text(const char* row, int offset, int width) {
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// next and last_given are whole references with their prefix, such as SI000123. last_number is the
// end of the range without it, such as 999999, and is itself still given out. seq tells details
// with the same starting date apart.
struct Detail {
  const char* from;  // effective from, dd/mm/yy
  const char* to;    // "" open-ended
  int status;
  const char* next;
  const char* last_given;
  const char* last_number;
  const char* seq;
};

class RefnoTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    // Today is fixed at the date that Allocate uses by default, so results don't depend on the day
    // of the run. TearDown removes the variable, which would otherwise reach later tests in the
    // process.
    setenv("TALLYPORT_TODAY", "15/06/2025", 1);
  }
  void TearDown() override {
    unsetenv("TALLYPORT_TODAY");
    tptest::EngineTest::TearDown();
  }
  void Header(const char* mask = "999999", int length = 6) {
    char row[kRefnoHeaderLength] = {};
    std::snprintf(row, 21, "%-10.10s%-10.10s", "INVOICES", "SL");
    std::snprintf(row + refno_header::kDescription, 41, "Sales invoices");
    row[refno_header::kWarnFlag] = 'N';
    // The counting part starts at byte 2, behind the prefix "SI", and has the given length. In
    // SI000123 that is 000123.
    PutInt(row, refno_header::kNumberOffset, 2);
    PutInt(row, refno_header::kNumberLength, length);
    std::snprintf(row + refno_header::kMask, 40, "%s", mask);
    ASSERT_EQ(file_write(kHeaderTable, 2, row, 0), 1);
  }
  void AddDetail(const Detail& d) {
    char row[kRefnoDetailLength] = {};
    char key[40];
    // The starting date is stored as a number with leading zeros to ten digits, so the order of
    // the keys as text is also the order of the dates.
    std::snprintf(key, sizeof key, "%-10.10s%-10.10s%010d%-3.3s", "INVOICES", "SL",
                  fw::datchk(d.from), d.seq);
    PutText(row, 0, key);
    PutInt(row, refno_detail::kStatus, d.status);
    std::snprintf(row + refno_detail::kDocText, 22, "Invoice");
    // An open-ended detail leaves this field empty.
    if (*d.to) std::snprintf(row + refno_detail::kEffTo, 10, "%d", fw::datchk(d.to));
    std::snprintf(row + refno_detail::kPrefix, 40, "SI");
    std::snprintf(row + refno_detail::kLastNumber, 22, "%s", d.last_number);
    std::snprintf(row + refno_detail::kLastRef, 22, "%s", d.last_given);
    std::snprintf(row + refno_detail::kNextRef, 22, "%s", d.next);
    ASSERT_EQ(file_write(kDetailTable, 2, row, 0), 1);
  }
  int Allocate(char* reference, const char* date = "15/06/25") {
    char doc[kRefnoDocTextSize] = {};
    // Emptied first, so a refused allocation leaves "" and not the reference given before.
    reference[0] = 0;
    return refno_allocate("INVOICES", "SL", doc, "SL", reference, date, "caller9", "caller11");
  }
  std::vector<std::string> DetailRow(const Detail& d) {
    char key[40];
    std::snprintf(key, sizeof key, "%-10.10s%-10.10s%010d%-3.3s", "INVOICES", "SL",
                  fw::datchk(d.from), d.seq);
    char row[kRefnoDetailLength] = {};
    EXPECT_EQ(file_read(kDetailTable, 1, 'D', 1, key, 0, row, 0), 1);
    return {Text(row, refno_detail::kLastRef, 22), Text(row, refno_detail::kNextRef, 22)};
  }
  bool IsSkipped() const { return ::testing::Test::IsSkipped(); }
};

TEST_P(RefnoTest, TheNextReferenceIsGivenAndLogged) {
  Header();
  const Detail d{"01/01/25", "", 0, "SI000123", "", "999999", "A"};
  AddDetail(d);
  char ref[kRefnoReferenceSize];
  ASSERT_EQ(Allocate(ref), 1);
  EXPECT_STREQ(ref, "SI000123");
  EXPECT_EQ(DetailRow(d), (std::vector<std::string>{"SI000123", "SI000124"}));
  // The allocation row's key is the detail's key followed by the reference, padded to 21
  // characters. Every reference given therefore has a row of its own.
  char key[64];
  std::snprintf(key, sizeof key, "%-10.10s%-10.10s%010d%-3.3s%-21.21s", "INVOICES", "SL",
                fw::datchk("01/01/25"), "A", "SI000123");
  char alloc[kRefnoAllocLength] = {};
  ASSERT_EQ(file_read(kAllocTable, 1, 'D', 1, key, 0, alloc, 0), 1);
  EXPECT_EQ(Text(alloc, 123, 10), "15/06/25");
  ASSERT_EQ(Allocate(ref), 1);
  EXPECT_STREQ(ref, "SI000124");
}

TEST_P(RefnoTest, AnExhaustedDetailPassesOnOrStops) {
  struct Case {
    int status;
    int result;
    // Detail A has given 000099, its last number, so the next, 000100, is past the end. Status 3
    // passes on to detail B and its SI500000, while 4 and 5 stop although B could serve.
    const char* reference;
  } cases[] = {{3, 1, "SI500000"}, {4, 0, ""}, {5, 0, ""}};
  for (const Case& c : cases) {
    // Each case gets a company of its own, because the details of the case before would otherwise
    // still be there.
    tptest::TestCompany fresh(engine());
    ASSERT_TRUE(fresh.ok());
    Header();
    AddDetail({"01/01/25", "", c.status, "SI000100", "SI000099", "000099", "A"});
    AddDetail({"01/02/25", "", 0, "SI500000", "", "999999", "B"});
    tptest::ScriptedKeys keys({"<RETURN>", "<RETURN>"});
    char ref[kRefnoReferenceSize];
    EXPECT_EQ(Allocate(ref), c.result) << c.status;
    EXPECT_STREQ(ref, c.reference) << c.status;
    if (c.result == 0) {
      EXPECT_TRUE(keys.Shows("End of the reference-number range")) << keys.Transcript();
    }
    // The fixture's company is made current again before the case's own goes out of scope.
    company().MakeCurrent();
  }
}

TEST_P(RefnoTest, AStepPastTheNumberLengthExhaustsTheDetail) {
  Header();
  // The last number is far above 999999, so it isn't what ends the range. The step to 1000000
  // needs seven digits where the header allows six.
  const Detail d{"01/01/25", "", 0, "SI999999", "SI999998", "999999999", "A"};
  AddDetail(d);
  char ref[kRefnoReferenceSize];
  ASSERT_EQ(Allocate(ref), 1);
  EXPECT_STREQ(ref, "SI999999");
  tptest::ScriptedKeys keys({"<RETURN>"});
  EXPECT_EQ(Allocate(ref), 0);
  EXPECT_TRUE(keys.Shows("End of the reference-number range")) << keys.Transcript();
  // The refused call leaves the last reference given as it was.
  EXPECT_EQ(DetailRow(d)[0], "SI999999");
}

TEST_P(RefnoTest, OnlyDetailsValidForTheDateServe) {
  Header();
  AddDetail({"01/01/25", "31/03/25", 0, "SI000001", "", "999999", "A"});
  AddDetail({"01/04/25", "", 0, "SI100001", "", "999999", "B"});
  char ref[kRefnoReferenceSize];
  ASSERT_EQ(Allocate(ref, "15/02/25"), 1);
  EXPECT_STREQ(ref, "SI000001");
  ASSERT_EQ(Allocate(ref, "15/05/25"), 1);
  EXPECT_STREQ(ref, "SI100001");
  tptest::ScriptedKeys keys({"<RETURN>"});
  // This date lies before both details start, so neither can serve.
  EXPECT_EQ(Allocate(ref, "15/12/24"), 0);
}

TEST_P(RefnoTest, AvailabilityCountsWhatRemains) {
  Header();
  // 000098, 000099 and 000100 remain, three in all, since the last number counts. Asking for three
  // succeeds and asking for four is refused with a message that gives both figures.
  AddDetail({"01/01/25", "", 3, "SI000098", "SI000097", "000100", "A"});
  tptest::ScriptedKeys keys({"<RETURN>", "<RETURN>"});
  EXPECT_EQ(refno_check_available("INVOICES", "SL", "15/06/25", 3), 1);
  EXPECT_EQ(refno_check_available("INVOICES", "SL", "15/06/25", 4), 0);
  EXPECT_TRUE(keys.Shows("Only 3 of the 4")) << keys.Transcript();
}

TEST_P(RefnoTest, AlphanumericSeriesStepUnderTheMask) {
  fw::syskey_write("STSNCHAR", "@9");
  Header("@@99", 4);
  // The digits of AZ99 roll over to 00 and carry into the letters, where Z becomes A and carries
  // on into A, giving BA00.
  AddDetail({"01/01/25", "", 0, "SIAZ99", "", "ZZ99", "A"});
  char ref[kRefnoReferenceSize];
  ASSERT_EQ(Allocate(ref), 1);
  EXPECT_STREQ(ref, "SIAZ99");
  ASSERT_EQ(Allocate(ref), 1);
  EXPECT_STREQ(ref, "SIBA00");
}

TEST_P(RefnoTest, TwoSessionsNeverGetTheSameReference) {
  Header();
  AddDetail({"01/01/25", "", 0, "SI000001", "", "999999", "A"});
  constexpr int kEach = 15;
  fw::db_end_of_run(false);
  fw::set_sleep_enabled(false);
  const auto runs = tptest::runs_at_once(company().dir(), 2, [&](std::ostream& out) {
    for (int i = 0; i < kEach; ++i) {
      char ref[kRefnoReferenceSize];
      // A session that is refused a reference ends early with false; otherwise it writes one
      // reference to a line.
      if (Allocate(ref) != 1) return false;
      out << ref << "\n";
    }
    return true;
  });
  fw::set_sleep_enabled(true);
  std::set<std::string> given;
  int count = 0;
  for (const auto& lines : runs) {
    for (const std::string& line : lines) {
      given.insert(line);
      ++count;
    }
  }
  // Both figures are needed. Thirty lines show that neither session fell short, and thirty
  // different values show that none was given twice, since a duplicate would shrink only the set.
  EXPECT_EQ(count, 2 * kEach);
  EXPECT_EQ(given.size(), static_cast<size_t>(2 * kEach));
}

INSTANTIATE_TEST_SUITE_P(Engines, RefnoTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
