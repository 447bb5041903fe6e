#include "foundation/base_helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"

namespace tp {

namespace {

constexpr int kCaptionNameLength = 18;
constexpr int kMessageIdLength = 18;
constexpr int kMaxSequenceWidth = 20;

// Holds one sequence-number text; wide enough for any value a width up to 20
// can ask for, longer values are cut.
char g_sequence_text[64];

std::string_view trim_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool is_empty(const char* s) { return s == nullptr || *s == '\0'; }

std::string_view view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Shows one debug line with the title and legend that `keys` selects and
// ends the program on F1.
int debug_popup(const std::string& line, int keys) {
  int key;
  if (keys) {
    std::string legend = fw::fmsg("pop_debug_keys", nullptr);
    key = fw::poplist("Debug", line.c_str(), legend.c_str(), nullptr);
  } else {
    key = fw::poplist(line.c_str(), "Debug - F1 stop, !F1 go", nullptr);
  }
  if (key == 1) fw::finish(0);
  return key;
}

const char* status_name(int status) {
  if (status >= 0) return "NOERROR";
  switch (status) {
    case fw::kStatusMissing:
      return "MISSING";
    case fw::kStatusDuplicate:
      return "DUPLICATE";
    case fw::kStatusEndOfFile:
      return "ENDFILE";
    case fw::kStatusTableLocked:
      return "FLOCKED";
    case fw::kStatusRowLocked:
      return "LOCKED";
    default:
      return "ERROR";
  }
}

}  // namespace

int text_collate(std::string_view a, std::string_view b) {
  return trim_trailing_blanks(a).compare(trim_trailing_blanks(b));
}

const char* col_caption(const char* name) {
  std::string id = "c_";
  id += view(name).substr(0, kCaptionNameLength);
  return fw::fmsg(id.c_str(), nullptr);
}

int caption_found(const char* text) {
  return text != nullptr && std::strncmp(text, "%%", 2) == 0 ? 0 : 1;
}

void field_error_msg(const char* id, const char* field, const char* field2, int* fieldno,
                     int flags) {
  (void)field2;
  (void)fieldno;
  if (flags & kCheckSilent) return;
  if (flags & kCheckShowText) {
    std::string label = fw::fmsg("press_label", nullptr);
    fw::poplist(field ? field : "", label.c_str(), nullptr);
    return;
  }
  std::string message_id(view(id).substr(0, kMessageIdLength));
  if (!is_empty(field)) {
    message_id += "_p";
    std::string caption = col_caption(field);
    fw::fpopmsg(message_id.c_str(), caption.c_str(), nullptr);
  } else {
    message_id += "_n";
    fw::fpopmsg(message_id.c_str(), nullptr);
  }
}

int check_yes_no(char* answer, const char* field, const char* field2, int* fieldno, int flags) {
  if (is_empty(answer)) {
    if (flags & kCheckEmptyValid) return 1;
  } else if (std::strpbrk(answer, "YyNn") != nullptr) {
    for (char* p = answer; *p; ++p)
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return 1;
  }
  field_error_msg("invalid_yes", field, field2, fieldno, flags);
  return 0;
}

int check_date(int day, const char* field, const char* field2, int* fieldno, int flags) {
  if (day > 0 || (day == 0 && (flags & kCheckEmptyValid))) return 1;
  field_error_msg("invalid_date", field, field2, fieldno, flags);
  return 0;
}

int check_range(const char* from, const char* to, const char* field, const char* field2,
                int* fieldno, int flags) {
  if (is_empty(to) || text_collate(view(from), view(to)) <= 0) return 1;
  field_error_msg("invalid_range", field, field2, fieldno, flags);
  return 0;
}

int check_date_range(int from, int to, const char* field, const char* field2, int* fieldno,
                     int flags) {
  if (to == 0 || to >= from) return 1;
  field_error_msg("invalid_date_range", field, field2, fieldno, flags);
  return 0;
}

int text_in_range(const char* low, const char* high, const char* value) {
  if (text_collate(view(value), view(low)) < 0) return 0;
  if (!is_empty(high) && text_collate(view(value), view(high)) > 0) return 0;
  return 1;
}

int int_in_range(int low, int high, int value) {
  if (value < low) return 0;
  if (high != 0 && value > high) return 0;
  return 1;
}

void* chk_alloc(int count, std::size_t size, const char* caller) {
  void* block = count <= 0 ? std::malloc(size) : std::calloc(static_cast<std::size_t>(count), size);
  if (block == nullptr) fw::aborterr(fw::fmsg("out_of_memory", caller ? caller : "", nullptr));
  return block;
}

void cpsubstr_at(char* dest, const char* source, int* offset, int length) {
  int start = *offset;
  int copied = 0;
  if (source != nullptr && start >= 0 && length > 0 &&
      strnlen(source, static_cast<std::size_t>(start)) == static_cast<std::size_t>(start)) {
    copied = static_cast<int>(strnlen(source + start, static_cast<std::size_t>(length)));
    std::memcpy(dest, source + start, static_cast<std::size_t>(copied));
  }
  dest[copied] = '\0';
  *offset += length;
}

void padstr_at(char* buffer, const char* text, int* offset, int width) {
  std::sprintf(buffer + *offset, "%-*.*s", width, width, text ? text : "");
  *offset += width;
}

const char* EncodeSequenceNumber(double value, int width) {
  if (width > kMaxSequenceWidth) fw::aborterr("EncodeSequenceNumber length too long");
  std::snprintf(g_sequence_text, sizeof g_sequence_text, "%*.0f", width, value);
  return g_sequence_text;
}

const char* max_sequence_number(int width) {
  return EncodeSequenceNumber(std::pow(10.0, width) - 1, width);
}

const char* max_sequence_number_6() { return max_sequence_number(6); }

int debug_text_popup(const char* text, int keys) { return debug_popup(text ? text : "", keys); }

int debug_char_popup(const char* name, char value, int keys) {
  return debug_popup(std::string(view(name)) + " = " + value, keys);
}

int debug_real_popup(const char* name, double value, int keys) {
  char number[400];
  std::snprintf(number, sizeof number, "%.18f", value);
  std::string text = number;
  size_t point = text.find('.');
  if (point != std::string::npos) {
    size_t last = text.find_last_not_of('0');
    text.erase(std::max(last, point + 1) + 1);
  }
  return debug_popup(std::string(view(name)) + " = " + text, keys);
}

int debug_errcode_popup(int keys) {
  int status = *fw::Geterrcode();
  char line[64];
  std::snprintf(line, sizeof line, "errcode = %d (%s)", status, status_name(status));
  return debug_popup(line, keys);
}

int debug_truth_popup(const char* name, int value, int keys) {
  std::string text;
  if (value == -1) {
    text = "TRUE";
  } else if (value == 0) {
    text = "FALSE";
  } else {
    text = "Invalid value : " + std::to_string(value);
  }
  return debug_popup(std::string(view(name)) + " = " + text, keys);
}

int debug_string_popup(const char* name, const char* text, int keys) {
  return debug_popup(std::string(view(name)) + " = >" + std::string(view(text)) + "<", keys);
}

int debug_long_popup(const char* name, long value, int keys) {
  return debug_popup(std::string(view(name)) + " = " + std::to_string(value), keys);
}

}  // namespace tp
