#include "nominal/posting_file.h"

#include <cstdlib>
#include <cstring>

#include "foundation/features.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "nominal/conlist.h"

namespace tp {

std::string post_col(const char* line, int start, int width) {
  const size_t length = std::strlen(line);
  const size_t from = static_cast<size_t>(start - 1);
  if (from >= length) return "";
  std::string text(line + from, std::min(length - from, static_cast<size_t>(width)));
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

std::string post_field(const char* line, int start, int width) {
  std::string text = post_col(line, start, width);
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

double post_amount(const char* line, int start, int width) {
  return std::atof(post_field(line, start, width).c_str());
}

PostingHeader posting_header_defaults() {
  PostingHeader h;
  h.posting_date = fw::Getsysdate();
  return h;
}

PostingHeader posting_header_parse(const char* line) {
  PostingHeader h;
  h.batch_ref = post_col(line, 7, 10);
  h.posting_date = post_col(line, 17, 8);
  h.description = post_col(line, 25, 20);
  auto flag = [line](int column) {
    std::string c = post_col(line, column, 1);
    return c.empty() ? ' ' : c[0];
  };
  h.summarise = flag(45);
  h.year_ind = flag(46);
  h.journal_on_fail = flag(47);
  h.next_year = flag(48);
  h.group_no = post_col(line, 49, 10);
  if (h.group_no.empty()) h.group_no.assign(10, ' ');
  return h;
}

std::string posting_detail_line(const PostingDetail& d, bool short_form) {
  char buffer[400];
  int n = std::snprintf(
      buffer, sizeof buffer,
      "%-16.16s%-10.10s%-8.8s%-20.20s%-20.5f%-16.16s%-2.2s%1.1s%-2.2s%-2.2s%-2.2s%20.5f%20.5f"
      "%-8.8s%-3.3s%-2.2s%20.6f%1.1s%1.1s%-3.3s",
      d.code.c_str(), d.reference.c_str(), d.date.c_str(), d.description.c_str(), d.base,
      d.second_code.c_str(), d.line_type.c_str(), d.direct_warning.c_str(), d.origin.c_str(),
      d.period.c_str(), d.period_from.c_str(), d.trans, d.rept, d.posting_date.c_str(),
      d.currency.c_str(), d.curr_type.c_str(), d.rate, d.rate_kind.c_str(), d.rate_op.c_str(),
      d.vat_code.c_str());
  if (!short_form && n > 0 && n < static_cast<int>(sizeof buffer)) {
    std::snprintf(buffer + n, sizeof buffer - static_cast<size_t>(n),
                  "%-10.10s%-10.10s%-10.10s%-20.20s%-20.20s", d.anal_a.c_str(), d.anal_b.c_str(),
                  d.anal_c.c_str(), d.project.c_str(), d.expense.c_str());
  }
  return std::string(buffer) + "\n";
}

bool post_read_line(bool in_list, FILE* file, char* dest, int* first, llist* list) {
  if (in_list) {
    char record[kConlistRecordSize];
    if (!conlist_read_line(*first ? 1 : 0, record, list)) {
      *fw::Geterrcode() = -1;
      return false;
    }
    *first = 0;
    std::string line;
    for (const char* p = record; *p; ++p) {
      if (*p != '\n') line += *p;
    }
    const size_t cut = using_da0659() && line.compare(0, 4, " EMU") == 0 ? kEmuLineLength
                                                                         : kPostLineLength;
    if (line.size() > cut) line.resize(cut);
    std::memcpy(dest, line.c_str(), line.size() + 1);
    return true;
  }
  char buffer[kPostLineSize];
  if (file == nullptr || std::fgets(buffer, sizeof buffer, file) == nullptr) {
    *fw::Geterrcode() = -1;
    return false;
  }
  const size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
  std::memcpy(dest, buffer, std::strlen(buffer) + 1);
  return true;
}

}  // namespace tp
