// Split posting files: a posting engine keeps one nominal posting file per
// year group ("T" the nominal ledger's current year, "N" the next one) and
// period (01-18), each beginning with its own HEADER line, and posts each
// through nl_post_file once its tables are closed, inside its transaction.
#ifndef TP_POSTING_SPLIT_FILES_H_
#define TP_POSTING_SPLIT_FILES_H_

#include <cstdio>
#include <string>

namespace tp {

inline constexpr int kSplitGroups = 2;
inline constexpr int kSplitPeriods = 18;

// The table of one engine run's split files.
struct PostfileSet {
  FILE* files[kSplitGroups][kSplitPeriods] = {};
  std::string names[kSplitGroups][kSplitPeriods];
  bool opened[kSplitGroups][kSplitPeriods] = {};
};

// Empties the set (every handle null, no file opened).
void postfiles_init(PostfileSet* set);

// Selects, and opens on first use, the file of one posting: the posting
// year is cut to two characters (a year of 2021 gives "21"), group 0 ("T")
// when that equals `current_year` (NLYEAR), else 1 ("N"); the period index
// is the period text's value - 1. A new file is named
// "<base>.<T|N><period, 2 digits>" and gets the group's header text as its
// first line. Returns the file, with *group and *index set; null with the
// error cell at -1 when the file cannot be opened, and null with the error
// cell at -2 when the period is outside 1-18 (nothing is opened or written).
FILE* postfile_open(PostfileSet* set, const char* current_year, const char* posting_year,
                    const char* period, const char* header_t, const char* header_n,
                    const char* base, int* group, int* index);

// Closes every file still open without posting it (the files stay on disk
// and in the set).
void postfiles_abort(PostfileSet* set);

// Closes (when still open) and posts every file that was opened, group "T"
// first and periods in ascending order, with nl_post_file(name, `journal`);
// every file is posted even after a failure. -1 when all were posted, 0 when
// at least one posting failed. The names posted go to `posted` when given.
int postfiles_close(PostfileSet* set, const char* journal, std::string* posted = nullptr);

}  // namespace tp

#endif  // TP_POSTING_SPLIT_FILES_H_
