#include "nominal/account_filters.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "framework/program.h"

namespace tp {

namespace {

char g_type_filter = 0;
int g_dash_filter = 0;
int g_first_length = 0;
int g_second_length = 0;

void ResetFilters() {
  g_type_filter = 0;
  g_dash_filter = 0;
  g_first_length = 0;
  g_second_length = 0;
}

// Registers the end-of-run reset once settings are made.
void WatchRun() { fw::onfinish(1, ResetFilters); }

// The code as the filters see it: its first 20 characters.
std::string CodeText(const char* code) {
  char text[kAccCodeWidth + 1];
  std::snprintf(text, sizeof text, "%-*.*s", kAccCodeWidth, kAccCodeWidth, code ? code : "");
  return text;
}

}  // namespace

char acc_type_filter(int set, char letter) {
  if (set) {
    g_type_filter = (letter == 'E' || letter == 'R' || letter == 'B') ? letter : 'B';
    WatchRun();
  }
  return g_type_filter;
}

int acc_dash_filter(int set, int value) {
  if (set) {
    g_dash_filter = value;
    WatchRun();
  }
  return g_dash_filter;
}

int code_split(int set, const char* structure, int* first, int* second) {
  if (set) {
    const char* text = structure ? structure : "";
    if (const char* dash = std::strchr(text, '-')) {
      g_first_length = std::atoi(std::string(text, dash).c_str());
      g_second_length = std::atoi(dash + 1);
      WatchRun();
    }
    if (g_first_length == 0 || g_second_length == 0 ||
        g_first_length + g_second_length + 1 > kCodeSplitMaxLength) {
      return 0;
    }
  }
  if (first) *first = g_first_length;
  if (second) *second = g_second_length;
  return -1;
}

int acc_filter_match(const char* row) {
  // A type filter never set (0) hides no row, rather than every row: no row
  // carries a type letter 0, and a browse opened before any setting shows all.
  if (g_type_filter != 'B' && g_type_filter != 0 && row[kAccTypeLetterOffset] != g_type_filter) {
    return 0;
  }
  bool has_dash = CodeText(row).find('-') != std::string::npos;
  if (g_dash_filter == 1 && has_dash) return 0;
  if (g_dash_filter == 2 && !has_dash) return 0;
  return 1;
}

void code_first_part(const char* code, char* output) {
  std::string text = CodeText(code);
  std::string::size_type dash = text.find('-');
  if (dash == std::string::npos) return;
  std::snprintf(output, kAccCodeWidth + 1, "%-*.*s", kAccCodeWidth, kAccCodeWidth,
                text.substr(0, dash).c_str());
}

int using_rb_or_projects() {
  return using_rb() || using_da0512() || using_da0514() || using_da0690() ? 1 : 0;
}

}  // namespace tp
