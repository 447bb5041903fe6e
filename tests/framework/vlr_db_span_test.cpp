// A framework transaction spans another company's database (the vote
// ledger's company): an abort takes back the writes in both, a commit keeps
// both, on both engines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixtures/company.h"
#include "framework/db.h"

namespace {

constexpr int kSpanRowLength = 32;

// Reads from the first row onwards until a read returns 0. A table that cannot be opened gives -1,
// so it is never mistaken for an empty one.
int SpanRows(const std::string& path) {
  const int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
  if (h < 0) return -1;
  int rows = 0;
  char key[128] = "";
  char row[kSpanRowLength];
  for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, row, sizeof row);
       mode = fw::kReadNext) {
    ++rows;
  }
  fw::dbi_close(h);
  return rows;
}

// An ASSERT here ends only this helper, not the calling test; the row counts checked afterwards
// still show a missing write.
void SpanWrite(const std::string& path, const char* code) {
  const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0) << path;
  char row[kSpanRowLength] = {};
  // Pads or cuts the code to eight characters: "A1" becomes A1 and six blanks. The rest of the row
  // stays zero.
  std::snprintf(row, sizeof row, "%-8.8s", code);
  ASSERT_EQ(fw::dbi_write(h, row, sizeof row), 1) << path;
  fw::dbi_close(h);
}

class VlrSpanTest : public tptest::EngineTest {};

TEST_P(VlrSpanTest, AbortAndCommitCoverTheOtherCompanysDatabase) {
  tptest::TestCompany vote(engine());
  ASSERT_TRUE(vote.ok()) << vote.error();
  // The path in own is relative, so this company has to be current again after the second one was
  // set up.
  company().MakeCurrent();
  const std::string own = "work/span.m";
  const std::string other = vote.dir() + "/work/span.m";
  for (const std::string& path : {own, other}) {
    ASSERT_EQ(fw::dbi_create(path.c_str(), 0, kSpanRowLength, -1, 1, 0, 8, 0, 0), 0) << path;
  }
  // If both paths led to one database, the test would prove nothing about spanning two.
  ASSERT_FALSE(fw::DBSameDatabase(fw::dbi_open(own.c_str(), 0), fw::dbi_open(other.c_str(), 0)));
  // The handles opened inside the check were not kept, so they cannot be closed one by one.
  fw::dbi_close(-1);

  fw::dbi_beginx();
  SpanWrite(own, "A1");
  SpanWrite(other, "V1");
  fw::dbi_abortx();
  EXPECT_EQ(SpanRows(own), 0);
  EXPECT_EQ(SpanRows(other), 0) << "the abort covers the vote company";

  // Nested: the inner commit commits nothing; the outer abort takes all.
  fw::dbi_beginx();
  fw::dbi_beginx();
  SpanWrite(other, "V2");
  fw::dbi_commitx();
  // Written after the inner commit, yet still inside the outer transaction.
  SpanWrite(own, "A2");
  fw::dbi_abortx();
  EXPECT_EQ(SpanRows(own), 0);
  EXPECT_EQ(SpanRows(other), 0);

  fw::dbi_beginx();
  SpanWrite(own, "A3");
  SpanWrite(other, "V3");
  EXPECT_EQ(fw::dbi_commitx(), 0);
  // Exactly one row also shows that the aborted A1 and A2 left nothing behind.
  EXPECT_EQ(SpanRows(own), 1);
  EXPECT_EQ(SpanRows(other), 1);
  fw::db_end_of_run(false);
}

INSTANTIATE_TEST_SUITE_P(Engines, VlrSpanTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
