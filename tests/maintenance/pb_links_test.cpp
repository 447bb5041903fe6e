// The link library of project structures on both engines: versioned reads,
// walks over links and their commitments, placing and ending links, and the
// roll-up of amounts to the ancestors.
#include "maintenance/pb_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "fixtures/refuse_writes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/syskeys.h"
#include "table/catalogue.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

// Pads with blanks or cuts to the width, then writes a terminator in the byte after the field.
// That makes width + 1 bytes, so where two fields touch, the left one has to be written first: the
// code at 0 to 8 puts its terminator at 9, where the version begins.
void Put(char* row, int offset, int width, const std::string& text) {
  std::snprintf(row + offset, static_cast<size_t>(width) + 1, "%-*.*s", width, width, text.c_str());
}
// Stops at a terminator or at the full width and drops trailing blanks, so a blank field and a
// zeroed one both read as "".
std::string Get(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// The offsets in a row need not suit the alignment of a double, so the value is copied out instead
// of being read through a cast pointer. The three helpers below do the same.
double Amount(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void SetAmount(char* row, int offset, double v) { std::memcpy(row + offset, &v, sizeof v); }
int Int(const char* row, int offset) {
  int v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void SetInt(char* row, int offset, int v) { std::memcpy(row + offset, &v, sizeof v); }

// Lets a unique_ptr own a cursor, so it is freed even when a failed assertion leaves the test
// early.
struct CursorFree {
  void operator()(pb_cursor* c) const { pb_free(c); }
};
using Cursor = std::unique_ptr<pb_cursor, CursorFree>;

// A link row as the tests write it.
struct LinkSpec {
  // The order of the members matters because the tests fill them by position: {"L2", "001", "002"}
  // gives a link that starts in version 001 and ends with 002. A blank end means that the row is
  // still current. The links next and prev are siblings, and child names one link of the level
  // below.
  std::string code, version, end = "", status = "C", next = "", prev = "", child = "",
                                    parent = "";
};

class PbLinksTest : public tptest::EngineTest {
 protected:
  void SetUp() override {
    tptest::EngineTest::SetUp();
    if (IsSkipped()) return;
    // New links are numbered from this key, so the first one a test creates is 000000101.
    ASSERT_EQ(fw::syskey_write("PBLASTLINK", "000000100"), 0);
    ASSERT_EQ(fw::syskey_write("STVALDEC", "2"), 0);
    // The hooks and the two switches are state of the library and outlive a test, so each test
    // starts by putting them back.
    pb_hooks_set(nullptr, nullptr);
    pb_reassign_log_on();
    pb_links_only_off();
  }

  static void WriteLink(const LinkSpec& s) {
    // Zeroing first leaves the fields that are not written here in a known state.
    char row[pb::kLinkLength] = {};
    Put(row, 0, 9, s.code);
    Put(row, 9, 3, s.version);
    Put(row, 13, 3, s.end);
    Put(row, 17, 1, s.status);
    Put(row, 19, 9, s.next);
    Put(row, 29, 9, s.prev);
    Put(row, 39, 9, s.child);
    Put(row, 49, 9, s.parent);
    ASSERT_EQ(file_write(pb::kLinkTable, 2, row, 0), 1) << s.code << s.version;
  }
  // A detail row (not written).
  static std::vector<char> Detail(const std::string& project, double amount1, char type = '0') {
    std::vector<char> d(pb::kLdetLength, '\0');
    Put(d.data(), pb::kLdetProject, 20, project);
    d[pb::kLdetLineType] = type;
    d[pb::kLdetLineType + 1] = '\0';
    SetAmount(d.data(), pb::kLdetQuantity, 1);
    // Gives the six amounts different values: an amount1 of 5 yields 5, 10, 15, 20, 25 and 30. A
    // roll-up that mixes up two of the fields then shows as a wrong sum.
    for (int i = 0; i < 6; ++i) SetAmount(d.data(), pb::kRolledAmounts[i], amount1 * (i + 1));
    return d;
  }
  // The four numbers are the ends of the commitment chains of the link, B for those before it and
  // A for those after it; 0 means that there is no such chain. They have to agree with the rows
  // written by WriteCom.
  static void WriteDetail(const std::string& code, const std::string& version,
                          const std::string& end, double amount1, int first_b = 0,
                          int last_b = 0, int first_a = 0, int last_a = 0,
                          const std::string& project = "PROJ") {
    std::vector<char> d = Detail(project, amount1);
    Put(d.data(), 0, 9, code);
    Put(d.data(), 9, 3, version);
    Put(d.data(), 13, 3, end);
    Put(d.data(), 17, 1, "C");
    d[pb::kLdetLineType] = '0';
    SetInt(d.data(), pb::kLdetFirstB, first_b);
    SetInt(d.data(), pb::kLdetLastB, last_b);
    SetInt(d.data(), pb::kLdetFirstA, first_a);
    SetInt(d.data(), pb::kLdetLastA, last_a);
    ASSERT_EQ(file_write(pb::kLdetTable, 2, d.data(), 0), 1) << code;
  }
  // Writes one commitment of a chain, where next and prev are commitment numbers of the same kind
  // and 0 ends the chain. Giving an end version also changes the status from C to D.
  static void WriteCom(const std::string& code, char kind, int number, int next, int prev,
                       const std::string& end = "") {
    char row[pb::kAttcomLength] = {};
    char key[32];
    std::snprintf(key, sizeof key, "%-9.9s%c%04d%-3.3s", code.c_str(), kind, number, "001");
    // The key has 9 + 1 + 4 + 3 = 17 characters, so 18 bytes take the terminator along. The end
    // version starts right behind it at offset 18.
    std::memcpy(row, key, 18);
    Put(row, 18, 3, end);
    Put(row, 22, 1, end.empty() ? "C" : "D");
    SetInt(row, pb::kAttcomNext, next);
    SetInt(row, pb::kAttcomPrev, prev);
    ASSERT_EQ(file_write(pb::kAttcomTable, 2, row, 0), 1) << key;
  }
  // The root is the code of a top link of the structure, or blank for a version without one.
  static void WriteVersion(const std::string& id, const std::string& version,
                           const std::string& root) {
    char row[pb::kVersLength] = {};
    Put(row, 0, 20, id);
    Put(row, 20, 3, version);
    Put(row, pb::kVersRoot, 9, root);
    ASSERT_EQ(file_write(pb::kVersTable, 2, row, 0), 1);
  }
  // The stored link row of code and version.
  static std::string StoredLink(const std::string& code, const std::string& version, int offset,
                                int width) {
    char row[pb::kLinkLength] = {};
    char key[64];
    std::snprintf(key, sizeof key, "%-9.9s%-3.3s", code.c_str(), version.c_str());
    // The marker keeps a missing row apart from a row whose field is blank, which would read as
    // "".
    if (!file_read(pb::kLinkTable, 1, 'D', 1, key, 0, row, 0)) return "<missing>";
    return Get(row, offset, width);
  }
  static std::vector<char> StoredDetail(const std::string& code, const std::string& version) {
    std::vector<char> row(pb::kLdetLength, '\0');
    char key[64];
    std::snprintf(key, sizeof key, "%-9.9s%-3.3s", code.c_str(), version.c_str());
    // An empty vector stands for a missing row, which is how a test can check that no row was
    // written for a version.
    if (!file_read(pb::kLdetTable, 1, 'D', 1, key, 0, row.data(), 0)) row.clear();
    return row;
  }
  // The items of a walk: link codes, and "B1"-style commitments with their
  // link ("L1:B2").
  static std::string Item(pb_cursor* c) {
    char code[10];
    int number;
    char kind;
    // A number of 0 means that the cursor stands on the link itself, and then the kind is not
    // used.
    pb_link_position(c, code, &number, &kind);
    std::string s = Get(code, 0, 9);
    if (number != 0) s += ":" + std::string(1, kind) + std::to_string(number);
    return s;
  }
  // Starts from the first item of the list wherever the cursor stood, so the same cursor can be
  // listed again after a change. The do loop is needed because pb_link_walk already stands on the
  // first item, which a step would pass over.
  static std::string Forward(pb_cursor* c) {
    std::string out;
    if (!pb_link_walk(c)) return out;
    do {
      out += (out.empty() ? "" : " ") + Item(c);
    } while (pb_link_step(c));
    return out;
  }
};

// The library returns -1 for success and 0 for failure, with the reason in pb_status. The cases
// give 2 when no row exists, 3 when the row ended before the version and 4 when it starts after
// it. L2 ends with 002, so it is found in 002 and refused in 003: the end version is included.
// With a null version the latest row is taken.
TEST_P(PbLinksTest, VersionedReadsFindTheRowValidInTheVersion) {
  WriteLink({"L1", "001"});
  WriteLink({"L1", "003"});
  WriteLink({"L2", "001", "002"});
  WriteLink({"L3", "005"});
  char row[pb::kLinkLength];
  struct Case {
    const char* code;
    const char* version;
    int result;
    int status;
    const char* row_version;
  } cases[] = {
      {"L1", "002", -1, 0, "001"}, {"L1", "004", -1, 0, "003"}, {"L1", "001", -1, 0, "001"},
      {"L2", "001", -1, 0, "001"}, {"L2", "002", -1, 0, "001"}, {"L2", "003", 0, 3, "001"},
      {"L2", nullptr, 0, 3, "001"}, {"L3", "003", 0, 4, "005"}, {"L3", nullptr, -1, 0, "005"},
      {"L9", "003", 0, 2, nullptr}, {"L0", nullptr, 0, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " in " + (c.version ? c.version : "any"));
    // Clearing the status and the row keeps results of the previous case from passing as those of
    // this one. That matters because the refusals with status 3 and 4 still fill the row.
    pb_status_set(0);
    std::memset(row, 0, sizeof row);
    EXPECT_EQ(pb_link_read(c.code, c.version, row), c.result);
    EXPECT_EQ(pb_status(), c.status);
    // A null row version marks the cases without any row, where there is nothing to compare.
    if (c.row_version != nullptr) {
      EXPECT_EQ(std::string(row + 9, 3), c.row_version);
    }
  }

  char version[4];
  // A project without versions fails with status 13 and still sets the version to "001".
  EXPECT_EQ(pb_version_current(version, "NOPROJ", nullptr), 0);
  EXPECT_STREQ(version, "001");
  EXPECT_EQ(pb_status(), 13);
  WriteVersion("PROJ", "001", "L1");
  WriteVersion("PROJ", "002", "L2");
  // PROJX begins with PROJ and has a higher version, so a search that ran past the end of PROJ
  // would return 009.
  WriteVersion("PROJX", "009", "L3");
  char vers_row[pb::kVersLength];
  EXPECT_EQ(pb_version_current(version, "PROJ", vers_row), -1);
  EXPECT_STREQ(version, "002");
  EXPECT_EQ(Get(vers_row, pb::kVersRoot, 9), "L2");
}

// Two links in a list: L1 with B1, B2 (B2 ended in the middle of a chain
// B1-B3-B2 when asked) and A1; L2 with B1.
class PbWalkTest : public PbLinksTest {
 protected:
  // In the longer chain B3 stands between B1 and B2 by its pointers although its number is the
  // highest, so a walk that went by number would give another order. The first and last B of the
  // link are 1 and 2 in both forms.
  void Build(bool ended_middle) {
    WriteLink({"L1", "001", "", "C", "L2", "", "", "TOP"});
    WriteLink({"L2", "001", "", "C", "", "L1", "", "TOP"});
    if (ended_middle) {
      WriteDetail("L1", "001", "", 1, 1, 2, 1, 1);
      WriteCom("L1", 'B', 1, 3, 0);
      WriteCom("L1", 'B', 3, 2, 1, "001");
      WriteCom("L1", 'B', 2, 0, 3);
    } else {
      WriteDetail("L1", "001", "", 1, 1, 2, 1, 1);
      WriteCom("L1", 'B', 1, 2, 0);
      WriteCom("L1", 'B', 2, 0, 1);
    }
    WriteCom("L1", 'A', 1, 0, 0);
    WriteDetail("L2", "001", "", 2, 1, 1);
    WriteCom("L2", 'B', 1, 0, 0);
  }
};

// The items of a link come as its B commitments, the link, then its A commitments. The cursor is
// opened on L2, yet the walk begins with the items of L1, the head of the list.
TEST_P(PbWalkTest, StepsVisitBeforeListLinkAfterListAndBackwardReverses) {
  Build(false);
  Cursor c(pb_link_new("L2", "002"));
  ASSERT_TRUE(c);
  EXPECT_EQ(Forward(c.get()), "L1:B1 L1:B2 L1 L1:A1 L2:B1 L2");
  EXPECT_EQ(pb_status(), 2);  // after the last item

  std::string back;
  // A backward walk needs its own start at the last item, since the forward one ended behind it.
  ASSERT_EQ(pb_link_last(c.get()), -1);
  do {
    back += (back.empty() ? "" : " ") + Item(c.get());
  } while (pb_link_step_back(c.get()));
  EXPECT_EQ(back, "L2 L2:B1 L1:A1 L1 L1:B2 L1:B1");

  // The switch applies to the whole library and not to one cursor, so it is turned off again
  // straight after the listing.
  pb_links_only_on();
  EXPECT_EQ(Forward(c.get()), "L1 L2");
  pb_links_only_off();
}

// B3 ended with version 001. In 002 the step from B1 therefore has to follow the pointer through
// B3 to B2; stopping at the ended row would lose B2.
TEST_P(PbWalkTest, AnEndedCommitmentInTheChainIsSteppedOver) {
  Build(true);
  Cursor c(pb_link_new("L1", "002"));
  ASSERT_TRUE(c);
  EXPECT_EQ(Forward(c.get()), "L1:B1 L1:B2 L1 L1:A1 L2:B1 L2");
  // In its own version it is still there.
  Cursor old(pb_link_new("L1", "001"));
  EXPECT_EQ(Forward(old.get()), "L1:B1 L1:B3 L1:B2 L1 L1:A1 L2:B1 L2");
}

// A root R with children C1, C2; C1 with child G.
int CountVisits(char* detail, void* context, pb_cursor*) {
  // The context has to be a pointer to a vector of strings, as the cast is unchecked. Despite its
  // name the function records the codes, which shows the order of the visits as well as their
  // number. Returning 0 lets the walk go on.
  static_cast<std::vector<std::string>*>(context)->push_back(Get(detail, 0, 9));
  return 0;
}

// A depth of 1 visits the direct children and -1 sets no limit. The starting link is not visited
// itself. G comes between C1 and C2 because a walk down finishes the branch below a link before
// its next sibling.
TEST_P(PbLinksTest, WalkDownHonoursItsDepthAndWalkUpVisitsAncestors) {
  WriteLink({"R", "001", "", "C", "", "", "C1", ""});
  WriteLink({"C1", "001", "", "C", "C2", "", "G", "R"});
  WriteLink({"C2", "001", "", "C", "", "C1", "", "R"});
  WriteLink({"G", "001", "", "C", "", "", "", "C1"});
  for (const char* code : {"R", "C1", "C2", "G"}) WriteDetail(code, "001", "", 1);
  Cursor root(pb_link_open("R", 0, 'D', "001"));
  ASSERT_TRUE(root);
  std::vector<std::string> seen;
  EXPECT_EQ(pb_walk_down(root.get(), 0, 1, CountVisits, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"C1", "C2"}));
  seen.clear();
  EXPECT_EQ(pb_walk_down(root.get(), 0, -1, CountVisits, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"C1", "G", "C2"}));
  // The walks must leave the links-only switch as they found it, which was off.
  EXPECT_EQ(pb_links_only_get(), 0);

  // Going up from G gives the nearest ancestor first, then the root.
  Cursor g(pb_link_open("G", 0, 'D', nullptr));
  seen.clear();
  EXPECT_EQ(pb_walk_up(g.get(), 0, -1, CountVisits, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"C1", "R"}));
  EXPECT_EQ(pb_link_check(root.get()), -1);
  EXPECT_EQ(pb_link_check(g.get()), 0);
  EXPECT_EQ(pb_link_is_top(root.get()), 1);
}

