// Split nominal posting files kept in consolidation lists.
#include "cashbook/sla_conlists.h"

#include <cstdio>
#include <string>
#include <vector>

#include "nominal/conlist.h"

namespace tp {

// Each call looks up the list again by the split file's name, so repeated calls for the same group
// and index add to one list.
void split_lines_write(PostfileSet* set, SplitConlists* lists, int group, int index,
                       const std::string& text) {
  FILE* file = set->files[group][index];
  int active = 0;
  llist* list = conlist_registry(kConlistFindOrCreate, kConlistByName, file,
                                 &lists->lists[group][index], set->names[group][index].c_str(),
                                 &active);
  // Without an active list the text goes to the file unchanged, its line ends included.
  if (active == 0 || list == nullptr) {
    if (file != nullptr) std::fputs(text.c_str(), file);
    return;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without "\n" still counts: "A\nB" gives records "A" and "B", then start becomes
    // 4, past the size of 3, and the loop ends.
    if (end == std::string::npos) end = text.size();
    // Zero-filled and longer than the text by a full record, so even an empty line is terminated
    // and spans kConlistRecordSize bytes.
    std::vector<char> line(kConlistRecordSize + (end - start) + 1, '\0');
    text.copy(line.data(), end - start, start);
    conlist_add_line(list, line.data());
    start = end + 1;
  }
}

void split_conlists_release(const PostfileSet& set) {
  for (const auto& names : set.names) {
    for (const std::string& name : names) {
      // An unnamed slot has no name to look a list up by.
      if (name.empty()) continue;
      conlist_registry(kConlistRemove, kConlistByName, nullptr, nullptr, name.c_str(), nullptr);
    }
  }
}

std::string split_conlists_text(const PostfileSet& set, SplitConlists* lists) {
  std::string text;
  for (int g = 0; g < kSplitGroups; ++g) {
    for (int p = 0; p < kSplitPeriods; ++p) {
      llist* list = &lists->lists[g][p];
      if (set.names[g][p].empty() || list->state != kListCreated) continue;
      char record[kConlistRecordSize];
      // The flag is 1 for a list's first read only; a zero return ends the list.
      for (int flag = 1; conlist_read_line(flag, record, list) != 0; flag = 0) {
        text += record;
        // Puts back the line end that split_lines_write cut off.
        text += "\n";
      }
    }
  }
  return text;
}

}  // namespace tp
