/*
 * Pads cheque texts with repeats of a fill text towards the width their field has on the print
 * form. The form has to be stored with cheque_fill_form first, since widths are looked up under
 * its name. Results go to static buffers that a later call of the same operation can overwrite, so
 * a caller must use or copy a result before then. Some operations also trim the caller's own text
 * in place.
 */
#include "cashbook/cheque_fill.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/screen.h"
#include "framework/syskeys.h"
#include "framework/text.h"

namespace tp {
namespace {

constexpr int kMaxWidth = 240;
constexpr int kBufferSize = kMaxWidth + 1;
constexpr int kLineBuffers = 13;
constexpr size_t kPayeeMax = 35;

std::string g_form;
char g_payee[kBufferSize];
char g_amount[kBufferSize];
char g_security[kBufferSize];
char g_lines[kLineBuffers][kBufferSize];

// System keys are read with mode "10" at every use.
std::string Key(const char* name) { return fw::syskey(name, 5); }

void RTrimIn(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void TrimIn(char* text) {
  RTrimIn(text);
  size_t lead = std::strspn(text, " ");
  if (lead) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
}

// `n` counts repeats, not characters: a fill text of two characters gives 2 * n characters.
std::string Fill(int n) {
  const std::string unit = Key("CHEQUEFILL");
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

int AtLeastOne(int n) { return n < 1 ? 1 : n; }

// Cuts the text at 240 characters, the most a buffer holds beside its NUL.
void Store(char* buffer, const std::string& text) {
  std::snprintf(buffer, kBufferSize, "%s", text.c_str());
}

}  // namespace

const char* cheque_fill_form(const char* name, int set) {
  if (set) g_form = name ? name : "";
  return g_form.c_str();
}

int cheque_field_width(const char* field) {
  int width = 0;
  if (fw::fieldenq(g_form.c_str(), nullptr, field, &width) != 1) return 0;
  return width;
}

int cheque_fill_on() { return Key("CHEQUEFILL").empty() ? 0 : 1; }

const char* cheque_fill_text(int n) {
  static std::string text;
  text = Fill(n);
  return text.c_str();
}

const char* cheque_fill_payee(const char* name, const char* field) {
  std::string payee(name ? name : "");
  if (payee.size() > kPayeeMax) payee.resize(kPayeeMax);
  const int w = cheque_field_width(field);
  if (w < 1 || w > kMaxWidth) {
    Store(g_payee, payee);
    return g_payee;
  }
  while (!payee.empty() && payee.back() == ' ') payee.pop_back();
  std::string suffix = Key("CHEQPAYSUF");
  const int used = static_cast<int>(payee.size() + suffix.size());
  // In a field of width 40, a name of 10 characters and a suffix of 2 are followed by 28 fills.
  Store(g_payee, payee + suffix + Fill(AtLeastOne(w - used)));
  return g_payee;
}

const char* cheque_fill_amount(char* amount, const char* field) {
  if (!cheque_fill_on()) return amount;
  const int w = cheque_field_width(field);
  if (w == 0 || w > kMaxWidth) return amount;
  char text[kBufferSize + 8];
  // Formatting changes this copy, while the width is counted from the amount as given: "123.45" in
  // width 20 takes 6 + 2, leaving 12 fills.
  std::snprintf(text, sizeof text, "%s%s", "    ", amount);
  RTrimIn(amount);
  const int trailing = AtLeastOne(w - static_cast<int>(std::strlen(amount) + 2));
  fw::locnfmt(text);
  const char* formatted = text + std::strspn(text, " ");
  Store(g_amount, Fill(2) + formatted + Fill(trailing));
  return g_amount;
}

const char* cheque_fill_line(char* text, const char* field, int line_no) {
  if (!cheque_fill_on()) return text;
  const int w = cheque_field_width(field);
  char* buffer = g_lines[line_no >= 1 && line_no <= kLineBuffers ? line_no - 1 : 0];
  if (w != 0 && w < kBufferSize && line_no <= kLineBuffers) {
    RTrimIn(text);
    Store(buffer, text + Fill(AtLeastOne(w - static_cast<int>(std::strlen(text)))));
  } else {
    Store(buffer, text);
  }
  return buffer;
}

const char* cheque_security_line(char* first_text, char* amount, const char* field) {
  const int w = cheque_field_width(field);
  if (w == 0 || w > kMaxWidth) {
    g_security[0] = '\0';
    return g_security;
  }
  TrimIn(first_text);
  // Closes the gaps in place; the write position never passes the read position.
  char* out = first_text;
  for (const char* p = first_text; *p; ++p) {
    if (*p != ' ') *out++ = *p;
  }
  *out = '\0';
  TrimIn(amount);
  const std::string currs = Key("CHEQCURRS");
  const std::string suffix = Key("CHEQPAYSUF");
  // Counted only after both texts have lost their blanks, so that the fill takes up the room these
  // leave.
  const int used = static_cast<int>(std::strlen(first_text) + currs.size() + std::strlen(amount) +
                                    suffix.size());
  Store(g_security, std::string(first_text) + currs + amount + suffix + Fill(AtLeastOne(w - used)));
  return g_security;
}

}  // namespace tp