// After the insertion P still names F as its child although the new link now stands before F. The
// pointer therefore leads to some child and not necessarily to the first, and the head of the list
// is reached by going back over the prev pointers.
TEST_P(PbLinksTest, InsertingBeforeTheFirstLinkKeepsTheParentsChildPointer) {
  WriteLink({"P", "001", "", "C", "", "", "F", ""});
  WriteLink({"F", "001", "001", "C", "S", "", "", "P"});  // an older row of F
  WriteLink({"F", "002", "", "C", "S", "", "", "P"});
  WriteLink({"S", "001", "", "C", "", "F", "", "P"});
  WriteDetail("P", "001", "", 3);
  WriteDetail("F", "001", "", 1);
  WriteDetail("S", "001", "", 2);
  Cursor c(pb_link_open("F", 0, 'D', nullptr));
  ASSERT_TRUE(c);
  std::vector<char> d = Detail("PROJ", 5);
  // On success the cursor moves to the new link, which is why its row is read from the cursor
  // next.
  ASSERT_EQ(pb_link_insert_before(c.get(), d.data(), nullptr, "002"), -1);
  const std::string fresh = Get(pb_link_row(c.get()), 0, 9);
  EXPECT_EQ(fresh, "000000101");
  EXPECT_STREQ(pb_link_kind(c.get()), "D");

  EXPECT_EQ(StoredLink("P", "001", pb::kLinkChild, 9), "F");
  // Both rows of F point back to the new link.
  EXPECT_EQ(StoredLink("F", "001", pb::kLinkPrev, 9), fresh);
  EXPECT_EQ(StoredLink("F", "002", pb::kLinkPrev, 9), fresh);
  EXPECT_EQ(StoredLink(fresh, "002", pb::kLinkNext, 9), "F");
  EXPECT_EQ(StoredLink(fresh, "002", pb::kLinkParent, 9), "P");

  Cursor parent(pb_link_open("P", 0, 'D', nullptr));
  // Opens the list of children through the pointer of P. The expected order shows that the walk
  // begins at the new link and not at F.
  Cursor children(pb_link_load(parent.get()));
  ASSERT_TRUE(children);
  EXPECT_EQ(Forward(children.get()), fresh + " F S");
  // The parent gained the new link's amounts.
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("P", "001").data(), pb::kLdetAmount1), 8);
  // The parent began with 3 * 6 = 18 in its sixth amount and gained 5 * 6 = 30, which makes 48.
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("P", "001").data(), pb::kLdetAmount6), 3 * 6 + 5 * 6);

  // Appending goes after the last sibling.
  std::vector<char> d2 = Detail("PROJ", 1);
  // The cursor still stands on the first link of the list, so the append has to find the last
  // sibling by itself. The older cursor on the children sees the new link without being loaded
  // again.
  ASSERT_EQ(pb_link_append(c.get(), d2.data(), nullptr, "002"), -1);
  EXPECT_EQ(Forward(children.get()), fresh + " F S 000000102");
}

