/*
 * Reads a project or expense row by code and shows its description on the forms the caller flags;
 * both lookups share one routine, given the table's read function and description offset.
 */
#include "nominal/desc_show.h"

#include <cstdio>
#include <cstring>

#include "framework/screen.h"
#include "framework/user.h"
#include "table/accessors.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kProjectDesc = 94;
constexpr int kExpenseDesc = 34;
constexpr int kDescSize = 41;

int DescShow(int (*read)(void*, int, int, int, int, char*), char* row, const char* code,
             int desc_at, const char* field, int on_line_form, int on_exploded_form) {
  char key[kMaxKeyLength + 1];
  // Padded or cut to 20 characters: "AB" gets 18 blanks, a null code becomes 20.
  std::snprintf(key, sizeof key, "%-20.20s", code ? code : "");
  if (read(row, 0, 1, 'D', 1, key) != 1) {
    // Clears the description so an earlier row's text cannot linger; the form fields stay
    // untouched.
    std::memset(row + desc_at, 0, kDescSize);
    return 0;
  }
  // Here the row is already loaded, so -1 leaves its description filled but unshown.
  if (!fw::SecAccessCode(0, 0)) return -1;
  char desc[kDescSize];
  std::snprintf(desc, sizeof desc, "%.40s", row + desc_at);
  if (on_line_form) fw::putfield("lindet", field, desc, nullptr);
  if (on_exploded_form) fw::putfield("prexploded", field, desc, nullptr);
  return 1;
}

}  // namespace

int proj_desc_show(char* row, const char* code, int on_line_form, int on_exploded_form) {
  return DescShow(prpj_read, row, code, kProjectDesc, "proj_desc", on_line_form, on_exploded_form);
}

int exp_desc_show(char* row, const char* code, int on_line_form, int on_exploded_form) {
  return DescShow(prer_read, row, code, kExpenseDesc, "exp_desc", on_line_form, on_exploded_form);
}

}  // namespace tp
