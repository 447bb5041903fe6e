// The database layer's semantics, run unchanged on SQLite and PostgreSQL.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/refuse_writes.h"
#include "framework/db.h"
#include "framework/db_lock_ahead.h"
#include "framework/db_internal.h"
#include "framework/dictionary.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/run_tables.h"

namespace {

using tptest::Engine;

// The layout of the test table "fwtest" (resources/dictionary/fwtest.def).
constexpr int kRecLen = 120;
constexpr int kCode = 0, kCodeLen = 10;
constexpr int kGrp = 10, kGrpLen = 4;
constexpr int kTitle = 14, kTitleLen = 20;
constexpr int kFlag = 34, kLong = 35, kText4 = 39, kAmount = 47, kDay = 55, kDateText = 59;
constexpr int kTimeNo = 66, kTimeText = 70, kSeconds = 76, kShort = 80, kInt = 82, kDate10 = 86;
constexpr int kMinutes = 97, kTimeOfDay = 101;

std::string Padded(const std::string& s, int width) {
  std::string out = s.substr(0, static_cast<size_t>(width));
  out.append(static_cast<size_t>(width) - out.size(), ' ');
  return out;
}

template <typename T>
void Put(std::string* row, int offset, T v) {
  std::memcpy(row->data() + offset, &v, sizeof v);
}

template <typename T>
T Get(const std::string& row, int offset) {
  T v;
  std::memcpy(&v, row.data() + offset, sizeof v);
  return v;
}

std::string Row(const std::string& code, const std::string& grp = "G1", int int_no = 0,
                const std::string& title = "") {
  std::string row(kRecLen, '\0');
  std::memcpy(row.data() + kCode, Padded(code, kCodeLen).data(), kCodeLen);
  std::memcpy(row.data() + kGrp, Padded(grp, kGrpLen).data(), kGrpLen);
  std::string t = title.empty() ? code + "-t" : title;
  std::memcpy(row.data() + kTitle, t.data(), std::min<size_t>(t.size(), kTitleLen - 1));
  row[kFlag] = 'Y';
  Put<int32_t>(&row, kInt, int_no);
  Put<double>(&row, kAmount, 1.5);
  return row;
}

std::string CodeOf(const std::string& row) {
  std::string c = row.substr(kCode, kCodeLen);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

std::string TitleOf(const std::string& row) {
  return std::string(row.data() + kTitle, strnlen(row.data() + kTitle, kTitleLen));
}

std::string TablePath() { return fw::buildpath("WORKDD", "fwtest.m"); }

int Open(int mode) { return fw::dbi_open(TablePath().c_str(), mode); }

int Status() { return *fw::Geterrcode(); }

struct ReadResult {
  int ok = 0;
  int status = 0;
  std::string row;
  std::string key;  // the key buffer after the read
  std::string code() const { return CodeOf(row); }
};

ReadResult Read(int h, int mode, const std::string& key = "", int keyno = 1, int lock = 0) {
  ReadResult r;
  r.row.assign(kRecLen, '\0');
  std::vector<char> buf(256, '\0');
  std::memcpy(buf.data(), key.data(), key.size());
  r.ok = fw::dbi_read(h, mode, buf.data(), keyno, lock, r.row.data(), kRecLen);
  r.status = Status();
  r.key = std::string(buf.data(), strnlen(buf.data(), buf.size()));
  return r;
}

// One read's result as text: the code read, or the status.
std::string Outcome(const ReadResult& r) {
  return r.ok ? r.code() : "status " + std::to_string(r.status);
}

void Write(int h, const std::string& row) {
  ASSERT_EQ(fw::dbi_write(h, row.data(), kRecLen), 1) << "status " << Status();
}

// Codes of every row in the order of key `keyno`, forwards or backwards.
std::string Scan(int h, int keyno, bool forwards = true) {
  std::string out;
  for (ReadResult r = Read(h, forwards ? fw::kReadFirst : fw::kReadLast, "", keyno); r.ok;
       r = Read(h, forwards ? fw::kReadNext : fw::kReadPrevious, "", keyno)) {
    out += (out.empty() ? "" : ",") + r.code();
  }
  return out;
}

// Writes rows with the given codes (group G1) through a fresh handle.
void Fill(const std::vector<std::string>& codes, const std::string& grp = "G1") {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  for (auto& c : codes) Write(h, Row(c, grp));
  fw::dbi_close(h);
}

class DbSemanticsTest : public tptest::EngineTest {
 protected:
  bool pg() const { return engine() == Engine::kPostgres; }
};

TEST_P(DbSemanticsTest, WriteThenReadDirect) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  Write(h, Row("A1", "G1", 5, "first"));
  ReadResult r = Read(h, fw::kReadDirect, "A1");
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(TitleOf(r.row), "first");
  EXPECT_EQ(Get<int32_t>(r.row, kInt), 5);
  // The key given is blank-padded: "A1" and "A1        " name the same row.
  EXPECT_EQ(Read(h, fw::kReadDirect, Padded("A1", kCodeLen)).ok, 1);
  // A direct read leaves the key buffer as it was.
  EXPECT_EQ(r.key, "A1");
}

TEST_P(DbSemanticsTest, StatusesOfFailedCalls) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  Write(h, Row("A1"));
  EXPECT_EQ(fw::dbi_write(h, Row("A1", "G2").data(), kRecLen), 0);
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  EXPECT_EQ(Read(h, fw::kReadDirect, "NONE").status, fw::kStatusMissing);
  EXPECT_EQ(Read(h, fw::kReadLast).code(), "A1");
  EXPECT_EQ(Read(h, fw::kReadNext).status, fw::kStatusEndOfFile);
  EXPECT_EQ(Read(h, fw::kReadFirst).code(), "A1");
  EXPECT_EQ(Read(h, fw::kReadPrevious).status, fw::kStatusEndOfFile);
  // A rewrite needs a row read with lock; a read-only handle writes nothing.
  Read(h, fw::kReadDirect, "A1");
  EXPECT_EQ(fw::dbi_rewrt(h, Row("A1").data(), kRecLen), 0);
  EXPECT_EQ(Status(), fw::kStatusError);
  int ro = Open(fw::kOpenRead);
  EXPECT_EQ(fw::dbi_write(ro, Row("B1").data(), kRecLen), 0);
  EXPECT_EQ(Read(h, fw::kReadDirect, "B1").status, fw::kStatusMissing);
  EXPECT_EQ(Read(h, fw::kReadDirect, "A1", 9).status, fw::kStatusError);
  EXPECT_EQ(fw::dbi_read(999, fw::kReadFirst, nullptr, 1, 0, nullptr, 0), 0);
}

TEST_P(DbSemanticsTest, EmptyTableReadsEndOfFile) {
  int h = Open(fw::kOpenRead);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Read(h, fw::kReadFirst).status, fw::kStatusEndOfFile);
  EXPECT_EQ(Read(h, fw::kReadLast).status, fw::kStatusEndOfFile);
  EXPECT_EQ(Read(h, fw::kReadNext).status, fw::kStatusEndOfFile);
}

TEST_P(DbSemanticsTest, KeysCompareBytewise) {
  Fill({"B", "a", "~x", "1", "C", "A", "\xe9t", "Ab"});
  int h = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(h, 1), "1,A,Ab,B,C,a,~x,\xe9t");
  EXPECT_EQ(Scan(h, 1, false), "\xe9t,~x,a,C,B,Ab,A,1");
}

// A sequence of reads and the outcome of each.
struct ReadStep {
  int mode;
  std::string key;
  int keyno;
  bool null_row;
};

struct ReadCase {
  std::string name;
  std::vector<ReadStep> steps;
  std::string expected;  // outcomes joined by "|"
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class DbReadModesTest : public tptest::EngineCaseTest<ReadCase> {};

// Rows: codes and groups. Key 1 (code, unique): A C E G; key 2 (group,
// duplicates): G1 holds E and A (written in that order), G2 holds G and C.
void FillForReads() {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  Write(h, Row("E", "G1"));
  Write(h, Row("G", "G2"));
  Write(h, Row("A", "G1"));
  Write(h, Row("C", "G2"));
  fw::dbi_close(h);
}

const ReadCase kReadCases[] = {
    {"FirstThenNext", {{4, "", 1, false}, {2, "", 1, false}, {2, "", 1, false}}, "A|C|E"},
    {"LastThenPrevious", {{5, "", 1, false}, {3, "", 1, false}}, "G|E"},
    {"NextPastTheEnd", {{5, "", 1, false}, {2, "", 1, false}, {3, "", 1, false}}, "G|status -4|E"},
    {"NextWithoutPosition", {{2, "", 1, false}}, "A"},
    {"PreviousWithoutPosition", {{3, "", 1, false}}, "G"},
    {"DirectThenNext", {{1, "C", 1, false}, {2, "", 1, false}}, "C|E"},
    {"DirectThenPrevious", {{1, "C", 1, false}, {3, "", 1, false}}, "C|A"},
    {"FailedDirectPositionsForNext", {{1, "D", 1, false}, {2, "", 1, false}}, "status -2|E"},
    {"FailedDirectPositionsForPrevious", {{1, "D", 1, false}, {3, "", 1, false}}, "status -2|C"},
    {"PositioningReadWithoutRow", {{1, "C", 1, true}, {2, "", 1, false}}, "positioned|E"},
    {"EmptyKeyPositionsBeforeAll", {{1, "", 1, true}, {2, "", 1, false}}, "status -2|A"},
    {"BeyondLastKey",
     {{1, "Z", 1, false}, {2, "", 1, false}, {3, "", 1, false}},
     "status -2|status -4|G"},
    {"DuplicatesInRowOrder",
     {{4, "", 2, false},
      {2, "", 2, false},
      {2, "", 2, false},
      {2, "", 2, false},
      {2, "", 2, false}},
     "E|A|G|C|status -4"},
    {"DuplicatesBackwards",
     {{5, "", 2, false}, {3, "", 2, false}, {3, "", 2, false}, {3, "", 2, false}},
     "C|G|A|E"},
    {"DirectOnDuplicateKeyFindsFirst", {{1, "G2", 2, false}, {2, "", 2, false}}, "G|C"},
    {"SwitchKeyKeepsCurrentRow",
     {{1, "C", 1, false}, {2, "", 2, false}, {3, "", 1, false}},
     "C|status -4|A"},
    {"SwitchKeyForward", {{1, "A", 1, false}, {2, "", 2, false}}, "A|G"},
};

TEST_P(DbReadModesTest, Sequence) {
  const ReadCase& c = std::get<1>(GetParam());
  FillForReads();
  int h = Open(fw::kOpenRead);
  ASSERT_GE(h, 0);
  std::string out;
  for (auto& s : c.steps) {
    std::string o;
    if (s.null_row) {
      std::vector<char> key(64, '\0');
      std::memcpy(key.data(), s.key.data(), s.key.size());
      int ok = fw::dbi_read(h, s.mode, key.data(), s.keyno, 0, nullptr, 0);
      o = ok ? "positioned" : "status " + std::to_string(Status());
    } else {
      o = Outcome(Read(h, s.mode, s.key, s.keyno));
    }
    out += (out.empty() ? "" : "|") + o;
  }
  EXPECT_EQ(out, c.expected);
}

TEST_P(DbSemanticsTest, KeyBufferReceivesKeyReached) {
  FillForReads();
  int h = Open(fw::kOpenRead);
  ReadResult r = Read(h, fw::kReadFirst, "", 1);
  EXPECT_EQ(r.key, Padded("A", kCodeLen));
  r = Read(h, fw::kReadNext, "", 2);  // after A (G1) in group order: G (G2)
  EXPECT_EQ(r.key, Padded("G2", kGrpLen));
  // A key of several parts with a number in it comes back as raw bytes.
  std::vector<char> key(64, '\0');
  ASSERT_EQ(fw::dbi_read(h, fw::kReadFirst, key.data(), 3, 0, nullptr, 0), 1);
  int32_t v = -1;
  std::memcpy(&v, key.data(), 4);
  EXPECT_EQ(v, 0);
}

// A row with every column type, and what must survive the round trip.
struct RoundTripCase {
  std::string name;
  double amount;
  int32_t day;
  int16_t shorty;
  int32_t int_no;
  int junk;  // kJunkAfterNul, kJunkInGaps or both
};

// Bytes that no column gives back: after a text's NUL, and in the bytes no
// column keeps (the row's tail).
constexpr int kJunkAfterNul = 1, kJunkInGaps = 2, kJunkBoth = 3;

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class DbRoundTripTest : public tptest::EngineCaseTest<RoundTripCase> {};

TEST_P(DbRoundTripTest, RowComesBackByteForByte) {
  const RoundTripCase& c = std::get<1>(GetParam());
  std::string row = Row("RT\xff", "G\x01");
  std::memcpy(row.data() + kTitle, "caf\xe9 bar  ", 10);  // trailing blanks kept
  row[kFlag] = 'N';
  Put<int32_t>(&row, kLong, INT_MAX);
  std::memcpy(row.data() + kText4, "ABCDEFGH", 8);  // full width, no NUL
  Put<double>(&row, kAmount, c.amount);
  Put<int32_t>(&row, kDay, c.day);
  std::memcpy(row.data() + kDateText, "010124", 6);
  Put<int32_t>(&row, kTimeNo, 3725);
  std::memcpy(row.data() + kTimeText, "12:30", 5);
  Put<int32_t>(&row, kSeconds, -1);
  Put<int16_t>(&row, kShort, c.shorty);
  Put<int32_t>(&row, kInt, c.int_no);
  std::memcpy(row.data() + kDate10, "2024-01-31", 10);
  Put<int32_t>(&row, kMinutes, 90);
  Put<int32_t>(&row, kTimeOfDay, 1439);
  if (c.junk & kJunkAfterNul) std::memcpy(row.data() + kTitle + 11, "junk", 4);
  if (c.junk & kJunkInGaps) {
    for (int i = 105; i < kRecLen; ++i) row[static_cast<size_t>(i)] = static_cast<char>(0xA0 + i);
  }
  int h = Open(fw::kOpenUpdate);
  Write(h, row);
  ReadResult direct = Read(h, fw::kReadDirect, "RT\xff");
  ASSERT_EQ(direct.ok, 1);
  EXPECT_EQ(direct.row, row);
  ReadResult next = Read(h, fw::kReadFirst);
  EXPECT_EQ(next.row, row);
  // A rewrite keeps the bytes too.
  ASSERT_EQ(Read(h, fw::kReadDirect, "RT\xff", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_rewrt(h, row.data(), kRecLen), 1);
  EXPECT_EQ(Read(h, fw::kReadDirect, "RT\xff").row, row);
}

const RoundTripCase kRoundTrips[] = {
    {"Plain", 1234.5678, 738886, -32768, INT_MIN, 0},
    {"JunkAfterNulAndInGaps", 0.1, 1, 32767, INT_MAX, kJunkBoth},
    {"JunkAfterNulOnly", 0.1, 1, 32767, INT_MAX, kJunkAfterNul},
    {"JunkInGapsOnly", 0.1, 1, 32767, INT_MAX, kJunkInGaps},
    {"NotANumber", std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, 0},
    {"NotANumberAndJunkInGaps", std::numeric_limits<double>::quiet_NaN(), 0, 0, 0, kJunkInGaps},
    {"NegativeZero", -0.0, -5, -1, -1, 0},
    {"NegativeZeroAndJunkAfterNul", -0.0, -5, -1, -1, kJunkAfterNul},
    {"NegativeZeroAndJunkInGaps", -0.0, -5, -1, -1, kJunkInGaps},
    {"Huge", 1e308, 3652059, 1, 1, kJunkBoth},
};

// Rows written one after the other, each differing from the row before in
// one column (or only in its key), then rewritten the same way: every value
// not bound afresh must still be the one the row holds.
TEST_P(DbSemanticsTest, RowsDifferingInOneColumnComeBackAsWritten) {
  using Change = std::function<void(std::string*)>;
  auto text = [](int offset, int width, const char* value, size_t n) {
    return Change([=](std::string* r) {
      std::memset(r->data() + offset, 0, static_cast<size_t>(width));
      std::memcpy(r->data() + offset, value, n);
    });
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing but the key", [](std::string*) {}},
      {"longer text", text(kTitle, kTitleLen, "a much longer title", 19)},
      {"shorter text", text(kTitle, kTitleLen, "ab", 2)},
      {"bytes after the text's end", text(kTitle, kTitleLen, "ab\0junk", 7)},
      {"empty text", text(kTitle, kTitleLen, "", 0)},
      {"text of full width", text(kTitle, kTitleLen, "ABCDEFGHIJKLMNOPQRST", 20)},
      {"second key", text(kGrp, kGrpLen, "G2  ", 4)},
      {"amount", [](std::string* r) { Put<double>(r, kAmount, 2.25); }},
      {"amount not a number", [=](std::string* r) { Put<double>(r, kAmount, nan); }},
      {"amount negative zero", [](std::string* r) { Put<double>(r, kAmount, -0.0); }},
      {"amount zero", [](std::string* r) { Put<double>(r, kAmount, 0.0); }},
      {"day", [](std::string* r) { Put<int32_t>(r, kDay, 738886); }},
      {"no day", [](std::string* r) { Put<int32_t>(r, kDay, 0); }},
      {"short", [](std::string* r) { Put<int16_t>(r, kShort, -7); }},
      {"int", [](std::string* r) { Put<int32_t>(r, kInt, INT_MIN); }},
      {"bytes no column keeps", [](std::string* r) { (*r)[110] = '\x7f'; }},
      {"those bytes cleared", [](std::string* r) { (*r)[110] = '\0'; }},
      {"flag", text(kFlag, 1, "N", 1)},
  };
  auto code = [](size_t i) { return "C" + std::to_string(100 + i); };
  auto with_code = [](std::string row, const std::string& c) {
    std::memcpy(row.data() + kCode, Padded(c, kCodeLen).data(), kCodeLen);
    return row;
  };
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  std::vector<std::string> written;
  std::string row = Row("C000");
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i].second(&row);
    written.push_back(with_code(row, code(i)));
    Write(h, written.back());
    if (i == 3) {
      // A refused duplicate in between changes nothing for the rows after it.
      EXPECT_EQ(fw::dbi_write(h, written[1].data(), kRecLen), 0);
      EXPECT_EQ(Status(), fw::kStatusDuplicate);
    }
  }
  auto check = [&](const char* when) {
    for (size_t i = 0; i < written.size(); ++i) {
      SCOPED_TRACE(std::string(when) + ", " + changes[i].first);
      ReadResult r = Read(h, fw::kReadDirect, code(i));
      ASSERT_EQ(r.ok, 1);
      EXPECT_EQ(r.row, written[i]);
    }
  };
  check("written");
  // Each row rewritten with the values of the row after it, its key kept.
  for (size_t i = 0; i < written.size(); ++i) {
    written[i] = with_code(written[(i + 1) % written.size()], code(i));
    ASSERT_EQ(Read(h, fw::kReadDirect, code(i), 1, 1).ok, 1);
    ASSERT_EQ(fw::dbi_rewrt(h, written[i].data(), kRecLen), 1) << "status " << Status();
  }
  check("rewritten");
  // A second handle on the table writes through the same statements.
  int other = Open(fw::kOpenUpdate);
  ASSERT_GE(other, 0);
  written.push_back(with_code(written.front(), code(written.size())));
  Write(other, written.back());
  written.push_back(with_code(written[5], code(written.size())));
  Write(h, written.back());
  EXPECT_EQ(Read(other, fw::kReadDirect, code(written.size() - 2)).row, written.end()[-2]);
  EXPECT_EQ(Read(other, fw::kReadDirect, code(written.size() - 1)).row, written.back());
  fw::dbi_close(other);
  fw::dbi_close(h);
}

