/*
 * Checks an in-memory list of fixed-size records that is ordered by one or more keys, or by
 * position when it has none. A test fills in an llist definition, creates the list, writes records
 * and then reads, erases or rewrites at a position that the list keeps separately for each key.
 * Calls answer -1 for success and 0 for nothing done, while misuse ends the program with a
 * message, which the tests catch as text. The TEST_LINKEDLIST variable turns that ending into a
 * plain 0, so it is cleared around each test. Towards the end, random operations are run side by
 * side on the list and on a simple model, and a large list is filled and thinned out.
 */
#include "foundation/linkedlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixtures/program_end.h"
#include "framework/globals.h"
#include "framework/program.h"

namespace tp {
namespace {

// Test record: key 0 in bytes 0-7, key 1 in bytes 8-11, a payload in 12-15.
struct Rec {
  char key[8];
  char alt[4];
  char data[4];
};
// make_list gives the key offsets 0 and 8 as plain numbers, so the record must have no padding.
static_assert(sizeof(Rec) == 16);

// Copies `value` into a field, NUL-padded, cut to the field's width.
void put(char* field, size_t width, const char* value) {
  // The whole field is cleared first, so bytes behind a short value are defined. A value as long
  // as the field leaves no NUL, which is why text() needs the width.
  std::memset(field, 0, width);
  std::memcpy(field, value, strnlen(value, width));
}

Rec make_rec(const char* key, const char* alt = "", const char* data = "") {
  Rec r;
  put(r.key, sizeof r.key, key);
  put(r.alt, sizeof r.alt, alt);
  put(r.data, sizeof r.data, data);
  return r;
}

std::string text(const char* bytes, size_t width) {
  return std::string(bytes, strnlen(bytes, width));
}

// A list of Rec on key 0 (rule as given) and, with two keys, key 1.
llist make_list(char rule, int keys = 1) {
  // With one key the second length is 0 and only the offset remains set. The rule given applies to
  // key 0; key 1 may hold equal values even under 'U'.
  llist l{.record_size = sizeof(Rec),
          .key0_rule = rule,
          .key_count = keys,
          .key_offset = {0, 8},
          .key_length = {8, keys > 1 ? 4 : 0}};
  return l;
}

// A failed ASSERT returns from this helper only, so the calling test carries on with a shorter
// list.
void write_all(llist* l, const std::vector<std::string>& keys) {
  for (const auto& k : keys) {
    Rec r = make_rec(k.c_str());
    ASSERT_EQ(ll_write(l, &r), -1) << k;
  }
}

// Reads by `mode` on key `keyno`; the key 0 text of the record read, or "-"
// when nothing was read.
std::string read(llist* l, char mode, int keyno = 0, const char* key = nullptr) {
  // One byte longer than the longest key and zeroed, so strncpy always leaves a NUL at the end. It
  // has to be writable because reads other than 'D' put the found key into it.
  char keybuf[kListMaxKeyLength + 1] = {};
  if (key) std::strncpy(keybuf, key, kListMaxKeyLength);
  // The "?" makes a read that reports success without filling the record visible in the
  // comparison.
  Rec r = make_rec("?");
  if (!ll_read(l, mode, keyno, keybuf, &r)) return "-";
  return text(r.key, sizeof r.key);
}

// Key 0 texts of the whole list in the order of `keyno`, by 'F' then 'N'.
std::string contents(llist* l, int keyno = 0) {
  std::string out;
  // The loop ends with a failed 'N', so it moves the position of this key behind its last record.
  // Tests that read on afterwards start from there.
  for (char mode = 'F';; mode = 'N') {
    std::string k = read(l, mode, keyno);
    if (k == "-") break;
    out += (out.empty() ? "" : " ") + k;
  }
  return out;
}

// The abort text of `fn`, or "" when it did not end the program.
std::string abort_text(const std::function<void()>& fn) {
  fw::ProgramEnd end = tptest::program_end(fn);
  // A status of 0 would mean a normal end of the program, which is not an acceptable outcome for a
  // misuse.
  EXPECT_NE(end.status, 0);
  return end.message;
}

// The message ends with the record size of the list, 16 for Rec, so tests with another size must
// pass it.
std::string list_error(const std::string& what, int size = sizeof(Rec)) {
  return "linked list error : " + what + " (data size " + std::to_string(size) + ")";
}

class LinkedListTest : public ::testing::Test {
 protected:
  // The variable belongs to the whole process. One inherited from the shell would make misuse
  // return 0 and break the tests that expect an abort.
  void SetUp() override { unsetenv("TEST_LINKEDLIST"); }
  void TearDown() override { unsetenv("TEST_LINKEDLIST"); }
};

// --- Positioned reads -------------------------------------------------------

struct Step {
  char mode;
  const char* key;       // for 'D'
  const char* expected;  // key read, "-" for nothing
};

// The records are written in the order given, and the steps then run on that same list, so each
// step starts from the position the one before it left.
struct Scenario {
  const char* name;
  std::vector<std::string> records;
  std::vector<Step> steps;
};

class ReadScenarioTest : public LinkedListTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ReadScenarioTest, StepsGiveExpectedRecords) {
  const Scenario& s = GetParam();
  llist l = make_list('U');
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, s.records);
  for (size_t i = 0; i < s.steps.size(); ++i) {
    const Step& step = s.steps[i];
    EXPECT_EQ(read(&l, step.mode, 0, step.key), step.expected)
        << "step " << i << " mode " << step.mode << (step.key ? step.key : "");
  }
}

