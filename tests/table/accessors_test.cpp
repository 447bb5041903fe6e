// Typed table accessors: the members of each family forward to the layer
// with their table's number, selecting extension tables where the family
// says so.
#include "table/accessors.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/db.h"
#include "framework/globals.h"
#include "table/catalogue.h"
#include "table/extension_rows.h"
#include "table/fx_test_definition.h"
#include "table/handles.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tp {
namespace {

using tptest::RegisterTestDefinition;
using tptest::TestDefinition;

// These numbers must equal the ones the accessor families pass on: the tests act through an
// accessor and then check the same table through filedef_entry or file_read with the constant.
constexpr int kPrvt = 344;
constexpr int kNlcost = 246;
constexpr int kPrpj = 339;
constexpr int kPrpjGlobal = 596;
constexpr int kPrbh = 333;
constexpr int kPrbhx = 1138;
constexpr int kRlth = 327;
constexpr int kRltshx = 1111;
constexpr int kNote = 805;  // tp_fx_note: a 12-byte key, a note and an amount

// A row of prvt.m: project, kind, expense code.
struct PairRow {
  // Project, kind and expense code lie next to each other, and together they are the first 41
  // bytes (20 + 1 + 20) that PairKey cuts out as the key. A field put between them would break
  // that key.
  char project[20];
  char kind[1];
  char expense[20];
  char spare[3];
};
// 20 + 1 + 20 + 3 bytes; with char members alone the compiler adds no padding, so the struct can
// be used as the stored row.
static_assert(sizeof(PairRow) == 44);

// Texts are copied without their terminator over a row of spaces, so "ALPHA" becomes ALPHA and 15
// spaces. The copies have no bound: project and expense must each be at most 20 characters.
PairRow Pair(const char* project, char kind, const char* expense) {
  PairRow row;
  std::memset(&row, ' ', sizeof row);
  std::memcpy(row.project, project, std::strlen(project));
  row.kind[0] = kind;
  std::memcpy(row.expense, expense, std::strlen(expense));
  return row;
}

// The key text of a prvt.m row.
std::string PairKey(const PairRow& row) { return std::string(row.project, 41); }

// A project row (prpj.m) and a test x struct that holds it whole, as the
// project definitions do, followed by note columns of an extension table.
struct ProjectRow {
  char code[21];
  char rest[777];
};
static_assert(sizeof(ProjectRow) == 798);
struct ProjectX {
  // The row has to stay the first member, because the tests pass the address of a ProjectX where
  // the accessors take a row, and its first 798 bytes are then the prpj.m row.
  ProjectRow row;
  char note[20];
  double amount;
};

// Everything is zeroed first, so amount is 0 and short texts are followed by zero bytes.
// Project("", "") gives the blank struct that the tests read into.
ProjectX Project(const char* code, const char* note) {
  ProjectX x;
  std::memset(&x, 0, sizeof x);
  std::snprintf(x.row.code, sizeof x.row.code, "%s", code);
  std::snprintf(x.note, sizeof x.note, "%s", note);
  return x;
}

// Extension rows of a project are stored under the first 12 characters of
// its code.
const char* ProjectNoteKey(const char* row) {
  // The buffer is static so that the returned pointer outlives the call; the next call overwrites
  // it, so a caller must use or copy the key before asking for another. The precision in the
  // format stops reading after 12 characters, and the 13th byte takes the terminator.
  static char key[13];
  std::snprintf(key, sizeof key, "%.12s", row);
  return key;
}

// The definition of prpj.m for these tests: the row travels whole in the x
// struct (ROWKEY without keys function), notes in tp_fx_note.
TestDefinition ProjectDefinition(int table) {
  // The first entry is the main table itself, without columns, which puts the note table at index
  // 1, where the selection test looks for it. A column gives its name, its offset in the x struct,
  // its offset in the stored row and its length: note fills bytes 12 to 31 of the tp_fx_note row
  // and amount bytes 32 to 39. The -1 is the gate that makes an entry active; the switched
  // timesheet definition uses 0 there to turn its entry off.
  TestDefinition definition;
  definition.x_size = sizeof(ProjectX);
  definition.main_length = sizeof(ProjectRow);
  definition.rowkey = true;
  definition.copy_flag = 1;
  definition.main_key = ProjectNoteKey;
  definition.entries = {
      {table, -1, {}},
      {kNote,
       -1,
       {{"note", offsetof(ProjectX, note), 12, 20}, {"amount", offsetof(ProjectX, amount), 32, 8}}},
  };
  return definition;
}

// A timesheet header (rlth.m) and its extension record.
struct TimesheetRow {
  char key[11];
  char rest[537];
};
static_assert(sizeof(TimesheetRow) == 548);
struct TimesheetX {
  // Ten characters without a terminator, so readers must give the length, as
  // std::string(read.effective_date, 10) does.
  char effective_date[10];
};

// The key is followed by zeros and the rest filled with 'r', so every byte is set and a row read
// back can be compared whole with memcmp.
TimesheetRow Timesheet(const char* key) {
  TimesheetRow row;
  std::memset(&row, 0, sizeof row);
  std::snprintf(row.key, sizeof row.key, "%s", key);
  std::memset(row.rest, 'r', sizeof row.rest);
  return row;
}

// Copies exactly ten bytes, so the text must have at least ten characters, such as "01/02/2024".
TimesheetX Effective(const char* date) {
  TimesheetX x;
  std::memcpy(x.effective_date, date, sizeof x.effective_date);
  return x;
}

// A bill header (prbh.m) and its test x struct: the prbhx.m column and the
// columns of a second extension table.
struct BillX {
  // One letter and its terminator; both bytes are stored, at offset 5 of the prbhx.m row.
  char pbom_yorn[2];
  char note[20];
};

// Unlike the project definition this one does not set rowkey: the 66-byte bill row travels as an
// argument of its own, and the x struct holds extension columns alone.
TestDefinition BillDefinition() {
  TestDefinition definition;
  definition.x_size = sizeof(BillX);
  definition.main_length = 66;
  definition.entries = {
      {kPrbhx, -1, {{"pbom_yorn", offsetof(BillX, pbom_yorn), 5, 2}}},
      {kNote, -1, {{"note", offsetof(BillX, note), 12, 20}}},
  };
  return definition;
}

// Each test starts with the feature switch off and without a test definition, and registers the
// definition it needs in its own body. The two readers go to the extension tables through
// file_read, past the accessors under test, so that a mistake in an accessor cannot hide itself.
class AccessorsTest : public tptest::TableEnvTest {
 protected:
  void SetUp() override {
    TableEnvTest::SetUp();
    // Off is a variable holding one space rather than no variable, so a value from the environment
    // the tests were started in is overwritten too.
    Switch(false);
  }
  void TearDown() override {
    tptest::UnregisterTestDefinitions();
    // The environment belongs to the whole process, so the setting would otherwise reach tests
    // that run later in the same program.
    unsetenv("TALLYPORT_FEATURES");
    TableEnvTest::TearDown();
  }