TEST_P(DbSemanticsTest, RewriteChangesKeyAndOrder) {
  Fill({"A", "B", "C"});
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(Read(h, fw::kReadDirect, "A", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_rewrt(h, Row("D").data(), kRecLen), 1);
  EXPECT_EQ(Scan(h, 1), "B,C,D");
  // A changed key that exists already is refused and changes nothing.
  ASSERT_EQ(Read(h, fw::kReadDirect, "B", 1, 1).ok, 1);
  EXPECT_EQ(fw::dbi_rewrt(h, Row("C").data(), kRecLen), 0);
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  fw::dbi_unlock(h);
  EXPECT_EQ(Scan(h, 1), "B,C,D");
}

// Rewrites that change a few columns of a row whose other bytes the columns
// do not keep (a text's bytes after its NUL, -0.0, bytes no column holds):
// each row reads back as rewritten, by every key, whatever the rewrites
// before it on the same table changed; keys that change move the row.
TEST_P(DbSemanticsTest, RewritesOfAFewColumnsKeepEveryOtherByte) {
  using Change = std::function<void(std::string*)>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto title = [](const char* value, size_t n) {
    return Change([=](std::string* r) {
      std::memset(r->data() + kTitle, 0, kTitleLen);
      std::memcpy(r->data() + kTitle, value, n);
    });
  };
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](std::string*) {}},
      {"one number", [](std::string* r) { Put<int32_t>(r, kLong, 77); }},
      {"the text with bytes after its end", title("xy\0zz", 5)},
      {"that text cleared", title("", 0)},
      {"a byte no column keeps", [](std::string* r) { (*r)[110] = '\x11'; }},
      {"the amount to negative zero", [](std::string* r) { Put<double>(r, kAmount, -0.0); }},
      {"the amount to no number", [=](std::string* r) { Put<double>(r, kAmount, nan); }},
      {"the amount to a number", [](std::string* r) { Put<double>(r, kAmount, 4.5); }},
      {"the day and a short number",
       [](std::string* r) {
         Put<int32_t>(r, kDay, 738886);
         Put<int16_t>(r, kShort, -3);
       }},
      {"the day cleared", [](std::string* r) { Put<int32_t>(r, kDay, 0); }},
      {"the group (second key)",
       [](std::string* r) { std::memcpy(r->data() + kGrp, "G9  ", kGrpLen); }},
      {"the int (third key) and the flag",
       [](std::string* r) {
         Put<int32_t>(r, kInt, 4242);
         (*r)[kFlag] = 'N';
       }},
  };
  // Every row starts with bytes its columns do not keep.
  auto start = [](const std::string& code) {
    std::string row = Row(code);
    std::memcpy(row.data() + kTitle, "ab\0junk", 7);
    Put<double>(&row, kAmount, -0.0);
    row[112] = '\x7f';
    return row;
  };
  for (bool in_tx : {false, true}) {
    SCOPED_TRACE(in_tx ? "inside a transaction" : "each rewrite on its own");
    const std::string prefix = in_tx ? "T" : "S";
    int h = Open(fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    std::vector<std::string> rows;
    for (int i = 0; i < 3; ++i) {
      rows.push_back(start(prefix + std::to_string(i)));
      Write(h, rows.back());
    }
    if (in_tx) {
      ASSERT_EQ(fw::dbi_beginx(), 0);
    }
    // Each change to every row in turn, two changes to a row in a row
    // (read with lock once), then the same change to the next row.
    for (size_t c = 0; c < changes.size(); ++c) {
      SCOPED_TRACE(changes[c].first);
      for (size_t i = 0; i < rows.size(); ++i) {
        const std::string code = prefix + std::to_string(i);
        ReadResult locked = Read(h, fw::kReadDirect, code, 1, 1);
        ASSERT_EQ(locked.ok, 1);
        ASSERT_EQ(locked.row, rows[i]);
        changes[c].second(&rows[i]);
        ASSERT_EQ(fw::dbi_rewrt(h, rows[i].data(), kRecLen), 1) << "status " << Status();
        if (in_tx) {
          Put<int32_t>(&rows[i], kTimeNo, static_cast<int32_t>(c * 10 + i));
          ASSERT_EQ(fw::dbi_rewrt(h, rows[i].data(), kRecLen), 1) << "status " << Status();
        }
      }
    }
    // A key changed: the row is found by its new key only.
    const std::string moved = prefix + "M";
    ASSERT_EQ(Read(h, fw::kReadDirect, prefix + "1", 1, 1).ok, 1);
    std::memcpy(rows[1].data() + kCode, Padded(moved, kCodeLen).data(), kCodeLen);
    ASSERT_EQ(fw::dbi_rewrt(h, rows[1].data(), kRecLen), 1) << "status " << Status();
    if (in_tx) {
      ASSERT_EQ(fw::dbi_commitx(), 0);
    }
    fw::dbi::MarkAllStale();  // read from the table, not the cache
    EXPECT_EQ(Read(h, fw::kReadDirect, prefix + "1").status, fw::kStatusMissing);
    const std::vector<std::string> codes = {prefix + "0", moved, prefix + "2"};
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(codes[i]);
      ReadResult r = Read(h, fw::kReadDirect, codes[i]);
      ASSERT_EQ(r.ok, 1);
      EXPECT_EQ(r.row, rows[i]);
    }
    // By the second and third keys too.
    char grp[8] = "G9  ";
    std::string by_grp;
    for (ReadResult r = Read(h, fw::kReadDirect, grp, 2); r.ok && r.row.substr(kGrp, 4) == grp;
         r = Read(h, fw::kReadNext, "", 2)) {
      if (CodeOf(r.row).rfind(prefix, 0) == 0) by_grp += CodeOf(r.row) + ",";
    }
    EXPECT_EQ(by_grp, prefix + "0," + moved + "," + prefix + "2,");
    std::string int_key(4, '\0');
    int32_t v = 4242;
    std::memcpy(int_key.data(), &v, 4);
    ReadResult by_int = Read(h, fw::kReadDirect, int_key, 3);
    ASSERT_EQ(by_int.ok, 1);
    EXPECT_EQ(Get<int32_t>(by_int.row, kInt), 4242);
    fw::dbi_close(h);
  }
}

// A row changed behind the handle between its read with lock and its
// rewrite (a balance addition, an SQL update through another handle): the
// rewrite writes the caller's row whole, as it always has, not only the
// columns that differ from the row it read.
TEST_P(DbSemanticsTest, ARewriteAfterTheRowChangedBehindItWritesTheWholeRow) {
  Fill({"A", "B"});
  const char* columns[] = {"amount"};
  const double two = 2;
  struct Case {
    const char* name;
    std::function<void(int other)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"addition",
       [&](int other) { ASSERT_EQ(fw::DBAddToColumns(other, 1, "A", columns, &two, 1), 0); }},
      {"update", [](int other) {
         ASSERT_EQ(fw::DBUpdate(other, "amount = 9, title = 'by update'", "code = 'A'"), 0);
       }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int h = Open(fw::kOpenUpdate), other = Open(fw::kOpenUpdate);
    ASSERT_EQ(fw::dbi_beginx(), 0);
    ReadResult read = Read(h, fw::kReadDirect, "A", 1, 1);
    ASSERT_EQ(read.ok, 1);
    c.meanwhile(other);
    std::string row = read.row;
    Put<int32_t>(&row, kLong, 5);
    ASSERT_EQ(fw::dbi_rewrt(h, row.data(), kRecLen), 1) << "status " << Status();
    ASSERT_EQ(fw::dbi_commitx(), 0);
    fw::dbi::MarkAllStale();
    EXPECT_EQ(Read(h, fw::kReadDirect, "A").row, row);
    fw::dbi_close(other);
    fw::dbi_close(h);
  }
}

TEST_P(DbSemanticsTest, DuplicateRewriteInsideTransactionKeepsTransaction) {
  Fill({"A", "B"});
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  Write(h, Row("N"));
  ASSERT_EQ(Read(h, fw::kReadDirect, "A", 1, 1).ok, 1);
  EXPECT_EQ(fw::dbi_rewrt(h, Row("B").data(), kRecLen), 0);
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  EXPECT_EQ(fw::dbi_write(h, Row("N").data(), kRecLen), 0);
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  Write(h, Row("O"));
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Scan(h, 1), "A,B,N,O");
}

TEST_P(DbSemanticsTest, EraseKeepsPositionForNext) {
  Fill({"A", "B", "C"});
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(Read(h, fw::kReadDirect, "B", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_erase(h), 1);
  EXPECT_EQ(Read(h, fw::kReadNext).code(), "C");
  EXPECT_EQ(Read(h, fw::kReadDirect, "B").status, fw::kStatusMissing);
  EXPECT_EQ(fw::dbi_erase(h), 0);  // no locked row any more
}

TEST_P(DbSemanticsTest, LockedRowRefusedToSecondSession) {
  Fill({"A", "B"});
  int h0 = Open(fw::kOpenUpdate);
  ASSERT_EQ(Read(h0, fw::kReadDirect, "A", 1, 1).ok, 1);
  int previous = fw::db_session(1);
  int h1 = Open(fw::kOpenUpdate);
  ASSERT_GE(h1, 0);
  EXPECT_EQ(Read(h1, fw::kReadDirect, "A", 1, 1).status, fw::kStatusRowLocked);
  EXPECT_EQ(Read(h1, fw::kReadFirst, "", 1, 1).status, fw::kStatusRowLocked);
  if (engine() == tptest::Engine::kPostgres) {
    // Row locks: a missing row is missing, not held, and another row is free.
    // (SQLite's lock is the other session's whole write transaction.)
    EXPECT_EQ(Read(h1, fw::kReadDirect, "Z", 1, 1).status, fw::kStatusMissing);
    EXPECT_EQ(Read(h1, fw::kReadDirect, "B", 1, 1).ok, 1);
    fw::dbi_unlock(h1);
  }
  EXPECT_EQ(Read(h1, fw::kReadDirect, "A").ok, 1) << "an unlocked read still works";
  fw::db_session(previous);
  fw::dbi_unlock(h0);
  fw::db_session(1);
  ReadResult r = Read(h1, fw::kReadDirect, "A", 1, 1);
  EXPECT_EQ(r.ok, 1);
  ASSERT_EQ(fw::dbi_rewrt(h1, Row("A", "G1", 0, "by one").data(), kRecLen), 1);
  fw::db_session(previous);
  EXPECT_EQ(TitleOf(Read(h0, fw::kReadDirect, "A").row), "by one");
}

// A read with lock by key reads the table once whether it finds and locks
// the row or finds the key missing; a row another session holds (or has
// changed and not yet committed) is reported as held, a row it has written
// and not committed as missing, as a read without lock sees them.
TEST_P(DbSemanticsTest, ReadWithLockTellsMissingFromHeld) {
  Fill({"A", "B", "D"});
  int h0 = Open(fw::kOpenUpdate);
  ASSERT_GE(h0, 0);
  struct Case {
    std::string key;
    std::string outcome;
    uint64_t reads;  // keyed reads sent to the engine
  };
  const std::string missing = "status " + std::to_string(fw::kStatusMissing);
  const std::string held = "status " + std::to_string(fw::kStatusRowLocked);
  auto check = [&](int h, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const uint64_t before = fw::dbi::KeyedReadsSent();
      EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, c.key, 1, 1)), c.outcome) << c.key;
      EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, c.reads) << c.key;
      fw::dbi_unlock(h);
    }
  };
  check(h0, {{"A", "A", 1}, {"Z", missing, 1}, {"C", missing, 1}});
  if (!pg()) return;  // SQLite's lock is the other session's whole write transaction

  // Session 0 holds A, has moved D to E and written C, none of it committed.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(Read(h0, fw::kReadDirect, "D", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_rewrt(h0, Row("E").data(), kRecLen), 1);
  Write(h0, Row("C"));
  ASSERT_EQ(Read(h0, fw::kReadDirect, "A", 1, 1).ok, 1);
  int previous = fw::db_session(1);
  int h1 = Open(fw::kOpenUpdate);
  ASSERT_GE(h1, 0);
  // A held row takes the locking read, the read of the row and its check.
  check(h1, {{"A", held, 2},
             {"D", held, 2},
             {"B", "B", 1},
             {"C", missing, 1},
             {"E", missing, 1},
             {"Z", missing, 1}});
  fw::db_session(previous);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::dbi_unlock(h0);
  fw::db_session(1);
  check(h1, {{"A", "A", 1}, {"C", "C", 1}, {"D", missing, 1}, {"E", "E", 1}});
  fw::db_session(previous);
}

// A change another session makes to a row and commits: a new code or group,
// or the row erased.
struct RowChange {
  std::string code;  // the row's code before the change
  std::string new_code;
  std::string new_grp;
  bool erase = false;
};

// Makes `c` through handle `h` of the current session and commits it.
void ChangeAndCommit(int h, const RowChange& c) {
  if (!fw::dbi_in_transaction()) {  // else the transaction that holds the row
    ASSERT_EQ(fw::dbi_beginx(), 0);
  }
  ReadResult r = Read(h, fw::kReadDirect, c.code, 1, 1);
  ASSERT_EQ(r.ok, 1) << c.code << ": status " << r.status;
  if (c.erase) {
    ASSERT_EQ(fw::dbi_erase(h), 1);
  } else {
    std::string grp = r.row.substr(kGrp, kGrpLen);
    std::string row =
        Row(c.new_code.empty() ? c.code : c.new_code, c.new_grp.empty() ? grp : c.new_grp);
    ASSERT_EQ(fw::dbi_rewrt(h, row.data(), kRecLen), 1) << "status " << Status();
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::dbi_unlock(h);
}

// A read with lock finds its row, then locks it. Another session may change
// the row in between and commit: the row locked must still answer the read,
// or the read looks again. It answers as a read made after the change would.
// On PostgreSQL the changes are made between the find and the lock; on
// SQLite the read's write transaction keeps other sessions out from its
// start, so they are made before the read, for the same answers.
TEST_P(DbSemanticsTest, ReadWithLockAnswersForTheRowAsChangedMeanwhile) {
  struct Locked {
    int mode;
    int keyno;
    std::string key;  // direct: the key read; else the row read first without lock ("": none)
    bool held;        // the other session holds the row first (PostgreSQL)
  };
  using Rows = std::vector<std::pair<std::string, std::string>>;  // code, group
  struct Case {
    std::string name;
    Rows rows;
    Locked read;
    std::vector<RowChange> changes;
    std::string outcome;
    std::string filter = "";  // the reading handle's filter (DBFilter)
  };
  const Rows abc = {{"A", "G1"}, {"B", "G1"}, {"C", "G1"}};
  const std::string in_g1 = "grp = 'G1'";
  const std::string at_end = "status " + std::to_string(fw::kStatusEndOfFile);
  const std::string missing = "status " + std::to_string(fw::kStatusMissing);
  const std::vector<Case> cases = {
      {"direct by group, the only row moved to another group",
       {{"A", "G1"}, {"B", "G2"}},
       {fw::kReadDirect, 2, "G1", false},
       {{"A", "", "G3"}},
       missing},
      {"direct by group, the first row moved to another group",
       {{"A", "G1"}, {"B", "G1"}},
       {fw::kReadDirect, 2, "G1", false},
       {{"A", "", "G3"}},
       "B"},
      {"direct by code on a held row, its code changed",
       abc,
       {fw::kReadDirect, 1, "A", true},
       {{"A", "A2", ""}},
       missing},
      {"direct by code on a held row, the row erased",
       abc,
       {fw::kReadDirect, 1, "A", true},
       {{"A", "", "", true}},
       missing},
      {"next, the next row moved to the end",
       abc,
       {fw::kReadNext, 1, "A", false},
       {{"B", "Z", ""}},
       "C"},
      {"next, the next row given a code still next",
       abc,
       {fw::kReadNext, 1, "A", false},
       {{"B", "B1", ""}},
       "B1"},
      {"previous, the previous row moved to the start",
       abc,
       {fw::kReadPrevious, 1, "C", false},
       {{"B", "0", ""}},
       "A"},
      {"first, the first row moved to the end",
       abc,
       {fw::kReadFirst, 1, "", false},
       {{"A", "Z", ""}},
       "B"},
      {"last, the last row moved to the start",
       abc,
       {fw::kReadLast, 1, "", false},
       {{"C", "0", ""}},
       "B"},
      {"next by group, the next row moved to a later group",
       {{"A", "G1"}, {"B", "G1"}, {"C", "G2"}},
       {fw::kReadNext, 2, "G1", false},
       {{"B", "", "G3"}},
       "C"},
      // The key stays; the row leaves the rows the handle's filter passes.
      {"next through a filter, the next row left the filter",
       abc,
       {fw::kReadNext, 1, "A", false},
       {{"B", "", "G3"}},
       "C",
       in_g1},
      {"first through a filter, the first row left the filter",
       abc,
       {fw::kReadFirst, 1, "", false},
       {{"A", "", "G3"}},
       "B",
       in_g1},
      {"next through a filter, the last row left the filter",
       {{"A", "G1"}, {"B", "G1"}},
       {fw::kReadNext, 1, "A", false},
       {{"B", "", "G3"}},
       at_end,
       in_g1},
      {"direct through a filter finds its key whatever the filter",
       {{"A", "G1"}, {"B", "G1"}},
       {fw::kReadDirect, 2, "G1", false},
       {},
       "A",
       "grp = 'G2'"},
  };
  int h0 = Open(fw::kOpenUpdate);
  ASSERT_GE(h0, 0);
  int previous = fw::db_session(1);
  int h1 = Open(fw::kOpenUpdate);
  ASSERT_GE(h1, 0);
  fw::db_session(previous);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(fw::DBDelete(h0, ""), 0);
    for (auto& [code, grp] : c.rows) Write(h0, Row(code, grp));
    const Locked& l = c.read;
    if (l.mode != fw::kReadDirect && !l.key.empty()) {
      ASSERT_EQ(Read(h0, fw::kReadDirect, l.key, l.keyno).ok, 1);
    }
    size_t made = 0;
    auto change = [&] {
      if (made >= c.changes.size()) return;
      fw::db_session(1);
      ChangeAndCommit(h1, c.changes[made++]);
      fw::db_session(previous);
    };
    if (pg()) {
      if (l.held) {
        fw::db_session(1);
        ASSERT_EQ(fw::dbi_beginx(), 0);
        ASSERT_EQ(Read(h1, fw::kReadDirect, l.key, l.keyno, 1).ok, 1);
        fw::db_session(previous);
      }
      fw::dbi::SetBeforeRowLock(change);
    } else {
      while (made < c.changes.size()) change();
    }
    ASSERT_EQ(fw::DBFilter(h0, c.filter.c_str()), 0);
    ReadResult r = Read(h0, l.mode, l.key, l.keyno, 1);
    fw::dbi::SetBeforeRowLock({});
    ASSERT_EQ(fw::DBFilter(h0, ""), 0);
    EXPECT_EQ(made, c.changes.size()) << "the other session's changes were made";
    EXPECT_EQ(Outcome(r), c.outcome);
    if (r.ok) {
      if (l.mode == fw::kReadDirect && l.keyno == 2) {
        EXPECT_EQ(r.row.substr(kGrp, kGrpLen), Padded(l.key, kGrpLen));
      }
      // The row answered is the row locked.
      fw::db_session(1);
      EXPECT_EQ(Read(h1, fw::kReadDirect, r.code(), 1, 1).status, fw::kStatusRowLocked);
      fw::db_session(previous);
    }
    fw::dbi_unlock(h0);
    ASSERT_FALSE(fw::dbi_in_transaction());
    // Every row is free again, the rows locked on the way included.
    fw::db_session(1);
    for (ReadResult f = Read(h1, fw::kReadFirst, "", 1, 1);
         f.ok || f.status != fw::kStatusEndOfFile; f = Read(h1, fw::kReadNext, "", 1, 1)) {
      ASSERT_EQ(f.ok, 1) << "status " << f.status;
      fw::dbi_unlock(h1);
    }
    fw::db_session(previous);
  }
}

