// The package's identification: the version text and the package record
// that the framework is given before it runs a program.
#ifndef TP_PROGRAMS_PACKAGE_ID_H_
#define TP_PROGRAMS_PACKAGE_ID_H_

#include <cstddef>
#include <cstdint>

namespace tp {

// One row of a library version table: a framework library's version
// function and a number. A table ends with a row {nullptr, 0}.
struct LibraryVersion {
  int (*version)();
  std::int32_t number;
};

// The package record the framework reads, packed without padding: the
// package code and title, the package number, the version number, the date
// text (8 characters and a NUL), the library version table and a zero word.
#pragma pack(push, 1)
struct PackageRecord {
  const char* code;
  const char* title;
  std::uint16_t number;
  std::uint16_t version;
  char date[9];
  const LibraryVersion* libraries;
  std::int32_t reserved;
};
#pragma pack(pop)

// The version number of a release: the minor number alone when the major
// number is 0, else 10000 + 1000 x major + minor. REQUIRES: minor < 1000.
int version_number(int major, int minor);

// Writes the package code, the maker's word and the release text joined by
// single blanks ("%s %s %s") into buffer (of `size` bytes, cut to fit) and
// returns buffer.
char* version_text(char* buffer, std::size_t size, const char* package_code);

// Fills `record`: the code and title pointers as given, pkg_number(),
// pkg_version_no(), a copy of pkg_date(), the table pointer as given and the
// final zero word.
void pkg_header_fill(PackageRecord* record, const char* package_code, const char* title,
                     const LibraryVersion* libraries);
// As pkg_header_fill, then the title becomes title + " DEBUG" (a copy kept
// for the rest of the run).
void pkg_header_fill_debug(PackageRecord* record, const char* package_code, const char* title,
                           const LibraryVersion* libraries);

// The package number: 40.
int pkg_number();
// The package's version number (major 4, minor 55).
int pkg_version_no();
// The package date text: "14/05/01".
const char* pkg_date();
// The maker's word: "Vesk".
const char* pkg_maker_word();
// The release text: the product line, its version and service-pack level.
const char* pkg_release_text();

}  // namespace tp

#endif  // TP_PROGRAMS_PACKAGE_ID_H_