  // Installs feature switch DA0789 or not.
  static void Switch(bool on) { setenv("TALLYPORT_FEATURES", on ? "DA0789" : " ", 1); }

  // The note stored in tp_fx_note under `key`, "<none>" when none.
  static std::string NoteRow(const char* key) {
    // file_read takes a writable key, and a read can put the key it reached into it, so the
    // constant text is copied first.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s", key);
    // 40 bytes are the whole tp_fx_note row: 12 of key, 20 of note and 8 of amount. The note is
    // returned up to its first zero byte, which the zero-filled x structs provide.
    char row[40];
    if (!file_read(kNote, 1, 'D', 1, buffer, 0, row, 0)) return "<none>";
    return std::string(row + 12);
  }
  // The effective date stored in rltshx.m under `key`, "<none>" when none.
  static std::string EffectiveRow(const char* key) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%s", key);
    // 21 bytes are 11 of key and 10 of date. The date fills its column without a terminator, hence
    // the explicit length.
    char row[21];
    if (!file_read(kRltshx, 1, 'D', 1, buffer, 0, row, 0)) return "<none>";
    return std::string(row + 11, 10);
  }
};

// The handle and unlock members of a few groups of each family.
struct GroupCase {
  const char* name;
  int table;
  int (*handle)(int op, int slot);
  int (*unlock)(int slot);
};