// A failed 'D' still moves the position, into the gap where the key would be. Looking for "15"
// among 10, 20, 30 stops between 10 and 20, so 'N' gives 20 and 'P' gives 10. Running off either
// end stops in a gap too: a further 'N' behind the last record finds nothing, and 'P' returns to
// that last record.
INSTANTIATE_TEST_SUITE_P(
    Positions, ReadScenarioTest,
    ::testing::Values(Scenario{"miss_then_next_and_previous",
                               {"10", "20", "30"},
                               {{'D', "15", "-"},
                                {'N', nullptr, "20"},
                                {'D', "15", "-"},
                                {'P', nullptr, "10"},
                                {'D', "35", "-"},
                                {'N', nullptr, "-"},
                                {'P', nullptr, "30"}}},
                      Scenario{"miss_before_first",
                               {"10", "20"},
                               {{'D', "05", "-"}, {'P', nullptr, "-"}, {'N', nullptr, "10"}}},
                      Scenario{"written_out_of_order",
                               {"30", "10", "20"},
                               {{'F', nullptr, "10"},
                                {'N', nullptr, "20"},
                                {'L', nullptr, "30"},
                                {'D', "20", "20"},
                                {'P', nullptr, "10"}}},
                      Scenario{"first_then_previous_falls_before_start",
                               {"10", "20", "30"},
                               {{'F', nullptr, "10"},
                                {'P', nullptr, "-"},
                                {'N', nullptr, "10"},
                                {'N', nullptr, "20"}}},
                      Scenario{"last_then_next_falls_after_end",
                               {"10", "20", "30"},
                               {{'L', nullptr, "30"},
                                {'N', nullptr, "-"},
                                {'N', nullptr, "-"},
                                {'P', nullptr, "30"},
                                {'P', nullptr, "20"}}},
                      Scenario{"position_after_write_is_the_new_record",
                               {"10", "30", "20"},
                               {{'N', nullptr, "30"}}},
                      Scenario{"empty_list",
                               {},
                               {{'F', nullptr, "-"},
                                {'N', nullptr, "-"},
                                {'P', nullptr, "-"},
                                {'D', "10", "-"},
                                {'N', nullptr, "-"}}},
                      Scenario{"trailing_blanks_do_not_count",
                               {"AB", "AC"},
                               {{'D', "AB   ", "AB"}, {'N', nullptr, "AC"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkedListTest, LoopsReadWholeListBothWays) {
  llist l = make_list('U');
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, {"b", "d", "a", "c"});
  EXPECT_EQ(contents(&l), "a b c d");
  // 'L' then 'N' leaves the position after the last: a 'P' loop reads backwards.
  read(&l, 'L');
  // Without this failed 'N' the position would be on "d" itself, and the first 'P' would already
  // give "c".
  read(&l, 'N');
  std::string backwards;
  for (std::string k; (k = read(&l, 'P')) != "-";) backwards += k;
  EXPECT_EQ(backwards, "dcba");
}

TEST_F(LinkedListTest, EraseLeavesGapBetweenNeighbours) {
  // Each direction needs a fresh list, because the first read after the erase leaves the gap being
  // tested.
  for (char step : {'N', 'P'}) {
    llist l = make_list('U');
    ASSERT_EQ(ll_create(&l), -1);
    write_all(&l, {"10", "20", "30"});
    ASSERT_EQ(read(&l, 'D', 0, "20"), "20");
    ASSERT_EQ(ll_erase(&l), -1);
    EXPECT_EQ(l.record_count, 2);
    EXPECT_EQ(read(&l, step), step == 'N' ? "30" : "10");
    EXPECT_EQ(contents(&l), "10 30");
  }
}

TEST_F(LinkedListTest, EraseMovesOtherKeysGapsPastTheErasedRecord) {
  llist l = make_list('U', 2);
  ASSERT_EQ(ll_create(&l), -1);
  // The first element names its type, which lets the compiler work out the list type; the others
  // can then be plain braces.
  for (auto [k, a] : {std::pair{"1", "c"}, {"2", "b"}, {"3", "a"}}) {
    Rec r = make_rec(k, a);
    ASSERT_EQ(ll_write(&l, &r), -1);
  }
  // Key 1 in a gap between "a" (3) and "b" (2); then erase 2 through key 0.
  EXPECT_EQ(read(&l, 'D', 1, "ab"), "-");
  // This makes key 0 the current key, so the erase takes record 2 although key 1 stands in a gap.
  // Key 1 orders the records 3, 2, 1, and its gap now lies between 3 and 1.
  EXPECT_EQ(read(&l, 'D', 0, "2"), "2");
  ASSERT_EQ(ll_erase(&l), -1);
  // The gap's next record was erased: it now names the one after it.
  EXPECT_EQ(read(&l, 'N', 1), "1");
  EXPECT_EQ(contents(&l, 1), "3 1");
}

TEST_F(LinkedListTest, FailedDirectReadKeepsCurrentKeyForErase) {
  llist l = make_list('U', 2);
  ASSERT_EQ(ll_create(&l), -1);
  for (auto [k, a] : {std::pair{"1", "z"}, {"2", "y"}, {"3", "x"}}) {
    Rec r = make_rec(k, a);
    ASSERT_EQ(ll_write(&l, &r), -1);
  }
  ASSERT_EQ(read(&l, 'D', 0, "2"), "2");
  // The failed read moves the position of key 1 but does not make it the current key. The erase
  // below therefore still removes record 2, found through key 0.
  EXPECT_EQ(read(&l, 'D', 1, "q"), "-");
  EXPECT_EQ(l.current_key, 0);
  ASSERT_EQ(ll_erase(&l), -1);
  EXPECT_EQ(contents(&l), "1 3");
}

TEST_F(LinkedListTest, DuplicatesKeepArrivalOrder) {
  llist l = make_list('D');
  ASSERT_EQ(ll_create(&l), -1);
  for (const char* data : {"A", "B", "C"}) {
    Rec r = make_rec("same", "", data);
    ASSERT_EQ(ll_write(&l, &r), -1);
  }
  // Written last but sorted first, which shows that arrival order counts only among equal keys.
  Rec other = make_rec("aaa", "", "0");
  ASSERT_EQ(ll_write(&l, &other), -1);
  std::string order;
  Rec r;
  for (char mode = 'F'; ll_read_k0(&l, mode, &r); mode = 'N') order += text(r.data, 4);
  EXPECT_EQ(order, "0ABC");
  // 'D' finds the first of equal keys.
  ASSERT_EQ(ll_read(&l, 'D', 0, const_cast<char*>("same"), &r), -1);
  EXPECT_EQ(text(r.data, 4), "A");
}

TEST_F(LinkedListTest, UniqueKeyRefusesDuplicates) {
  llist l = make_list('U');
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, {"k1", "k2"});
  Rec dup = make_rec("k1", "", "new");
  // The two writes differ only in how they refuse: ll_write_if_new returns 0 quietly, while
  // ll_write ends the program. Neither changes the record count.
  EXPECT_EQ(ll_write_if_new(&l, &dup), 0);
  EXPECT_EQ(l.record_count, 2);
  EXPECT_EQ(abort_text([&] { ll_write(&l, &dup); }), list_error("write : duplicate record"));
  EXPECT_EQ(l.record_count, 2);
}

TEST_F(LinkedListTest, KeysCompareOnlyUpToFirstNul) {
  llist l = make_list('U');
  ASSERT_EQ(ll_create(&l), -1);
  Rec a = make_rec("AB");
  // Byte 3 lies behind the NUL that ends "AB", so X and Y play no part in the comparison and the
  // second record counts as a duplicate.
  a.key[3] = 'X';
  Rec b = make_rec("AB");
  b.key[3] = 'Y';
  ASSERT_EQ(ll_write(&l, &a), -1);
  EXPECT_EQ(ll_write_if_new(&l, &b), 0);
}

TEST_F(LinkedListTest, DirectReadWithoutKeyBufferTakesKeyFromRecord) {
  llist l = make_list('U');
  ASSERT_EQ(ll_create(&l), -1);
  Rec stored = make_rec("col", "", "v1");
  ASSERT_EQ(ll_write(&l, &stored), -1);
  // The probe serves as both input and output: its key is used for the search, then the stored
  // record replaces it, which brings in "v1".
  Rec probe = make_rec("col");
  ASSERT_EQ(ll_read_k0(&l, 'D', &probe), -1);
  EXPECT_EQ(text(probe.data, 4), "v1");
}

TEST_F(LinkedListTest, ReadGivesKeyBackExceptForDirect) {
  llist l = make_list('U', 2);
  ASSERT_EQ(ll_create(&l), -1);
  Rec r = make_rec("12345678", "wxyz");
  ASSERT_EQ(ll_write(&l, &r), -1);
  char key[kListMaxKeyLength + 1];
  // The '#' filling shows what the read writes. "wxyz" fills its field without a NUL, so the
  // terminator seen by the comparison must come from ll_read. The null record pointer asks for the
  // key alone.
  std::memset(key, '#', sizeof key);
  ASSERT_EQ(ll_read(&l, 'F', 1, key, nullptr), -1);
  EXPECT_STREQ(key, "wxyz");
  std::memset(key, '#', sizeof key);
  ASSERT_EQ(ll_read_nth(&l, 1, 0, key, nullptr), -1);
  EXPECT_STREQ(key, "12345678");
  std::strcpy(key, "12345678");
  ASSERT_EQ(ll_read(&l, 'D', 0, key, nullptr), -1);
  EXPECT_STREQ(key, "12345678");
}

TEST_F(LinkedListTest, SecondKeyHasItsOwnOrderAndPosition) {
  llist l = make_list('U', 2);
  ASSERT_EQ(ll_create(&l), -1);
  for (auto [k, a] : {std::pair{"1", "c"}, {"2", "a"}, {"3", "b"}}) {
    Rec r = make_rec(k, a);
    ASSERT_EQ(ll_write(&l, &r), -1);
  }
  EXPECT_EQ(contents(&l, 1), "2 3 1");
  // Reading on key 0 does not disturb key 1, which contents() left behind its last record. Record
  // 1 is the last there because its key 1 value is "c".
  EXPECT_EQ(read(&l, 'F', 0), "1");
  EXPECT_EQ(read(&l, 'N', 1), "-");  // key 1 was left after its last record
  EXPECT_EQ(read(&l, 'P', 1), "1");
  EXPECT_EQ(read(&l, 'N', 0), "2");
}

TEST_F(LinkedListTest, ReadNth) {
  llist l = make_list('U', 2);
  ASSERT_EQ(ll_create(&l), -1);
  for (auto [k, a] : {std::pair{"1", "c"}, {"2", "a"}, {"3", "b"}}) {
    Rec r = make_rec(k, a);
    ASSERT_EQ(ll_write(&l, &r), -1);
  }
  Rec r;
  // Counting starts at 1 and follows the given key: key 1 orders the records 2, 3, 1, so the first
  // is record 2.
  ASSERT_EQ(ll_read_nth(&l, 1, 1, nullptr, &r), -1);
  EXPECT_EQ(text(r.key, 8), "2");
  EXPECT_EQ(read(&l, 'N', 1), "3");  // positioned on the n-th record
  ASSERT_EQ(ll_read_nth_k0(&l, 3, &r), -1);
  EXPECT_EQ(text(r.key, 8), "3");
  EXPECT_EQ(ll_read_nth_k0(&l, 4, &r), 0);
  EXPECT_EQ(ll_read_nth_k0(&l, 0, &r), 0);
  EXPECT_EQ(read(&l, 'P'), "2");  // position unchanged by the misses
}

TEST_F(LinkedListTest, RewriteReplacesRecordInPlace) {
  llist l = make_list('U');
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, {"a", "b", "c"});
  ASSERT_EQ(read(&l, 'D', 0, "b"), "b");
  Rec r = make_rec("b", "", "new");
  ASSERT_EQ(ll_rewrite(&l, &r), -1);
  // The pointer leads to the stored record itself, so the new content is visible without another
  // read.
  EXPECT_EQ(text(static_cast<Rec*>(ll_current_data(&l))->data, 4), "new");
  EXPECT_EQ(contents(&l), "a b c");
  Rec back;
  // Casting away const is harmless for 'D', which does not write to the key buffer; the other
  // modes do and must not be given a literal.
  ASSERT_EQ(ll_read(&l, 'D', 0, const_cast<char*>("b"), &back), -1);
  EXPECT_EQ(text(back.data, 4), "new");
}

TEST_F(LinkedListTest, CurrentData) {
  llist l = make_list('U');
  // There is no current record before the list is created, while it is empty, or after the current
  // record is erased. A write makes the new record current.
  EXPECT_EQ(ll_current_data(&l), nullptr);
  ASSERT_EQ(ll_create(&l), -1);
  EXPECT_EQ(ll_current_data(&l), nullptr);
  write_all(&l, {"a"});
  ASSERT_NE(ll_current_data(&l), nullptr);
  EXPECT_EQ(text(static_cast<Rec*>(ll_current_data(&l))->key, 8), "a");
  ASSERT_EQ(ll_erase(&l), -1);
  EXPECT_EQ(ll_current_data(&l), nullptr);
}

TEST_F(LinkedListTest, ClearKeepsDefinitionCloseForgetsIt) {
  llist l = make_list('U');
  EXPECT_EQ(ll_close(&l), 0);  // never created: no error
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, {"a", "b"});
  // Clearing removes the records and the position but leaves the list created, so it can be
  // written to at once. Closing ends that state, and a second close returns 0 without an error.
  ASSERT_EQ(ll_clear(&l), -1);
  EXPECT_EQ(l.record_count, 0);
  EXPECT_EQ(l.state, kListCreated);
  EXPECT_EQ(l.current_key, -1);
  write_all(&l, {"c"});
  EXPECT_EQ(contents(&l), "c");
  ASSERT_EQ(ll_close(&l), -1);
  EXPECT_NE(l.state, kListCreated);
  EXPECT_EQ(ll_close(&l), 0);
  // Closed, it can be defined again.
  l.key0_rule = 'D';
  // Only the rule was changed before this call, so the rest of the definition is still in the
  // struct after the close. The two equal keys below show that the new rule is in force.
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, {"c", "c"});
  EXPECT_EQ(l.record_count, 2);
}