// The key has four digits for the number, so 9999 is the last one and the next request fails with
// status 11. The kinds count separately: with A exhausted, B still begins at 1. The version does
// not restart the count, so the B asked for in 002 gets 2.
TEST_P(PbLinksTest, TheTenThousandthCommitmentIsRefused) {
  WriteCom("L1", 'A', 9999, 0, 0);
  char row[pb::kAttcomLength];
  EXPECT_EQ(pb_attcom_new(row, "A", "L1", "001"), 0);
  EXPECT_EQ(pb_status(), 11);
  ASSERT_EQ(pb_attcom_new(row, "B", "L1", "001"), -1);
  EXPECT_EQ(pb_attcom_number(row), 1);
  ASSERT_EQ(pb_attcom_new(row, "B", "L1", "002"), -1);
  EXPECT_EQ(pb_attcom_number(row), 2);
}

TEST_P(PbLinksTest, CommitmentsInsertedAroundALinkKeepTheirChains) {
  WriteLink({"L1", "001"});
  WriteDetail("L1", "001", "", 1);
  Cursor c(pb_link_open("L1", 0, 'D', nullptr));
  char templ[pb::kAttcomLength] = {};
  Put(templ, pb::kAttcomText, 40, "first");
  ASSERT_EQ(pb_attcom_insert_before(c.get(), templ, "B", "001"), -1);
  Put(templ, pb::kAttcomText, 40, "second");
  // The cursor moved to B1 with the first insertion, so this one goes between B1 and the link.
  ASSERT_EQ(pb_attcom_insert_after(c.get(), templ, "B", "001"), -1);  // after B1
  EXPECT_EQ(Get(pb_attcom_row(c.get()), pb::kAttcomText, 40), "second");
  // A separate cursor on the link is needed because the first one now stands on a commitment.
  Cursor on_link(pb_link_open("L1", 0, 'D', nullptr));
  ASSERT_EQ(pb_attcom_insert_after(on_link.get(), templ, "A", "001"), -1);
  // A new A commitment cannot go after a B one.
  Cursor on_b(pb_link_open("L1", 1, 'B', nullptr));
  ASSERT_TRUE(on_b);
  // An A belongs behind the link, so placing one after a B would break the order of the walk. It
  // is refused with status 9 and the chains stay as they were.
  EXPECT_EQ(pb_attcom_insert_after(on_b.get(), templ, "A", "001"), 0);
  EXPECT_EQ(pb_status(), 9);
  Cursor walk(pb_link_new("L1", nullptr));
  EXPECT_EQ(Forward(walk.get()), "L1:B1 L1:B2 L1 L1:A1");
  // The ends of the chains in the detail row have to follow each insertion: B runs from 1 to 2,
  // and A holds the single number 1.
  const std::vector<char> d = StoredDetail("L1", "001");
  EXPECT_EQ(Int(d.data(), pb::kLdetFirstB), 1);
  EXPECT_EQ(Int(d.data(), pb::kLdetLastB), 2);
  EXPECT_EQ(Int(d.data(), pb::kLdetFirstA), 1);
  EXPECT_EQ(Int(d.data(), pb::kLdetLastA), 1);

  // Ending a commitment leaves it in its chain for the versions before.
  Cursor b1(pb_link_open("L1", 1, 'B', nullptr));
  // Deleting in 002 ends the row with 001. The commitment disappears from 002 onwards, and the
  // walk in 001 still shows it.
  ASSERT_EQ(pb_item_delete(b1.get(), "002"), -1);
  Cursor later(pb_link_new("L1", "002"));
  EXPECT_EQ(Forward(later.get()), "L1:B2 L1 L1:A1");
  Cursor earlier(pb_link_new("L1", "001"));
  EXPECT_EQ(Forward(earlier.get()), "L1:B1 L1:B2 L1 L1:A1");
}

