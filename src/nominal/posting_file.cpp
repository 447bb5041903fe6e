#include "nominal/posting_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/files.h"
#include "framework/program.h"
#include "framework/run_state.h"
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
  bool plain = true;  // only "-", "." and digits
  for (const char c : number) {
    if (c != '-' && c != '.' && (c < '0' || c > '9')) {
      plain = false;
      break;
    }
  }
  if (plain) {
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

// A detail line laid out in a buffer of its own, field by field: a text is
// its first `width` characters (up to a NUL), blank-padded, as ff::Text
// prints it; an amount is ff::Fixed's text in 20 columns. Nothing is
// formatted twice and no string is built per field.
class DetailLine {
 public:
  void Text(const std::string& text, size_t width) {
    const size_t n = strnlen(text.c_str(), width);
    std::memcpy(at_, text.c_str(), n);
    std::memset(at_ + n, ' ', width - n);
    at_ += width;
  }
  void Amount(double value, int precision, bool left = false) {
    amount_.clear();
    ff::Fixed(&amount_, value, precision);
    Put(amount_.data(), amount_.size(), left);
  }
  std::string Line() { return std::string(buffer_, static_cast<size_t>(at_ - buffer_)); }
  void End() { *at_++ = '\n'; }

 private:
  static constexpr size_t kWidth = 20;
  // An amount's text in its 20 columns. One longer than them would run into
  // the columns after it and be read back as other fields (another
  // currency, another rate): the run ends instead, rolled back, naming the
  // amount.
  void Put(const char* text, size_t n, bool left) {
    if (n > kWidth) {
      const std::string amount(text, n);
      fw::aborterr(fw::fmsg("posting_amount_too_large", amount.c_str(), nullptr));
    }
    std::memset(at_, ' ', kWidth);
    std::memcpy(at_ + (left ? 0 : kWidth - n), text, n);
    at_ += kWidth;
  }
  char buffer_[256];  // the long form's 247 columns and the "\n"
  char* at_ = buffer_;
  std::string amount_;  // an amount's text, unpadded
};

}  // namespace

std::string posting_detail_line(const PostingDetail& d, bool short_form) {
  DetailLine line;
  line.Text(d.code, 16);
  line.Text(d.reference, 10);
  line.Text(d.date, 8);
  line.Text(d.description, 20);
  line.Amount(d.base, 5, true);
  line.Text(d.second_code, 16);
  line.Text(d.line_type, 2);
  line.Text(d.direct_warning, 1);
  line.Text(d.origin, 2);
  line.Text(d.period, 2);
  line.Text(d.period_from, 2);
  line.Amount(d.trans, 5);
  line.Amount(d.rept, 5);
  line.Text(d.posting_date, 8);
  line.Text(d.currency, 3);
  line.Text(d.curr_type, 2);
  line.Amount(d.rate, 6);
  line.Text(d.rate_kind, 1);
  line.Text(d.rate_op, 1);
  line.Text(d.vat_code, 3);
  if (!short_form) {
    line.Text(d.anal_a, 10);
    line.Text(d.anal_b, 10);
    line.Text(d.anal_c, 10);
    line.Text(d.project, 20);
    line.Text(d.expense, 20);
  }
  line.End();
  return line.Line();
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

namespace {

// A posting file being written or held: the file's descriptor while the
// stream writing it is open, and the bytes written.
struct HeldPostingFile {
  int fd = -1;
  std::string text;
  bool closed = false;  // the writing stream is closed: `text` is whole
  bool failed = false;  // a write or the close failed: the disk is the file
};

// The held files by their path (through rmc). The writing stream owns a
// reference of its own, so a file let go before its stream closes is still
// written whole.
std::map<std::string, std::shared_ptr<HeldPostingFile>> g_held_posting_files;

void ForgetHeldPostingFiles() { g_held_posting_files.clear(); }
const fw::RunStateReset kForgetHeldPostingFiles(&ForgetHeldPostingFiles);

ssize_t HeldWrite(void* cookie, const char* data, size_t size) {
  HeldPostingFile& held = **static_cast<std::shared_ptr<HeldPostingFile>*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(held.fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The bytes that reached the file; the stream reports the error.
      held.failed = true;
      return static_cast<ssize_t>(done);
    }
    done += static_cast<size_t>(n);
  }
  held.text.append(data, size);
  return static_cast<ssize_t>(size);
}

int HeldClose(void* cookie) {
  auto* owner = static_cast<std::shared_ptr<HeldPostingFile>*>(cookie);
  HeldPostingFile& held = **owner;
  const int result = held.fd >= 0 ? ::close(held.fd) : 0;
  held.fd = -1;
  held.closed = true;
  if (result != 0) held.failed = true;
  delete owner;
  return result;
}

// A stream reading a held file. It shares the file, so the bytes it reads
// stay while it is open even when the file is let go.
struct HeldReader {
  std::shared_ptr<const HeldPostingFile> held;
  size_t at = 0;
};

ssize_t HeldRead(void* cookie, char* data, size_t size) {
  HeldReader& reader = *static_cast<HeldReader*>(cookie);
  const std::string& text = reader.held->text;
  const size_t n = reader.at < text.size() ? std::min(size, text.size() - reader.at) : 0;
  if (n > 0) std::memcpy(data, text.data() + reader.at, n);
  reader.at += n;
  return static_cast<ssize_t>(n);
}

int HeldSeek(void* cookie, off64_t* offset, int whence) {
  HeldReader& reader = *static_cast<HeldReader*>(cookie);
  const off64_t size = static_cast<off64_t>(reader.held->text.size());
  off64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<off64_t>(reader.at);
  } else if (whence == SEEK_END) {
    base = size;
  } else if (whence != SEEK_SET) {
    errno = EINVAL;
    return -1;
  }
  const off64_t target = base + *offset;
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  // As in a file, a position past the end reads nothing.
  reader.at = static_cast<size_t>(target);
  *offset = target;
  return 0;
}

int HeldReaderClose(void* cookie) {
  delete static_cast<HeldReader*>(cookie);
  return 0;
}

}  // namespace

FILE* posting_file_hold(const char* path) {
  const std::string p = fw::rmc(path ? path : "");
  if (p.empty()) return nullptr;
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  fw::note_run_output(p.c_str());
  auto held = std::make_shared<HeldPostingFile>();
  held->fd = fd;
  auto* owner = new std::shared_ptr<HeldPostingFile>(held);
  cookie_io_functions_t io{};
  io.write = &HeldWrite;
  io.close = &HeldClose;
  FILE* stream = fopencookie(owner, "w", io);
  if (stream == nullptr) {
    ::close(fd);
    delete owner;
    return nullptr;
  }
  g_held_posting_files[p] = std::move(held);
  return stream;
}

FILE* posting_file_open(const char* path) {
  const std::string p = fw::rmc(path ? path : "");
  const auto it = g_held_posting_files.find(p);
  if (it != g_held_posting_files.end()) {
    if (it->second->closed && !it->second->failed) {
      auto* reader = new HeldReader{it->second, 0};
      cookie_io_functions_t io{};
      io.read = &HeldRead;
      io.seek = &HeldSeek;
      io.close = &HeldReaderClose;
      if (FILE* stream = fopencookie(reader, "r", io)) return stream;
      delete reader;
    }
  }
  return fw::topen(path, "r");
}

void posting_file_release(const char* path) {
  g_held_posting_files.erase(fw::rmc(path ? path : ""));
}

}  // namespace tp
