/*
 * Gathers the package's identification values from one set of constants and copies them into the
 * record the framework reads. The fill functions and the version text go through the pkg_
 * functions, so a release is changed in the constants alone.
 */
#include "programs/package_id.h"

#include <cstdio>
#include <cstring>
#include <forward_list>
#include <string>

namespace tp {

namespace {

constexpr int kPackageNumber = 40;
constexpr int kMajorVersion = 4;
constexpr int kMinorVersion = 55;
constexpr char kPackageDate[] = "14/05/01";
constexpr char kMakerWord[] = "Vesk";
constexpr char kReleaseText[] = "Tallyport-4.55-sp0";

// The date is copied by the size of the record's slot, so text and NUL must fill its 9 bytes
// exactly; any other length stops the build.
static_assert(sizeof(kPackageDate) == sizeof(PackageRecord::date));

}  // namespace

int version_number(int major, int minor) {
  // Major 4 and minor 55 give 10000 + 4000 + 55 = 14055, which fits the record's 16-bit version
  // field.
  return major == 0 ? minor : 10000 + 1000 * major + minor;
}

char* version_text(char* buffer, std::size_t size, const char* package_code) {
  // With size 0 the buffer is left untouched, without even a NUL.
  if (size > 0) {
    std::snprintf(buffer, size, "%s %s %s", package_code ? package_code : "", pkg_maker_word(),
                  pkg_release_text());
  }
  return buffer;
}

void pkg_header_fill(PackageRecord* record, const char* package_code, const char* title,
                     const LibraryVersion* libraries) {
  record->code = package_code;
  record->title = title;
  record->number = static_cast<std::uint16_t>(pkg_number());
  record->version = static_cast<std::uint16_t>(pkg_version_no());
  std::memcpy(record->date, pkg_date(), sizeof record->date);
  record->libraries = libraries;
  record->reserved = 0;
}

void pkg_header_fill_debug(PackageRecord* record, const char* package_code, const char* title,
                           const LibraryVersion* libraries) {
  // Titles live as long as the process: records keep pointing at them.
  static std::forward_list<std::string> titles;
  pkg_header_fill(record, package_code, title, libraries);
  // A forward_list never moves its elements, so title pointers handed out by earlier calls stay
  // valid when another is added.
  titles.push_front(std::string(title ? title : "") + " DEBUG");
  record->title = titles.front().c_str();
}

int pkg_number() { return kPackageNumber; }

int pkg_version_no() { return version_number(kMajorVersion, kMinorVersion); }

const char* pkg_date() { return kPackageDate; }

const char* pkg_maker_word() { return kMakerWord; }

const char* pkg_release_text() { return kReleaseText; }

}  // namespace tp