// A change of text alone rewrites the current row, even when a later version is given. A change of
// amounts closes the old row and opens a new one, so that the earlier version keeps its values.
TEST_P(PbLinksTest, AmendingAmountsInALaterVersionStartsANewRow) {
  WriteLink({"P", "001", "", "C", "", "", "L1", ""});
  WriteLink({"L1", "001", "", "C", "", "", "", "P"});
  WriteDetail("P", "001", "", 4);
  WriteDetail("L1", "001", "", 4);
  Cursor c(pb_link_open("L1", 0, 'D', nullptr));
  // The detail is copied so that the cursor keeps the old values while the changed ones are passed
  // in.
  std::vector<char> text_only(pb_link_detail(c.get()), pb_link_detail(c.get()) + pb::kLdetLength);
  Put(text_only.data(), pb::kLdetPostCode, 20, "NEWCODE");
  ASSERT_EQ(pb_ldet_amend(c.get(), text_only.data(), nullptr, "003"), -1);
  EXPECT_TRUE(StoredDetail("L1", "003").empty());
  EXPECT_EQ(Get(StoredDetail("L1", "001").data(), pb::kLdetPostCode, 20), "NEWCODE");

  std::vector<char> more(pb_link_detail(c.get()), pb_link_detail(c.get()) + pb::kLdetLength);
  SetAmount(more.data(), pb::kLdetQuantity, 3);
  SetAmount(more.data(), pb::kLdetAmount1, 10);
  ASSERT_EQ(pb_ldet_amend(c.get(), more.data(), nullptr, "003"), -1);
  const std::vector<char> old_row = StoredDetail("L1", "001");
  const std::vector<char> new_row = StoredDetail("L1", "003");
  ASSERT_FALSE(new_row.empty());
  // The old row ends one version before the new one starts: 003 gives 002.
  EXPECT_EQ(Get(old_row.data(), 13, 3), "002");
  EXPECT_EQ(Get(old_row.data(), 17, 1), "A");
  EXPECT_EQ(Get(new_row.data(), 13, 3), "");
  EXPECT_EQ(Get(new_row.data(), 17, 1), "C");
  EXPECT_DOUBLE_EQ(Amount(new_row.data(), pb::kLdetQuantity), 3);
  // The parent receives the difference of 10 - 4 = 6 on top of its 4. Adding the full new amount
  // would give 14.
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("P", "001").data(), pb::kLdetAmount1), 10);
}