// --- Unkeyed lists ----------------------------------------------------------

llist make_unkeyed() { return llist{.record_size = sizeof(Rec)}; }

TEST_F(LinkedListTest, UnkeyedListKeepsWriteOrderAndRefusesDirectRead) {
  llist l = make_unkeyed();
  ASSERT_EQ(ll_create(&l), -1);
  // The definition had no keys; creating the list raises the count to 1, so key number 0 stands
  // for the write order.
  EXPECT_EQ(l.key_count, 1);
  write_all(&l, {"c", "a", "b"});
  EXPECT_EQ(contents(&l), "c a b");
  EXPECT_EQ(abort_text([&] { read(&l, 'D', 0, "a"); }), list_error("read : invalid mode"));
}

TEST_F(LinkedListTest, PositionalInsertAndMove) {
  llist l = make_unkeyed();
  ASSERT_EQ(ll_create(&l), -1);
  write_all(&l, {"a", "b", "c"});
  Rec x = make_rec("x");
  // The number is the place the new record will have, counted from 1: x becomes the second and b
  // moves to third.
  ASSERT_EQ(ll_insert_at(&l, 2, &x), -1);
  EXPECT_EQ(contents(&l), "a x b c");
  Rec y = make_rec("y");
  ASSERT_EQ(ll_insert_at(&l, 5, &y), -1);  // record count + 1: appends
  Rec z = make_rec("z");
  ASSERT_EQ(ll_insert_at(&l, 1, &z), -1);
  EXPECT_EQ(contents(&l), "z a x b c y");
  Rec w = make_rec("w");
  // The 0 returned here is not a refusal, since both records are found in the list below. A caller
  // cannot test this result the way it tests ll_insert_at.
  EXPECT_EQ(ll_insert_near(&l, 99, &w), 0);  // past the end: appended
  EXPECT_EQ(ll_insert_near(&l, 0, &w), 0);   // below 1: at the front
  EXPECT_EQ(contents(&l), "w z a x b c y w");
  ASSERT_EQ(read(&l, 'F'), "w");
  ASSERT_EQ(read(&l, 'N'), "z");
  // Moves the current record, here the z just read, to the end. The record to move is chosen by
  // the read before it.
  ASSERT_EQ(ll_move(&l, 'L'), -1);
  EXPECT_EQ(contents(&l), "w a x b c y w z");
  ASSERT_EQ(read(&l, 'L'), "z");
  // This is the second w, next to the end; moving it to the front puts it before the first one.
  ASSERT_EQ(read(&l, 'P'), "w");
  ASSERT_EQ(ll_move(&l, 'F'), -1);
  EXPECT_EQ(contents(&l), "w w a x b c y z");
}