// Rows that keep changing between the find and the lock on every look are
// reported as held (PostgreSQL: on SQLite nobody changes them meanwhile);
// their locks go with the read's transaction.
TEST_P(DbSemanticsTest, ReadWithLockReportsRowsThatKeepChangingAsHeld) {
  if (!pg()) GTEST_SKIP() << "SQLite's write transaction keeps other sessions out";
  struct Case {
    std::string name;
    std::vector<RowChange> changes;
    std::string rest;  // codes of the rows left in group G1
  };
  const std::vector<Case> cases = {
      {"moved to another group", {{"A", "", "G3"}, {"B", "", "G3"}, {"C", "", "G3"}}, "D,E"},
      {"erased", {{"A", "", "", true}, {"B", "", "", true}, {"C", "", "", true}}, "D,E"},
  };
  int h0 = Open(fw::kOpenUpdate);
  ASSERT_GE(h0, 0);
  int previous = fw::db_session(1);
  int h1 = Open(fw::kOpenUpdate);
  ASSERT_GE(h1, 0);
  fw::db_session(previous);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(fw::DBDelete(h0, ""), 0);
    for (const char* code : {"A", "B", "C", "D", "E"}) Write(h0, Row(code, "G1"));
    size_t made = 0;
    fw::dbi::SetBeforeRowLock([&] {
      if (made >= c.changes.size()) return;
      fw::db_session(1);
      ChangeAndCommit(h1, c.changes[made++]);
      fw::db_session(previous);
    });
    ReadResult r = Read(h0, fw::kReadDirect, "G1", 2, 1);
    fw::dbi::SetBeforeRowLock({});
    EXPECT_EQ(made, c.changes.size());
    EXPECT_EQ(r.status, fw::kStatusRowLocked);
    EXPECT_EQ(r.ok, 0);
    EXPECT_FALSE(fw::dbi_in_transaction()) << "the read's own transaction ended";
    // The rows locked on the way are free again.
    fw::db_session(1);
    for (const RowChange& ch : c.changes) {
      if (ch.erase) continue;
      EXPECT_EQ(Read(h1, fw::kReadDirect, ch.code, 1, 1).ok, 1) << ch.code;
      fw::dbi_unlock(h1);
    }
    fw::db_session(previous);
    // Looked at again, the group answers with its first row left.
    std::string got;
    for (ReadResult g = Read(h0, fw::kReadDirect, "G1", 2);
         g.ok && g.row.substr(kGrp, kGrpLen) == Padded("G1", kGrpLen);
         g = Read(h0, fw::kReadNext, "", 2)) {
      got += (got.empty() ? "" : ",") + g.code();
    }
    EXPECT_EQ(got, c.rest);
  }
}

TEST_P(DbSemanticsTest, AbortRollsBackAndCommitPublishes) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  EXPECT_TRUE(fw::dbi_in_transaction());
  Write(h, Row("T1"));
  EXPECT_EQ(Read(h, fw::kReadDirect, "T1").ok, 1) << "own writes are seen";
  ASSERT_EQ(fw::dbi_abortx(), 0);
  EXPECT_FALSE(fw::dbi_in_transaction());
  EXPECT_EQ(Read(h, fw::kReadDirect, "T1").status, fw::kStatusMissing);

  ASSERT_EQ(fw::dbi_beginx(), 0);
  Write(h, Row("T2"));
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Read(other, fw::kReadDirect, "T2").status, fw::kStatusMissing);
  fw::db_session(previous);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::db_session(1);
  EXPECT_EQ(Read(other, fw::kReadDirect, "T2").ok, 1);
  fw::db_session(previous);
}

// Commit groups of the imports: documents under savepoints of one
// transaction. A document rolled back to its savepoint (here after a
// statement that failed, which on PostgreSQL spoils the transaction until
// then) leaves no row of its own and keeps the documents before and after it.
TEST_P(DbSemanticsTest, SavepointRollbackKeepsTheOtherDocumentsOfTheGroup) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  EXPECT_EQ(fw::dbi_savepointx(), fw::kStatusError) << "no transaction";
  ASSERT_EQ(fw::dbi_beginx(), 0);
  EXPECT_EQ(fw::dbi_rollback_savepointx(), fw::kStatusError) << "no savepoint";

  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("D1"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);

  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("D2"));
  EXPECT_EQ(fw::dbi_write(h, Row("D1").data(), kRecLen), 0);
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  std::string error;
  const char* failing = pg() ? "SELECT 1 / 0" : "SELECT abs(-9223372036854775807 - 1)";
  EXPECT_LT(fw::db_exec_sql(failing, nullptr, &error), 0) << "the statement must fail";
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(Read(h, fw::kReadDirect, "D2").status, fw::kStatusMissing);

  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("D3"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), "D1,D3");
  fw::db_session(previous);
}

// Savepoints nest; rolling back the inner one keeps what the outer one holds.
TEST_P(DbSemanticsTest, SavepointsNest) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("O1"));
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("I1"));
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  Write(h, Row("O2"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  EXPECT_EQ(fw::dbi_release_savepointx(), fw::kStatusError) << "none left";
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Scan(h, 1), "O1,O2");
}

// A released savepoint is told to the engine only with the next one set. A
// rollback to a savepoint around it has undone it already: the savepoints,
// writes and the commit after the rollback go on as if it had never been
// set, at every depth it may have had.
TEST_P(DbSemanticsTest, SavepointsAfterAnOuterRollbackUndidAReleasedInnerOne) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("K1"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0) << "a document kept";

  // Outer, inner released, rolled back to the outer one at once.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("O1"));
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("I1"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(Read(h, fw::kReadDirect, "O1").status, fw::kStatusMissing);
  EXPECT_EQ(Read(h, fw::kReadDirect, "I1").status, fw::kStatusMissing);

  // Two levels released inside the outer one, a write in the outer one
  // after them, then the rollback.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("O2"));
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("I2"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  Write(h, Row("O3"));
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(Read(h, fw::kReadDirect, "I2").status, fw::kStatusMissing);

  // What follows sets savepoints at the depths the undone ones had.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("N1"));
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("N2"));
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("N3"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("N4"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), "K1,N1,N3,N4");
  fw::db_session(previous);
}

// The savepoints of a commit group's documents as the engine holds them: a
// document's savepoint is set above the ones released before it (one
// statement), and the released ones go together once the engine holds the
// chain's length of them. Each script runs with a chain set short for the
// test (or the engines' own, 0) and must keep exactly the rows of the
// documents not rolled back, whichever slot a rollback meets.
//   [  set a savepoint          ]  release the last one
//   <  roll back to the last one (it goes)
//   wX write row X              dX write X again: refused as a duplicate
//   !  a statement that fails (on PostgreSQL it spoils the transaction
//      until the rollback to a savepoint set before it)
//   hN the engine holds N savepoints now
//   X  abort the transaction and begin another
struct MarkScript {
  const char* name;
  int chain;  // SetMarkChain; 0: the engines' own
  const char* steps;
  const char* kept;  // the rows committed, in key order
};

class DbMarkChainTest : public tptest::EngineCaseTest<MarkScript> {
 protected:
  void TearDown() override {
    fw::dbi::SetMarkChain(0);
    tptest::EngineCaseTest<MarkScript>::TearDown();
  }
};

const MarkScript kMarkScripts[] = {
    {"OneSlotADocumentUpToTheChain", 3, "[ wA ] h1 [ wB ] h2 [ wC ] h3 [ wD ] h1 [ wE ] h2",
     "A,B,C,D,E"},
    {"RollbackToTheLastOfSeveral", 3, "[ wA ] [ wB ] [ wC dA ! < h2 [ wD ] h3 [ wE ] h1",
     "A,B,D,E"},
    {"RollbackJustAfterTheChainWent", 3, "[ wA ] [ wB ] [ wC ] [ wD dB ! < h0 [ wE ] h1",
     "A,B,C,E"},
    {"RollbackAtTheChainsLastSlot", 2, "[ wA ] [ wB ! < h1 [ wC ] h2 [ wD ! < h0 [ wE ]", "A,C,E"},
    {"OuterRollbackUndoesChainedInnerDocuments", 3,
     "[ wK ] [ wO [ wA ] [ wB ] [ wC ] [ wD ] h3 < h1 [ wE ] h2", "E,K"},
    {"RollbackToALiveMarkAboveReleasedOnes", 4,
     "[ wA ] [ wB [ wC ] [ wD dC ! < h3 wE ] [ wF ] h4 [ wG ] h1", "A,B,C,E,F,G"},
    {"NestedMarksBeyondTheChain", 2, "[ wA [ wB [ wC h3 < h2 ] ] h2 [ wD ] h1", "A,B,D"},
    {"AbortAfterChainedMarks", 3, "[ wA ] [ wB ] [ wC X h0 [ wD ] [ wE ! < h1", "D"},
    {"ChainOfOne", 1, "[ wA ] h1 [ wB ] h1 [ wC ! < h0 [ wD ] h1", "A,B,D"},
    {"EnginesOwnChain", 0,
     "[ wA ] [ wB ] [ wC dA ! < [ wO [ wI ] [ wJ ! < ] [ wK ] [ wL ] [ wM ] [ wN < [ wP ]",
     "A,B,I,K,L,M,O,P"},
};

TEST_P(DbMarkChainTest, KeepsExactlyTheDocumentsNotRolledBack) {
  const MarkScript& c = std::get<1>(GetParam());
  fw::dbi::SetMarkChain(c.chain);
  const bool pg = engine() == Engine::kPostgres;
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  std::istringstream in(c.steps);
  for (std::string step; in >> step;) {
    SCOPED_TRACE("step " + step);
    const std::string arg = step.substr(1);
    switch (step[0]) {
      case '[':
        ASSERT_EQ(fw::dbi_savepointx(), 0);
        break;
      case ']':
        ASSERT_EQ(fw::dbi_release_savepointx(), 0);
        break;
      case '<':
        ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
        break;
      case 'w':
        Write(h, Row(arg));
        break;
      case 'd':
        EXPECT_EQ(fw::dbi_write(h, Row(arg).data(), kRecLen), 0);
        EXPECT_EQ(Status(), fw::kStatusDuplicate);
        break;
      case '!': {
        std::string error;
        const char* failing = pg ? "SELECT 1 / 0" : "SELECT abs(-9223372036854775807 - 1)";
        EXPECT_LT(fw::db_exec_sql(failing, nullptr, &error), 0) << "the statement must fail";
        break;
      }
      case 'h':
        EXPECT_EQ(fw::dbi::MarksHeld(), std::stoi(arg));
        break;
      case 'X':
        ASSERT_EQ(fw::dbi_abortx(), 0);
        ASSERT_EQ(fw::dbi_beginx(), 0);
        break;
      default:
        FAIL() << "unknown step";
    }
  }
  EXPECT_EQ(Scan(h, 1), c.kept) << "inside the transaction";
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(fw::dbi::MarksHeld(), 0);
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), c.kept) << "committed";
  fw::db_session(previous);
}

// The engines' own chains: PostgreSQL holds a few dozen documents'
// savepoints before they go, SQLite releases each before the next. A long
// commit group never holds more than the chain.
TEST_P(DbSemanticsTest, DocumentSavepointsHeldStayWithinTheEnginesChain) {
  const int chain =
      fw::dbi::MarkChain(pg() ? fw::dbe::Engine::kPostgres : fw::dbe::Engine::kSqlite);
  EXPECT_EQ(chain, pg() ? 32 : 1);
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  int most = 0;
  std::string expected;
  for (int i = 0; i < 3 * chain + 5; ++i) {
    ASSERT_EQ(fw::dbi_savepointx(), 0);
    const std::string code = "R" + std::to_string(1000 + i);
    Write(h, Row(code));
    most = std::max(most, fw::dbi::MarksHeld());
    if (i % 7 == 3) {
      ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
    } else {
      ASSERT_EQ(fw::dbi_release_savepointx(), 0);
      expected += (expected.empty() ? "" : ",") + code;
    }
  }
  EXPECT_EQ(most, chain);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Scan(h, 1), expected);
}

// Inserts marked as not read back (dbi_defer_writes) inside a commit group:
// the reads after them see them, and the group keeps them. SQLite writes
// them at once.
TEST_P(DbSemanticsTest, DeferredInsertsAreSeenByTheReadsAfterThem) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  EXPECT_EQ(fw::dbi_defer_writes(-5, 1), fw::kStatusError);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("B2"));
  Write(h, Row("A1"));
  EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, "B2")), "B2");
  Write(h, Row("C3"));
  EXPECT_EQ(Scan(h, 1), "A1,B2,C3");
  Write(h, Row("D4"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("E5"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), "A1,B2,C3,D4,E5");
  fw::db_session(previous);
}

// A deferred insert that fails (a duplicate key, a row the database
// refuses) refuses its document: on PostgreSQL the release of the
// document's savepoint fails with the insert's status and undoes the
// document, a statement between them fails too; SQLite reports it at the
// write, where the caller rolls back. The documents before and after stay;
// at the commit it fails the whole group.
struct DeferredFailureCase {
  const char* name;
  const char* code;  // the failing row's
  int status;
};

class DbDeferredFailureTest : public tptest::EngineCaseTest<DeferredFailureCase> {};

const DeferredFailureCase kDeferredFailures[] = {
    {"Duplicate", "D1", fw::kStatusDuplicate},
    {"Refused", "BAD", fw::kStatusError},
};

