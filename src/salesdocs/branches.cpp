/*
 * Decides whether the current user may work with a branch, a warehouse, a stock item's supply
 * sources or the lines of a document. Access rests on rows keyed by user and branch, where a
 * special marker in place of the branch grants them all. A warehouse is first translated to its
 * branch through a second table, and the checks on stock rows and documents apply that warehouse
 * test to each reference they find. A result of 0 means refused; the checks return 1 or -1 for
 * allowed.
 */
#include "salesdocs/branches.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "framework/user.h"
#include "salesdocs/order_support.h"
#include "salesdocs/stock_row.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kUserBranchRow = 11;
constexpr int kWarehouseBranchRow = 6;
constexpr int kStockSupplyRef = 58;
constexpr int kStockAlternatives = 92;  // nine references, 24 bytes apart
constexpr int kLineType = 16;
constexpr int kLineWarehouse = 18;

int g_branch_flag = 0;

// Padded to 8 characters so that the branch code starts at a fixed place in the joined key.
std::string User() {
  char user[9];
  std::snprintf(user, sizeof user, "%-8.8s", fw::ch_getuser());
  return user;
}

// A null code becomes two blanks. The precision also lets callers pass a pointer into a row, where
// no terminator follows the code.
std::string Code2(const char* code) {
  char text[3];
  std::snprintf(text, sizeof text, "%-2.2s", code != nullptr ? code : "");
  return text;
}

// 1 when stkubr.m holds user + branch.
int UserBranchRow(const std::string& user, const std::string& branch) {
  char key[16];
  std::snprintf(key, sizeof key, "%s%s", user.c_str(), branch.c_str());
  char row[kUserBranchRow];
  return file_read(kUserBranchTable, 1, 'D', 1, key, 0, row, 0) != 0 ? 1 : 0;
}

const char* Marker() { return fw::HighChar(2); }