constexpr GroupCase kGroups[] = {
    {"prvt", kPrvt, prvt_handle, prvt_unlock},
    {"nlcost", kNlcost, nlcost_handle, nlcost_unlock},
    {"prpj", kPrpj, prpj_handle, prpj_unlock},
    {"prpj_global", kPrpjGlobal, prpj_global_handle, prpj_global_unlock},
    {"prbh", kPrbh, prbh_handle, prbh_unlock},
    {"rlth", kRlth, rlth_handle, rlth_unlock},
};

// Operation 3 is left out of the inner loop, which runs first while slot 1 is still closed; a
// negative slot handle afterwards shows that the refused operations had no side effect. The second
// call with 3 must give the same handle, so an open slot is reused.
TEST_F(AccessorsTest, HandleOpensTheSlotForOperationThreeOnly) {
  for (const GroupCase& group : kGroups) {
    for (int op : {0, 1, 2, 4}) {
      EXPECT_EQ(group.handle(op, 1), -1) << group.name << " op " << op;
    }
    EXPECT_LT(filedef_entry(group.table).slot_handles[1], 0) << group.name << ": nothing opened";
    const int handle = group.handle(3, 1);
    EXPECT_GE(handle, 0) << group.name;
    EXPECT_EQ(handle, filedef_entry(group.table).slot_handles[1]) << group.name;
    EXPECT_EQ(group.handle(3, 1), handle) << group.name;
  }
}

// The error code is set to -5 before each call, so a value of 0 or more afterwards can only come
// from the unlock. The first assertion makes sure that slot 2 really is closed at that point.
TEST_F(AccessorsTest, UnlockOpensANeverOpenedSlotAndReleases) {
  for (const GroupCase& group : kGroups) {
    ASSERT_LT(filedef_entry(group.table).slot_handles[2], 0) << group.name;
    *fw::Geterrcode() = -5;
    EXPECT_EQ(group.unlock(2), 1) << group.name;
    EXPECT_GE(*fw::Geterrcode(), 0) << group.name;
    EXPECT_GE(filedef_entry(group.table).slot_handles[2], 0) << group.name;
  }
}

// The row is locked by a read through slot 2, and a second session then tries to lock it before
// and after the unlock. Its read must give 0 while the lock is held and 1 once it is released.
TEST_F(AccessorsTest, UnlockReleasesTheRowForOtherUsers) {
  PairRow row = Pair("PROJ", '2', "EXP");
  ASSERT_EQ(prvt_write(&row, 2, 1), 1);
  // A std::string that is not const, because the accessors take a writable char pointer for the
  // key.
  std::string key = PairKey(row);
  ASSERT_EQ(prvt_read(&row, 1, 2, 'D', 1, key.data()), 1);
  const auto other_user_locks = [&] {
    // Switches to another session for the attempt and restores the old one at the end; without
    // that, prvt_unlock below would not run in the session that holds the lock.
    const int previous = fw::db_session(1);
    const int handle =
        fw::dbi_open((std::string(FilePrefix(kPrvt)) + FileName(kPrvt)).c_str(), fw::kOpenUpdate);
    PairRow seen;
    const int read = fw::dbi_read(handle, fw::kReadDirect, key.data(), 1, 1, &seen, sizeof seen);
    fw::dbi_close(handle);
    fw::db_session(previous);
    return read;
  };
  EXPECT_EQ(other_user_locks(), 0);
  EXPECT_EQ(prvt_unlock(2), 1);
  EXPECT_EQ(other_user_locks(), 1);
}