TEST_P(DbDeferredFailureTest, RefusesItsDocument) {
  const bool pg = engine() == Engine::kPostgres;
  const DeferredFailureCase& c = std::get<1>(GetParam());
  tptest::RefuseWrites(pg, TablePath(), "INSERT", "NEW.code = 'BAD'");
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("D1"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);

  // The failing document, read between its writes.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("D2"));
  if (pg) {
    Write(h, Row(c.code));  // accepted: not sent yet
    Write(h, Row("D2b"));
    ReadResult between = Read(h, fw::kReadDirect, "D2");
    EXPECT_EQ(between.ok, 0);
    EXPECT_EQ(between.status, fw::kStatusError) << "not the write's own status";
    EXPECT_EQ(fw::dbi_release_savepointx(), c.status);
  } else {
    EXPECT_EQ(fw::dbi_write(h, Row(c.code).data(), kRecLen), 0);
    EXPECT_EQ(Status(), c.status);
    ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  }
  EXPECT_EQ(Read(h, fw::kReadDirect, "D2").status, fw::kStatusMissing);

  // The next document and the group go on.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("D3"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), "D1,D3");
  fw::db_session(previous);

  // Waited for by the caller (dbi_sync): the insert's own status, and the
  // caller's rollback undoes the document.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("F1"));
  if (pg) {
    Write(h, Row(c.code));
    EXPECT_EQ(fw::dbi_sync(), c.status);
  } else {
    EXPECT_EQ(fw::dbi_write(h, Row(c.code).data(), kRecLen), 0);
    EXPECT_EQ(fw::dbi_sync(), 0);
  }
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("F2"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  // Not synchronised before the group's commit: the commit fails with the
  // insert's status and keeps nothing of the group.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("E1"));
  if (pg) {
    Write(h, Row(c.code));
    EXPECT_EQ(fw::dbi_commitx(), c.status);
  } else {
    EXPECT_EQ(fw::dbi_write(h, Row(c.code).data(), kRecLen), 0);
    EXPECT_EQ(fw::dbi_abortx(), 0);
  }
  previous = fw::db_session(1);
  EXPECT_EQ(Scan(other, 1), "D1,D3,F2");
  fw::db_session(previous);
  EXPECT_EQ(Scan(h, 1), "D1,D3,F2");
}

// Inserts sent ahead (dbi_defer_writes) into one table one after the other
// go to PostgreSQL as inserts of several rows (at most 32 a statement): the
// rows come back byte for byte and in the order written, and a read, a
// write into another table or a savepoint between them starts another
// statement. SQLite writes each at once.
TEST_P(DbSemanticsTest, InsertsSentAheadIntoOneTableGoAsOneStatement) {
  // On PostgreSQL every insert statement into the table logs its rows.
  const std::string table = "\"" + fw::db_table_name(TablePath().c_str()) + "\"";
  const std::string work = fw::buildpath("WORKDD", "wk00071.t");
  ASSERT_EQ(fw::dbi_create(work.c_str(), 0, 30, -1, 1, 0, 10, 0, 0), 0);
  fw::dbi_close(Open(fw::kOpenRead));  // made now, for its trigger
  std::string error;
  if (pg()) {
    for (const std::string& sql :
         {std::string("CREATE TABLE tp_insert_log (n serial, rows_in int)"),
          std::string("CREATE OR REPLACE FUNCTION tp_log_inserts() RETURNS trigger LANGUAGE plpgsql AS "
                      "'BEGIN INSERT INTO tp_insert_log (rows_in) SELECT count(*) FROM "
                      "new_rows; RETURN NULL; END'"),
          "CREATE TRIGGER tp_log_inserts AFTER INSERT ON " + table +
              " REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION "
              "tp_log_inserts()"}) {
      ASSERT_EQ(fw::db_exec_sql(sql, nullptr, &error), 0) << sql << ": " << error;
    }
  }
  int h = Open(fw::kOpenUpdate);
  int w = fw::dbi_open(work.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_GE(w, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  ASSERT_EQ(fw::dbi_defer_writes(w, 1), 0);
  std::vector<std::string> rows;
  auto write = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const std::string code = "R" + std::to_string(100 + rows.size());
      // Rows differing in every kind of column, a null-free title of its own.
      std::string row = Row(code, "G" + std::to_string(rows.size() % 3),
                            static_cast<int>(rows.size()) * 7 - 40, "title " + code);
      Put<double>(&row, kAmount, 0.25 * static_cast<double>(rows.size()));
      Put<int32_t>(&row, kLong, -static_cast<int32_t>(rows.size()));
      Write(h, row);
      rows.push_back(row);
    }
  };
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  write(70);  // 32, 32 and 6 rows
  EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, "R105")), "R105");
  write(3);
  ASSERT_EQ(fw::dbi_write(w, std::string(30, 'w').data(), 30), 1);
  write(2);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  write(1);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  write(33);  // 32 and 1
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  auto check = [&](int handle) {
    size_t n = 0;
    for (ReadResult r = Read(handle, fw::kReadFirst); r.ok; r = Read(handle, fw::kReadNext), ++n) {
      ASSERT_LT(n, rows.size());
      EXPECT_EQ(r.row, rows[n]) << "row " << n;
    }
    EXPECT_EQ(n, rows.size());
    // The order written, as the index of a key with duplicates gives it.
    std::string g1;
    for (ReadResult r = Read(handle, fw::kReadDirect, Padded("G1", kGrpLen), 2);
         r.ok && r.row.substr(kGrp, 2) == "G1";
         r = Read(handle, fw::kReadNext, "", 2)) {
      g1 += r.code() + " ";
    }
    std::string expected;
    for (size_t i = 1; i < rows.size(); i += 3) expected += CodeOf(rows[i]) + " ";
    EXPECT_EQ(g1, expected);
  };
  check(h);
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  check(other);
  fw::db_session(previous);
  if (pg()) {
    std::string log;
    ASSERT_EQ(fw::db_exec_sql("SELECT rows_in FROM tp_insert_log ORDER BY n", &log, &error), 0)
        << error;
    // Column name, then a statement a line: the first use of the statement
    // prepares it and goes alone.
    EXPECT_EQ(log, "rows_in\n1\n32\n32\n5\n3\n2\n1\n32\n1\n");
  }
}

// A run of inserts sent ahead that fails (a key taken before or within the
// run, a row refused) fails as its first failing insert alone would: the
// document's synchronisation gives that insert's status, the rollback to
// the document's savepoint leaves nothing of it, and the documents before
// and after it stay. SQLite reports it at the write.
struct JoinedFailureCase {
  const char* name;
  int rows;          // the failing document's
  int failing;       // the failing row's place in it
  const char* code;  // the failing row's code ("": a copy of the row before)
  int status;
};

class DbJoinedInsertFailureTest : public tptest::EngineCaseTest<JoinedFailureCase> {};

const JoinedFailureCase kJoinedFailures[] = {
    {"TakenBefore", 6, 3, "K1", fw::kStatusDuplicate},
    {"TakenWithinTheRun", 6, 4, "", fw::kStatusDuplicate},
    {"Refused", 6, 2, "BAD", fw::kStatusError},
    {"FirstRow", 6, 0, "K2", fw::kStatusDuplicate},
    {"InTheSecondStatement", 45, 40, "K1", fw::kStatusDuplicate},
    {"LastRowOfAFullStatement", 32, 31, "", fw::kStatusDuplicate},
};

TEST_P(DbJoinedInsertFailureTest, FailsTheDocumentAsItsFirstFailingInsert) {
  const bool pg = engine() == Engine::kPostgres;
  const JoinedFailureCase& c = std::get<1>(GetParam());
  tptest::RefuseWrites(pg, TablePath(), "INSERT", "NEW.code = 'BAD'");
  Fill({"K1", "K2"});
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  auto document = [&](const std::string& prefix, int n) {
    for (int i = 0; i < n; ++i) Write(h, Row(prefix + std::to_string(i)));
  };
  // The failing document: its status at the write (SQLite) or at the
  // synchronisation (PostgreSQL), then rolled back.
  auto failing = [&](const std::string& prefix) {
    ASSERT_EQ(fw::dbi_savepointx(), 0);
    for (int i = 0; i < c.rows; ++i) {
      const std::string row =
          i != c.failing ? Row(prefix + std::to_string(i))
                         : Row(*c.code ? std::string(c.code) : prefix + std::to_string(i - 1));
      const int done = fw::dbi_write(h, row.data(), kRecLen);
      if (!pg && i == c.failing) {
        EXPECT_EQ(done, 0);
        EXPECT_EQ(Status(), c.status);
        break;
      }
      ASSERT_EQ(done, 1) << "row " << i << ": status " << Status();
    }
    if (pg) {
      EXPECT_EQ(fw::dbi_sync(), c.status);
    }
    ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
    EXPECT_EQ(fw::dbi_sync(), 0) << "undone with its document";
  };
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  document("A", 5);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  failing("F");
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  document("C", 4);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  const std::string expected = "A0,A1,A2,A3,A4,C0,C1,C2,C3,K1,K2";
  EXPECT_EQ(Scan(h, 1), expected);

  // Not synchronised before the commit: the commit fails with the insert's
  // status and keeps nothing of the group.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  document("E", 3);
  for (int i = 0; i < c.rows; ++i) {
    const std::string row = i != c.failing
                                ? Row("G" + std::to_string(i))
                                : Row(*c.code ? std::string(c.code) : "G" + std::to_string(i - 1));
    const int done = fw::dbi_write(h, row.data(), kRecLen);
    if (!pg && i == c.failing) {
      EXPECT_EQ(done, 0);
      break;
    }
    ASSERT_EQ(done, 1);
  }
  if (pg) {
    EXPECT_EQ(fw::dbi_commitx(), c.status);
  } else {
    EXPECT_EQ(fw::dbi_abortx(), 0);
  }
  EXPECT_EQ(Scan(h, 1), expected);
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), expected);
  fw::db_session(previous);
}

// Additions to columns through a handle marked for deferred writes: on
// PostgreSQL they go ahead of their answers and each must change exactly
// one row; one that finds no row (or a row the database refuses to change)
// refuses its document as a failed deferred insert does, at the caller's
// synchronisation or at the commit. SQLite runs them at once and gives the
// number of rows changed.
struct DeferredAdditionCase {
  const char* name;
  const char* key;  // the failing addition's
  bool refuse;      // the database refuses updates of the row
};

class DbDeferredAdditionTest : public tptest::EngineCaseTest<DeferredAdditionCase> {};

const DeferredAdditionCase kDeferredAdditions[] = {
    {"NoRow", "Z", false},
    {"Refused", "B", true},
};

TEST_P(DbDeferredAdditionTest, MustChangeItsOneRow) {
  const bool pg = engine() == Engine::kPostgres;
  const DeferredAdditionCase& c = std::get<1>(GetParam());
  Fill({"A", "B"});
  if (c.refuse) tptest::RefuseWrites(pg, TablePath(), "UPDATE", "NEW.code = 'B'");
  int h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  const char* columns[] = {"amount"};
  const double two[] = {2.0};
  auto add = [&](const char* key) {
    char k[16] = {};
    std::snprintf(k, sizeof k, "%s", key);
    return fw::DBAddToColumns(h, 1, k, columns, two, 1);
  };
  auto amount_of = [&](const char* key) {
    return Get<double>(Read(h, fw::kReadDirect, key).row, kAmount);
  };

  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  ASSERT_EQ(add("A"), 0);
  EXPECT_EQ(Status(), 1);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);

  // The failing document: an insert, a good addition and the failing one.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("C"));
  ASSERT_EQ(add("A"), 0);
  if (pg) {
    ASSERT_EQ(add(c.key), 0) << "not sent yet";
    EXPECT_EQ(Status(), 1);
    EXPECT_EQ(fw::dbi_sync(), fw::kStatusError);
  } else {
    const int added = add(c.key);
    EXPECT_TRUE(c.refuse ? added < 0 : added == 0 && Status() == 0)
        << added << " status " << Status();
  }
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(Read(h, fw::kReadDirect, "C").status, fw::kStatusMissing);
  EXPECT_EQ(amount_of("A"), 3.5) << "the document's good addition undone with it";
  ASSERT_EQ(fw::dbi_commitx(), 0);

  // Not synchronised before the commit: the commit fails and keeps
  // nothing of the transaction.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(add("A"), 0);
  if (pg) {
    ASSERT_EQ(add(c.key), 0);
    EXPECT_LT(fw::dbi_commitx(), 0);
  } else {
    EXPECT_EQ(fw::dbi_abortx(), 0);
  }
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(other, 1), "A,B");
  EXPECT_EQ(Get<double>(Read(other, fw::kReadDirect, "A").row, kAmount), 3.5);
  EXPECT_EQ(Get<double>(Read(other, fw::kReadDirect, "B").row, kAmount), 1.5);
  fw::db_session(previous);
}

// Rewrites and erases of the row last read with lock through a handle
// marked for deferred writes: on PostgreSQL inside a transaction they go
// ahead of their answers, and the reads after them (the same handle, another
// handle of the session, with lock or without, by key or in order) see the
// rows as written. SQLite runs them at once; the results are the same.
TEST_P(DbSemanticsTest, DeferredRewritesAndErasesAreSeenByTheReadsAfterThem) {
  Fill({"A", "B", "C", "D"});
  int h = Open(fw::kOpenUpdate);
  int other = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  auto rewrite = [&](const std::string& key, const std::string& row) {
    ASSERT_EQ(Read(h, fw::kReadDirect, key, 1, 1).ok, 1) << key;
    ASSERT_EQ(fw::dbi_rewrt(h, row.data(), kRecLen), 1) << "status " << Status();
  };
  auto erase = [&](const std::string& key) {
    ASSERT_EQ(Read(h, fw::kReadDirect, key, 1, 1).ok, 1) << key;
    ASSERT_EQ(fw::dbi_erase(h), 1) << "status " << Status();
  };
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  rewrite("A", Row("A", "G2", 7, "first"));
  EXPECT_EQ(TitleOf(Read(h, fw::kReadDirect, "A").row), "first");
  EXPECT_EQ(TitleOf(Read(other, fw::kReadDirect, "A", 1, 1).row), "first");
  // Rewritten again after a read with lock that saw the first rewrite.
  rewrite("A", Row("A", "G2", 8, "second"));
  erase("B");
  EXPECT_EQ(Read(other, fw::kReadDirect, "B").status, fw::kStatusMissing);
  EXPECT_EQ(Read(h, fw::kReadDirect, "B", 1, 1).status, fw::kStatusMissing);
  // A key changed by a rewrite: found by its new key only, in its new place.
  rewrite("C", Row("E", "G1", 9, "moved"));
  EXPECT_EQ(Read(other, fw::kReadDirect, "C").status, fw::kStatusMissing);
  EXPECT_EQ(TitleOf(Read(other, fw::kReadDirect, "E").row), "moved");
  EXPECT_EQ(Scan(other, 1), "A,D,E");
  EXPECT_EQ(Scan(h, 2), "E,D,A");
  // An insert and a rewrite of the row it made, and of a row erased then
  // written again.
  Write(h, Row("F"));
  rewrite("F", Row("F", "G3", 1, "written"));
  erase("D");
  Write(h, Row("D", "G1", 2, "again"));
  EXPECT_EQ(TitleOf(Read(other, fw::kReadDirect, "D").row), "again");
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_sync(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  int previous = fw::db_session(1);
  int reader = Open(fw::kOpenRead);
  std::string seen;
  for (ReadResult r = Read(reader, fw::kReadFirst); r.ok; r = Read(reader, fw::kReadNext)) {
    seen += r.code() + ":" + TitleOf(r.row) + ":" + std::to_string(Get<int32_t>(r.row, kInt)) +
            " ";
  }
  EXPECT_EQ(seen, "A:second:8 D:again:2 E:moved:9 F:written:1 ");
  fw::db_session(previous);
}

// An erase by key (dbi_erase_key): through a handle marked for deferred
// writes on PostgreSQL inside a transaction it goes ahead without a read
// and a key with no row is no failure; elsewhere the row is read with lock
// and erased, and a key with no row gives -2. The reads after it, through
// any handle of the session, find the row gone; the commit keeps it gone.
TEST_P(DbSemanticsTest, ErasesByKeyAreSeenByTheReadsAfterThem) {
  Fill({"A", "B", "C"});
  int h = Open(fw::kOpenUpdate);
  int other = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(Read(other, fw::kReadDirect, "A").ok, 1);  // in the read cache
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  char a[] = "A";
  EXPECT_EQ(fw::dbi_erase_key(h, a), 1) << "status " << Status();
  EXPECT_EQ(Read(other, fw::kReadDirect, "A").status, fw::kStatusMissing);
  EXPECT_EQ(Scan(other, 1), "B,C");
  char z[] = "Z";
  if (pg()) {
    EXPECT_EQ(fw::dbi_erase_key(h, z), 1);
  } else {
    EXPECT_EQ(fw::dbi_erase_key(h, z), 0);
    EXPECT_EQ(Status(), fw::kStatusMissing);
  }
  // Not marked: read with lock and erased at once.
  ASSERT_EQ(fw::dbi_defer_writes(h, 0), 0);
  char c[] = "C";
  EXPECT_EQ(fw::dbi_erase_key(h, c), 1);
  EXPECT_EQ(fw::dbi_erase_key(h, z), 0);
  EXPECT_EQ(Status(), fw::kStatusMissing);
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  int previous = fw::db_session(1);
  int reader = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(reader, 1), "B");
  fw::db_session(previous);
}

// A deferred rewrite or erase that fails - a rewrite onto a key another row
// has, a row gone before it (erased through another handle), a change the
// database refuses - refuses its document as a failed deferred insert does:
// on PostgreSQL the release of the document's savepoint (or the caller's
// dbi_sync) gives its status and the document is rolled back, the documents
// before and after it stay; not synchronised, it fails the commit. SQLite
// reports it at the call, where the caller rolls back the same way.
struct DeferredChangeCase {
  const char* name;
  bool erase;          // else a rewrite
  const char* target;  // the row read with lock and changed
  const char* to;      // a rewrite's new code
  const char* gone;    // a row erased through another handle first ("": none)
  const char* refuse;  // an event the database refuses on the target ("": none)
  int status;          // PostgreSQL's status at the release, dbi_sync, the commit
  int at_once;         // SQLite's status at the call
};

class DbDeferredChangeTest : public tptest::EngineCaseTest<DeferredChangeCase> {};

const DeferredChangeCase kDeferredChanges[] = {
    {"RewriteOntoATakenKey", false, "B", "A", "", "", fw::kStatusDuplicate,
     fw::kStatusDuplicate},
    {"RewriteOfARowGone", false, "B", "B", "B", "", fw::kStatusError, fw::kStatusMissing},
    {"EraseOfARowGone", true, "B", "", "B", "", fw::kStatusError, fw::kStatusMissing},
    {"RewriteRefused", false, "B", "B", "", "UPDATE", fw::kStatusError, fw::kStatusError},
    {"EraseRefused", true, "B", "", "", "DELETE", fw::kStatusError, fw::kStatusError},
};