TEST_F(LinkedListTest, ManyInsertsAtOnePlaceKeepOrder) {
  // Repeated inserts between the same two records exhaust the room between
  // their labels many times over.
  llist l = make_unkeyed();
  ASSERT_EQ(ll_create(&l), -1);
  std::vector<std::string> model = {"first", "last"};
  write_all(&l, model);
  for (int i = 0; i < 200; ++i) {
    std::string k = std::to_string(i);
    Rec r = make_rec(k.c_str());
    ASSERT_EQ(ll_insert_at(&l, 2, &r), -1);
    // Index 1 of the vector is place 2 of the list. Each new record goes in front of the one
    // before, so the order ends up as first, 199, 198 and so on down to 0, then last.
    model.insert(model.begin() + 1, k);
  }
  for (size_t n = 1; n <= model.size(); ++n) {
    Rec r;
    ASSERT_EQ(ll_read_nth_k0(&l, static_cast<int>(n), &r), -1);
    ASSERT_EQ(text(r.key, 8), model[n - 1]) << n;
  }
}

// --- Misuse -----------------------------------------------------------------

struct Misuse {
  const char* name;
  std::function<void(llist*)> setup;  // may leave the list not created
  // The EXPECT of 0 inside a call is reached only when the call returns, that is with the test
  // switch on. Otherwise the program ends before it.
  std::function<void(llist*)> call;
  const char* error;
};