// Follows two rows through write, read, find, rewrite and delete. ALPHA sorts before BETA, which
// the stepping reads depend on. Slot 2 is used for changes and slot 1 for plain reads.
TEST_F(AccessorsTest, StandardMembersForwardWithTheirTable) {
  PairRow a = Pair("ALPHA", '2', "E1");
  PairRow b = Pair("BETA", '4', "E2");
  ASSERT_EQ(prvt_write(&a, 2, 1), 1);
  ASSERT_EQ(prvt_write(&b, 2, 1), 1);
  EXPECT_EQ(prvt_write(&a, 2, 1), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusDuplicate);

  // The mode letter is the low byte of the mode argument.
  std::string key = PairKey(a);
  PairRow row;
  // 'D' | 0x100 is 0x144, whose low byte is still 0x44, 'D'. The bit above it must not disturb the
  // choice of the read.
  ASSERT_EQ(prvt_read(&row, 0, 1, 'D' | 0x100, 1, key.data()), 1);
  EXPECT_EQ(PairKey(row), PairKey(a));
  // Steps on from ALPHA to BETA and overwrites key with the key of the row found, so the next 'N'
  // starts from BETA and meets the end of the table.
  ASSERT_EQ(prvt_read(&row, 0, 1, 'N', 1, key.data()), 1);
  EXPECT_EQ(key, PairKey(b)) << "the key reached";
  EXPECT_EQ(prvt_read(&row, 0, 1, 'N', 1, key.data()), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusEndOfFile);

  char missing[48] = "NOBODY";
  EXPECT_EQ(prvt_findkey(missing, 1, 'D', 1), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
  key = PairKey(b);
  EXPECT_EQ(prvt_findkey(key.data(), 1, 'D', 1), 1);

  // A rewrite names no key: it changes the row that was read with lock through the same slot. The
  // result is then checked through slot 1. The delete below needs such a locked read again.
  ASSERT_EQ(prvt_read(&row, 1, 2, 'D', 1, key.data()), 1);
  row.spare[0] = 'S';
  ASSERT_EQ(prvt_rewrite(&row, 2), 1);
  ASSERT_EQ(prvt_read(&row, 0, 1, 'D', 1, key.data()), 1);
  EXPECT_EQ(row.spare[0], 'S');
  ASSERT_EQ(prvt_read(&row, 1, 2, 'D', 1, key.data()), 1);
  ASSERT_EQ(prvt_delete(2), 1);
  EXPECT_EQ(prvt_findkey(key.data(), 1, 'D', 1), 0);
}

// A row written through prpj must not be found through prpj_global. The two slot handles are
// compared as well, since both families have slot 1 open by then.
TEST_F(AccessorsTest, GroupsOfOneNameReachTheirOwnTables) {
  ProjectRow local;
  std::memset(&local, 0, sizeof local);
  std::snprintf(local.code, sizeof local.code, "%s", "LOCAL");
  ASSERT_EQ(prpj_write(&local, 2, 1), 1);
  char key[24] = "LOCAL";
  ProjectRow row;
  EXPECT_EQ(prpj_read(&row, 0, 1, 'D', 1, key), 1);
  EXPECT_EQ(prpj_global_read(&row, 0, 1, 'D', 1, key), 0);
  EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
  EXPECT_NE(filedef_entry(kPrpj).slot_handles[1], filedef_entry(kPrpjGlobal).slot_handles[1]);
}

// One write must store both the project row and its note row, and one read must bring both back.
// The note is also looked up past the accessor each time, so a value merely left in the struct
// cannot pass for a stored one.
TEST_F(AccessorsTest, SelectingGroupsMoveEveryActiveExtension) {
  RegisterTestDefinition<kPrpj>(ProjectDefinition(kPrpj));
  ProjectX project = Project("PJ1", "first note");
  ASSERT_EQ(prpj_write(&project, 2, 1), 1);
  EXPECT_EQ(NoteRow("PJ1"), "first note");

  char key[24] = "PJ1";
  // Blanked before each of the two reads, so whatever text is found afterwards was put there by
  // that read.
  ProjectX back = Project("", "");
  ASSERT_EQ(prpj_read(&back, 0, 1, 'D', 1, key), 1);
  EXPECT_STREQ(back.row.code, "PJ1");
  EXPECT_STREQ(back.note, "first note");
  // The layer's own read selects nothing.
  back = Project("", "");
  ASSERT_EQ(file_read(kPrpj, 1, 'D', 1, key, 0, &back, 0), 1);
  EXPECT_STREQ(back.note, "");

  ASSERT_EQ(prpj_read(&back, 1, 2, 'D', 1, key), 1);
  std::snprintf(back.note, sizeof back.note, "%s", "second note");
  ASSERT_EQ(prpj_rewrite(&back, 2), 1);
  EXPECT_EQ(NoteRow("PJ1"), "second note");
  // Index 1 is the note table in ProjectDefinition. A selection that stayed set would make a later
  // plain file_read bring the note along.
  EXPECT_EQ(Fxi(kPrpj)->entries[1].selected, 0) << "the selection ends with the operation";
}

// The feature-switched groups with switch DA0789 off (standard members, the
// extra argument ignored) and on (the extension row moves with the row).
struct SwitchCase {
  const char* key;
  bool on;
  const char* stored_after_write;
  // With the switch off this is the filler the x struct had before the read, which shows that the
  // read left it alone.
  const char* read_into_x;
  const char* stored_after_rewrite;
};

constexpr SwitchCase kSwitchCases[] = {
    {"OFF", false, "<none>", "XXXXXXXXXX", "<none>"},
    {"ON", true, "01/02/2024", "01/02/2024", "31/12/2024"},
};

// Runs the same sequence of write, read, rewrite and delete for both settings; the table above
// holds what differs. The main row has to behave alike in both, and in the end neither the row nor
// an extension row may be left.
TEST_F(AccessorsTest, SwitchedGroupsFollowTheFeatureSwitch) {
  for (const SwitchCase& c : kSwitchCases) {
    // The switch comes before the registration so that switch and gate agree for the whole pass:
    // -1 with the switch on, 0 with it off.
    Switch(c.on);
    // The definition's gate is the switch, as the real definition's is.
    RegisterTestDefinition<kRlth>(
        {sizeof(TimesheetX), 548, {{kRltshx, c.on ? -1 : 0, {{"effective_date", 0, 11, 10}}}}});
    TimesheetRow row = Timesheet(c.key);
    const TimesheetX x = Effective("01/02/2024");
    ASSERT_EQ(rlth_write(&row, 2, 1, &x), 1) << c.key;
    EXPECT_EQ(EffectiveRow(c.key), c.stored_after_write) << c.key;

    char key[16];
    std::snprintf(key, sizeof key, "%s", c.key);
    TimesheetRow back;
    TimesheetX read = Effective("XXXXXXXXXX");
    ASSERT_EQ(rlth_read(&back, 1, 2, 'D', 1, key, &read), 1) << c.key;
    EXPECT_EQ(std::string(read.effective_date, 10), c.read_into_x) << c.key;
    EXPECT_EQ(std::memcmp(&back, &row, sizeof row), 0) << c.key;

    back.rest[0] = 'c';
    const TimesheetX changed = Effective("31/12/2024");
    ASSERT_EQ(rlth_rewrite(&back, 2, &changed), 1) << c.key;
    EXPECT_EQ(EffectiveRow(c.key), c.stored_after_rewrite) << c.key;

    // The locked read is repeated because the delete acts on the row held in slot 2. It also shows
    // that the rewrite reached the main row in both settings.
    ASSERT_EQ(rlth_read(&back, 1, 2, 'D', 1, key, &read), 1) << c.key;
    EXPECT_EQ(back.rest[0], 'c') << c.key;
    ASSERT_EQ(rlth_delete(2, c.key), 1) << c.key;
    EXPECT_EQ(rlth_findkey(key, 1, 'D', 1), 0) << c.key;
    EXPECT_EQ(EffectiveRow(c.key), "<none>") << c.key;
    // Ends the run, so that the ON pass does not go on with the state of the OFF pass.
    tptest::EndRun();
  }
}

// The definition has two active extension tables, but the members tested here may read and write
// prbhx.m alone. The note table is therefore filled separately and checked after each step. The
// delete is the exception and has to clear both.
TEST_F(AccessorsTest, PrbhExtensionRowSetSelectsOnlyPrbhx) {
  RegisterTestDefinition<kPrbh>(BillDefinition());
  char row[66] = "B001";
  BillX x;
  std::memset(&x, 0, sizeof x);
  // Two bytes are the letter and its terminator, the full width of the column.
  std::memcpy(x.pbom_yorn, "Y", 2);
  std::snprintf(x.note, sizeof x.note, "%s", "bill note");
  ASSERT_EQ(prbh_writex(row, &x, 2, 1), 1);
  EXPECT_EQ(NoteRow("B001"), "<none>") << "only prbhx.m is written";
  // Write the other extension row as well, then read with the set.
  file_select_ext(kPrbh, kNote, 0);
  // The expected result is 0 here, not the 1 of the accessors; that the note was written is shown
  // by the row looked up next.
  ASSERT_EQ(file_rewritex(kPrbh, 2, -1, row, &x, nullptr, 0, 0), 0);
  ASSERT_EQ(NoteRow("B001"), "bill note");

  char key[8] = "B001";
  BillX back;
  // The filler 0x7f is neither a valid value nor empty. The empty note expected after the read
  // therefore means that the read cleared the column, not that it left it untouched.
  std::memset(&back, 0x7f, sizeof back);
  char read[66];
  ASSERT_EQ(prbh_readx(read, &back, 1, 2, 'D', 1, key), 1);
  EXPECT_STREQ(back.pbom_yorn, "Y");
  EXPECT_STREQ(back.note, "") << "prbh_readx never reads the other extension tables";

  std::memcpy(back.pbom_yorn, "N", 2);
  // Changes the note in the struct too, so that the rewrite has something it must not store: the
  // note table still has to hold "bill note" afterwards.
  std::snprintf(back.note, sizeof back.note, "%s", "changed");
  ASSERT_EQ(prbh_rewritex(read, &back, 2), 1);
  EXPECT_EQ(NoteRow("B001"), "bill note");
  ASSERT_EQ(prbh_readx(read, &back, 1, 2, 'D', 1, key), 1);
  EXPECT_STREQ(back.pbom_yorn, "N");

  EXPECT_EQ(prbh_erasex(2, "B001"), 1);
  EXPECT_EQ(prbh_findkey(key, 1, 'D', 1), 0);
  EXPECT_EQ(NoteRow("B001"), "<none>") << "the delete takes every active extension row";
}

// A narrative type row: the type and its validation flag.
void PutNarrativeType(const char* type, const char* flag) {
  // The type takes bytes 0 to 2 and the flag byte 4. The sizes 4 and 2 include the terminators, so
  // longer texts are cut instead of running into the next field.
  char row[20] = {};
  std::snprintf(row, 4, "%s", type);
  std::snprintf(row + 4, 2, "%s", flag);
  ASSERT_EQ(file_write(1, 2, row, 1), 1);
}

// The four types are stored with a blank flag and no codes. The 64 bytes of 'Z' must come back
// unchanged, so a failed read may not even clear the description.
TEST_F(AccessorsTest, NarrativeReadsOfAMissingCodeLeaveTheRow) {
  using NarrativeRead = int (*)(void*, int, int, int, int, char*);
  const NarrativeRead reads[] = {nacode_048_read, nacode_049_read, nacode_050_read,
                                 nacode_051_read};
  for (const char* type : {"048", "049", "050", "051"}) PutNarrativeType(type, " ");
  for (NarrativeRead read : reads) {
    char row[64];
    std::memset(row, 'Z', sizeof row);
    char key[11] = "NOCODE";
    *fw::Geterrcode() = 0;
    EXPECT_EQ(read(row, 0, 1, 'D', 1, key), 0);
    EXPECT_EQ(*fw::Geterrcode(), fw::kStatusMissing);
    EXPECT_EQ(std::string(row, sizeof row), std::string(sizeof row, 'Z'));
  }
}

TEST_F(AccessorsTest, NarrativeReadsCopyTheDescriptionOfAValidCode) {
  PutNarrativeType("049", " ");
  char code_row[75] = {};
  // Writes 3 characters of type and the code padded to 10, with the terminator in byte 13. The
  // description follows from byte 14 and has the remaining 61 of the 75 bytes.
  std::snprintf(code_row, sizeof code_row, "049%-10.10s", "RED");
  std::snprintf(code_row + 14, 61, "%s", "Red colour");
  ASSERT_EQ(file_write(2, 2, code_row, 1), 1);
  char row[64];
  std::memset(row, 'Z', sizeof row);
  char key[11] = "RED";
  // A code that is found gives -1, not the 1 of the other read members, and a missing one gives 0;
  // callers may test for zero but not compare with 1.
  EXPECT_EQ(nacode_049_read(row, 0, 1, 'D', 1, key), -1);
  EXPECT_STREQ(row + 11, "Red colour");
  EXPECT_EQ(row[0], 'Z') << "the code part is the caller's";

  PutNarrativeType("050", "n");
  std::memset(row, 'Z', sizeof row);
  // key still holds "RED", which is stored for type 049 and not for 050. The flag "n" lets it
  // through, and since the row was refilled with 'Z', the empty text at byte 11 shows that a
  // terminator was written.
  EXPECT_EQ(nacode_050_read(row, 0, 1, 'D', 1, key), -1) << "a type not validated takes any code";
  EXPECT_STREQ(row + 11, "") << "with the empty description of a code it does not have";
}

}  // namespace
}  // namespace tp