// The reassignment reports heard by the recording hook.
std::vector<std::string> g_reports;
// The hook has no context argument, so it collects its reports in a global. One report is joined
// as id:a/b/c, and a blank argument shows as nothing between the slashes.
int RecordReassign(const char* a, const char* b, const char* c, const char* id) {
  g_reports.push_back(std::string(id) + ":" + Get(a, 0, 20) + "/" + Get(b, 0, 20) + "/" + Get(c, 0, 20));
  return 0;
}

// Deleting L in 005 ends it and everything below it with version 004. L gets status D and the
// links that went with it get d, which keeps the deleted item apart from its descendants, K21 two
// levels down included.
TEST_P(PbLinksTest, DeletingALinkEndsItsDescendantsAndSubtractsItsAmounts) {
  // G - P - L - (K1, K2 - K21)
  WriteLink({"G", "001", "", "C", "", "", "P", ""});
  WriteLink({"P", "001", "", "C", "", "", "L", "G"});
  WriteLink({"L", "001", "", "C", "", "", "K1", "P"});
  WriteLink({"K1", "001", "", "C", "K2", "", "", "L"});
  WriteLink({"K2", "001", "", "C", "", "K1", "K21", "L"});
  WriteLink({"K21", "001", "", "C", "", "", "", "K2"});
  WriteDetail("G", "001", "", 10);
  WriteDetail("P", "001", "", 10);
  WriteDetail("L", "001", "", 3);
  WriteDetail("K1", "001", "", 1);
  WriteDetail("K2", "001", "", 2);
  WriteDetail("K21", "001", "", 2);
  Cursor c(pb_link_open("L", 0, 'D', "005"));
  ASSERT_TRUE(c);
  ASSERT_EQ(pb_item_delete(c.get(), "005"), -1);
  EXPECT_EQ(StoredLink("L", "001", 13, 3), "004");
  EXPECT_EQ(StoredLink("L", "001", 17, 1), "D");
  for (const char* code : {"K1", "K2", "K21"}) {
    EXPECT_EQ(StoredLink(code, "001", 13, 3), "004") << code;
    EXPECT_EQ(StoredLink(code, "001", 17, 1), "d") << code;
    EXPECT_EQ(Get(StoredDetail(code, "001").data(), 17, 1), "d") << code;
  }
  // Only the amounts of L leave the ancestors, as L already contains those of K1 and K2. The first
  // amount goes from 10 to 10 - 3 = 7 and the sixth from 60 to 60 - 18 = 42.
  for (const char* code : {"G", "P"}) {
    const std::vector<char> d = StoredDetail(code, "001");
    EXPECT_DOUBLE_EQ(Amount(d.data(), pb::kLdetAmount1), 7) << code;
    EXPECT_DOUBLE_EQ(Amount(d.data(), pb::kLdetAmount6), 42) << code;
  }
  char row[pb::kLinkLength];
  EXPECT_EQ(pb_link_read("L", "005", row), 0);
  EXPECT_EQ(pb_status(), 3);
  // The version before the deletion still finds the row.
  EXPECT_EQ(pb_link_read("L", "004", row), -1);
}

// The first round expects one report and the second, with reporting off, expects none. The report
// carries the reference of the line, a blank and the project that holds the line.
TEST_P(PbLinksTest, EndingASubStructureLineIsReportedOnlyWhileReportingIsOn) {
  pb_hooks_set(nullptr, RecordReassign);
  g_reports.clear();
  for (const bool on : {true, false}) {
    const std::string code = on ? "S1" : "S2";
    WriteLink({code, "001"});
    std::vector<char> d = Detail("MAIN", 1, '5');
    Put(d.data(), 0, 9, code);
    Put(d.data(), 9, 3, "001");
    Put(d.data(), 13, 3, "");
    Put(d.data(), 17, 1, "C");
    Put(d.data(), pb::kLdetReference, 20, "SUBPROJ");
    ASSERT_EQ(file_write(pb::kLdetTable, 2, d.data(), 0), 1);
    // The switch stays off for the rest of the test; SetUp turns it on again for the next one.
    if (!on) pb_reassign_log_off();
    Cursor c(pb_link_open(code.c_str(), 0, 'D', nullptr));
    ASSERT_EQ(pb_item_delete(c.get(), "002"), -1);
  }
  EXPECT_EQ(g_reports, (std::vector<std::string>{"proj_reassign_del:SUBPROJ//MAIN"}));
  pb_hooks_set(nullptr, nullptr);
}