class MisuseTest : public LinkedListTest, public ::testing::WithParamInterface<Misuse> {};

void created_with_records(llist* l) {
  ASSERT_EQ(ll_create(l), -1);
  write_all(l, {"a", "b"});
}

void created_unkeyed(llist* l) {
  // Turns the two-key definition of make_list into an unkeyed one by removing the key count and
  // the first length.
  l->key_length[0] = 0;
  l->key_count = 0;
  ASSERT_EQ(ll_create(l), -1);
}

void not_created(llist*) {}

// created_with_records already holds the key "a", which makes this record the duplicate in that
// case. In the other cases it is just some record to pass in.
Rec g_rec = make_rec("a");

TEST_P(MisuseTest, EndsProgramWithMessage) {
  const Misuse& m = GetParam();
  llist l = make_list('U', 2);
  m.setup(&l);
  EXPECT_EQ(abort_text([&] { m.call(&l); }), list_error(m.error));
}

TEST_P(MisuseTest, UnderTestSwitchReturnsZero) {
  const Misuse& m = GetParam();
  llist l = make_list('U', 2);
  m.setup(&l);
  // Taken after the setup, so the check at the end shows that the refused call neither added nor
  // removed a record.
  int count = l.record_count;
  // Set after the setup, so it affects only the call under test.
  setenv("TEST_LINKEDLIST", "1", 1);
  testing::internal::CaptureStderr();
  std::string aborted = abort_text([&] { m.call(&l); });
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_EQ(aborted, "");
  EXPECT_NE(shown.find(list_error(m.error)), std::string::npos) << shown;
  EXPECT_EQ(l.record_count, count);
}

TEST_P(MisuseTest, TestSwitchHasNoEffectInAnUnattendedRun) {
  const Misuse& m = GetParam();
  llist l = make_list('U', 2);
  m.setup(&l);
  setenv("TEST_LINKEDLIST", "1", 1);
  // An unattended run overrides the switch: the variable is set, and the program is still expected
  // to end with the message.
  fw::set_unattended(true);
  const std::string aborted = abort_text([&] { m.call(&l); });
  // The flag is shared by the whole process, so it is put back before the result is checked.
  fw::set_unattended(false);
  EXPECT_EQ(aborted, list_error(m.error));
}

