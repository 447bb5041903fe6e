/*
 * Sorts nominal postings into files by year group and period and hands the finished files to
 * nl_post_file. A run calls postfiles_init, then postfile_open for each posting, and ends with
 * postfiles_close, or with postfiles_abort to leave them unposted. The opened flag outlives the
 * handle: it marks a file as begun in this run, while a null handle says only that it is not open
 * now.
 */
#include "posting/split_files.h"

#include <cstdlib>
#include <cstring>

#include "foundation/fixed_format.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/files.h"
#include "nominal/posting_routine.h"

namespace tp {

void postfiles_init(PostfileSet* set) {
  for (int g = 0; g < kSplitGroups; ++g) {
    for (int p = 0; p < kSplitPeriods; ++p) {
      set->files[g][p] = nullptr;
      set->names[g][p].clear();
      set->opened[g][p] = false;
    }
  }
}

FILE* postfile_open(PostfileSet* set, const char* current_year, const char* posting_year,
                    const char* period, const char* header_t, const char* header_n,
                    const char* base, int* group, int* index) {
  char year[3];
  const char* y = posting_year == nullptr ? "" : posting_year;
  // Both "2021" and "21" give "21". `current_year` is compared as it stands, so it must already
  // have two characters.
  ff::CopyPad(year, sizeof year, std::strlen(y) < 3 ? y : y + 2, 2);
  const int g = std::strcmp(year, current_year == nullptr ? "" : current_year) == 0 ? 0 : 1;
  const int p = std::atoi(period == nullptr ? "" : period) - 1;
  if (p < 0 || p >= kSplitPeriods) {
    *fw::Geterrcode() = -2;
    return nullptr;
  }
  *group = g;
  *index = p;
  if (set->files[g][p] != nullptr) {
    *fw::Geterrcode() = 0;
    return set->files[g][p];
  }
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".%c%02d", g == 0 ? 'T' : 'N', p + 1);
  const std::string name = std::string(base) + suffix;  // base: a path of any length
  // After postfiles_abort the slot still counts as opened, so a later posting appends to the file
  // and writes no second header.
  FILE* file = fw::topen(name.c_str(), set->opened[g][p] ? "a" : "w");
  if (file == nullptr) {
    *fw::Geterrcode() = -1;
    return nullptr;
  }
  if (!set->opened[g][p]) std::fprintf(file, "%s", g == 0 ? header_t : header_n);
  set->files[g][p] = file;
  set->names[g][p] = name;
  set->opened[g][p] = true;
  *fw::Geterrcode() = 0;
  return file;
}

void postfiles_abort(PostfileSet* set) {
  for (int g = 0; g < kSplitGroups; ++g) {
    for (int p = 0; p < kSplitPeriods; ++p) {
      if (set->files[g][p] != nullptr) fw::tclose(set->files[g][p]);
      set->files[g][p] = nullptr;
    }
  }
}

int postfiles_close(PostfileSet* set, const char* journal, std::string* posted) {
  int result = -1;
  for (int g = 0; g < kSplitGroups; ++g) {
    for (int p = 0; p < kSplitPeriods; ++p) {
      // The flag stays set after posting; without postfiles_init a second close would post the
      // same files again.
      if (!set->opened[g][p]) continue;
      if (set->files[g][p] != nullptr) fw::tclose(set->files[g][p]);
      set->files[g][p] = nullptr;
      if (posted != nullptr) *posted += set->names[g][p] + "\n";
      if (nl_post_file(set->names[g][p].c_str(), journal) == -1) result = 0;
    }
  }
  return result;
}

}  // namespace tp