// With its first child a leaf stops having amounts of its own, so those of P are replaced and not
// added to: 4 becomes 6. G moves by the difference: 9 + (6 - 4) = 11, and 45 + (30 - 20) = 55 in
// the fifth amount.
TEST_P(PbLinksTest, AFirstChildGivesItsAmountsToTheParent) {
  WriteLink({"G", "001", "", "C", "", "", "P", ""});
  WriteLink({"P", "001", "", "C", "Q", "", "", "G"});
  WriteLink({"Q", "001", "", "C", "", "P", "", "G"});
  WriteDetail("G", "001", "", 9);
  WriteDetail("P", "001", "", 4);
  WriteDetail("Q", "001", "", 5);
  Cursor p(pb_link_open("P", 0, 'D', nullptr));
  std::vector<char> d = Detail("PROJ", 6);
  ASSERT_EQ(pb_link_add_child(p.get(), d.data(), nullptr, "001"), -1);
  const std::string child = StoredLink("P", "001", pb::kLinkChild, 9);
  EXPECT_EQ(StoredLink(child, "001", pb::kLinkParent, 9), "P");
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("P", "001").data(), pb::kLdetAmount1), 6);
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("P", "001").data(), pb::kLdetAmount3), 18);
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("G", "001").data(), pb::kLdetAmount1), 11);
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("G", "001").data(), pb::kLdetAmount5), 55);
}

// An ancestor whose amounts the database refuses to rewrite fails the
// insertion (status 8) instead of reporting it done.
TEST_P(PbLinksTest, AnAncestorThatCannotBeRewrittenFailsTheInsertion) {
  WriteLink({"G", "001", "", "C", "", "", "P", ""});
  WriteLink({"P", "001", "", "C", "", "", "", "G"});
  WriteDetail("G", "001", "", 4);
  WriteDetail("P", "001", "", 4);
  // Only updates of the detail table are refused. Storing a new row still works, so the failure
  // has to come from changing the amounts of an existing one.
  tptest::RefuseWrites(GetParam() == tptest::Engine::kPostgres,
                       std::string(FilePrefix(pb::kLdetTable)) + "pbldet.m", "UPDATE");
  Cursor p(pb_link_open("P", 0, 'D', nullptr));
  std::vector<char> d = Detail("PROJ", 6);
  EXPECT_EQ(pb_link_add_child(p.get(), d.data(), nullptr, "001"), 0);
  EXPECT_EQ(pb_status(), 8);
  // G keeps its amount; with the update allowed it would have gone from 4 to 6.
  EXPECT_DOUBLE_EQ(Amount(StoredDetail("G", "001").data(), pb::kLdetAmount1), 4);
}

// The projects are joined through a line of the parent project: PL has line type 5, belongs to
// PARENT and refers to CHILD. Setting the root of a version of CHILD has to write both directions,
// the parent of ROOT and the child of PL.
TEST_P(PbLinksTest, SettingAVersionRootHangsItUnderTheParentProjectsLine) {
  char project[pb::kProjectLength] = {};
  Put(project, 0, 20, "CHILD");
  Put(project, pb::kProjectParent, 20, "PARENT");
  ASSERT_EQ(file_write(pb::kProjectTable, 2, project, 0), 1);
  WriteLink({"PL", "001"});
  std::vector<char> d = Detail("PARENT", 0, '5');
  Put(d.data(), 0, 9, "PL");
  Put(d.data(), 9, 3, "001");
  Put(d.data(), 13, 3, "");
  Put(d.data(), 17, 1, "C");
  Put(d.data(), pb::kLdetReference, 20, "CHILD");
  ASSERT_EQ(file_write(pb::kLdetTable, 2, d.data(), 0), 1);
  WriteLink({"ROOT", "001"});
  WriteVersion("CHILD", "001", "");
  // Only the key fields are filled in, since the new root is passed as an argument of its own.
  char vers[pb::kVersLength] = {};
  Put(vers, 0, 20, "CHILD");
  Put(vers, 20, 3, "001");
  ASSERT_EQ(pb_version_set_root(vers, "ROOT"), -1);
  char version[4];
  char row[pb::kVersLength];
  ASSERT_EQ(pb_version_current(version, "CHILD", row), -1);
  EXPECT_EQ(Get(row, pb::kVersRoot, 9), "ROOT");
  EXPECT_EQ(StoredLink("ROOT", "001", pb::kLinkParent, 9), "PL");
  EXPECT_EQ(StoredLink("PL", "001", pb::kLinkChild, 9), "ROOT");

  Put(vers, 0, 20, "NOVERSION");
  EXPECT_EQ(pb_version_set_root(vers, "ROOT"), 0);
  EXPECT_EQ(pb_status(), 2);
}

// The first call for a project and name creates the row and the second adds to it: 2.5 + 4 = 6.5.
// OTHER has a row of its own, so its 1 must not show up in HOURS.
TEST_P(PbLinksTest, RunningAmountsAreCreatedThenAddedTo) {
  ASSERT_EQ(prun_add("PROJ", "HOURS", 2.5), -1);
  ASSERT_EQ(prun_add("PROJ", "HOURS", 4), -1);
  ASSERT_EQ(prun_add("PROJ", "OTHER", 1), -1);
  char key[64];
  std::snprintf(key, sizeof key, "%-20.20s%-10.10s", "PROJ", "HOURS");
  char row[pb::kPrunLength];
  ASSERT_EQ(file_read(pb::kPrunTable, 1, 'D', 1, key, 0, row, 0), 1);
  EXPECT_DOUBLE_EQ(Amount(row, pb::kPrunAmount), 6.5);
}

// The wait is simulated: the clock calls the function given to it instead of letting time pass,
// and that function releases the lock. The next attempt of prun_add then finds the row free and
// adds 2 to the 1 already there.
TEST_P(PbLinksTest, ARunningAmountLockedElsewhereIsReadAgainAfterAWait) {
  ASSERT_EQ(prun_add("PROJ", "HOURS", 1), -1);
  char key[64];
  std::snprintf(key, sizeof key, "%-20.20s%-10.10s", "PROJ", "HOURS");
  // Another user holds the row until the first wait is over.
  const int previous = fw::db_session(1);
  // Static, because the lambda below captures nothing and can still reach a variable of static
  // duration.
  static int other;
  other = fw::dbi_open((std::string(FilePrefix(pb::kPrunTable)) + "prun.m").c_str(),
                       fw::kOpenUpdate);
  char held[pb::kPrunLength];
  char other_key[64];
  // The read in the other session gets its own copy of the key, so the original stays unchanged
  // for the check at the end.
  std::memcpy(other_key, key, sizeof key);
  ASSERT_EQ(fw::dbi_read(other, fw::kReadDirect, other_key, 1, 1, held, sizeof held), 1);
  fw::db_session(previous);
  tptest::FakeClock clock([](long long) {
    // The lock belongs to session 1, so the function switches there to release it and then returns
    // to the session that is waiting.
    const int mine = fw::db_session(1);
    fw::dbi_unlock(other);
    fw::dbi_close(other);
    fw::db_session(mine);
  });
  testing::internal::CaptureStderr();
  EXPECT_EQ(prun_add("PROJ", "HOURS", 2), -1);
  const std::string shown = testing::internal::GetCapturedStderr();
  // A single entry in the log means that one wait was enough.
  EXPECT_EQ(clock.log(), "10000;");
  EXPECT_NE(shown.find("in use by another user"), std::string::npos) << shown;
  char row[pb::kPrunLength];
  ASSERT_EQ(file_read(pb::kPrunTable, 1, 'D', 1, key, 0, row, 0), 1);
  EXPECT_DOUBLE_EQ(Amount(row, pb::kPrunAmount), 3);
}