TEST_P(DbDeferredChangeTest, RefusesItsDocument) {
  const bool pg = engine() == Engine::kPostgres;
  const DeferredChangeCase& c = std::get<1>(GetParam());
  Fill({"A", "B", "C"});
  if (*c.refuse) tptest::RefuseWrites(pg, TablePath(), c.refuse, "OLD.code = 'B'");
  int h = Open(fw::kOpenUpdate);
  int other = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  ASSERT_GE(other, 0);
  ASSERT_EQ(fw::dbi_defer_writes(h, 1), 0);
  // The failing change of the document in progress; true when the call
  // itself refused it (SQLite).
  auto fail = [&]() -> bool {
    if (Read(h, fw::kReadDirect, c.target, 1, 1).ok != 1) {
      ADD_FAILURE() << "the target cannot be read: status " << Status();
      return true;
    }
    if (*c.gone) {
      EXPECT_EQ(Read(other, fw::kReadDirect, c.gone, 1, 1).ok, 1);
      EXPECT_EQ(fw::dbi_erase(other), 1);
    }
    const int done = c.erase ? fw::dbi_erase(h)
                             : fw::dbi_rewrt(h, Row(c.to, "G9", 5, "changed").data(), kRecLen);
    if (pg) {
      EXPECT_EQ(done, 1) << "not sent yet: status " << Status();
      return false;
    }
    EXPECT_EQ(done, 0);
    EXPECT_EQ(Status(), c.at_once);
    return true;
  };
  auto titles = [&](int handle) {
    std::string out;
    for (ReadResult r = Read(handle, fw::kReadFirst); r.ok; r = Read(handle, fw::kReadNext)) {
      out += r.code() + ":" + TitleOf(r.row) + " ";
    }
    return out;
  };
  auto rewrite_c = [&](const char* title) {
    ASSERT_EQ(Read(h, fw::kReadDirect, "C", 1, 1).ok, 1);
    ASSERT_EQ(fw::dbi_rewrt(h, Row("C", "G1", 0, title).data(), kRecLen), 1);
  };

  // A document before, the failing one (a good rewrite and erase with it),
  // a document after: at the release.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  rewrite_c("kept");
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  rewrite_c("lost");
  Write(h, Row("D"));
  if (!fail()) {
    EXPECT_EQ(fw::dbi_release_savepointx(), c.status);
  }
  ASSERT_EQ(fw::dbi_rollback_savepointx(), pg ? fw::kStatusError : 0)
      << "the failed release has rolled the document back already";
  EXPECT_EQ(TitleOf(Read(h, fw::kReadDirect, "C").row), "kept");
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("E"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(titles(h), "A:A-t B:B-t C:kept E:E-t ");

  // At the caller's synchronisation: the caller rolls the document back.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  rewrite_c("synced");
  if (!fail()) {
    EXPECT_EQ(fw::dbi_sync(), c.status);
  }
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(fw::dbi_sync(), 0) << "undone with its document";
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Write(h, Row("F"));
  ASSERT_EQ(fw::dbi_release_savepointx(), 0);
  ASSERT_EQ(fw::dbi_commitx(), 0);

  // Not synchronised before the commit: nothing of the transaction stays.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  rewrite_c("never");
  if (fail()) {
    EXPECT_EQ(fw::dbi_abortx(), 0);
  } else {
    EXPECT_EQ(fw::dbi_commitx(), c.status);
  }
  const std::string expected = "A:A-t B:B-t C:kept E:E-t F:F-t ";
  EXPECT_EQ(titles(h), expected);
  int previous = fw::db_session(1);
  int reader = Open(fw::kOpenRead);
  EXPECT_EQ(titles(reader), expected);
  fw::db_session(previous);
}

TEST_P(DbSemanticsTest, TableCreatedInAbortedTransactionIsMadeAgain) {
  ASSERT_EQ(fw::dbi_beginx(), 0);
  int h = Open(fw::kOpenUpdate);  // the first open creates the table
  ASSERT_GE(h, 0);
  Write(h, Row("T1"));
  fw::dbi_close(h);
  ASSERT_EQ(fw::dbi_abortx(), 0);
  h = Open(fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  Write(h, Row("T2"));
  EXPECT_EQ(Scan(h, 1), "T2");
}

// A handle that stays open while the creation of its table is rolled back
// (the whole transaction, or to a savepoint) finds the table made again,
// empty: its reads and writes go on, and the transaction they run in can
// still commit.
TEST_P(DbSemanticsTest, AHandleKeptOpenOverItsTablesRolledBackCreationMakesItAgain) {
  for (const bool to_savepoint : {false, true}) {
    SCOPED_TRACE(to_savepoint ? "rolled back to a savepoint" : "transaction rolled back");
    const std::string path = TablePath();
    fw::dbi_drop(path.c_str(), 0);  // the table is made afresh below
    ASSERT_EQ(fw::dbi_beginx(), 0);
    if (to_savepoint) {
      ASSERT_EQ(fw::dbi_savepointx(), 0);
    }
    const int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);  // creates the table
    ASSERT_GE(h, 0);
    Write(h, Row("T1"));
    if (to_savepoint) {
      ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
    } else {
      ASSERT_EQ(fw::dbi_abortx(), 0);
      ASSERT_EQ(fw::dbi_beginx(), 0);
    }
    EXPECT_EQ(Read(h, fw::kReadDirect, "T1").status, fw::kStatusMissing);
    Write(h, Row("T2"));
    EXPECT_EQ(Scan(h, 1), "T2");
    EXPECT_EQ(fw::dbi_commitx(), 0);
    fw::dbi_close(h);
    const int again = fw::dbi_open(path.c_str(), fw::kOpenRead);
    EXPECT_EQ(Scan(again, 1), "T2");
    fw::dbi_close(again);
  }
}

TEST_P(DbSemanticsTest, NestedBeginCommitsAtOutermost) {
  int h = Open(fw::kOpenUpdate);
  fw::dbi_beginx();
  fw::dbi_beginx();
  Write(h, Row("N1"));
  fw::dbi_commitx();
  EXPECT_TRUE(fw::dbi_in_transaction());
  fw::dbi_abortx();
  EXPECT_EQ(Read(h, fw::kReadDirect, "N1").status, fw::kStatusMissing);
}

TEST_P(DbSemanticsTest, WritesOutsideTransactionCommitAtOnce) {
  int h = Open(fw::kOpenUpdate);
  Write(h, Row("W1"));
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenRead);
  EXPECT_EQ(Read(other, fw::kReadDirect, "W1").ok, 1);
  fw::db_session(previous);
}

TEST_P(DbSemanticsTest, DiscreteTransactionCommitsOnItsOwnWhereTheEngineAllows) {
  int h = Open(fw::kOpenUpdate);
  fw::dbi_beginx();
  Write(h, Row("MAIN"));
  ASSERT_EQ(fw::dbi_discrete_beginx(), 0);
  Write(h, Row("DISC"));
  ASSERT_EQ(fw::dbi_discrete_commitx(), 0);
  fw::dbi_abortx();
  EXPECT_EQ(Read(h, fw::kReadDirect, "MAIN").status, fw::kStatusMissing);
  // PostgreSQL ran it on a connection of its own; SQLite joined the open
  // transaction, so the abort took it too.
  EXPECT_EQ(Read(h, fw::kReadDirect, "DISC").ok, pg() ? 1 : 0);
}

TEST_P(DbSemanticsTest, DiscreteTransactionAloneCommits) {
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_discrete_beginx(), 0);
  Write(h, Row("D1"));
  ASSERT_EQ(Read(h, fw::kReadDirect, "D1", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_discrete_commitx(), 0);
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenUpdate);
  EXPECT_EQ(Read(other, fw::kReadDirect, "D1", 1, 1).ok, 1) << "committed and unlocked";
  fw::db_session(previous);
}

// Outside a transaction a row lock keeps its holder's write transaction
// open; a discrete transaction run meanwhile (a counter drawn between the
// read with lock and the rewrite) must not take that lock away. The lock
// taken inside the discrete transaction ends with it; the row locked before
// is still held and its rewrite goes through, and after it both writes are
// committed and every row is free.
TEST_P(DbSemanticsTest, DiscreteTransactionKeepsALockHeldFromBefore) {
  int h = Open(fw::kOpenUpdate);
  int counter = Open(fw::kOpenUpdate);
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenUpdate);
  fw::db_session(previous);
  // Alone, and with a discrete transaction begun inside it (one commit ends
  // both, and the counter's lock is still one taken inside).
  for (const bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "nested" : "alone");
    const std::string row = nested ? "L2" : "L1", count = nested ? "C2" : "C1";
    Write(h, Row(row));
    Write(h, Row(count, "G1", 1));
    ASSERT_EQ(Read(h, fw::kReadDirect, row, 1, 1).ok, 1);
    ASSERT_EQ(fw::dbi_discrete_beginx(), 0);
    ASSERT_EQ(Read(counter, fw::kReadDirect, count, 1, 1).ok, 1);
    ASSERT_EQ(fw::dbi_rewrt(counter, Row(count, "G1", 2).data(), kRecLen), 1);
    if (nested) {
      ASSERT_EQ(fw::dbi_discrete_beginx(), 0);
    }
    ASSERT_EQ(fw::dbi_discrete_commitx(), 0);
    EXPECT_EQ(fw::dbi_rewrt(counter, Row(count, "G1", 3).data(), kRecLen), 0)
        << "the counter's lock ended with the discrete transaction";
    previous = fw::db_session(1);
    EXPECT_EQ(Read(other, fw::kReadDirect, row, 1, 1).status, fw::kStatusRowLocked)
        << row << " is still held";
    fw::db_session(previous);
    EXPECT_EQ(fw::dbi_rewrt(h, Row(row, "G2").data(), kRecLen), 1) << "and can be rewritten";
    fw::dbi_unlock(h);
    previous = fw::db_session(1);
    ReadResult kept = Read(other, fw::kReadDirect, row, 1, 1);
    ASSERT_EQ(kept.ok, 1) << "let go";
    EXPECT_EQ(kept.row, Row(row, "G2"));
    ReadResult counted = Read(other, fw::kReadDirect, count, 1, 1);
    ASSERT_EQ(counted.ok, 1);
    EXPECT_EQ(counted.row, Row(count, "G1", 2));
    fw::dbi_unlock(other);
    fw::db_session(previous);
  }
}

TEST_P(DbSemanticsTest, PagedReadsSeeWritesBetweenReads) {
  int h = Open(fw::kOpenUpdate);
  fw::dbi_beginx();
  for (int i = 0; i < 200; i += 2) {
    char code[8];
    std::snprintf(code, sizeof code, "R%03d", i);
    Write(h, Row(code));
  }
  fw::dbi_commitx();
  int scan = Open(fw::kOpenRead);
  std::vector<std::string> seen;
  for (ReadResult r = Read(scan, fw::kReadFirst); r.ok; r = Read(scan, fw::kReadNext)) {
    seen.push_back(r.code());
    if (r.code() == "R018") {
      Write(h, Row("R019"));  // ahead of the scan
      Write(h, Row("R001"));  // behind it
      ASSERT_EQ(Read(h, fw::kReadDirect, "R030", 1, 1).ok, 1);
      ASSERT_EQ(fw::dbi_erase(h), 1);  // ahead, gone
    }
    if (r.code() == "R150") {
      ASSERT_EQ(Read(h, fw::kReadDirect, "R152", 1, 1).ok, 1);
      ASSERT_EQ(fw::dbi_rewrt(h, Row("R151").data(), kRecLen), 1);  // moved back
    }
  }
  EXPECT_EQ(Status(), fw::kStatusEndOfFile);
  auto has = [&](const char* c) { return std::find(seen.begin(), seen.end(), c) != seen.end(); };
  EXPECT_TRUE(has("R019"));
  EXPECT_FALSE(has("R001"));
  EXPECT_FALSE(has("R030"));
  EXPECT_TRUE(has("R151"));
  EXPECT_FALSE(has("R152"));
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_P(DbSemanticsTest, LockedScanRewritesEveryRowOnce) {
  Fill({"A", "B", "C", "D", "E"});
  int h = Open(fw::kOpenUpdate);
  int n = 0;
  for (ReadResult r = Read(h, fw::kReadFirst, "", 1, 1); r.ok;
       r = Read(h, fw::kReadNext, "", 1, 1)) {
    std::string row = r.row;
    Put<int32_t>(&row, kInt, Get<int32_t>(row, kInt) + 1);
    ASSERT_EQ(fw::dbi_rewrt(h, row.data(), kRecLen), 1);
    ++n;
  }
  EXPECT_EQ(n, 5);
  for (ReadResult r = Read(h, fw::kReadFirst); r.ok; r = Read(h, fw::kReadNext)) {
    EXPECT_EQ(Get<int32_t>(r.row, kInt), 1) << r.code();
  }
}

TEST_P(DbSemanticsTest, ExclusiveOpenRefusesOtherUpdates) {
  int x = Open(fw::kOpenExclusive);
  ASSERT_GE(x, 0);
  EXPECT_EQ(Open(fw::kOpenUpdate), fw::kStatusTableLocked);
  EXPECT_EQ(Open(fw::kOpenExclusive), fw::kStatusTableLocked);
  int r = Open(fw::kOpenRead);
  EXPECT_GE(r, 0) << "reading is still allowed";
  int previous = fw::db_session(1);
  EXPECT_EQ(Open(fw::kOpenUpdate), fw::kStatusTableLocked);
  fw::db_session(previous);
  fw::dbi_close(x);
  int u = Open(fw::kOpenUpdate);
  ASSERT_GE(u, 0);
  EXPECT_EQ(Open(fw::kOpenExclusive), fw::kStatusTableLocked);
  fw::dbi_close(u);
  EXPECT_GE(Open(fw::kOpenExclusive), 0);
}

TEST_P(DbSemanticsTest, WorkTableCreateEmptyDrop) {
  std::string path = fw::buildpath("WORKDD", "wk00042.t");
  ASSERT_EQ(fw::dbi_open(path.c_str(), fw::kOpenUpdate), fw::kStatusMissing);
  // 30-byte rows; key 1 bytes 0-9 (unique), key 2 bytes 20-24.
  ASSERT_EQ(fw::dbi_create(path.c_str(), 0, 30, -1, 1, 0, 10, 20, 5, 0, 0), 0);
  EXPECT_EQ(fw::dbi_create(path.c_str(), 0, 30, -1, 1, 0, 10, 20, 5, 0, 0), 0) << "same again";
  EXPECT_EQ(fw::DBIsTablefd(fw::dbi_open(path.c_str(), fw::kOpenRead)), 0);
  int h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  auto row = [](const char* k1, const char* k2) {
    std::string r(30, '\0');
    std::memcpy(r.data(), k1, std::strlen(k1));
    std::memcpy(r.data() + 12, "\x01\x02\x03", 3);
    std::memcpy(r.data() + 20, k2, std::strlen(k2));
    return r;
  };
  ASSERT_EQ(fw::dbi_write(h, row("file2.txt", "b").data(), 30), 1);
  ASSERT_EQ(fw::dbi_write(h, row("file1.txt", "b").data(), 30), 1);
  EXPECT_EQ(fw::dbi_write(h, row("file1.txt", "c").data(), 30), 0);
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  std::string got(30, '\0');
  char key[32] = "file1.txt";
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key, 1, 0, got.data(), 30), 1);
  EXPECT_EQ(got, row("file1.txt", "b"));
  char key2[32] = "b";
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, key2, 2, 0, got.data(), 30), 1);
  EXPECT_EQ(got, row("file2.txt", "b")) << "first written first";
  ASSERT_EQ(fw::dbi_drop(path.c_str(), -1, 1), 0);
  EXPECT_EQ(fw::dbi_read(h, fw::kReadFirst, key, 1, 0, got.data(), 30), 0);
  EXPECT_EQ(Status(), fw::kStatusEndOfFile);
  ASSERT_EQ(fw::dbi_drop(path.c_str(), 0, 1), 0);
  EXPECT_EQ(fw::dbi_read(h, fw::kReadFirst, key, 1, 0, got.data(), 30), 0) << "closed by drop";
  EXPECT_EQ(fw::dbi_open(path.c_str(), fw::kOpenUpdate), fw::kStatusMissing);
  EXPECT_EQ(fw::dbi_drop(path.c_str(), 0, 1), fw::kStatusMissing);
  // With the duplicate flag key 1 admits equal keys.
  ASSERT_EQ(fw::dbi_create(path.c_str(), -1, 30, -1, 1, 0, 10, 0, 0), 0);
  h = fw::dbi_open(path.c_str(), fw::kOpenUpdate);
  EXPECT_EQ(fw::dbi_write(h, row("same", "x").data(), 30), 1);
  EXPECT_EQ(fw::dbi_write(h, row("same", "y").data(), 30), 1);
}

// A work table kept for the run: emptied at each use, the same table all
// along, removed at the end of the run; after an aborted run whose rollback
// took the table away the end of the run has nothing left to remove.
TEST_P(DbSemanticsTest, RunWorkTableIsEmptiedForEachUseAndRemovedAtTheEndOfTheRun) {
  // The end of the run as tmain has it: the database layer's hook first.
  fw::add_end_of_run_hook(fw::db_end_of_run);
  const std::string path = fw::buildpath("WORKDD", "wk00061.t");
  const std::string row(30, 'r');
  auto rows = [&] {
    const int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
    if (h < 0) return -1;
    int n = 0;
    std::string got(30, '\0');
    char key[32] = "";
    for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, got.data(), 30) == 1;
         mode = fw::kReadNext) {
      ++n;
    }
    fw::dbi_close(h);
    return n;
  };
  EXPECT_EQ(fw::run_work_table_reset(path), fw::kStatusMissing) << "never made";
  EXPECT_EQ(fw::run_work_tables_kept(), 0);
  for (int use = 0; use < 2; ++use) {
    ASSERT_EQ(fw::dbi_create(path.c_str(), 0, 30, -1, 1, 0, 10, 0, 0), 0);
    ASSERT_EQ(fw::run_work_table_reset(path), 0);
    EXPECT_EQ(rows(), 0) << "use " << use;
    const int h = fw::dbi_open(path.c_str(), fw::kOpenExclusive);
    ASSERT_GE(h, 0);
    std::string r = row;
    r[0] = static_cast<char>('a' + use);
    ASSERT_EQ(fw::dbi_write(h, r.data(), 30), 1);
    ASSERT_EQ(fw::dbi_write(h, row.data(), 30), 1);
    fw::dbi_close(h);
    EXPECT_EQ(rows(), 2) << "use " << use;
  }
  EXPECT_EQ(fw::run_work_tables_kept(), 1) << "one table, however often it is used";
  EXPECT_EQ(fw::end_of_run(0, false), 0);
  EXPECT_EQ(fw::dbi_exists(path.c_str()), 0);
  EXPECT_EQ(fw::run_work_tables_kept(), 0);

  // Made inside a transaction that the abort rolls back.
  ASSERT_EQ(fw::dbi_beginx(), 0);
  ASSERT_EQ(fw::dbi_create(path.c_str(), 0, 30, -1, 1, 0, 10, 0, 0), 0);
  ASSERT_EQ(fw::run_work_table_reset(path), 0);
  EXPECT_EQ(fw::end_of_run(1, true), 1);
  EXPECT_EQ(fw::dbi_in_transaction(), false);
  EXPECT_EQ(fw::dbi_exists(path.c_str()), 0);
  EXPECT_EQ(fw::run_work_tables_kept(), 0);
}

