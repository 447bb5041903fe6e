// Record-value files and the external sort: runs, merge passes, the order of
// nulls, the file's halves and its removal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/program_end.h"
#include "framework/syskeys.h"
#include "reportlang/convert.h"
#include "reportlang/driver.h"
#include "reportlang/heap.h"
#include "reportlang/rfile.h"
#include "reportlang/symtab.h"
#include "reportlang/values.h"

namespace tptest {
namespace {

using namespace tp::rsl;
namespace fs = std::filesystem;

class RecordFileTest : public CompanyTest {
 protected:
  // The driver's state is cleared before types_init and heap_run_init because the tests build
  // their types and values on what those two set up.
  void SetUp() override {
    CompanyTest::SetUp();
    rsl_reset();
    types_init();
    heap_run_init();
  }
  void TearDown() override {
    rsl_reset();
    CompanyTest::TearDown();
  }
  // A record type of a text key of `keylen` characters and two integers.
  Type* Record(int keylen) {
    // The two integers add 8 bytes to the text in a stored record, so a keylen of 92 gives the 100
    // bytes checked below. Set and Key find a value by the same index i that places its field
    // here.
    Type* t = type_record(3);
    const char* names[] = {"key", "seq", "extra"};
    Type* types[] = {type_string(keylen), ty_int(), ty_int()};
    for (int i = 0; i < 3; ++i) {
      Symbol* f = sym_declare_field(names[i], t, i);
      f->type = types[i];
      t->fields[i] = f;
    }
    return t;
  }
  // A null key is kNullStr in the first character, which Key turns back into "<null>". The seq
  // value keeps the order of writing, so records with equal keys can be told apart.
  static void Set(Payload rec, const char* key, int seq) {
    auto* f = static_cast<Payload*>(rec.p);
    if (key) std::snprintf(f[0].s, 100, "%s", key);
    else f[0].s[0] = kNullStr;
    f[1].i = seq;
    f[2].i = 0;
  }
  static std::string Key(Payload rec) {
    auto* f = static_cast<Payload*>(rec.p);
    return f[0].s[0] == kNullStr ? "<null>" : f[0].s;
  }
  static int Seq(Payload rec) { return static_cast<int>(static_cast<Payload*>(rec.p)[1].i); }
};

TEST_F(RecordFileTest, RunsAndMergePassesSortAThousandRecords) {
  Type* t = Record(92);
  long length = 0;
  s_offset(t, nullptr, &length);
  ASSERT_EQ(length, 100);
  EXPECT_EQ(rf_run_size(length), 327);
  // Runs of 327 split 1000 records into 327, 327, 327 and 19, four runs that two merge passes
  // bring down to one.
  EXPECT_EQ(rf_merge_passes(1000, 327), 2);
  EXPECT_EQ(rf_run_size(40000), 1);  // a record over the run area: runs of one
  RecordFile* f = rf_open(t);
  EXPECT_EQ(fs::path(f->path).parent_path(), fs::path(fw::syskey_path("WORKDD")));
  Payload rec = rval_new(t);
  for (int i = 0; i < 1000; ++i) {
    char key[16];
    // 7919 shares no factor with 1000, so the remainders give each number from 0 to 999 once, out
    // of order: 0, 919, 838. With no duplicates, the check after the sort can demand strictly
    // increasing keys.
    std::snprintf(key, sizeof key, "k%04d", (i * 7919) % 1000);
    Set(rec, key, i);
    rf_write_next(f, rec);
  }
  Symbol* key = t->fields[0];
  // The entry with a null symbol ends the list of keys. Direction 0 sorts increasing, 1
  // decreasing.
  OrderKey order[] = {{0, key}, {0, nullptr}};
  EXPECT_EQ(rf_sort(f, order), 1);
  EXPECT_EQ(f->half, 0);  // two passes bring the data back to half 0
  std::string previous;
  int count = 0;
  for (rf_rewind(f); !rf_eof(f); ++count) {
    rf_read_next(f, rec);
    EXPECT_LT(previous, Key(rec));
    previous = Key(rec);
  }
  EXPECT_EQ(count, 1000);
  // Half 0 of the file holds the sorted records in plain byte order.
  std::FILE* raw = std::fopen(f->path.c_str(), "rb");
  ASSERT_NE(raw, nullptr);
  std::vector<char> first(100);
  ASSERT_EQ(std::fread(first.data(), 100, 1, raw), 1u);
  std::fclose(raw);
  EXPECT_STREQ(first.data(), "k0000");
  std::string path = f->path;
  rf_close(f);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(RecordFileTest, NullTextKeysComeFirstIncreasingAndLastDecreasing) {
  Type* t = Record(10);
  struct Case {
    int direction;
    const char* want;
  };
  for (const Case& c : {Case{0, "<null> a b c "}, Case{1, "c b a <null> "}}) {
    RecordFile* f = rf_open(t);
    Payload rec = rval_new(t);
    const char* keys[] = {"b", nullptr, "c", "a"};
    for (int i = 0; i < 4; ++i) {
      Set(rec, keys[i], i);
      rf_write_next(f, rec);
    }
    OrderKey order[] = {{c.direction, t->fields[0]}, {0, nullptr}};
    rf_sort(f, order);
    std::string got;
    for (rf_rewind(f); !rf_eof(f);) {
      rf_read_next(f, rec);
      got += Key(rec) + " ";
    }
    EXPECT_EQ(got, c.want);
    rf_close(f);
  }
}

TEST_F(RecordFileTest, EqualKeysAcrossRunsKeepTheFirstRunFirst) {
  // Records of 4000 bytes: runs of 8; equal keys merge stably across runs.
  Type* t = Record(3992);
  RecordFile* f = rf_open(t);
  Payload rec = rval_new(t);
  // The twenty records fall into runs 0-7, 8-15 and 16-19, and the ten odd ones get the key "x".
  for (int i = 0; i < 20; ++i) {
    Set(rec, i % 2 ? "x" : "y", i);
    rf_write_next(f, rec);
  }
  OrderKey order[] = {{0, t->fields[0]}, {0, nullptr}};
  rf_sort(f, order);
  std::vector<int> x;
  for (rf_rewind(f); !rf_eof(f);) {
    rf_read_next(f, rec);
    if (Key(rec) == "x") x.push_back(Seq(rec));
  }
  ASSERT_EQ(x.size(), 10u);
  // Within a run qsort may reorder equal keys; the runs stay in order.
  for (size_t i = 0; i < x.size(); ++i) {
    // Dividing the write number by 8 gives its run: 7 is in run 0, 9 in run 1, 17 in run 2.
    int run = x[i] / 8;
    for (size_t j = i + 1; j < x.size(); ++j) EXPECT_LE(run, x[j] / 8);
  }
  rf_close(f);
}

TEST_F(RecordFileTest, OrderingByARecordFieldIsARunTimeError) {
  Type* inner = Record(4);
  Type* t = type_record(1);
  Symbol* f = sym_declare_field("inner", t, 0);
  f->type = inner;
  t->fields[0] = f;
  RecordFile* file = rf_open(t);
  Payload rec = rval_new(t);
  Set(static_cast<Payload*>(rec.p)[0], "a", 1);
  rf_write_next(file, rec);
  rf_write_next(file, rec);
  std::string path = file->path;
  OrderKey order[] = {{0, f}, {0, nullptr}};
  ::testing::internal::CaptureStderr();
  // The sort leaves by ending the program, so no rf_close follows, and the path must have been
  // copied before.
  fw::ProgramEnd end = program_end([&] { rf_sort(file, order); });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(end.status, 1);
  EXPECT_NE(err.find("attempt to order by a field of record type"), std::string::npos);
  // The way out deleted the file.
  EXPECT_FALSE(fs::exists(path));
}

TEST(Progress, TheTerminalLineRewritesOnlyWhatChanged) {
  // Both texts start with "Sorting: 10", so the 6 characters "% done" are backed over and "0%
  // done" is written.
  EXPECT_EQ(progress_update("Sorting: 10% done", "Sorting: 100% done"), "\b\b\b\b\b\b0% done");
  // "start" is 4 characters shorter than "100% done", so 4 blanks wipe the rest and 4 backspaces
  // return the cursor to the end of the new text.
  EXPECT_EQ(progress_update("Sorting: 100% done", "Sorting: start"),
            std::string(9, '\b') + "start" + std::string(4, ' ') + std::string(4, '\b'));
}

}  // namespace
}  // namespace tptest