// After random inserts, amendments and deletions every link with current
// children holds, in each of its six amounts, the sum over those children.
TEST_P(PbLinksTest, RandomChangesKeepEveryAncestorTheSumOfItsChildren) {
  // The fixed seed repeats the same sequence in each run, so a failure can be reproduced. The
  // standard defines the output of this generator exactly.
  std::mt19937 random(51);
  // The model to compare with: each live link and its parent, with "" for the root. Every change
  // made through the library has to be repeated here.
  std::map<std::string, std::string> parent_of;  // live links
  pb_cursor* made = pb_link_create(Detail("PROJ", 0).data(), nullptr, "001");
  ASSERT_NE(made, nullptr);
  const std::string root = Get(pb_link_row(made), 0, 9);
  // pb_link_create hands the cursor over to the caller, so it is freed once the code of the root
  // is known.
  pb_free(made);
  parent_of[root] = "";
  auto children = [&](const std::string& code) {
    std::vector<std::string> out;
    for (const auto& [c, p] : parent_of) {
      if (p == code) out.push_back(c);
    }
    return out;
  };
  // The code of a link just created is the last number given out, so this has to be read before
  // another link is created.
  auto last_code = [] {
    char value[32] = {};
    std::snprintf(value, sizeof value, "%.9s", fw::syskey("PBLASTLINK", 0));
    return std::string(value);
  };
  // A step whose operation does not suit the picked link changes nothing, so fewer than sixty
  // changes are made.
  for (int step = 0; step < 60; ++step) {
    std::vector<std::string> live;
    for (const auto& [c, p] : parent_of) live.push_back(c);
    const std::string pick = live[random() % live.size()];
    Cursor c(pb_link_open(pick.c_str(), 0, 'D', nullptr));
    ASSERT_TRUE(c) << pick;
    const int op = static_cast<int>(random() % 4);
    const double amount = static_cast<double>(random() % 100);
    std::vector<char> d = Detail("PROJ", amount);
    // Both conditions are needed. A link whose children were all deleted has none in the model,
    // but its row can still name one, and adding a first child is meant for a link without that
    // pointer.
    if (op == 0 && children(pick).empty() &&
        Get(pb_link_row(c.get()), pb::kLinkChild, 9).empty()) {
      ASSERT_EQ(pb_link_add_child(c.get(), d.data(), nullptr, "001"), -1);
      parent_of[last_code()] = pick;
    } else if (op == 1 && pick != root) {
      ASSERT_EQ((random() % 2 ? pb_link_insert_after : pb_link_insert_before)(
                    c.get(), d.data(), nullptr, "001"),
                -1);
      // A link inserted before or after another one is its sibling, so it shares its parent. The
      // root is left out, as it must stay the only link at the top.
      parent_of[last_code()] = parent_of[pick];
    } else if (op == 2 && children(pick).empty()) {
      // Only leaves are amended, since the amounts of a parent have to come from its children. The
      // new values are amount + i and not multiples, so the six amounts change by different steps.
      std::vector<char> amended(pb_link_detail(c.get()), pb_link_detail(c.get()) + pb::kLdetLength);
      for (int i = 0; i < 6; ++i) SetAmount(amended.data(), pb::kRolledAmounts[i], amount + i);
      ASSERT_EQ(pb_ldet_amend(c.get(), amended.data(), nullptr, "001"), -1);
    } else if (op == 3 && pick != root) {
      // Everything is created in 001 and deleted in 002, so a deleted row ends with 001.
      ASSERT_EQ(pb_item_delete(c.get(), "002"), -1);
      std::set<std::string> gone{pick};
      // Collects the whole subtree by going through the map until a pass adds nothing. One pass
      // may not be enough, because the map is sorted by code and a child can come before its
      // parent.
      for (bool more = true; more;) {
        more = false;
        for (const auto& [code, p] : parent_of) {
          if (gone.count(p) && !gone.count(code)) more = gone.insert(code).second;
        }
      }
      for (const std::string& code : gone) parent_of.erase(code);
    }
  }
  int checked = 0;
  for (const auto& [code, p] : parent_of) {
    const std::vector<std::string> kids = children(code);
    // Leaves hold amounts of their own, so there is no sum to compare them with.
    if (kids.empty()) continue;
    char row[pb::kLdetLength];
    ASSERT_EQ(pb_ldet_read(code.c_str(), nullptr, row), -1) << code;
    for (int i = 0; i < 6; ++i) {
      double sum = 0;
      for (const std::string& kid : kids) {
        char kid_row[pb::kLdetLength];
        ASSERT_EQ(pb_ldet_read(kid.c_str(), nullptr, kid_row), -1) << kid;
        // The sum is taken over the stored rows of the direct children. As each child that is a
        // parent gets the same check, the whole tree is covered level by level.
        sum += Amount(kid_row, pb::kRolledAmounts[i]);
      }
      EXPECT_NEAR(Amount(row, pb::kRolledAmounts[i]), sum, 1e-6) << code << " amount " << i + 1;
    }
    ++checked;
  }
  // Keeps the test from passing without having compared anything: at least three links must have
  // had children.
  EXPECT_GT(checked, 2);
}


