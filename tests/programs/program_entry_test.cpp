/*
 * Pins the package's identity data and the table of programs it offers, so that a change to either
 * shows up as a failed test. The version number, version text, packed record and library table are
 * compared with literal values or with the framework's own symbols. The record returned by
 * package_record() is shared by the whole process, so a test that writes to it has to put the old
 * value back. The two tables carry no length and are read up to a row with a null pointer.
 */
#include "programs/program_entry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fixtures/program_end.h"
#include "framework/globals.h"
#include "framework/library_versions.h"
#include "programs/package_id.h"

namespace tp {
namespace {

TEST(PackageId, VersionNumber) {
  struct {
    // A major of zero yields the minor alone; otherwise the result is 10000 + major * 1000 +
    // minor, so 4 and 55 give 10000 + 4000 + 55 = 14055.
    int major, minor, expected;
  } cases[] = {{0, 55, 55}, {0, 0, 0}, {4, 55, 14055}, {1, 0, 11000}, {9, 999, 19999}};
  for (const auto& c : cases) {
    EXPECT_EQ(version_number(c.major, c.minor), c.expected) << c.major << "." << c.minor;
  }
  EXPECT_EQ(pkg_version_no(), 14055);
  EXPECT_EQ(pkg_number(), 40);
  EXPECT_STREQ(pkg_date(), "14/05/01");
}

TEST(PackageId, VersionTextIsThreeWordsWithSingleBlanks) {
  char buffer[kVersionTextSize];
  EXPECT_EQ(version_text(buffer, sizeof buffer, kVersionPackageCode), buffer);
  EXPECT_EQ(std::string(buffer),
            std::string("vexlan ") + pkg_maker_word() + " " + pkg_release_text());
  EXPECT_STREQ(buffer, "vexlan Vesk Tallyport-4.55-sp0");
}

TEST(PackageId, VersionTextIsCutToItsBuffer) {
  char buffer[8];
  // Filled with a non-zero byte so that the terminator found below must have been written by
  // version_text: seven characters and the NUL use up all 8 bytes.
  std::memset(buffer, '#', sizeof buffer);
  version_text(buffer, sizeof buffer, "vexlan");
  EXPECT_STREQ(buffer, "vexlan ");
}

TEST(PackageRecord, Layout) {
  // Packed: two text pointers, two 16-bit numbers, 9 date bytes, the table
  // pointer and a 32-bit zero.
  constexpr size_t kPointer = sizeof(void*);
  EXPECT_EQ(offsetof(PackageRecord, number), 2 * kPointer);
  EXPECT_EQ(offsetof(PackageRecord, version), 2 * kPointer + 2);
  EXPECT_EQ(offsetof(PackageRecord, date), 2 * kPointer + 4);
  EXPECT_EQ(offsetof(PackageRecord, libraries), 2 * kPointer + 13);
  // 2 + 2 + 9 + 4 = 17 bytes besides the three pointers, so 41 in total with 8-byte pointers; any
  // padding would break this sum.
  EXPECT_EQ(sizeof(PackageRecord), 3 * kPointer + 17);
}

TEST(PackageRecord, FilledOnceWithPackageValues) {
  auto* record = static_cast<PackageRecord*>(package_record());
  EXPECT_STREQ(record->code, "VEXLAN");
  EXPECT_STREQ(record->title, "Tallyport");
  EXPECT_EQ(record->number, 40);
  EXPECT_EQ(record->version, 14055);
  EXPECT_EQ(std::memcmp(record->date, "14/05/01\0", 9), 0);
  // Fields of the packed record are compared as copies: they may be
  // misaligned, so no reference may bind to them.
  EXPECT_EQ(static_cast<const LibraryVersion*>(record->libraries), kLibraryVersions);
  EXPECT_EQ(std::int32_t{record->reserved}, 0);
  record->number = 1;  // a later call returns the record as it stands
  EXPECT_EQ(package_record(), record);
  EXPECT_EQ(record->number, 1);
  // Restored because other callers in this process get the same record.
  record->number = 40;
}

TEST(PackageRecord, DebugFillerChangesOnlyTheTitle) {
  PackageRecord plain, debug;
  pkg_header_fill(&plain, "VEXLAN", "Tallyport", kLibraryVersions);
  pkg_header_fill_debug(&debug, "VEXLAN", "Tallyport", kLibraryVersions);
  EXPECT_STREQ(debug.title, "Tallyport DEBUG");
  PackageRecord other;
  pkg_header_fill_debug(&other, "VEXLAN", "Other", kLibraryVersions);
  EXPECT_STREQ(debug.title, "Tallyport DEBUG");  // earlier titles stay valid
  // With the titles made equal, the byte comparison covers all the other fields; the packed layout
  // has no padding bytes to upset it.
  debug.title = plain.title;
  EXPECT_EQ(std::memcmp(&plain, &debug, sizeof plain), 0);
}

TEST(PackageHeader, PointsAtRecordFunction) {
  EXPECT_EQ(kPackageHeader.record, &package_record);
  EXPECT_EQ(kPackageHeader.a, 3);
  EXPECT_EQ(kPackageHeader.b, 0);
  EXPECT_EQ(kPackageHeader.c, 0);
}

TEST(LibraryVersions, TableOfFrameworkLibraries) {
  const LibraryVersion expected[] = {{fw::TAX_Version, 0},
                                     {fw::CSMSG_Version, 3},
                                     {fw::BRELM_Version, 3},
                                     {fw::DEFS_Version, 3},
                                     {nullptr, 0}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    // Compares the pointers, not the text they lead to.
    EXPECT_EQ(kLibraryVersions[i].version, expected[i].version) << i;
    EXPECT_EQ(kLibraryVersions[i].number, expected[i].number) << i;
  }
}

// Order matters: the table is compared with this list position by position.
const char* const kProgramNames[] = {"cb:cbpmtif", "cb:cbrecif",  "nl:nljrnif", "pl:plcshif",
                                     "pl:plinvif", "pl:plinvsql", "pl:plsupif", "sl:slcshif",
                                     "sl:slcusif", "sl:slinvif",  "sl:slinvsql"};

TEST(ProgramTable, ListsTheElevenProgramsThenEnds) {
  size_t n = 0;
  for (; kProgramTable[n].name != nullptr; ++n) {
    // Stops a longer table before the index runs past kProgramNames.
    ASSERT_LT(n, std::size(kProgramNames));
    EXPECT_STREQ(kProgramTable[n].name, kProgramNames[n]);
    EXPECT_NE(kProgramTable[n].entry, nullptr) << kProgramNames[n];
  }
  EXPECT_EQ(n, std::size(kProgramNames));
  EXPECT_EQ(kProgramTable[n].entry, nullptr);
}

}  // namespace
}  // namespace tp