// Several cases sit right at a limit. Two keys have the numbers 0 and 1, so 2 is the first invalid
// one. An empty unkeyed list accepts only place 1, its record count plus one, so both 0 and 2 are
// refused.
INSTANTIATE_TEST_SUITE_P(
    Errors, MisuseTest,
    ::testing::Values(
        Misuse{"create_twice", created_with_records, [](llist* l) { EXPECT_EQ(ll_create(l), 0); },
               "create : list exists"},
        Misuse{"clear_not_created", not_created, [](llist* l) { EXPECT_EQ(ll_clear(l), 0); },
               "clear : list not created"},
        Misuse{"write_not_created", not_created,
               [](llist* l) { EXPECT_EQ(ll_write(l, &g_rec), 0); }, "write : list not created"},
        Misuse{"put_not_created", not_created, [](llist* l) { EXPECT_EQ(ll_put(l, &g_rec), 0); },
               "write : list not created"},
        Misuse{"write_duplicate", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_write(l, &g_rec), 0); }, "write : duplicate record"},
        Misuse{"read_not_created", not_created,
               [](llist* l) { EXPECT_EQ(ll_read_k0(l, 'F', nullptr), 0); },
               "read : list not created"},
        Misuse{"read_nth_not_created", not_created,
               [](llist* l) { EXPECT_EQ(ll_read_nth_k0(l, 1, nullptr), 0); },
               "read : list not created"},
        Misuse{"read_key_past_count", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_read(l, 'F', 2, nullptr, nullptr), 0); },
               "read : invalid key no."},
        Misuse{"read_negative_key", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_read(l, 'F', -1, nullptr, nullptr), 0); },
               "read : invalid key no."},
        Misuse{"read_nth_key_past_count", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_read_nth(l, 1, 2, nullptr, nullptr), 0); },
               "read : invalid key no."},
        Misuse{"read_bad_mode", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_read_k0(l, 'X', nullptr), 0); }, "read : invalid mode"},
        Misuse{"rewrite_not_created", not_created,
               [](llist* l) { EXPECT_EQ(ll_rewrite(l, &g_rec), 0); }, "rewrite : list not created"},
        Misuse{"rewrite_fresh_list", [](llist* l) { ASSERT_EQ(ll_create(l), -1); },
               [](llist* l) { EXPECT_EQ(ll_rewrite(l, &g_rec), 0); }, "rewrite : no current link"},
        Misuse{"rewrite_in_gap", created_with_records,
               [](llist* l) {
                 EXPECT_EQ(read(l, 'L'), "b");
                 // Running past the last record leaves the position in a gap, where there is no
                 // record to rewrite.
                 EXPECT_EQ(read(l, 'N'), "-");
                 EXPECT_EQ(ll_rewrite(l, &g_rec), 0);
               },
               "rewrite : no current link"},
        Misuse{"erase_not_created", not_created, [](llist* l) { EXPECT_EQ(ll_erase(l), 0); },
               "erase : list not created"},
        Misuse{"erase_twice",
               [](llist* l) {
                 // The last record written is current, so the first erase succeeds. It leaves a
                 // gap, and the second erase finds no record.
                 created_with_records(l);
                 ASSERT_EQ(ll_erase(l), -1);
               },
               [](llist* l) { EXPECT_EQ(ll_erase(l), 0); }, "erase : no current link"},
        Misuse{"insert_at_indexed", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_insert_at(l, 1, &g_rec), 0); },
               "write : list is indexed"},
        Misuse{"insert_at_past_end", created_unkeyed,
               [](llist* l) { EXPECT_EQ(ll_insert_at(l, 2, &g_rec), 0); },
               "write : invalid number"},
        Misuse{"insert_at_zero", created_unkeyed,
               [](llist* l) { EXPECT_EQ(ll_insert_at(l, 0, &g_rec), 0); },
               "write : invalid number"},
        Misuse{"move_not_created", not_created, [](llist* l) { EXPECT_EQ(ll_move(l, 'F'), 0); },
               "move : list not created"},
        Misuse{"move_indexed", created_with_records,
               [](llist* l) { EXPECT_EQ(ll_move(l, 'F'), 0); }, "move : list is indexed"},
        Misuse{"move_without_position", created_unkeyed,
               [](llist* l) { EXPECT_EQ(ll_move(l, 'F'), 0); }, "move : no current link"},
        Misuse{"move_bad_mode",
               [](llist* l) {
                 // The write provides a current record. On an empty list the call would report the
                 // missing position and not the invalid mode.
                 created_unkeyed(l);
                 ASSERT_EQ(ll_write(l, &g_rec), -1);
               },
               [](llist* l) { EXPECT_EQ(ll_move(l, 'X'), 0); }, "move : invalid mode"}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadDefinition {
  const char* name;
  llist definition;
  const char* error;
};

// The parameter is a pointer into kBadDefinitions, which is static and so outlives the tests.
class BadDefinitionTest : public LinkedListTest,
                          public ::testing::WithParamInterface<const BadDefinition*> {};

// Each entry breaks one rule and is otherwise acceptable up to that check. A key of 201 is too
// long even for a record of 300, while one of 200 is allowed but does not fit into 199. In the
// last entry the second key would end at 8 + 3 = 11 in a record of 10.
const BadDefinition kBadDefinitions[] = {
    {"size_above_limit", {.record_size = 100001}, "create : invalid data size"},
    {"size_zero", {.record_size = 0}, "create : invalid data size"},
    {"too_many_keys",
     {.record_size = 10, .key0_rule = 'U', .key_count = 7},
     "create : invalid keys"},
    {"negative_key_count", {.record_size = 10, .key_count = -1}, "create : invalid keys"},
    {"bad_rule",
     {.record_size = 10, .key0_rule = 'X', .key_count = 1, .key_length = {4}},
     "create : invalid keys"},
    {"key_too_long",
     {.record_size = 300, .key0_rule = 'U', .key_count = 1, .key_length = {201}},
     "create : invalid key length"},
    {"key_beyond_record",
     {.record_size = 199, .key0_rule = 'U', .key_count = 1, .key_length = {200}},
     "create : invalid key"},
    {"negative_offset",
     {.record_size = 10, .key0_rule = 'U', .key_count = 1, .key_offset = {-1}, .key_length = {4}},
     "create : invalid key"},
    {"second_key_beyond_record",
     {.record_size = 10,
      .key0_rule = 'U',
      .key_count = 2,
      .key_offset = {0, 8},
      .key_length = {4, 3}},
     "create : invalid key"},
};

TEST_P(BadDefinitionTest, CreateRefuses) {
  const BadDefinition& bad = *GetParam();
  // Only the definition fields are taken over. The two arrays need std::copy because arrays cannot
  // be assigned.
  llist l{.record_size = bad.definition.record_size,
          .key0_rule = bad.definition.key0_rule,
          .key_count = bad.definition.key_count};
  std::copy(std::begin(bad.definition.key_offset), std::end(bad.definition.key_offset),
            l.key_offset);
  std::copy(std::begin(bad.definition.key_length), std::end(bad.definition.key_length),
            l.key_length);
  // The message quotes the size as given, even when that size is the error, so it comes from the
  // list and not from Rec.
  EXPECT_EQ(abort_text([&] { ll_create(&l); }), list_error(bad.error, l.record_size));
  EXPECT_NE(l.state, kListCreated);
}

