/*
 * Checks how a posting file becomes VAT register entries: it is filtered down to its VAT lines,
 * then the update walks the result, taken from a file or from text in memory. Line and Header
 * build the input, and the update gets a fake writer whose callbacks note what they receive in
 * g_seen instead of writing to a register. The tests compare those notes, or the filtered text,
 * with exact strings. As g_seen is shared, it must be reset before an update whose calls are
 * checked.
 */
#include "nominal/vat_register_update.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/files.h"
#include "nominal/nl_test_env.h"
#include "nominal/posting_file.h"

namespace tp {
namespace {

// Goes through posting_detail_line, so the text has the layout the program itself writes. The
// fixed reference, period and currency come back in the expected register entries, so changing one
// here means changing those strings too.
std::string Line(const char* code, double base, double trans, const char* vat,
                 const char* type) {
  PostingDetail d;
  d.code = code;
  d.reference = "JRN0000001";
  d.date = "15/05/26";
  d.description = "Line";
  d.base = base;
  d.trans = trans;
  d.line_type = type;
  d.origin = "NJ";
  d.period = "05";
  d.posting_date = "15/05/26";
  d.currency = "EUR";
  d.curr_type = "PE";
  d.vat_code = vat;
  return posting_detail_line(d);
}

std::string Header() {
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, kHeaderFormat, "HEADER", "JRN0000001", "15/05/26", "Test",
                "N", " ", "N", " ", "GROUP00001");
  return buffer;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(fw::rmc(path.c_str()));
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a fake register list was handed.
struct Seen {
  int begins = 0;
  std::vector<std::string> adds;
  // -1 lets the update succeed and 0 makes it fail, as the failed-flush test shows.
  int flush_result = -1;
};
// The callbacks have no parameter for passing a test's own state, so what they see is kept at
// namespace level.
Seen g_seen;

int FakeBegin(const VatregRecord*, int) {
  ++g_seen.begins;
  return -1;
}
// Flattens the record to one string so that a single comparison covers all its checked fields. The
// four amounts are net base, VAT base, net transaction and VAT transaction, in that order.
int FakeAdd(VatregRecord* r, const char* code, const char*) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %s %s %s %s %s %.2f/%.2f/%.2f/%.2f rate %.1f", code,
                r->vatcode, r->trantype, r->tcurrcode, r->period, r->tranno, r->netbase,
                r->vatbase, r->nettran, r->vattran, r->vatrate);
  g_seen.adds.push_back(text);
  return -1;
}
int FakeFlush() { return g_seen.flush_result; }
const VatRegisterWriter kFake{FakeBegin, FakeAdd, FakeFlush};

class VatRegisterUpdateTest : public tptest::TableEngineTest {
 protected:
  void SetUp() override {
    tptest::TableEngineTest::SetUp();
    // A skip raised in the base SetUp only leaves that function, so it has to be tested for here
    // as well.
    if (IsSkipped()) return;
    tptest::Features("");
    g_seen = Seen{};
  }
  void TearDown() override {
    tptest::TableEngineTest::TearDown();
    unsetenv("TALLYPORT_FEATURES");
    // The caches are reset after the variable is removed, so that later lookups do not keep this
    // test's switches.
    features_reset_caches();
  }
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(fw::rmc(name.c_str())) << text;
  }
};

TEST_P(VatRegisterUpdateTest, FilterKeepsOnlyLinesWithVatAndAnAmount) {
  const std::string kept = Line("VT-AA-00", 19, 19, "S1", "V");
  // The first line has an amount but no VAT code; the last has a code, but its 0.0000004 counts as
  // no amount. Only the middle one stays.
  Write("work/post.t", Header() + Line("AB-CD-EF", 100, 100, "", "G") + kept +
                           Line("VT-AA-00", 0.0000004, 0, "S1", "V"));
  posting_file_filter("work/post.t", "work/vat.t");
  EXPECT_EQ(ReadAll("work/vat.t"), Header() + kept);
  // With no line to keep, the output is still written and holds the header alone.
  Write("work/none.t", Header() + Line("AB-CD-EF", 100, 100, "", "G"));
  posting_file_filter("work/none.t", "work/vat2.t");
  EXPECT_EQ(ReadAll("work/vat2.t"), Header());
}

// With this switch on, a detail line is followed by a euro line. The first line has none and gets
// one with zero rates and empty operators; the second keeps its own.
TEST_P(VatRegisterUpdateTest, FilterAddsAZeroEuroLineWhereOneIsMissing) {
  tptest::Features("DA0659");
  const std::string first = Line("VT-AA-00", 19, 19, "S1", "V");
  const std::string second = Line("VT-AA-00", 5, 5, "S1", "V");
  char emu[160];
  std::snprintf(emu, sizeof emu, kEmuFormat, 1.5, 0.0, "*", "", 1.0, 0.0, "*", "");
  Write("work/post.t", Header() + first + second + emu);
  posting_file_filter("work/post.t", "work/vat.t");
  char zero[160];
  std::snprintf(zero, sizeof zero, kEmuFormat, 0.0, 0.0, "", "", 0.0, 0.0, "", "");
  EXPECT_EQ(ReadAll("work/vat.t"), Header() + first + zero + second + emu);
}