bool BlankCode(const char* text, int width) {
  for (int i = 0; i < width && text[i] != '\0'; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

}  // namespace

// A value other than 0 or 1 changes nothing, so a call with -1, for example, just reads the flag.
int branch_check_flag(int value) {
  if (value == 0 || value == 1) g_branch_flag = value;
  return g_branch_flag;
}

int branch_user_access(const char* branch) {
  const std::string user = User();
  if (UserBranchRow(user, Code2(branch)) != 0) return 1;
  return UserBranchRow(user, Marker());
}

int branch_wh_access(const char* warehouse) {
  const std::string user = User();
  // The marker is tested first, so a user with access to all branches passes even for a warehouse
  // that has no branch row. Other users are refused such a warehouse.
  if (UserBranchRow(user, Marker()) != 0) return 1;
  char key[8];
  std::snprintf(key, sizeof key, "%s", Code2(warehouse).c_str());
  char row[kWarehouseBranchRow];
  if (file_read(kWarehouseBranchTable, 1, 'D', 2, key, 0, row, 0) == 0) return 0;
  return UserBranchRow(user, std::string(row, 2));
}

int branch_wh_allowed(const char* row) { return branch_wh_access(row); }

const char* wh_branch_code(const char* warehouse) {
  // The result lives in a static buffer that the next call overwrites, also through the column
  // functions below. Copy it before asking for a second warehouse.
  static char code[3];
  std::snprintf(code, sizeof code, "  ");
  char key[8];
  std::snprintf(key, sizeof key, "%s", Code2(warehouse).c_str());
  char row[kWarehouseBranchRow];
  if (file_read(kWarehouseBranchTable, 1, 'D', 2, key, 0, row, 0) != 0) {
    std::memcpy(code, row, 2);
  }
  return code;
}

const char* wh_branch_column(const char* row) { return wh_branch_code(row); }
const char* wh_branch_column_68(const char* row) { return wh_branch_code(row + 68); }
const char* wh_branch_column_72(const char* row) { return wh_branch_code(row + 72); }
const char* wh_branch_column_138(const char* row) { return wh_branch_code(row + 138); }

int branch_wh_pair_allowed(const char* row) {
  if (branch_wh_access(row + 68) == 0) return 0;
  // The second warehouse is optional and blanks pass; the first must always be accessible.
  if (!BlankCode(row + 72, 2) && branch_wh_access(row + 72) == 0) return 0;
  return 1;
}

int branch_wh_allowed_138(const char* row) { return branch_wh_access(row + 138); }

// Returns -1 when nothing is restricted and also when the stock row is not found. The first
// refused reference ends the check with 0, and show decides whether a message names its branch.
int supply_wh_check(const char* stock_key, int show) {
  char key[40];
  std::snprintf(key, sizeof key, "%s", stock_key);
  char row[kStockRowLength];
  if (file_read(kStockTable, 1, 'D', 1, key, 0, row, 0) == 0) return -1;
  const char* supply = row + kStockSupplyRef;
  if (!BlankCode(supply, 2) && branch_wh_access(supply) == 0) {
    if (show != 0) fw::fpopmsg("restricted_sup", wh_branch_code(supply), nullptr);
    return 0;
  }
  for (int i = 0; i < 9; ++i) {
    // The nine references start at offsets 92, 116 and so on up to 284, and blank ones are
    // skipped.
    const char* alternative = row + kStockAlternatives + 24 * i;
    if (BlankCode(alternative, 2)) continue;
    if (branch_wh_access(alternative) == 0) {
      if (show != 0) fw::fpopmsg("restricted_alt", wh_branch_code(alternative), nullptr);
      return 0;
    }
  }
  return -1;
}

int branch_det_check(const char* document, const char* kind) {
  // The caller's error cell is saved here and put back at the end, so the reads in between leave
  // no trace in it.
  const int kept = *fw::Geterrcode();
  const char* file = nullptr;
  const char* dir_key = nullptr;
  int length = 0;
  if (std::strcmp(kind, "OP") == 0) {
    file = "opdet.m";
    dir_key = "OPFILESDD";
    length = 899;
  } else if (std::strcmp(kind, "PO") == 0) {
    file = "podet.m";
    dir_key = "POFILESDD";
    length = 640;
  } else {
    // Other kinds of document are not checked and count as allowed.
    return -1;
  }
  std::string path = syskey_val(dir_key, "00");
  if (!path.empty() && path.back() != '/') path += '/';
  path += file;
  int cell = -1;
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, &cell, 0, 0);
  // Stays -1 when the file cannot be opened or no line is refused.
  int result = -1;
  if (handle >= 0) {
    char number[16];
    std::snprintf(number, sizeof number, "%-10.10s", document);
    char key[48];
    std::snprintf(key, sizeof key, "%s", number);
    std::string row(static_cast<size_t>(length), '\0');
    int status = ARead(handle, 1, key, 1, 0, row.data(), length);
    // After a first read that fails with -2 the scan goes on with the read mode the loop uses to
    // step forward; after other failures it ends.
    if (status < 0 && *fw::Geterrcode() == -2) {
      status = ARead(handle, 2, key, 1, 0, row.data(), length);
    }
    while (status >= 0 && std::memcmp(row.data(), number, 10) == 0) {
      const char type = row[kLineType];
      // Lines of type 'C' and 'S' are passed over without a look at their warehouse.
      if (type != 'C' && type != 'S' && branch_wh_access(row.data() + kLineWarehouse) == 0) {
        result = 0;
        // Leaves only the loop, so that the file is still closed and the error cell restored.
        break;
      }
      status = ARead(handle, 2, key, 1, 0, row.data(), length);
    }
    fw::dbi_close(handle);
  }
  *fw::Geterrcode() = kept;
  return result;
}

// Positions on the user name alone and judges by the row read next: 0 when it is not this user's,
// 2 when it carries the marker for all branches, else 1.
int branch_user_kind(const char* user) {
  char name[9];
  std::snprintf(name, sizeof name, "%-8.8s", user);
  char key[16];
  std::snprintf(key, sizeof key, "%s", name);
  char row[kUserBranchRow];
  file_findkey(kUserBranchTable, 1, 'D', 1, key);
  if (file_read(kUserBranchTable, 1, 'N', 1, key, 0, row, 0) == 0) return 0;
  if (std::memcmp(row, name, 8) != 0) return 0;
  return std::memcmp(row + 8, Marker(), 2) == 0 ? 2 : 1;
}

// Returns 1 when the user has a branch row; otherwise shows a message with the trimmed user name,
// sets both key cells to 1 and returns 0.
int branch_user_check() {
  if (branch_user_kind(fw::ch_getuser()) != 0) return 1;
  std::string name = fw::ch_getuser();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  fw::fpopmsg("no_branches", name.c_str(), nullptr);
  *fw::Getfnkey() = 1;
  *fw::Getgotkey() = 1;
  return 0;
}

}  // namespace tp