TEST_P(DbSemanticsTest, RenameMovesRowsAndKeysAndReplacesOnlyWhenAsked) {
  const std::string from = fw::buildpath("WORKDD", "wk00051.t");
  const std::string to = fw::buildpath("WORKDD", "wk00052.t");
  const std::string other = fw::buildpath("WORKDD", "wk00053.t");
  auto row = [](const char* k1, const char* k2) {
    std::string r(30, '\0');
    std::memcpy(r.data(), k1, std::strlen(k1));
    std::memcpy(r.data() + 20, k2, std::strlen(k2));
    return r;
  };
  for (const std::string* path : {&from, &other}) {
    ASSERT_EQ(fw::dbi_create(path->c_str(), 0, 30, -1, 1, 0, 10, 20, 5, 0, 0), 0);
    int h = fw::dbi_open(path->c_str(), fw::kOpenUpdate);
    ASSERT_GE(h, 0);
    ASSERT_EQ(fw::dbi_write(h, row(path == &from ? "a1" : "z9", "k").data(), 30), 1);
    ASSERT_EQ(fw::dbi_write(h, row(path == &from ? "a2" : "z8", "j").data(), 30), 1);
  }
  const int held = fw::dbi_open(from.c_str(), fw::kOpenRead);
  ASSERT_EQ(fw::dbi_rename(from.c_str(), to.c_str(), 0), 0);
  std::string got(30, '\0');
  char key[32] = "";
  EXPECT_EQ(fw::dbi_read(held, fw::kReadFirst, key, 1, 0, got.data(), 30), 0) << "closed";
  EXPECT_EQ(fw::dbi_exists(from.c_str()), 0);
  int h = fw::dbi_open(to.c_str(), fw::kOpenUpdate);
  ASSERT_GE(h, 0);
  char k2[32] = "j";
  ASSERT_EQ(fw::dbi_read(h, fw::kReadDirect, k2, 2, 0, got.data(), 30), 1) << "second key";
  EXPECT_EQ(got, row("a2", "j"));
  EXPECT_EQ(fw::dbi_write(h, row("a1", "x").data(), 30), 0) << "key 1 still unique";
  EXPECT_EQ(Status(), fw::kStatusDuplicate);
  // A new table under the old name takes the old name's indexes again.
  ASSERT_EQ(fw::dbi_create(from.c_str(), 0, 30, -1, 1, 0, 10, 20, 5, 0, 0), 0);
  // An existing target stays unless replacing is asked for.
  EXPECT_EQ(fw::dbi_rename(other.c_str(), to.c_str(), 0), fw::kStatusDuplicate);
  ASSERT_EQ(fw::dbi_rename(other.c_str(), to.c_str(), 1), 0);
  h = fw::dbi_open(to.c_str(), fw::kOpenRead);
  std::vector<std::string> keys;
  for (int mode = fw::kReadFirst; fw::dbi_read(h, mode, key, 1, 0, got.data(), 30);
       mode = fw::kReadNext) {
    keys.push_back(got.c_str());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"z8", "z9"}));
  EXPECT_EQ(fw::dbi_rename(other.c_str(), to.c_str(), 1), fw::kStatusMissing);
}

TEST_P(DbSemanticsTest, ClearDownRemovesRowsReadAndNotKept) {
  Fill({"A", "B", "C", "D", "E"});
  int h = fw::dbi_genbeginclrdwn(TablePath().c_str(), "fwtest", "", 0, 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(Open(fw::kOpenUpdate), fw::kStatusTableLocked);
  for (ReadResult r = Read(h, fw::kReadFirst); r.ok; r = Read(h, fw::kReadNext)) {
    if (r.code() == "B" || r.code() == "D") {
      EXPECT_EQ(fw::dbi_keepclrdwn(h), 0);
    }
    if (r.code() == "D") break;  // E is never read
  }
  ASSERT_EQ(fw::dbi_endclrdwn(h), 0);
  int r = Open(fw::kOpenRead);
  EXPECT_EQ(Scan(r, 1), "B,D,E");
}

TEST_P(DbSemanticsTest, ClearDownClosedWithoutEndRemovesNothing) {
  Fill({"A", "B"});
  int h = fw::dbi_genbeginclrdwn(TablePath().c_str(), nullptr, "", 0, 0);
  ASSERT_GE(h, 0);
  Read(h, fw::kReadFirst);
  fw::dbi_close(h);
  EXPECT_EQ(Scan(Open(fw::kOpenRead), 1), "A,B");
}

TEST_P(DbSemanticsTest, CloseNotifiesCellsAndCallbacks) {
  static int calls = 0;
  static int closed_handle = -2;
  calls = 0;
  int cell = -5;
  ASSERT_EQ(fw::copen(TablePath().c_str(), fw::kOpenRead, &cell), 1);
  ASSERT_GE(cell, 0);
  EXPECT_EQ(Status(), cell);
  auto routine = [](void* data) {
    ++calls;
    *static_cast<int*>(data) += 1;
    return 0;
  };
  int data = 0;
  EXPECT_EQ(fw::onclose(cell, routine, &data, 1), 0);
  EXPECT_EQ(fw::onclose(cell, routine, &data, 1), 0);
  EXPECT_EQ(fw::onclose_file([](int h) { return closed_handle = h; }, cell, 1), 0);
  int h = cell;
  fw::dbi_close(-1, 0);
  EXPECT_EQ(cell, -1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(data, 1);
  EXPECT_EQ(closed_handle, h);
  EXPECT_EQ(fw::onclose(h, routine, &data, 1), -1) << "no such handle";
  int missing = 7;
  EXPECT_EQ(fw::cgopen((fw::buildpath("WORKDD", "nope.t")).c_str(), "", fw::kOpenRead, &missing),
            0);
  EXPECT_EQ(missing, fw::kStatusMissing);
}

// A handle's filter selects the rows its sequential reads visit; a direct
// read finds the row its key names, also a row read and rewritten so that
// it no longer meets the filter (a posting run marking its rows posted).
TEST_P(DbSemanticsTest, FilteredHandleFindsARowByItsKey) {
  Fill({"A", "C", "E"}, "G1");
  Fill({"B", "D"}, "G2");
  int h = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::DBFilter(h, "grp = 'G1'"), 0);
  EXPECT_EQ(Scan(h, 1), "A,C,E");
  // Left out by the filter, found by its key; the next read goes on among
  // the rows that meet it.
  EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, "B")), "B");
  EXPECT_EQ(Outcome(Read(h, fw::kReadNext)), "C");
  EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, "D", 1, 1)), "D");
  ASSERT_EQ(fw::dbi_unlock(h), 0);
  EXPECT_EQ(Outcome(Read(h, fw::kReadPrevious)), "C");
  // A missing key still positions before the next row that meets it.
  EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, "BB")), "status -2");
  EXPECT_EQ(Outcome(Read(h, fw::kReadNext)), "C");
  EXPECT_EQ(Outcome(Read(h, fw::kReadDirect, "DD")), "status -2");
  EXPECT_EQ(Outcome(Read(h, fw::kReadNext)), "E");
  // Read with lock, rewritten out of the filter, read again by its key.
  ASSERT_EQ(Read(h, fw::kReadDirect, "C", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_rewrt(h, Row("C", "G2").data(), kRecLen), 1);
  ReadResult again = Read(h, fw::kReadDirect, "C");
  EXPECT_EQ(Outcome(again), "C");
  EXPECT_EQ(again.row.substr(kGrp, 2), "G2");
  EXPECT_EQ(Scan(h, 1), "A,E");
  ASSERT_EQ(fw::DBFilter(h, ""), 0);
  EXPECT_EQ(Scan(h, 1), "A,B,C,D,E");
  fw::dbi_close(h);
}

// A program run's close-all closes the handles the run opened; a handle
// opened before the run began stays open through it and after its end.
TEST_P(DbSemanticsTest, CloseAllOfARunLeavesHandlesOpenedBeforeIt) {
  Fill({"A", "B"});
  const int before = Open(fw::kOpenRead);
  ASSERT_GE(before, 0);
  ASSERT_EQ(Outcome(Read(before, fw::kReadFirst)), "A");
  fw::db_begin_run();
  const int inner = Open(fw::kOpenUpdate);
  ASSERT_GE(inner, 0);
  int cell = -5;
  ASSERT_EQ(fw::copen(TablePath().c_str(), fw::kOpenRead, &cell), 1);
  Write(inner, Row("C"));
  EXPECT_EQ(fw::dbi_close(-1, 0), 0);
  EXPECT_EQ(cell, -1);
  EXPECT_EQ(Read(inner, fw::kReadFirst).status, -1) << "closed by the run's close-all";
  EXPECT_EQ(Outcome(Read(before, fw::kReadNext)), "B");
  const int late = Open(fw::kOpenRead);
  ASSERT_GE(late, 0);
  fw::db_end_of_run(false);
  EXPECT_EQ(Read(late, fw::kReadFirst).status, -1) << "closed at the run's end";
  // The handle from before goes on where it stood, and sees the run's row.
  EXPECT_EQ(Outcome(Read(before, fw::kReadNext)), "C");
  EXPECT_EQ(Scan(before, 1), "A,B,C");
  // Outside every run close-all closes the handles opened outside runs.
  EXPECT_EQ(fw::dbi_close(-1, 0), 0);
  EXPECT_EQ(Read(before, fw::kReadFirst).status, -1);
}

TEST_P(DbSemanticsTest, SequenceNumbersIncrease) {
  char a[9], b[9];
  ASSERT_EQ(fw::seqno(a), 0);
  ASSERT_EQ(fw::seqno(b), 0);
  EXPECT_EQ(std::strlen(a), 8u);
  EXPECT_LT(std::string(a), std::string(b));
}

// Direct reads inside a transaction are answered from what the transaction
// read before; every change this process makes through any handle is seen.
class DbReadCacheTest : public DbSemanticsTest {
 protected:
  // Opens the company database's transaction, as an import's commit group.
  void Begin() {
    ASSERT_EQ(fw::dbi_beginx(), 0);
    ASSERT_EQ(fw::dbi_savepointx(), 0);
  }
  // Locks row `code` through `h` and rewrites it as `row`.
  void Rewrite(int h, const std::string& code, const std::string& row) {
    ASSERT_EQ(Read(h, fw::kReadDirect, code, 1, 1).ok, 1) << code;
    ASSERT_EQ(fw::dbi_rewrt(h, row.data(), kRecLen), 1) << "status " << Status();
  }
  void Erase(int h, const std::string& code) {
    ASSERT_EQ(Read(h, fw::kReadDirect, code, 1, 1).ok, 1) << code;
    ASSERT_EQ(fw::dbi_erase(h), 1) << "status " << Status();
  }
  void ReadAndChangeAtRandom(bool ahead);
  // A direct read through `reader`: its outcome and whether it went to the
  // table.
  struct ReadCase {
    std::string key;
    int keyno;
    std::string outcome;
    bool sent;
  };
  void ExpectReads(int reader, const std::string& when, const std::vector<ReadCase>& cases) {
    for (const ReadCase& c : cases) {
      const uint64_t before = fw::dbi::KeyedReadsSent();
      EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, c.key, c.keyno)), c.outcome)
          << when << ": " << c.key;
      EXPECT_EQ(fw::dbi::KeyedReadsSent() > before, c.sent) << when << ": " << c.key;
    }
  }
};

TEST_P(DbReadCacheTest, RewritesThroughAnotherHandleAreSeen) {
  Fill({"A", "B", "C"});
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  // The reader reads the row between the writer's lock and its rewrite.
  ASSERT_EQ(Read(writer, fw::kReadDirect, "B", 1, 1).ok, 1);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "B").row), "B-t");
  ASSERT_EQ(fw::dbi_rewrt(writer, Row("B", "G1", 0, "changed").data(), kRecLen), 1);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "B").row), "changed") << "same keys";

  ASSERT_EQ(Read(writer, fw::kReadDirect, "B", 1, 1).ok, 1);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "B").row), "changed");
  ASSERT_EQ(fw::dbi_rewrt(writer, Row("E", "G1", 0, "moved").data(), kRecLen), 1);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "B").status, fw::kStatusMissing) << "key changed";
  EXPECT_EQ(Read(reader, fw::kReadNext).code(), "C");
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "E").row), "moved");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

TEST_P(DbReadCacheTest, InsertsAndErasesAreSeen) {
  Fill({"A", "C"});
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "B").status, fw::kStatusMissing);
  EXPECT_EQ(Read(reader, fw::kReadNext).code(), "C");
  EXPECT_EQ(Read(reader, fw::kReadDirect, "D").status, fw::kStatusMissing);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "G2", 2).status, fw::kStatusMissing);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "C").code(), "C");

  Write(writer, Row("B"));
  Write(writer, Row("X", "G2"));
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "B")), "B") << "a row now has the key";
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "G2", 2)), "X") << "a second key";
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "D")),
            "status " + std::to_string(fw::kStatusMissing));
  EXPECT_EQ(Read(reader, fw::kReadNext).code(), "X") << "the row after the missing key";

  Erase(writer, "C");
  EXPECT_EQ(Read(reader, fw::kReadDirect, "C").status, fw::kStatusMissing);
  EXPECT_EQ(Read(reader, fw::kReadNext).code(), "X");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

TEST_P(DbReadCacheTest, RollingBackASavepointRestoresWhatIsRead) {
  Fill({"A"});
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "A-t");
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Rewrite(writer, "A", Row("A", "G1", 0, "inner"));
  Write(writer, Row("B"));
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "inner");
  EXPECT_EQ(Read(reader, fw::kReadDirect, "B").ok, 1);
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "A-t");
  EXPECT_EQ(Read(reader, fw::kReadDirect, "B").status, fw::kStatusMissing);
  ASSERT_EQ(fw::dbi_abortx(), 0);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "A").ok, 1);
}

TEST_P(DbReadCacheTest, ChangesMadeBySqlAreSeen) {
  Fill({"A", "B"});
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  EXPECT_EQ(Get<double>(Read(reader, fw::kReadDirect, "A").row, kAmount), 1.5);
  EXPECT_EQ(Get<double>(Read(reader, fw::kReadDirect, "B").row, kAmount), 1.5);
  const char* columns[] = {"amount"};
  const double amounts[] = {2.0};
  ASSERT_EQ(fw::DBAddToColumns(writer, 1, "A", columns, amounts, 1), 0);
  EXPECT_EQ(Get<double>(Read(reader, fw::kReadDirect, "A").row, kAmount), 3.5) << "added to";
  EXPECT_EQ(Get<double>(Read(reader, fw::kReadDirect, "B").row, kAmount), 1.5);
  ASSERT_EQ(fw::DBUpdate(writer, "title = 'by update'", "code = 'B'"), 0);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "B").row), "by update");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// Outside a transaction every read goes to the table: another program's
// committed change is seen at once.
TEST_P(DbReadCacheTest, OutsideATransactionOtherSessionsChangesAreSeen) {
  Fill({"A"});
  int reader = Open(fw::kOpenRead);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "A-t");
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenUpdate);
  Rewrite(other, "A", Row("A", "G1", 0, "elsewhere"));
  fw::db_session(previous);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "elsewhere");
}

// What a transaction read is still good after its commit where nothing has
// written since: on SQLite the next transaction answers from the cache when
// the database file is as the commit left it. Another connection's commit or
// a rollback in between sends the read to the table. On PostgreSQL every
// transaction reads afresh.
TEST_P(DbReadCacheTest, ReadsAfterACommitGoToTheTableOnlyWhereTheDatabaseMayHaveChanged) {
  Fill({"A"});
  int reader = Open(fw::kOpenRead);
  struct Case {
    const char* between;
    const char* title;  // A's title seen afterwards
    bool sent;          // the read after it goes to the table
  };
  const Case cases[] = {{"nothing", "A-t", pg()},
                        {"another connection's commit", "elsewhere", true},
                        {"nothing again", "elsewhere", pg()},
                        {"a rolled-back rewrite", "elsewhere", true},
                        {"a locked read and rewrite of this session", "mine", pg()}};
  for (const Case& c : cases) {
    const std::string between = c.between;
    Begin();
    ASSERT_EQ(Read(reader, fw::kReadDirect, "A").ok, 1) << c.between;
    ASSERT_EQ(fw::dbi_commitx(), 0);
    if (between == "another connection's commit") {
      int previous = fw::db_session(1);
      int other = Open(fw::kOpenUpdate);
      Rewrite(other, "A", Row("A", "G1", 0, "elsewhere"));
      fw::db_session(previous);
    } else if (between == "a rolled-back rewrite") {
      Begin();
      int writer = Open(fw::kOpenUpdate);
      Rewrite(writer, "A", Row("A", "G1", 0, "undone"));
      ASSERT_EQ(fw::dbi_abortx(), 0);
    } else if (between == "a locked read and rewrite of this session") {
      Begin();
      int writer = Open(fw::kOpenUpdate);
      Rewrite(writer, "A", Row("A", "G1", 0, "mine"));
      ASSERT_EQ(fw::dbi_commitx(), 0);
    }
    Begin();
    const uint64_t before = fw::dbi::KeyedReadsSent();
    ReadResult r = Read(reader, fw::kReadDirect, "A");
    ASSERT_EQ(r.ok, 1) << c.between;
    EXPECT_EQ(fw::dbi::KeyedReadsSent() > before, c.sent) << c.between;
    EXPECT_EQ(TitleOf(r.row), c.title) << c.between;
    ASSERT_EQ(fw::dbi_commitx(), 0);
  }
}

// On PostgreSQL another session may commit while a transaction is open: a
// read with lock reads the row itself, and the reads after it see that row.
TEST_P(DbReadCacheTest, AReadWithLockRefreshesTheRow) {
  if (!pg()) GTEST_SKIP() << "SQLite's open transaction holds every other writer off";
  Fill({"A"});
  Begin();
  int reader = Open(fw::kOpenUpdate);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "A-t");
  int previous = fw::db_session(1);
  int other = Open(fw::kOpenUpdate);
  Rewrite(other, "A", Row("A", "G1", 0, "elsewhere"));
  fw::db_session(previous);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A", 1, 1).row), "elsewhere");
  ASSERT_EQ(fw::dbi_unlock(reader), 0);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "elsewhere");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// A row the transaction holds (read with lock, or rewritten) is locked until