INSTANTIATE_TEST_SUITE_P(Errors, BadDefinitionTest, ::testing::ValuesIn([] {
                           std::vector<const BadDefinition*> v;
                           for (const auto& b : kBadDefinitions) v.push_back(&b);
                           return v;
                         }()),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_F(LinkedListTest, SizeLimitMessageReadsInFull) {
  llist l{.record_size = 100001};
  // The text is spelled out here and not built by list_error, so a mistake in that helper could
  // not hide a wrong message.
  EXPECT_EQ(abort_text([&] { ll_create(&l); }),
            "linked list error : create : invalid data size (data size 100001)");
}

TEST_F(LinkedListTest, LongestKeyAtRecordEndIsAccepted) {
  // The accepted side of two limits: the key has the greatest allowed length and ends exactly at
  // the end of the record.
  llist l{.record_size = 200, .key0_rule = 'U', .key_count = 1, .key_length = {200}};
  EXPECT_EQ(ll_create(&l), -1);
}

// --- Against a plain model --------------------------------------------------

// The list's behaviour written out naively: one ordered vector of record ids
// per key, walked from the front, and a position triple per key.
class Model {
 public:
  explicit Model(bool unique) : unique_(unique) {}

  // ll_write_if_new.
  int write(int id, const std::string& k0, const std::string& k1) {
    // Only key 0 has to be unique. A refused record returns before anything is changed, so the
    // positions stay as they were.
    if (unique_) {
      for (int other : chain_[0]) {
        if (keys_[other][0] == k0) return 0;
      }
    }
    keys_[id] = {k0, k1};
    for (int k = 0; k < 2; ++k) {
      auto& c = chain_[k];
      // The <= moves past equal keys, so a new record goes behind those already there and arrival
      // order is kept.
      size_t at = 0;
      while (at < c.size() && keys_[c[at]][k] <= keys_[id][k]) ++at;
      c.insert(c.begin() + static_cast<long>(at), id);
      // A write puts both keys on the new record, whichever key was current before.
      pos_[k] = {-1, id, -1};
    }
    current_key_ = 1;
    return -1;
  }

  // Returns the id read, or -1.
  int read(char mode, int k, const std::string& key) {
    auto& c = chain_[k];
    Pos& p = pos_[k];
    switch (mode) {
      case 'F':
        p = {-1, c.empty() ? -1 : c.front(), -1};
        break;
      case 'L':
        p = {-1, c.empty() ? -1 : c.back(), -1};
        break;
      case 'D': {
        // With <, unlike the <= in write, the search stops at the first of several equal keys. If
        // it stops at a greater key, the result is the gap in front of that record.
        size_t at = 0;
        while (at < c.size() && keys_[c[at]][k] < key) ++at;
        if (at == c.size()) {
          p = {c.empty() ? -1 : c.back(), -1, -1};
        } else if (keys_[c[at]][k] == key) {
          p = {-1, c[at], -1};
        } else {
          p = {at == 0 ? -1 : c[at - 1], -1, c[at]};
        }
        break;
      }
      case 'N':
        // From a record, 'N' goes to its neighbour or into the gap behind the last. In a gap it
        // takes the record after it; with a record before but none after, it stays put. With
        // nothing before, it starts at the front, which also covers a position never set.
        if (p.cur >= 0) {
          int next = neighbour(k, p.cur, +1);
          p = next >= 0 ? Pos{-1, next, -1} : Pos{p.cur, -1, -1};
        } else if (p.prev >= 0) {
          if (p.next >= 0) p = {-1, p.next, -1};
        } else {
          p = {-1, c.empty() ? -1 : c.front(), -1};
        }
        break;
      case 'P':
        // The mirror image of 'N': a gap with no record after it leads to the last record, and the
        // gap before the first one is not left.
        if (p.cur >= 0) {
          int prev = neighbour(k, p.cur, -1);
          p = prev >= 0 ? Pos{-1, prev, -1} : Pos{-1, -1, p.cur};
        } else if (p.next >= 0) {
          if (p.prev >= 0) p = {-1, p.prev, -1};
        } else {
          p = {-1, c.empty() ? -1 : c.back(), -1};
        }
        break;
    }
    // A failed read has already moved the position of key k but leaves the current key alone, so a
    // later erase may still act through the other key.
    if (p.cur < 0) return -1;
    current_key_ = k;
    return p.cur;
  }

  // Returns false when there is no current record.
  bool erase() {
    if (current_key_ < 0 || pos_[current_key_].cur < 0) return false;
    int id = pos_[current_key_].cur;
    for (int k = 0; k < 2; ++k) {
      // Both neighbours are looked up while the record is still in the chain; after the removal
      // they could no longer be found from its id.
      int before = neighbour(k, id, -1), after = neighbour(k, id, +1);
      Pos& p = pos_[k];
      // A key standing on the erased record is left in a gap between the neighbours. A key already
      // in a gap beside it only has that side moved on: with the chain 3, 2, 1 and a gap between 3
      // and 2, erasing 2 makes it a gap between 3 and 1.
      if (p.cur == id) {
        p = {before, -1, after};
      } else {
        if (p.prev == id) p.prev = before;
        if (p.next == id) p.next = after;
      }
      auto& c = chain_[k];
      c.erase(std::find(c.begin(), c.end(), id));
    }
    return true;
  }

  const std::vector<int>& chain(int k) const { return chain_[k]; }

 private:
  struct Pos {
    // Record ids, with -1 for none. Either cur is set and the position is on a record, or prev and
    // next name the two sides of a gap.
    int prev, cur, next;
  };

  int neighbour(int k, int id, int step) const {
    const auto& c = chain_[k];
    // Calculated as signed long, so that stepping back from the first record gives -1 and not a
    // huge unsigned index.
    long i = std::find(c.begin(), c.end(), id) - c.begin() + step;
    return i < 0 || i >= static_cast<long>(c.size()) ? -1 : c[static_cast<size_t>(i)];
  }

  bool unique_;
  std::map<int, std::array<std::string, 2>> keys_;
  std::vector<int> chain_[2];
  Pos pos_[2] = {{-1, -1, -1}, {-1, -1, -1}};
  int current_key_ = -1;
};

class ModelTest : public LinkedListTest, public ::testing::WithParamInterface<char> {};

TEST_P(ModelTest, RandomOperationsMatchModel) {
  const char rule = GetParam();
  llist l = make_list(rule, 2);
  ASSERT_EQ(ll_create(&l), -1);
  Model model(rule == 'U');
  // The fixed seed makes a failure repeatable, and each rule gets its own sequence.
  std::mt19937 rng(rule);
  std::vector<std::string> keys0;
  for (char c = 'a'; c <= 'z'; ++c) keys0.push_back(std::string(1, c));
  const char* keys1[] = {"x", "y", "z"};
  // Repeated letters set the weights: 'N' comes three times in eight and 'P' twice, so runs of
  // neighbouring reads are common.
  const char modes[] = {'F', 'L', 'N', 'P', 'D', 'N', 'P', 'N'};
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int next_id = 0;
  for (int step = 0; step < 20000; ++step) {
    // Of 20 values, 5 lead to a write, 10 to a read and 5 to an erase.
    int op = pick(20);
    if (op < 5) {
      std::string k0 = keys0[static_cast<size_t>(pick(26))], k1 = keys1[pick(3)];
      std::string id = std::to_string(next_id);
      // The id is the payload by which records are compared. The field holds 4 characters, so ids
      // must stay below 10000; a quarter of 20000 steps gives about 5000.
      Rec r = make_rec(k0.c_str(), k1.c_str(), id.c_str());
      ASSERT_EQ(ll_write_if_new(&l, &r), model.write(next_id, k0, k1)) << step;
      ++next_id;
    } else if (op < 15) {
      char mode = modes[pick(8)];
      int k = pick(2);
      std::string key = k == 0 ? keys0[static_cast<size_t>(pick(26))] : keys1[pick(3)];
      // A key such as "c+" sorts between "c" and "d", so a direct read misses and lands in a gap.
      if (pick(4) == 0) key += "+";  // a key that is never present
      int expected = model.read(mode, k, key);
      Rec r;
      char keybuf[kListMaxKeyLength + 1] = {};
      std::strcpy(keybuf, key.c_str());
      int got = ll_read(&l, mode, k, keybuf, &r);
      ASSERT_EQ(got, expected >= 0 ? -1 : 0) << "step " << step << " " << mode << k << key;
      if (got) {
        ASSERT_EQ(text(r.data, 4), std::to_string(expected)) << step;
      }
    } else {
      bool has = model.erase();
      // Erasing without a current record would end the program, so the list is then only asked to
      // confirm that it has none.
      if (has) {
        ASSERT_EQ(ll_erase(&l), -1) << step;
      } else {
        ASSERT_EQ(ll_current_data(&l), nullptr) << step;
      }
    }
    ASSERT_EQ(l.record_count, static_cast<int>(model.chain(0).size()));
  }
  // Comparing both chains place by place finds ordering errors that the random reads did not
  // touch.
  for (int k = 0; k < 2; ++k) {
    const auto& chain = model.chain(k);
    for (size_t n = 1; n <= chain.size(); ++n) {
      Rec r;
      ASSERT_EQ(ll_read_nth(&l, static_cast<int>(n), k, nullptr, &r), -1);
      ASSERT_EQ(text(r.data, 4), std::to_string(chain[n - 1]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ModelTest, ::testing::Values('U', 'D'));

// --- Size -------------------------------------------------------------------

TEST_F(LinkedListTest, HundredThousandRecords) {
  constexpr int kCount = 100000;
  llist l = make_list('U', 2);
  ASSERT_EQ(ll_create(&l), -1);
  std::vector<int> numbers(kCount);
  for (int i = 0; i < kCount; ++i) numbers[static_cast<size_t>(i)] = i;
  // The numbers arrive in random order, so the list has to sort them in; the seed keeps the order
  // repeatable.
  std::shuffle(numbers.begin(), numbers.end(), std::mt19937(7));
  char key[16];
  for (int n : numbers) {
    Rec r;
    std::snprintf(key, sizeof key, "%08d", n);
    // The 8 digits fill the key completely, so they are copied without the NUL that snprintf adds.
    std::memcpy(r.key, key, 8);
    // Three digits and a NUL fill the field. The remainder gives 1000 different values for key 1,
    // each shared by 100 records.
    std::snprintf(r.alt, sizeof r.alt, "%03u", static_cast<unsigned>(n) % 1000);
    std::memcpy(r.data, &n, sizeof n);
    ASSERT_EQ(ll_write(&l, &r), -1);
  }
  ASSERT_EQ(l.record_count, kCount);
  for (int n = 0; n < kCount; n += 7) {
    std::snprintf(key, sizeof key, "%08d", n);
    Rec r;
    ASSERT_EQ(ll_read(&l, 'D', 0, key, &r), -1);
    int got;
    std::memcpy(&got, r.data, sizeof got);
    ASSERT_EQ(got, n);
  }
  Rec r;
  // Places count from 1 and numbers from 0, so place 54321 holds number 54320.
  ASSERT_EQ(ll_read_nth_k0(&l, 54321, &r), -1);
  EXPECT_EQ(text(r.key, 8), "00054320");
  // Erase every other record walking key 1.
  int erased = 0;
  // Erasing during the walk skips nothing: the erase leaves a gap, and the next 'N' takes the
  // record after it.
  for (char mode = 'F'; ll_read(&l, mode, 1, nullptr, &r); mode = 'N') {
    // The last character is a digit, and the code of '0' is 48, so the character is even exactly
    // when the number is. That removes half of the records and leaves 1 as the lowest.
    if (r.key[7] % 2 == 0) {
      ASSERT_EQ(ll_erase(&l), -1);
      ++erased;
    }
  }
  EXPECT_EQ(erased, kCount / 2);
  EXPECT_EQ(l.record_count, kCount / 2);
  ASSERT_EQ(ll_read_nth_k0(&l, 1, &r), -1);
  EXPECT_EQ(text(r.key, 8), "00000001");
}

}  // namespace
}  // namespace tp
