/*
 * Turns column names into captions and screen labels, checks field values, packs and unpacks
 * fixed-width text and shows debug values in pop-ups. Label names and label texts come from two
 * rings of static buffers, so a result stays usable only until its ring comes round again. The
 * check functions pass their refusals to field_error_msg, which chooses the message by the flags
 * and hands back the field number. The typed debug functions format one line and leave display,
 * key handling and the F1 exit to debug_popup. The static buffers have no locking, so calls belong
 * on one thread.
 */
#include "foundation/base_helpers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/text.h"

namespace tp {

namespace {

constexpr int kCaptionNameLength = 18;
constexpr int kMessageIdLength = 18;
constexpr int kMaxSequenceWidth = 20;
constexpr int kRingBuffers = 20;
constexpr int kLabelNameSize = 21;
// 18 name characters, the two of "_:" and the NUL make 21; a longer name cut would need a larger
// size here.
constexpr int kMaxLabelLength = kFieldLabelSize - 1;

// Rings of label field names and label texts; the index steps before use.
char g_label_names[kRingBuffers][kLabelNameSize];
int g_label_name_index = 0;
char g_label_texts[kRingBuffers][kFieldLabelSize];
int g_label_text_index = 0;

// The name of the label field of `field`: its first 18 characters and "_:",
// in the next name buffer.
const char* label_field_name(const char* field) {
  // Slots are used in turn, so a returned name survives the next 19 calls and is overwritten by
  // the 20th.
  g_label_name_index = (g_label_name_index + 1) % kRingBuffers;
  char* out = g_label_names[g_label_name_index];
  std::snprintf(out, kLabelNameSize, "%.*s_:", kCaptionNameLength, field ? field : "");
  return out;
}

// Holds one sequence-number text; wide enough for any value a width up to 20
// can ask for, longer values are cut.
char g_sequence_text[64];

bool is_empty(const char* s) { return s == nullptr || *s == '\0'; }

// A null pointer must not reach the std::string_view constructor, which would measure its length;
// it becomes an empty view instead.
std::string_view view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Shows one debug line with the title and legend that `keys` selects and
// ends the program on F1; the got-key cell is kept.
int debug_popup(const std::string& line, int keys) {
  // The pop-up changes the got-key cell, so a debug call put between an input and the test of its
  // key would otherwise disturb that test.
  int saved_gotkey = *fw::Getgotkey();
  int key;
  if (keys) {
    fw::allowkey(1, 2, 3, 4, 5, 6, 7, 8, 9, 0);
    std::string legend = fw::fmsg("pop_debug_keys", nullptr);
    key = fw::poplist("Debug", line.c_str(), legend.c_str(), nullptr);
  } else {
    // Any key answers ("!F1 go"): the pop-up has no keys of its own.
    fw::AnyKeyPopups any_key;
    key = fw::poplist(line.c_str(), "Debug - F1 stop, !F1 go", nullptr);
  }
  *fw::Getgotkey() = saved_gotkey;
  if (key == 1) fw::finish(0);
  return key;
}


}  // namespace

int text_collate(std::string_view a, std::string_view b) {
  // The rule of fw::_scomp: the shorter text counts as blank-padded.
  size_t common = std::min(a.size(), b.size());
  // An empty view may carry a null data pointer, which memcmp must not be given even for length 0.
  if (common > 0) {
    int c = std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // Only the tail of the longer text is left to compare against blanks. For "A\x01" and "A" the
  // tail is "\x01" with sign 1; it is below the blank, so the answer is -1. With equal lengths the
  // tail is empty and the answer is 0.
  std::string_view rest = a.size() > common ? a.substr(common) : b.substr(common);
  int sign = a.size() > common ? 1 : -1;
  for (char ch : rest) {
    auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return u > ' ' ? sign : -sign;
  }
  return 0;
}

// The name is cut to the same 18 characters as in label_field_name, so a long column name finds
// its caption and its label field by the same prefix.
const char* col_caption(const char* name) {
  std::string id = "c_";
  id += view(name).substr(0, kCaptionNameLength);
  return fw::fmsg(id.c_str(), nullptr);
}

// A null text counts as found, since only the "%%" prefix answers 0.
int caption_found(const char* text) {
  return text != nullptr && std::strncmp(text, "%%", 2) == 0 ? 0 : 1;
}

namespace {

// The label of `field` on `form` in the next label buffer (field_label).
char* make_label(const char* form, const char* field) {
  int saved_status = *fw::Geterrcode();
  g_label_text_index = (g_label_text_index + 1) % kRingBuffers;
  char* out = g_label_texts[g_label_text_index];
  out[0] = '\0';
  int length = 0;
  if (fw::fieldenq(form, nullptr, label_field_name(field), &length) == 1) {
    fw::s_cpsubstr(out, col_caption(field), 1, kMaxLabelLength, kFieldLabelSize);
    int caption_length = static_cast<int>(std::strlen(out));
    // Two extra places leave at least one blank before the colon. A caption of 8 in a field of 12
    // gets blanks at 8 to 10, ':' at 11 and the NUL at 12; in a field of 9 it stays bare. Captions
    // of 77 or 78 characters also stay bare, for lack of room.
    if (length >= caption_length + 2 && caption_length + 2 <= kMaxLabelLength) {
      int width = std::min(length, kMaxLabelLength);
      // This overwrites the caption's NUL, so the terminator has to be written again after the
      // colon.
      std::memset(out + caption_length, ' ', static_cast<size_t>(width - caption_length));
      out[width - 1] = ':';
      out[width] = '\0';
    }
  }
  *fw::Geterrcode() = saved_status;
  return out;
}

}  // namespace

const char* field_label(const char* form, const char* field) { return make_label(form, field); }

int field_label_put(const char* form, const char* field) {
  const char* label = field_label(form, field);
  return fw::putarray(form, label_field_name(field), 0, label);
}

int field_label_show(int n, const char* field) {
  const char* form = fw::Get_useform();
  // The label lives in a ring buffer, which the declaration reads at input time.
  char* label = make_label(form, field);
  // Because the text is read later, at most 20 labels may be pending at once: one more make_label
  // call, even through field_label, reuses the oldest buffer.
  return fw::AccessScreen(fw::kAccessDisplay, form, "", n, label_field_name(field), 0,
                          kMaxLabelLength, label, 0, 0);
}

void field_error_msg(const char* id, const char* field, const char* field2, int* fieldno,
                     int flags) {
  if (!(flags & kCheckSilent)) {
    if (flags & kCheckShowText) {
      std::string label = fw::fmsg("press_label", nullptr);
      fw::poplist(field ? field : "", label.c_str(), nullptr);
    } else {
      // The cut comes before the suffix, so "_p" or "_n" is never lost. "invalid_date_range" has
      // exactly 18 characters and passes whole.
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
  }
  // This stands outside the silent test: a caller that suppresses the message still learns where
  // input should resume.
  if (fieldno != nullptr) *fieldno = fw::getfieldno(is_empty(field2) ? field : field2, 0);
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
  // A negative day number is refused even with kCheckEmptyValid, which admits only 0.
  if (day > 0 || (day == 0 && (flags & kCheckEmptyValid))) return 1;
  field_error_msg("invalid_date", field, field2, fieldno, flags);
  return 0;
}

int check_range(const char* from, const char* to, const char* field, const char* field2,
                int* fieldno, int flags) {
  // An empty upper end means an open range, so `from` is not compared at all.
  if (is_empty(to) || fw::_scomp(from, to) <= 0) return 1;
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
  if (fw::_scomp(value, low) < 0) return 0;
  if (!is_empty(high) && fw::_scomp(value, high) > 0) return 0;
  return 1;
}

int int_in_range(int low, int high, int value) {
  if (value < low) return 0;
  // 0 stands for no upper limit, so it cannot serve as a real bound: low -5, high 0 and value 3
  // answer 1.
  if (high != 0 && value > high) return 0;
  return 1;
}

void* chk_alloc(int count, std::size_t size, const char* caller) {
  // A count of 0 or less makes `size` the whole block length. Keep `size` above 0, because an
  // allocation of 0 bytes may return null, which the next line takes for lack of memory.
  void* block = count <= 0 ? std::malloc(size) : std::calloc(static_cast<std::size_t>(count), size);
  if (block == nullptr) fw::aborterr(fw::fmsg("out_of_memory", caller ? caller : "", nullptr));
  return block;
}

void cpsubstr_at(char* dest, const char* source, int* offset, int length) {
  // fw::_cpsubstr counts positions from 1, hence the + 1. The offset then moves by the full length
  // even when the source ended early, which keeps later fields in step with the record layout.
  fw::_cpsubstr(dest, source, *offset + 1, length);
  *offset += length;
}

void padstr_at(char* buffer, const char* text, int* offset, int width) {
  // The NUL lands where the next field starts and is overwritten by it: after a width of 10 at
  // offset 0, the next call writes from 10. Only the last field's NUL remains.
  std::sprintf(buffer + *offset, "%-*.*s", width, width, text ? text : "");
  *offset += width;
}

// Spreads an amount without losing rounding differences, given running factors and a *previous
// that starts at 0. Splitting 10 in thirds at 2 decimals gives running totals 3.33, 6.67 and
// 10.00, so the deltas 3.33, 3.34 and 3.33 add up to 10.
double round_delta(double factor, double amount, double* previous, int decimals) {
  double rounded = fw::veskround(amount * factor, decimals);
  double delta = rounded - *previous;
  *previous = rounded;
  return delta;
}

const char* EncodeSequenceNumber(double value, int width) {
  if (width > kMaxSequenceWidth) fw::aborterr("EncodeSequenceNumber length too long");
  // The width is a minimum, so a value with more digits is printed in full and shifts whatever
  // follows it. Fractions are rounded, not cut off.
  std::snprintf(g_sequence_text, sizeof g_sequence_text, "%*.0f", width, value);
  return g_sequence_text;
}

const char* max_sequence_number(int width) {
  // For width 3 this is 1000 - 1, printed as "999". Up to 15 digits the subtraction is exact in a
  // double.
  return EncodeSequenceNumber(std::pow(10.0, width) - 1, width);
}

const char* max_sequence_number_6() { return max_sequence_number(6); }

const char* prog_name(const char* program) {
  const char* name = fw::getprogname(program);
  return name ? name : "";
}

const char* prog_name_desc(const char* program) {
  const char* desc = fw::prognamedesc(program);
  return desc ? desc : "";
}

int debug_text_popup(const char* text, int keys) { return debug_popup(text ? text : "", keys); }

int debug_char_popup(const char* name, char value, int keys) {
  return debug_popup(std::string(view(name)) + " = " + value, keys);
}

int debug_real_popup(const char* name, double value, int keys) {
  // The largest double takes 309 digits before the point; with sign, point, 18 decimals and NUL
  // that is 330 bytes.
  char number[400];
  std::snprintf(number, sizeof number, "%.18f", value);
  std::string text = number;
  size_t point = text.find('.');
  if (point != std::string::npos) {
    size_t last = text.find_last_not_of('0');
    // In "2.500..." the last non-zero is at 2, so the text is cut to "2.5". In "100.000..." it is
    // the point itself at 3, and point + 1 keeps one zero: "100.0".
    text.erase(std::max(last, point + 1) + 1);
  }
  return debug_popup(std::string(view(name)) + " = " + text, keys);
}

int debug_errcode_popup(int keys) {
  int status = *fw::Geterrcode();
  char line[64];
  std::snprintf(line, sizeof line, "errcode = %d (%s)", status, fw::status_name(status));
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
  // The > and < marks make leading and trailing blanks visible; a null text shows as "><".
  return debug_popup(std::string(view(name)) + " = >" + std::string(view(text)) + "<", keys);
}

int debug_date_popup(const char* name, int day, int keys) {
  // Room for a date text of 8 characters and its NUL.
  char date[9];
  fw::datconv(date, day);
  return debug_popup(std::string(view(name)) + " = >" + date + "<", keys);
}

int debug_long_popup(const char* name, long value, int keys) {
  return debug_popup(std::string(view(name)) + " = " + std::to_string(value), keys);
}

}  // namespace tp
