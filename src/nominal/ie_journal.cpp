#include "nominal/ie_journal.h"

#include <cstring>
#include <string>

#include "extensions/fx_layout.h"
#include "nominal/nl_journal.h"

namespace tp {

namespace {

// A text column of the journal's extension record, without trailing blanks.
std::string Column(const char* x, const char* name, int size) {
  const int at = fx_x_offset(kNljrnTable, name);
  if (x == nullptr || at < 0) return "";
  std::string text(x + at, strnlen(x + at, static_cast<size_t>(size)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

bool ie_journal_due(const char* x) {
  if (Column(x, "orig_target_co", 4).empty()) return false;
  const std::string status = Column(x, "ie_status", 2);
  if (status == "S" || status == "C") return true;
  // The phantom company of a transfer lies in the column the extension
  // definition names "approver".
  return status == "T" &&
         (!Column(x, "iec_co", 4).empty() || !Column(x, "approver", 11).empty());
}

// Stand-in: the transfer records are not built yet.
int ie_journal_write(const char* /*journal*/, int /*handle*/) { return 1; }

}  // namespace tp
