// Split nominal posting files whose lines are kept in consolidation lists:
// on the master database with CONLINKEDL "YES" each split file gets the
// list registered under its name (nominal/conlist.h); its HEADER line stays
// in the file and every further line goes to the list, which the nominal
// posting routine reads in the file's place and frees.
#ifndef TP_CASHBOOK_SLA_CONLISTS_H_
#define TP_CASHBOOK_SLA_CONLISTS_H_

#include <string>

#include "foundation/linkedlist.h"
#include "posting/split_files.h"

namespace tp {

// The lists of one set of split files; their control blocks must outlive
// the posting of the files.
struct SplitConlists {
  llist lists[kSplitGroups][kSplitPeriods];
};

// Writes `text` (one or more lines, each ended by "\n") for split file
// `group`, `index` of `set`, which postfile_open has just given: to the
// file's consolidation list when the registry is active, one record per
// line, else to the file.
void split_lines_write(PostfileSet* set, SplitConlists* lists, int group, int index,
                       const std::string& text);

// Frees the lists still registered under the names of `set`'s files: a run
// that does not post them, or whose posting stopped before them, calls it
// after the posting (a posted file's list is already freed).
void split_conlists_release(const PostfileSet& set);

// The lines the lists of `set`'s files hold, in order, each ended by "\n"
// (for a run's test totals; read before the posting frees the lists).
std::string split_conlists_text(const PostfileSet& set, SplitConlists* lists);

}  // namespace tp

#endif  // TP_CASHBOOK_SLA_CONLISTS_H_