// The type "V" line fills the VAT amounts and the "G" line the net amounts, with the other pair
// left at 0. The -100/-120 line comes out as REC with 100.00 and 120.00, the 50/60 line as PMT.
TEST_P(VatRegisterUpdateTest, LinesBecomeEntriesWithPositiveAmounts) {
  Write("work/vat.t", Header() + Line("VT-AA-00", -100, -120, "S1", "V") +
                          Line("AB-CD-EF", 50, 60, "S1", "G"));
  EXPECT_EQ(vat_register_update("work/vat.t", "NJ", 10, -1, "", 0, kFake), 0);
  EXPECT_EQ(g_seen.begins, 1);
  ASSERT_EQ(g_seen.adds.size(), 2u);
  EXPECT_EQ(g_seen.adds[0], "VT-AA-00 S1 REC EUR 05 JRN0000001 0.00/100.00/0.00/120.00 rate 1.0");
  EXPECT_EQ(g_seen.adds[1], "AB-CD-EF S1 PMT EUR 05 JRN0000001 50.00/0.00/60.00/0.00 rate 1.0");
}

TEST_P(VatRegisterUpdateTest, NoDetailLinesWriteNothingAndAFailedFlushFails) {
  Write("work/vat.t", Header());
  EXPECT_EQ(vat_register_update("work/vat.t", "NJ", 10, -1, "", 0, kFake), 0);
  // The writer is not even begun when there is nothing to register, and that still counts as
  // success.
  EXPECT_EQ(g_seen.begins, 0);
  Write("work/vat.t", Header() + Line("VT-AA-00", 19, 19, "S1", "V"));
  g_seen.flush_result = 0;
  EXPECT_EQ(vat_register_update("work/vat.t", "NJ", 10, -1, "", 0, kFake), -1);
  EXPECT_EQ(vat_register_update("work/missing.t", "NJ", 10, -1, "", 0, kFake), -1);
}

// The filter and update kept in memory give what the filtered file gives:
// the same text, and the same register entries (a line longer than the
// file reader takes is split as the reader splits it); a posting file that
// cannot be read filters nothing and the update fails.
TEST_P(VatRegisterUpdateTest, MemoryFilterAndUpdateMatchTheFilteredFile) {
  char emu[160];
  std::snprintf(emu, sizeof emu, kEmuFormat, 1.5, 0.0, "*", "", 1.0, 0.0, "*", "");
  std::string long_line = Line("VT-AA-00", 7, 7, "S2", "V");
  // The padding goes in before the line's last character, so its ending stays in place. A line of
  // n characters gets 270 - n of them and ends up 270 long; n must not exceed 270.
  long_line.insert(long_line.size() - 1, std::string(270 - long_line.size(), 'x'));
  const struct {
    const char* name;
    const char* features;
    std::string posting;
  } cases[] = {
      {"mixed", "", Header() + Line("AB-CD-EF", 100, 100, "", "G") +
                        Line("VT-AA-00", -19, -19, "S1", "V") + Line("AB-CD-EF", 50, 60, "S1", "G")},
      {"euro lines", "DA0659", Header() + Line("VT-AA-00", 19, 19, "S1", "V") +
                                   Line("VT-AA-00", 5, 5, "S1", "V") + emu},
      {"long line", "", Header() + long_line + Line("VT-AA-00", 3, 3, "S1", "V")},
      {"header only", "", Header()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tptest::Features(c.features);
    Write("work/post.t", c.posting);
    posting_file_filter("work/post.t", "work/vat.t");
    std::string text;
    ASSERT_TRUE(posting_file_filter_text("work/post.t", &text));
    EXPECT_EQ(text, ReadAll("work/vat.t"));
    g_seen = Seen{};
    g_seen.flush_result = -1;
    EXPECT_EQ(vat_register_update("work/vat.t", "NJ", 10, -1, "", 0, kFake), 0);
    // Copied because the in-memory run below records into the same g_seen.
    const Seen from_file = g_seen;
    g_seen = Seen{};
    g_seen.flush_result = -1;
    EXPECT_EQ(vat_register_update_text(&text, "NJ", 10, -1, "", 0, kFake), 0);
    EXPECT_EQ(g_seen.begins, from_file.begins);
    EXPECT_EQ(g_seen.adds, from_file.adds);
  }
  // Starts non-empty to show that a failed filter clears the caller's text.
  std::string text = "left over";
  EXPECT_FALSE(posting_file_filter_text("work/missing.t", &text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(vat_register_update_text(nullptr, "NJ", 10, -1, "", 0, kFake), -1);
}

INSTANTIATE_TEST_SUITE_P(Engines, VatRegisterUpdateTest, tptest::AllEngines(),
                         tptest::EngineParamName);

}  // namespace
}  // namespace tp
