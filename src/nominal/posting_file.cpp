#include "nominal/posting_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "nominal/conlist.h"

namespace tp {

std::string post_col(const char* line, int start, int width) {
  // Only the characters up to the column's end are looked at.
  const size_t from = static_cast<size_t>(start - 1);
  const size_t length = strnlen(line, from + static_cast<size_t>(width));
  if (from >= length) return "";
  std::string text(line + from, length - from);
  text.resize(static_cast<size_t>(width), ' ');
  return text;
}

namespace {

// The characters of column `start` (1-based) for `width` characters, as far
// as the line reaches.
std::string_view ColumnText(const char* line, int start, int width) {
  const size_t from = static_cast<size_t>(start - 1);
  const size_t length = strnlen(line, from + static_cast<size_t>(width));
  if (from >= length) return {};
  return std::string_view(line + from, length - from);
}

}  // namespace

void post_col_copy(char* dest, int size, const char* line, int start, int width) {
  if (size <= 0) return;
  const std::string_view text = ColumnText(line, start, width);
  // A column that starts past the end of the line is "", else it is padded.
  const size_t full = text.empty() ? 0 : static_cast<size_t>(width);
  const size_t n = std::min(full, static_cast<size_t>(size - 1));
  const size_t copied = std::min(text.size(), n);
  if (copied > 0) std::memcpy(dest, text.data(), copied);
  if (n > copied) std::memset(dest + copied, ' ', n - copied);
  dest[n] = '\0';
}

std::string post_field(const char* line, int start, int width) {
  // The padding post_col adds is blank, so trimming the column as far as
  // the line reaches gives the same text.
  std::string_view text = ColumnText(line, start, width);
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(text.substr(b, text.find_last_not_of(' ') - b + 1));
}

double post_amount(const char* line, int start, int width) {
  std::string_view text = ColumnText(line, start, width);
  // The numbers the writers format: blanks, an optional "-", digits and a
  // decimal point, blanks. from_chars reads them to the same double as
  // strtod (both round correctly) at a fraction of the cost.
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return 0;
  text.remove_prefix(b);
  const size_t e = text.find(' ');
  const std::string_view number = text.substr(0, e);
  if (number.find_first_not_of("-.0123456789") == std::string_view::npos) {
    double value = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), value,
                                   std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr == number.data() + number.size()) return value;
  }
  // Anything else as atof reads it: strtod skips the leading blanks and
  // stops at the first character that does not belong to the number.
  char buffer[64];
  if (text.size() < sizeof buffer) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return std::atof(buffer);
  }
  return std::atof(std::string(text).c_str());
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

namespace {

// Appends `value` in its 20-column amount field. An amount too large for the
// field would run into the columns after it and be read back as other
// fields (another currency, another rate): the run ends instead, rolled
// back, naming the amount.
void AmountField(std::string* line, double value, int precision, bool left = false) {
  const size_t start = line->size();
  ff::Fixed(line, value, precision, 20, left);
  if (line->size() - start > 20) {
    const std::string text = line->substr(start);
    fw::aborterr(fw::fmsg("posting_amount_too_large", text.c_str(), nullptr));
  }
}

}  // namespace

std::string posting_detail_line(const PostingDetail& d, bool short_form) {
  std::string line;
  line.reserve(256);
  ff::Text(&line, d.code, 16);
  ff::Text(&line, d.reference, 10);
  ff::Text(&line, d.date, 8);
  ff::Text(&line, d.description, 20);
  AmountField(&line, d.base, 5, true);
  ff::Text(&line, d.second_code, 16);
  ff::Text(&line, d.line_type, 2);
  ff::Text(&line, d.direct_warning, 1);
  ff::Text(&line, d.origin, 2);
  ff::Text(&line, d.period, 2);
  ff::Text(&line, d.period_from, 2);
  AmountField(&line, d.trans, 5);
  AmountField(&line, d.rept, 5);
  ff::Text(&line, d.posting_date, 8);
  ff::Text(&line, d.currency, 3);
  ff::Text(&line, d.curr_type, 2);
  AmountField(&line, d.rate, 6);
  ff::Text(&line, d.rate_kind, 1);
  ff::Text(&line, d.rate_op, 1);
  ff::Text(&line, d.vat_code, 3);
  if (!short_form) {
    ff::Text(&line, d.anal_a, 10);
    ff::Text(&line, d.anal_b, 10);
    ff::Text(&line, d.anal_c, 10);
    ff::Text(&line, d.project, 20);
    ff::Text(&line, d.expense, 20);
  }
  line += '\n';
  return line;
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