std::vector<std::string> g_leaves;
// This callback receives only the detail row, so the results go into a global, as code:start-end.
int RecordLeaf(char* detail) {
  g_leaves.push_back(Get(detail, 0, 9) + ":" + Get(detail, pb::kLdetStartDate, 8) + "-" +
                     Get(detail, pb::kLdetEndDate, 8));
  return 0;
}

// A missing date is taken from the project, and from its parent project when the project has none.
// B gets its start from PROJ and its end from TOPPROJ; A1 keeps its own end and takes only the
// start. A has a child and is therefore not reported.
TEST_P(PbLinksTest, LeavesInheritTheirDatesAndVersionTotalsSumTheTopLinks) {
  // PROJ's parent project holds the end date; PROJ the start date.
  char project[pb::kProjectLength] = {};
  Put(project, 0, 20, "PROJ");
  Put(project, pb::kProjectParent, 20, "TOPPROJ");
  Put(project, pb::kProjectStart, 8, "01/01/26");
  ASSERT_EQ(file_write(pb::kProjectTable, 2, project, 0), 1);
  // The same buffer is used again, so the start date and the parent of PROJ have to be wiped
  // before TOPPROJ is filled in.
  std::memset(project, 0, sizeof project);
  Put(project, 0, 20, "TOPPROJ");
  Put(project, pb::kProjectEnd, 8, "31/12/26");
  ASSERT_EQ(file_write(pb::kProjectTable, 2, project, 0), 1);
  WriteVersion("PROJ", "001", "A");
  WriteLink({"A", "001", "", "C", "B", "", "A1", ""});
  WriteLink({"B", "001", "", "C", "", "A", "", ""});
  WriteLink({"A1", "001", "", "C", "", "", "", "A"});
  WriteDetail("A", "001", "", 4);
  WriteDetail("B", "001", "", 6);
  WriteDetail("A1", "001", "", 4);
  // A1 has its own end date.
  char key[32];
  std::snprintf(key, sizeof key, "%-9.9s%-3.3s", "A1", "001");
  char row[pb::kLdetLength];
  // The stored row is read first so that the rewrite changes the end date and keeps the amounts
  // written above.
  ASSERT_EQ(file_read(pb::kLdetTable, 2, 'D', 1, key, 1, row, 0), 1);
  Put(row, pb::kLdetEndDate, 8, "30/06/26");
  ASSERT_EQ(file_rewrite(pb::kLdetTable, 2, row), 1);

  g_leaves.clear();
  EXPECT_EQ(pb_project_leaves("PROJ", RecordLeaf), 0);
  EXPECT_EQ(g_leaves, (std::vector<std::string>{"A1:01/01/26-30/06/26", "B:01/01/26-31/12/26"}));
  EXPECT_EQ(pb_links_only_get(), 0);
  // Here 0 means that the walk finished and -1 that the project is unknown, the reverse of the
  // functions that return -1 for success.
  EXPECT_EQ(pb_project_leaves("NOPROJ", RecordLeaf), -1);

  char vers[pb::kVersLength];
  char version[4];
  ASSERT_EQ(pb_version_current(version, "PROJ", vers), -1);
  // The top links A and B give 4 + 6 = 10. A1 is not added, because its 4 is already part of A.
  // The second function returns the total just computed.
  EXPECT_DOUBLE_EQ(pb_version_total(vers), 10);
  EXPECT_DOUBLE_EQ(pb_version_total_value(), 10);
}

// In walk order the items are L1, L1:A1, L2:B1, L2. A new link may not separate a commitment from
// the link it belongs to, so the only gaps open to links are at the ends and between L1:A1 and
// L2:B1.
TEST_P(PbLinksTest, InsertionSidesRespectTheCommitmentsAroundTheCursor) {
  WriteLink({"L1", "001", "", "C", "L2", "", "", ""});
  WriteLink({"L2", "001", "", "C", "", "L1", "", ""});
  WriteDetail("L1", "001", "", 1, 0, 0, 1, 1);
  WriteCom("L1", 'A', 1, 0, 0);
  WriteDetail("L2", "001", "", 1, 1, 1);
  WriteCom("L2", 'B', 1, 0, 0);
  Cursor c(pb_link_open("L1", 0, 'D', nullptr));
  // After L1 comes its A commitment: no link may go between them.
  EXPECT_EQ(pb_insert_allowed(c.get(), 'D', 'A', nullptr), 0);
  // Nothing stands before L1, so a link may go there.
  EXPECT_EQ(pb_insert_allowed(c.get(), 'D', 'B', nullptr), -1);
  EXPECT_EQ(Item(c.get()), "L1");  // the cursor is back where it was
  // The insertion makes the same check itself. It is refused before any detail is needed, so null
  // can be passed for it.
  EXPECT_EQ(pb_link_insert_after(c.get(), nullptr, nullptr, "001"), 0);
  EXPECT_EQ(pb_status(), 9);
  Cursor b(pb_link_open("L2", 1, 'B', nullptr));
  // The item after this B1 is L2 itself, and a link placed there would part the two.
  EXPECT_EQ(pb_insert_allowed(b.get(), 'D', 'A', nullptr), 0);
  // Room for one letter and its terminator. The question mark is no expected answer, so a call
  // that left the field alone would be noticed.
  char kind[2] = "?";
  EXPECT_EQ(pb_insert_allowed(b.get(), 'C', 'A', kind), -1);  // before it: L1's A1
  EXPECT_STREQ(kind, "A");
  EXPECT_EQ(pb_insert_allowed(b.get(), 'C', 'B', kind), -1);
  EXPECT_STREQ(kind, " ");  // own kind B, but the item before is an A commitment
}

INSTANTIATE_TEST_SUITE_P(Engines, PbLinksTest, tptest::AllEngines(), tptest::EngineParamName);
// PbWalkTest inherits the fixture but is a test suite of its own, so it needs its own
// instantiation to run on the engines.
INSTANTIATE_TEST_SUITE_P(Engines, PbWalkTest, tptest::AllEngines(), tptest::EngineParamName);

}  // namespace
}  // namespace tp