// the transaction ends: reading it with lock again sends nothing and gives the
// row as the transaction left it, through any handle, and it can be rewritten
// again. A rollback to a savepoint gives the lock back on PostgreSQL and the
// row its earlier contents: the next read with lock goes to the table.
TEST_P(DbReadCacheTest, AHeldRowIsReadWithLockAgainWithoutAStatement) {
  Fill({"A", "B"});
  Begin();
  int first = Open(fw::kOpenUpdate), second = Open(fw::kOpenUpdate);
  uint64_t before = fw::dbi::KeyedReadsSent();
  ASSERT_EQ(Read(first, fw::kReadDirect, "A", 1, 1).ok, 1);
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 1u) << "the first read with lock";
  ASSERT_EQ(fw::dbi_unlock(first), 0);

  struct Case {
    const char* what;
    int handle;
    const char* title;  // rewritten to, after the read
  };
  const Case cases[] = {{"again, same handle", first, "one"},
                        {"another handle", second, "two"},
                        {"after its rewrite", first, "three"}};
  std::string expected = "A-t";
  for (const Case& c : cases) {
    before = fw::dbi::KeyedReadsSent();
    ReadResult r = Read(c.handle, fw::kReadDirect, "A", 1, 1);
    ASSERT_EQ(r.ok, 1) << c.what;
    EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 0u) << c.what;
    EXPECT_EQ(TitleOf(r.row), expected) << c.what;
    ASSERT_EQ(fw::dbi_rewrt(c.handle, Row("A", "G1", 0, c.title).data(), kRecLen), 1) << c.what;
    expected = c.title;
  }
  // A key the transaction has not locked is read from the table.
  before = fw::dbi::KeyedReadsSent();
  ASSERT_EQ(Read(second, fw::kReadDirect, "B", 1, 1).ok, 1);
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 1u);

  ASSERT_EQ(fw::dbi_savepointx(), 0);
  Rewrite(first, "A", Row("A", "G1", 0, "inner"));
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  before = fw::dbi::KeyedReadsSent();
  ReadResult r = Read(first, fw::kReadDirect, "A", 1, 1);
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 1u) << "after a rollback to a savepoint";
  EXPECT_EQ(TitleOf(r.row), "three");
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(TitleOf(Read(first, fw::kReadDirect, "A").row), "three");
}

// On SQLite the open transaction holds the database's write lock: a row its
// reads have found (by its own key, or as the row after a missing key) is
// read with lock again without a statement, gives the row as the transaction
// sees it and can be rewritten. A key the reads found missing, and any key
// after a rollback to a savepoint, is read from the table.
TEST_P(DbReadCacheTest, OnSqliteARowTheTransactionReadIsLockedWithoutAStatement) {
  if (pg()) GTEST_SKIP() << "another session may change a row read without lock";
  Fill({"A", "C", "E"});
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  ASSERT_EQ(Read(reader, fw::kReadDirect, "A").ok, 1);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "B").ok, 0);  // finds C after it
  EXPECT_EQ(Read(reader, fw::kReadDirect, "D").ok, 0);  // finds E after it
  Rewrite(writer, "E", Row("E", "G1", 0, "changed"));
  struct Case {
    const char* key;
    int ok;
    uint64_t reads;
    const char* title;
  };
  const Case cases[] = {{"A", 1, 0, "A-t"},      // read by its key
                        {"C", 1, 0, "C-t"},      // found after a missing key
                        {"E", 1, 0, "changed"},  // rewritten since
                        {"B", 0, 1, ""}};        // missing: the table tells
  for (const Case& c : cases) {
    const uint64_t before = fw::dbi::KeyedReadsSent();
    ReadResult r = Read(writer, fw::kReadDirect, c.key, 1, 1);
    EXPECT_EQ(r.ok, c.ok) << c.key;
    EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, c.reads) << c.key;
    if (c.ok) {
      EXPECT_EQ(TitleOf(r.row), c.title) << c.key;
      ASSERT_EQ(fw::dbi_rewrt(writer, Row(c.key, "G1", 0, "mine").data(), kRecLen), 1) << c.key;
      ASSERT_EQ(fw::dbi_unlock(writer), 0);
    }
  }
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "A").row), "mine");
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  const uint64_t before = fw::dbi::KeyedReadsSent();
  EXPECT_EQ(TitleOf(Read(writer, fw::kReadDirect, "A", 1, 1).row), "mine");
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 1u) << "after a rollback to a savepoint";
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "C").row), "mine");
}

// Rows inserted through a handle marked to hold them are read with lock
// again without a statement, once each, as they were written; a change of
// the table other than an insert, a rewrite of a row read, or a rollback to
// a savepoint sends the read to the table again.
TEST_P(DbReadCacheTest, HeldInsertsAreReadWithLockWithoutAStatement) {
  Fill({"A"});
  Begin();
  int writer = Open(fw::kOpenUpdate), other = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_hold_written(writer, 1), 0);
  for (const char* code : {"B", "C", "D"}) {
    ASSERT_EQ(fw::dbi_write(writer, Row(code, "G1", 0, std::string(code) + "-new").data(), kRecLen),
              1);
  }
  ASSERT_EQ(fw::dbi_hold_written(writer, 0), 0);
  ASSERT_EQ(fw::dbi_write(other, Row("E").data(), kRecLen), 1) << "an insert keeps them";
  uint64_t before = fw::dbi::KeyedReadsSent();
  ReadResult b = Read(other, fw::kReadDirect, "B", 1, 1);
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(TitleOf(b.row), "B-new");
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 0u);
  ASSERT_EQ(fw::dbi_rewrt(other, Row("B", "G1", 0, "B-numbered").data(), kRecLen), 1);
  before = fw::dbi::KeyedReadsSent();
  EXPECT_EQ(TitleOf(Read(writer, fw::kReadDirect, "C", 1, 1).row), "C-new");
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 0u) << "after a rewrite of a row read";
  EXPECT_EQ(TitleOf(Read(writer, fw::kReadDirect, "B", 1, 1).row), "B-numbered");

  // A bulk change of the table: D is read from the table, as changed.
  ASSERT_EQ(fw::DBUpdate(other, "title = 'by update'", "code = 'D'"), 0);
  before = fw::dbi::KeyedReadsSent();
  EXPECT_EQ(TitleOf(Read(writer, fw::kReadDirect, "D", 1, 1).row), "by update");
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 1u);

  // An insert rolled back to its savepoint is gone.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  ASSERT_EQ(fw::dbi_hold_written(writer, 1), 0);
  ASSERT_EQ(fw::dbi_write(writer, Row("F").data(), kRecLen), 1);
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  EXPECT_EQ(Read(writer, fw::kReadDirect, "F", 1, 1).status, fw::kStatusMissing);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(TitleOf(Read(writer, fw::kReadDirect, "B").row), "B-numbered");
}

// Rows read with lock ahead (PostgreSQL, in one statement) are read with
// lock again without a statement, once each, as they stand; rows outside the
// range, rows the condition leaves out and rows another session holds are
// read from the table as before, and a rollback to a savepoint sends the
// reads to the table again. On SQLite nothing is read ahead and every read
// answers as without it.
TEST_P(DbReadCacheTest, RowsLockedAheadAreReadWithLockWithoutAStatement) {
  Fill({"A", "B", "C", "D", "E", "F"});
  int previous = -1;
  if (pg()) {
    // Another session holds C.
    previous = fw::db_session(1);
    ASSERT_EQ(fw::dbi_beginx(), 0);
    int other = Open(fw::kOpenUpdate);
    ASSERT_EQ(Read(other, fw::kReadDirect, "C", 1, 1).ok, 1);
    fw::db_session(previous);
  }
  Begin();
  int walk = Open(fw::kOpenUpdate), writer = Open(fw::kOpenUpdate);
  long count = -1;
  ASSERT_EQ(fw::DBLockRowsAhead(walk, "A", "E", "code <> 'B'", &count), 0);
  EXPECT_EQ(count, pg() ? 3 : 0) << "A, D and E: B left out, C held elsewhere, F after the range";
  EXPECT_EQ(fw::DBLockRowsAhead(walk, "A", "E", "code = ;", nullptr),
            pg() ? fw::kStatusMissing : 0) << "a condition refused";
  ASSERT_EQ(fw::dbi_write(writer, Row("G").data(), kRecLen), 1) << "an insert keeps them";
  struct Case {
    const char* key;
    int status;
    uint64_t reads;  // on PostgreSQL: none, or at least this many
    const char* title;
  };
  const Case cases[] = {{"A", 0, 0, "A-t"},  // rewritten below
                        {"B", 0, 1, "B-t"},
                        {"C", fw::kStatusRowLocked, 1, "C-t"},
                        {"D", 0, 0, "D-t"},
                        {"F", 0, 1, "F-t"},
                        {"A", 0, 0, "A-mine"}};  // held as any row read with lock
  for (const Case& c : cases) {
    const uint64_t before = fw::dbi::KeyedReadsSent();
    ReadResult r = Read(writer, fw::kReadDirect, c.key, 1, 1);
    EXPECT_EQ(r.status, pg() ? c.status : 0) << c.key;
    if (pg() && c.reads == 0) {
      EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 0u) << c.key;
    } else if (pg()) {
      EXPECT_GE(fw::dbi::KeyedReadsSent() - before, c.reads) << c.key;
    }
    if (!r.ok) continue;
    EXPECT_EQ(TitleOf(r.row), c.title) << c.key;
    if (std::string(c.key) == "A") {
      ASSERT_EQ(fw::dbi_rewrt(writer, Row("A", "G1", 0, "A-mine").data(), kRecLen), 1);
    }
    ASSERT_EQ(fw::dbi_unlock(writer), 0);
  }
  // E, still held, after a rollback to a savepoint: read from the table.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  const uint64_t before = fw::dbi::KeyedReadsSent();
  ReadResult e = Read(writer, fw::kReadDirect, "E", 1, 1);
  EXPECT_EQ(TitleOf(e.row), "E-t");
  EXPECT_EQ(fw::dbi::KeyedReadsSent() - before, 1u) << "after a rollback to a savepoint";
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(TitleOf(Read(writer, fw::kReadDirect, "A").row), "A-mine");
  if (pg()) {
    fw::db_session(1);
    fw::dbi_abortx();
    fw::db_session(previous);
  }
}

// On PostgreSQL a row another session holds is still reported as held, and a
// row this transaction read without lock is read with lock from the table
// (another session may have changed it meanwhile).
TEST_P(DbReadCacheTest, OnlyRowsTheTransactionLockedAreAnsweredAsHeld) {
  if (!pg()) GTEST_SKIP() << "SQLite's open transaction holds every other writer off";
  Fill({"A", "B"});
  Begin();
  int mine = Open(fw::kOpenUpdate);
  ASSERT_EQ(Read(mine, fw::kReadDirect, "A", 1, 1).ok, 1);
  EXPECT_EQ(TitleOf(Read(mine, fw::kReadDirect, "B").row), "B-t");
  int previous = fw::db_session(1);
  ASSERT_EQ(fw::dbi_beginx(), 0);
  int other = Open(fw::kOpenUpdate);
  EXPECT_EQ(Read(other, fw::kReadDirect, "A", 1, 1).status, fw::kStatusRowLocked);
  ASSERT_EQ(Read(other, fw::kReadDirect, "B", 1, 1).ok, 1);
  ASSERT_EQ(fw::dbi_rewrt(other, Row("B", "G1", 0, "elsewhere").data(), kRecLen), 1);
  ASSERT_EQ(fw::dbi_commitx(), 0);
  fw::db_session(previous);
  const uint64_t before = fw::dbi::KeyedReadsSent();
  EXPECT_EQ(TitleOf(Read(mine, fw::kReadDirect, "B", 1, 1).row), "elsewhere");
  EXPECT_GE(fw::dbi::KeyedReadsSent() - before, 1u);
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// Rows fetched ahead stay good across a rewrite that keeps the keys, and
// show the rewritten row.
// A row the cache holds under several entries (found by either key, and as
// the first row after a missing key on either) is the same row in all of
// them: a rewrite shows in every one, an erase leaves none of them.
TEST_P(DbReadCacheTest, EveryEntryOfARowFollowsItsChanges) {
  Fill({"A", "D"}, "G1");
  Fill({"B"}, "G2");
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  ASSERT_EQ(Read(writer, fw::kReadDirect, "B", 1, 1).ok, 1);
  struct Case {
    std::string key;
    int keyno;
  };
  const std::vector<Case> entries = {{"B", 1}, {"AZ", 1}, {"G2", 2}, {"G1Z", 2}};
  // Each direct read's outcome, the row it found or else the row after the
  // missing key (code and title), and whether it reached the table.
  auto read_all = [&](bool expect_sent, const std::string& title) {
    for (const Case& c : entries) {
      const uint64_t before = fw::dbi::KeyedReadsSent();
      ReadResult r = Read(reader, fw::kReadDirect, c.key, c.keyno);
      if (!expect_sent) {
        EXPECT_EQ(fw::dbi::KeyedReadsSent(), before) << c.key;
      }
      EXPECT_EQ(r.ok, c.key == "B" || c.key == "G2") << c.key;
      if (!r.ok) r = Read(reader, fw::kReadNext, "", c.keyno);
      EXPECT_EQ(Outcome(r) + " " + TitleOf(r.row), "B " + title) << c.key;
    }
  };
  read_all(true, "B-t");
  read_all(false, "B-t");
  ASSERT_EQ(fw::dbi_rewrt(writer, Row("B", "G2", 0, "changed").data(), kRecLen), 1);
  read_all(false, "changed");

  Erase(writer, "B");
  for (const Case& c : entries) {
    ReadResult r = Read(reader, fw::kReadDirect, c.key, c.keyno);
    EXPECT_EQ(Outcome(r), "status " + std::to_string(fw::kStatusMissing)) << c.key;
    const std::string next = c.keyno == 1 ? "D" : "status " + std::to_string(fw::kStatusEndOfFile);
    EXPECT_EQ(Outcome(Read(reader, fw::kReadNext, "", c.keyno)), next) << c.key;
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

TEST_P(DbReadCacheTest, RowsFetchedAheadShowARewriteThatKeepsTheKeys) {
  std::vector<std::string> codes;
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string(1, c));
  Fill(codes);
  Begin();
  int scan = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  std::string seen;
  for (ReadResult r = Read(scan, fw::kReadFirst); r.ok; r = Read(scan, fw::kReadNext)) {
    seen += r.code();
    if (r.code() == "H") {
      EXPECT_EQ(TitleOf(r.row), "H-t");
    }
    if (r.code() == "T") {
      EXPECT_EQ(TitleOf(r.row), "late");
    }
    if (r.code() == "D") {
      Rewrite(writer, "H", Row("H", "G1", 0, "early"));
      Rewrite(writer, "H", Row("H", "G1", 0, "H-t"));
    }
    if (r.code() == "E") Rewrite(writer, "T", Row("T", "G1", 0, "late"));
  }
  EXPECT_EQ(seen, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// A direct read of a missing key also tells that no row lies between that
// key and the row found after it; later reads of keys in that gap are
// answered from it. Whatever this process changes meanwhile, through any
// handle, every read answers what a read of the table itself answers (a
// handle with a filter always reads the table), on both keys, and the next
// read after it goes on from the same row.
TEST_P(DbReadCacheTest, ReadsInAGapFindWhatTheTableHolds) { ReadAndChangeAtRandom(false); }

// The same with the writer's inserts, rewrites and erases sent ahead
// (dbi_defer_writes; on PostgreSQL inside the transaction they go with the
// next statement, and the read cache follows them without their answers).
TEST_P(DbReadCacheTest, ReadsInAGapFindWhatTheTableHoldsOverWritesSentAhead) {
  ReadAndChangeAtRandom(true);
}

// Reads through the read cache and through a filtered handle (which the
// cache does not answer) agree over random inserts, erases and rewrites of
// a few keys, a savepoint and a rollback to it among them; `ahead` marks the
// writer for deferred writes.
void DbReadCacheTest::ReadAndChangeAtRandom(bool ahead) {
  const std::vector<std::string> pool = {"A", "B",  "BA", "C", "D", "DA", "DB", "E",
                                         "F", "FF", "G",  "H", "K", "L",  "Z"};
  const std::vector<std::string> groups = {"G0", "G1", "G2", "G3"};
  std::map<std::string, std::string> present = {
      {"B", "G1"}, {"D", "G1"}, {"DA", "G2"}, {"H", "G2"}, {"K", "G1"}};
  Fill({"B", "D", "K"}, "G1");
  Fill({"DA", "H"}, "G2");
  Begin();
  int cached = Open(fw::kOpenRead), table = Open(fw::kOpenRead);
  int writer = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::DBFilter(table, "1 = 1"), 0);
  ASSERT_EQ(fw::dbi_defer_writes(writer, ahead ? 1 : 0), 0);
  uint32_t seed = 20261216;
  auto pick = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 16) % n);
  };
  std::map<std::string, std::string> saved;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    if (step == 200) {
      ASSERT_EQ(fw::dbi_savepointx(), 0);
      saved = present;
    }
    if (step == 400) {
      ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
      present = saved;
    }
    const std::string code = pool[pick(pool.size())];
    const bool there = present.count(code) > 0;
    const size_t op = pick(10);
    if (op < 6) {
      const int keyno = 1 + static_cast<int>(pick(2));
      const std::string key = keyno == 1 ? code : groups[pick(groups.size())];
      ASSERT_EQ(Outcome(Read(cached, fw::kReadDirect, key, keyno)),
                Outcome(Read(table, fw::kReadDirect, key, keyno)))
          << "key " << keyno << " " << key;
      ASSERT_EQ(Outcome(Read(cached, fw::kReadNext, "", keyno)),
                Outcome(Read(table, fw::kReadNext, "", keyno)))
          << "after key " << keyno << " " << key;
    } else if (op < 8 && !there) {
      present[code] = groups[pick(groups.size())];
      Write(writer, Row(code, present[code]));
    } else if (op == 8 && there) {
      Erase(writer, code);
      present.erase(code);
    } else if (op == 9 && there) {
      // A new group, or a new code where one is free.
      const std::string moved = pool[pick(pool.size())];
      const std::string grp = groups[pick(groups.size())];
      if (present.count(moved) == 0) {
        Rewrite(writer, code, Row(moved, grp));
        present.erase(code);
        present[moved] = grp;
      } else {
        Rewrite(writer, code, Row(code, grp));
        present[code] = grp;
      }
    }
  }
  std::string codes;
  for (const auto& [code, grp] : present) codes += (codes.empty() ? "" : ",") + code;
  EXPECT_EQ(Scan(table, 1), codes);
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// The row after a missing key (on SQLite read by its id only when it is
// wanted) is the row as the transaction holds it when it is read: by a next
// read, by its own key, with lock, after a rewrite or an erase meanwhile.
TEST_P(DbReadCacheTest, TheRowAfterAMissingKeyIsTheRowAsItIsWhenRead) {
  Fill({"B", "D", "F", "H"});
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "A").status, fw::kStatusMissing);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadNext).row), "B-t") << "the next read";

  EXPECT_EQ(Read(reader, fw::kReadDirect, "C").status, fw::kStatusMissing);
  Rewrite(writer, "D", Row("D", "G1", 0, "changed"));
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadNext).row), "changed") << "rewritten meanwhile";

  EXPECT_EQ(Read(reader, fw::kReadDirect, "E").status, fw::kStatusMissing);
  Erase(writer, "F");
  EXPECT_EQ(Read(reader, fw::kReadNext).code(), "H") << "erased meanwhile";

  EXPECT_EQ(Read(reader, fw::kReadDirect, "G").status, fw::kStatusMissing);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, "H").row), "H-t") << "by its own key";
  EXPECT_EQ(Read(reader, fw::kReadDirect, "G").status, fw::kStatusMissing);
  ReadResult locked = Read(writer, fw::kReadDirect, "H", 1, 1);
  ASSERT_EQ(locked.ok, 1) << "with lock";
  EXPECT_EQ(TitleOf(locked.row), "H-t");
  ASSERT_EQ(fw::dbi_rewrt(writer, Row("H", "G1", 0, "mine").data(), kRecLen), 1);
  EXPECT_EQ(Read(reader, fw::kReadDirect, "G").status, fw::kStatusMissing);
  EXPECT_EQ(TitleOf(Read(reader, fw::kReadNext).row), "mine");
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Scan(reader, 1), "B,D,H");
}

// Reads of keys in a gap an earlier read found are not sent to the table
// again.
TEST_P(DbReadCacheTest, ReadsInAGapAreNotSentToTheTable) {
  Fill({"B", "F"}, "G1");
  Fill({"K"}, "G3");
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  ExpectReads(reader, "first reads",
              {{"C", 1, "status -2", true},   // finds the gap up to F
               {"D", 1, "status -2", false},  // in it
               {"EZZ", 1, "status -2", false},
               {"F", 1, "F", false},          // the row after it, by its own key
               {"FA", 1, "status -2", true},  // past that row: not known
               {"G", 1, "status -2", false},
               {"A", 1, "status -2", true},
               {"G2", 2, "status -2", true},  // a second key, not unique
               {"G2A", 2, "status -2", false},
               {"G3", 2, "K", false}});
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext, "", 2)), "status -4") << "after the last row";
  // A row this process writes into a gap splits it: the row and the keys
  // on either side are still known, on both keys.
  Write(writer, Row("D", "G2"));
  ExpectReads(reader, "after D",
              {{"D", 1, "D", false},
               {"CZ", 1, "status -2", false},
               {"DA", 1, "status -2", false},
               {"F", 1, "F", false},
               {"G2", 2, "D", false},
               {"G2A", 2, "status -2", false},
               {"G3", 2, "K", false}});
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "E")), "status -2");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext)), "F");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "CZ")), "status -2");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext)), "D");
  // An erase drops what was known of the row.
  Erase(writer, "D");
  ExpectReads(reader, "after D went", {{"D", 1, "status -2", true}, {"G2", 2, "status -2", true}});
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext, "", 2)), "K");
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// An insert sent ahead (dbi_defer_writes) keeps the read cache: on
// PostgreSQL, inside the transaction, the entries whose answer the new row
// changes go (their keys are read from the table, behind the insert) and
// the rest, the stretch of missing keys after the new row's keys included,
// still answer without a statement. SQLite writes the row at once and
// follows it as any insert. The answers are the same on both.
TEST_P(DbReadCacheTest, AnInsertSentAheadKeepsWhatItsKeysDoNotChange) {
  Fill({"B", "F"}, "G1");
  Fill({"K"}, "G3");
  Begin();
  int reader = Open(fw::kOpenRead), writer = Open(fw::kOpenUpdate);
  ASSERT_EQ(fw::dbi_defer_writes(writer, 1), 0);
  ExpectReads(reader, "before",
              {{"C", 1, "status -2", true},
               {"F", 1, "F", false},
               {"FA", 1, "status -2", true},
               {"A", 1, "status -2", true},
               {"G1", 2, "B", true},
               {"G2", 2, "status -2", true},
               {"G3", 2, "K", false}});
  Write(writer, Row("D", "G2"));
  const bool pg = this->pg();
  ExpectReads(reader, "after D",
              {{"D", 1, "D", pg},  // its stretch of missing keys went
               {"CZ", 1, "status -2", pg},
               {"DA", 1, "status -2", false},  // the stretch after it
               {"EZZ", 1, "status -2", false},
               {"F", 1, "F", false},
               {"FA", 1, "status -2", false},
               {"A", 1, "status -2", false},
               {"G1", 2, "B", false},
               {"G2", 2, "D", pg},
               {"G2A", 2, "status -2", false},
               {"G3", 2, "K", false}});
  // Rows after a missing key and next reads see the new row.
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "E")), "status -2");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext)), "F");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "CZ")), "status -2");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext)), "D");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadDirect, "G1A", 2)), "status -2");
  EXPECT_EQ(Outcome(Read(reader, fw::kReadNext, "", 2)), "D");
  // The next insert in key order: the keys after it are still known.
  Write(writer, Row("E", "G2"));
  ExpectReads(reader, "after E",
              {{"EA", 1, "status -2", false},
               {"E", 1, "E", pg},
               {"D", 1, "D", false},
               {"G2", 2, "D", true},  // a second row with the key: read again
               {"G2A", 2, "status -2", false}});
  // A duplicate of a key the cache holds: refused at the document's end on
  // PostgreSQL, at once on SQLite; the rollback forgets what was read.
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  if (pg) {
    Write(writer, Row("F", "G4"));
    EXPECT_EQ(fw::dbi_release_savepointx(), fw::kStatusDuplicate);
  } else {
    EXPECT_EQ(fw::dbi_write(writer, Row("F", "G4").data(), kRecLen), 0);
    EXPECT_EQ(Status(), fw::kStatusDuplicate);
    ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  }
  ExpectReads(reader, "after the duplicate", {{"F", 1, "F", true}, {"G4", 2, "status -2", true}});
  ASSERT_EQ(fw::dbi_commitx(), 0);
  EXPECT_EQ(Scan(reader, 1), "B,D,E,F,K");
  EXPECT_EQ(Scan(reader, 2), "B,F,D,E,K");
}

// A balance update (DBAddToColumns) of a row the transaction has read: the
// next read of the row gives what the table holds now, whatever the row held
// (a NULL column counts as zero). On SQLite, whose transaction keeps every
// other writer out, a row its columns give whole is answered with the sum
// without a statement; on PostgreSQL another session may have added to it
// meanwhile, and the row is read again.
TEST_P(DbReadCacheTest, AdditionsAreReadAsTheTableHoldsThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<void(std::string*)> shape;  // the row as written
    const char* sql;                          // then changed by SQL ("" none)
    double added;
    bool cached;  // answered without a statement
  };
  const std::vector<Case> cases = {
      {"plain", [](std::string*) {}, "", 2.25, true},
      {"a NULL column", [](std::string*) {}, "amount = NULL", 2.25, true},
      {"adding zero", [](std::string*) {}, "", -0.0, true},
      {"adding no number", [](std::string*) {}, "", nan, true},
      {"cancelling out", [](std::string*) {}, "", -1.5, true},
      {"bytes after a text's end", [](std::string* r) { (*r)[kTitle + 12] = 'x'; }, "", 2.25,
       false},
      {"negative zero written", [](std::string* r) { Put<double>(r, kAmount, -0.0); }, "", 2.25,
       false},
      {"no number written", [=](std::string* r) { Put<double>(r, kAmount, nan); }, "", 2.25, false},
  };
  const char* columns[] = {"amount"};
  int writer = Open(fw::kOpenUpdate), reader = Open(fw::kOpenRead);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string code = "N" + std::to_string(i);
    std::string row = Row(code);
    c.shape(&row);
    Write(writer, row);
    if (*c.sql) {
      ASSERT_EQ(fw::DBUpdate(writer, c.sql, ("code = '" + code + "'").c_str()), 0);
    }
    Begin();
    ASSERT_EQ(Read(reader, fw::kReadDirect, code).ok, 1);
    ASSERT_EQ(fw::DBAddToColumns(writer, 1, code.c_str(), columns, &c.added, 1), 0);
    const uint64_t before = fw::dbi::KeyedReadsSent();
    ReadResult answered = Read(reader, fw::kReadDirect, code);
    EXPECT_EQ(fw::dbi::KeyedReadsSent() == before, c.cached && !pg());
    fw::dbi::MarkAllStale();  // the same read from the table
    ReadResult table = Read(reader, fw::kReadDirect, code);
    ASSERT_EQ(answered.ok, 1);
    ASSERT_EQ(table.ok, 1);
    EXPECT_EQ(answered.row, table.row);
    ASSERT_EQ(fw::dbi_commitx(), 0);
  }
  // What the sums are where the written row read back whole.
  std::vector<double> sums;
  for (const char* code : {"N0", "N1", "N2", "N4"}) {
    sums.push_back(Get<double>(Read(reader, fw::kReadDirect, code).row, kAmount));
  }
  EXPECT_EQ(sums, (std::vector<double>{3.75, 2.25, 1.5, 0.0}));
  EXPECT_FALSE(std::signbit(sums[3]));
  if (pg()) {
    // Another session adds to the row between this transaction's read and
    // its own addition: the read after it counts both.
    Begin();
    ASSERT_EQ(Get<double>(Read(reader, fw::kReadDirect, "N0").row, kAmount), 3.75);
    const int previous = fw::db_session(1);
    const int other = Open(fw::kOpenUpdate);
    const double ten = 10;
    ASSERT_EQ(fw::DBAddToColumns(other, 1, "N0", columns, &ten, 1), 0);
    fw::dbi_close(other);
    fw::db_session(previous);
    const double five = 5;
    ASSERT_EQ(fw::DBAddToColumns(writer, 1, "N0", columns, &five, 1), 0);
    EXPECT_EQ(Get<double>(Read(reader, fw::kReadDirect, "N0").row, kAmount), 18.75);
    ASSERT_EQ(fw::dbi_commitx(), 0);
  }
  fw::dbi_close(reader);
  fw::dbi_close(writer);
}

// A read cache past its limit lets its oldest entries go and keeps the
// newer ones: it does not start again. What it keeps stays right: rows held
// under several keys follow every rewrite and erase through another handle,
// and a row put in a stretch of keys read as missing is found.
class DbReadCacheLimitTest : public DbReadCacheTest {
 protected:
  void SetUp() override {
    DbReadCacheTest::SetUp();
    before_ = fw::dbi::SetReadCacheLimit(4);
  }
  void TearDown() override {
    fw::dbi::SetReadCacheLimit(before_);
    DbReadCacheTest::TearDown();
  }
  // Reads sent to the table by a direct read of `key` on key `keyno`, and
  // its outcome.
  std::pair<uint64_t, std::string> Sent(int h, const std::string& key, int keyno = 1) {
    const uint64_t before = fw::dbi::KeyedReadsSent();
    const std::string outcome = Outcome(Read(h, fw::kReadDirect, key, keyno));
    return {fw::dbi::KeyedReadsSent() - before, outcome};
  }

 private:
  size_t before_ = 0;
};

TEST_P(DbReadCacheLimitTest, TheOldestEntriesGoAndTheNewerOnesStay) {
  Fill({"A", "B", "C", "D", "E", "F"});
  Begin();
  int reader = Open(fw::kOpenRead);
  for (const char* key : {"A", "B", "C", "D", "E", "F"}) {
    EXPECT_EQ(Sent(reader, key), std::make_pair(uint64_t{1}, std::string(key)));
  }
  struct Case {
    const char* key;
    uint64_t sent;
  };
  // Kept: C, D, E, F (the last four). A goes to the table and is kept in
  // place of C, the oldest.
  const Case cases[] = {{"F", 0}, {"C", 0}, {"E", 0}, {"A", 1}, {"D", 0}, {"A", 0}, {"C", 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(Sent(reader, c.key), std::make_pair(c.sent, std::string(c.key))) << c.key;
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

TEST_P(DbReadCacheLimitTest, KeptEntriesFollowChangesThroughOtherHandles) {
  Fill({"A", "C", "E", "G"});
  int writer = Open(fw::kOpenUpdate);
  Rewrite(writer, "C", Row("C", "G2", 7, "C-t"));
  Begin();
  int reader = Open(fw::kOpenRead);
  // Row C is held under its code and its group; D is read missing (its
  // entry answers keys up to E).
  EXPECT_EQ(Sent(reader, "C").second, "C");
  EXPECT_EQ(Sent(reader, "G2", 2).second, "C");
  const std::string missing = "status " + std::to_string(fw::kStatusMissing);
  EXPECT_EQ(Sent(reader, "D").second, missing);
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* key;
    int keyno;
    const char* outcome;
    const char* title;  // of the row read ("" none)
  };
  const std::vector<Case> cases = {
      {"a rewrite keeping the keys, read by code",
       [&] { Rewrite(writer, "C", Row("C", "G2", 7, "one")); }, "C", 1, "C", "one"},
      {"the same row, read by group", [] {}, "G2", 2, "C", "one"},
      {"a row inserted where a key was missing", [&] { Write(writer, Row("D", "G3")); }, "D", 1,
       "D", "D-t"},
      {"a rewrite giving a new group", [&] { Rewrite(writer, "C", Row("C", "G4", 7, "two")); },
       "G2", 2, missing.c_str(), ""},
      {"the row under its new group", [] {}, "G4", 2, "C", "two"},
      {"an erase", [&] { Erase(writer, "C"); }, "C", 1, missing.c_str(), ""},
      {"the erased row's group", [] {}, "G4", 2, missing.c_str(), ""},
  };
  for (const Case& c : cases) {
    c.change();
    ReadResult r = Read(reader, fw::kReadDirect, c.key, c.keyno);
    EXPECT_EQ(Outcome(r), c.outcome) << c.what;
    if (r.ok) {
      EXPECT_EQ(TitleOf(r.row), c.title) << c.what;
    }
    // Many reads in between push the entries out; the table agrees.
    for (const char* other : {"A", "E", "G", "B", "F"}) Read(reader, fw::kReadDirect, other);
    ReadResult again = Read(reader, fw::kReadDirect, c.key, c.keyno);
    EXPECT_EQ(Outcome(again), c.outcome) << c.what << ", read again";
    EXPECT_EQ(again.row, r.row) << c.what << ", read again";
  }
  ASSERT_EQ(fw::dbi_commitx(), 0);
}

// Locked reads, rewrites and a rollback with the cache at its limit: a row
// the transaction holds is read with lock as the transaction left it, and a
// rollback to a savepoint brings every read back to the table's rows.
TEST_P(DbReadCacheLimitTest, HeldRowsAndRollbacksAtTheLimit) {
  std::vector<std::string> codes;
  for (char c = 'A'; c <= 'L'; ++c) codes.push_back(std::string(1, c));
  Fill(codes);
  Begin();
  int writer = Open(fw::kOpenUpdate), reader = Open(fw::kOpenRead);
  for (const std::string& c : codes) Rewrite(writer, c, Row(c, "G1", 0, c + "-one"));
  ASSERT_EQ(fw::dbi_savepointx(), 0);
  for (const std::string& c : codes) Rewrite(writer, c, Row(c, "G1", 0, c + "-two"));
  for (const std::string& c : codes) {
    ReadResult r = Read(writer, fw::kReadDirect, c, 1, 1);
    ASSERT_EQ(r.ok, 1) << c;
    EXPECT_EQ(TitleOf(r.row), c + "-two") << c;
    ASSERT_EQ(fw::dbi_unlock(writer), 0);
  }
  ASSERT_EQ(fw::dbi_rollback_savepointx(), 0);
  for (const std::string& c : codes) {
    EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, c).row), c + "-one") << c;
    ReadResult r = Read(writer, fw::kReadDirect, c, 1, 1);
    ASSERT_EQ(r.ok, 1) << c;
    EXPECT_EQ(TitleOf(r.row), c + "-one") << c;
    ASSERT_EQ(fw::dbi_unlock(writer), 0);
  }
  ASSERT_EQ(fw::dbi_abortx(), 0);
  for (const std::string& c : codes) {
    EXPECT_EQ(TitleOf(Read(reader, fw::kReadDirect, c).row), c + "-t") << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DbSemanticsTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, DbJoinedInsertFailureTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kJoinedFailures)),
                         tptest::EngineCaseName<JoinedFailureCase>);
INSTANTIATE_TEST_SUITE_P(Engines, DbDeferredFailureTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kDeferredFailures)),
                         tptest::EngineCaseName<DeferredFailureCase>);
INSTANTIATE_TEST_SUITE_P(Engines, DbMarkChainTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kMarkScripts)),
                         tptest::EngineCaseName<MarkScript>);
INSTANTIATE_TEST_SUITE_P(Engines, DbDeferredChangeTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kDeferredChanges)),
                         tptest::EngineCaseName<DeferredChangeCase>);
INSTANTIATE_TEST_SUITE_P(Engines, DbDeferredAdditionTest,
                         ::testing::Combine(tptest::AllEngines(),
                                            ::testing::ValuesIn(kDeferredAdditions)),
                         tptest::EngineCaseName<DeferredAdditionCase>);
INSTANTIATE_TEST_SUITE_P(Engines, DbReadCacheTest, tptest::AllEngines(), tptest::EngineParamName);
INSTANTIATE_TEST_SUITE_P(Engines, DbReadCacheLimitTest, tptest::AllEngines(),
                         tptest::EngineParamName);

INSTANTIATE_TEST_SUITE_P(Engines, DbReadModesTest,
                         ::testing::Combine(tptest::AllEngines(), ::testing::ValuesIn(kReadCases)),
                         tptest::EngineCaseName<ReadCase>);

INSTANTIATE_TEST_SUITE_P(Engines, DbRoundTripTest,
                         ::testing::Combine(tptest::AllEngines(), ::testing::ValuesIn(kRoundTrips)),
                         tptest::EngineCaseName<RoundTripCase>);

}  // namespace
