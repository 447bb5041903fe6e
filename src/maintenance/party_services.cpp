/*
 * Answers questions about customers and suppliers from keyed tables: which bank output formats
 * exist, whether a party has an authorisation row, and which projects a customer is linked to.
 * Four module cells carry state between calls: the format directory with its checked mark, and the
 * rights mask with its loaded mark. Removing an authorisation goes through the mask, which is
 * built from user, project and group rows, and then through a locked read that the delete relies
 * on. Deletions of customer links report failure as 0, so that the caller can undo the whole step.
 */
#include "maintenance/party_services.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "table/accessors.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kFormatRow = 65;
constexpr int kSuppAuthTable = 1124;
constexpr int kCustAuthTable = 1123;
// Rows of the rights tables and of the customer-project table are their keys.
constexpr int kKeyRow = 64;
// Eight characters of customer, twenty of project and a NUL: 8 + 20 + 1 = 29.
constexpr int kCustProjectRow = 29;
constexpr int kProjectParent = 21;
// Slots: reads of the rights tables and projects (read only), the customer's
// projects read (3) and deleted (4).
constexpr int kReadSlot = 1;
constexpr int kBrowseSlot = 3;
constexpr int kDeleteSlot = 4;

std::string g_ba_dir;
bool g_ba_checked = false;
// INT_MAX has each bit below the sign set, so a test for bit 2 or 8 passes while rights are not in
// use.
int g_rights = INT_MAX;
bool g_rights_loaded = false;

int OpenFormats() {
  const std::string path = fw::evalpath(g_ba_dir.c_str(), "baotpt.m");
  return AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
}

// The party's authorisation row read by key through slot 2.
int ReadAuth(int type, const char* code, int lock) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", code);
  char row[64] = {};
  const int table = type == kPartyCustomer ? kCustAuthTable : kSuppAuthTable;
  if (file_open_msg(table, 2, 0) < 0) return 0;
  return file_read(table, 2, 'D', 1, key, lock, row, 0) && *fw::Geterrcode() >= 0;
}

}  // namespace

int ba_installed() {
  // Set before the key is tested, so a site without the feature is not asked again by each
  // output-format call.
  g_ba_checked = true;
  if (!syskey_yes("BA_INSTAL", "00")) return 0;
  g_ba_dir = syskey_val("BAFILESDD", "00");
  return -1;
}

int output_format_exists(const char* code) {
  // The directory comes from ba_installed; make sure it ran.
  if (!g_ba_checked) ba_installed();
  const int h = OpenFormats();
  if (h < 0) return 0;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.10s", code);
  char row[kFormatRow] = {};
  const int found = fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row, kFormatRow) >= 0 &&
                    *fw::Geterrcode() >= 0;
  fw::dbi_close(h);
  return found ? -1 : 0;
}

int output_format_browse(char* code) {
  if (!g_ba_checked) ba_installed();
  const int h = OpenFormats();
  if (h < 0) return 0;
  char row[kFormatRow] = {};
  fw::BrFormat(1, "formats", 'S', 10, 0, row);
  fw::BrFormat(2, "description", 'S', 32, 0, row + 11);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.10s", code);
  const int result = fw::browse(2, h, key, 11, 1, row, kFormatRow);
  // The chosen code is the first ten characters of the row; another way out of the browse leaves
  // `code` as it was.
  if (result == 9) std::snprintf(code, 11, "%.10s", row);
  fw::dbi_close(h);
  return result == 9 ? 1 : 0;
}

int party_auth_missing(int type, const char* /*user*/, const char* code) {
  if (type != kPartyCustomer && type != kPartySupplier) {
    fw::fpopmsg("unknown_code", nullptr);
    return 0;
  }
  return ReadAuth(type, code, 0) ? 0 : 1;
}

int cust_auth_missing(const char* code) {
  return party_auth_missing(kPartyCustomer, fw::ch_getuser(), code);
}

int supp_auth_missing(const char* code) {
  return party_auth_missing(kPartySupplier, fw::ch_getuser(), code);
}

// Loads the mask with a blank project on the first call and hands out the cell itself; a change
// made through the pointer holds until the next pr_auth_load or reset.
int* project_rights_mask() {
  if (!g_rights_loaded) {
    g_rights_loaded = true;
    pr_auth_load("");
  }
  return &g_rights;
}

namespace {

using KeyRead = int (*)(void* row, int lock, int slot, int mode, int key_index, char* key);

// Calls `each` with every row of `read`'s table whose key begins with
// `prefix`, from the first at or after it, until `each` answers false.
template <typename Each>
void RowsFrom(KeyRead read, const std::string& prefix, Each each) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  char row[kKeyRow] = {};
  int got = read(row, 0, kReadSlot, 'D', 1, key);
  // A prefix shorter than the full key misses with -2, and reading on gives the first key behind
  // it. Another error ends the walk without rows.
  if (!got && *fw::Geterrcode() == -2) got = read(row, 0, kReadSlot, 'N', 1, key);
  // The rows start with their own key, so comparing the row's first bytes tells when the walk has
  // left the prefix.
  while (got && std::memcmp(row, prefix.data(), prefix.size()) == 0) {
    if (!each(row)) return;
    got = read(row, 0, kReadSlot, 'N', 1, key);
  }
}

std::string Padded(const char* text, int width) {
  // strnlen keeps the read inside fixed-width fields that may carry no NUL; short text is filled
  // with blanks to the key's width.
  std::string s(text, strnlen(text, static_cast<size_t>(width)));
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

// ORs the rights number (decimal text of `width`) into the mask; a rights
// number of 0 sets the stop mark.
void AddRights(const char* text, int width, bool* stop) {
  // Just `width` characters reach atoi, so digits of a following field cannot join the number.
  // Rows with 2 and 8 give a mask of 10, which has both bits.
  const int rights = std::atoi(Padded(text, width).c_str());
  if (rights == 0) *stop = true;
  g_rights |= rights;
}

}  // namespace

// Looks in three places and stops at the first that has something to say: the user's rows on the
// project and its parents, everybody's rows on the project, then the rows of the user's groups.
// Within one place the rights are ORed together.
void pr_auth_load(const char* project) {
  g_rights_loaded = true;
  if (!syskey_yes("PR_AUTH", "00")) {
    g_rights = INT_MAX;
    return;
  }
  g_rights = 0;
  const std::string user = Padded(fw::ch_getuser(), 8);
  const std::string own = Padded(project ? project : "", 20);
  bool found = false;
  bool stop = false;
  // The user's rights on the project and, unless a row says stop, on each
  // project above it.
  if (own.find_first_not_of(' ') != std::string::npos) {
    char current[21] = {};
    std::snprintf(current, sizeof current, "%s", own.c_str());
    std::set<std::string> seen;  // a loop in the parent chain ends the walk
    // project_parent replaces `current` by its parent. A project seen before makes the insert
    // fail, so A under B under A ends after two rounds.
    while (seen.insert(current).second) {
      RowsFrom(pruspa_read, user + current, [&](const char* row) {
        AddRights(row + 28, 10, &stop);
        found = true;
        return true;
      });
      if (stop || project_parent(current) != 1) break;
    }
  }
  if (found || stop) return;
  // Everybody's rights on the project.
  bool project_rows = false;
  RowsFrom(prpja_read, own, [&](const char* row) {
    AddRights(row + 20, 10, &stop);
    project_rows = true;
    return true;
  });
  if (project_rows) return;
  // The rights of the user's groups.
  RowsFrom(prusg_read, user, [&](const char* user_row) {
    const std::string group = Padded(user_row + 8, 10);
    if (group.find_first_not_of(' ') != std::string::npos) {
      RowsFrom(prgpa_read, group, [&](const char* row) {
        AddRights(row + 10, 10, &stop);
        return true;
      });
    }
    return !stop;
  });
}

int pr_auth_check(int type, const char* /*user*/, const char* code) {
  int bit = 0;
  if (type == kPartyCustomer) bit = kRightAuthoriseCustomers;
  if (type == kPartySupplier) bit = kRightAuthoriseSuppliers;
  if (bit == 0) {
    fw::fpopmsg("unknown_code", nullptr);
    return 0;
  }
  // A missing bit triggers a fresh load, so rights granted since the mask was filled are seen; a
  // bit already set is not looked up again.
  if (!(*project_rights_mask() & bit)) pr_auth_load("");
  if (!(g_rights & bit)) {
    fw::fpopmsg(type == kPartyCustomer ? "no_auth_cust_auth" : "no_auth_supp_auth", nullptr);
    return 0;
  }
  // Read with lock 1 in slot 2, the slot the delete below works on.
  if (!ReadAuth(type, code, 1)) return 0;
  const int table = type == kPartyCustomer ? kCustAuthTable : kSuppAuthTable;
  // The delete releases the row lock itself; it needs the lock held.
  file_delete(table, 2);
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

// Cuts the text by position, two characters each at 0, 3 and 6; missing parts stay empty. For
// "15/03/24" the result is the year from year4(24) followed by "0315".
void date_key(const char* date, char* out) {
  char dd[3] = {}, mm[3] = {}, yy[3] = {};
  std::snprintf(dd, sizeof dd, "%.2s", date);
  std::snprintf(mm, sizeof mm, "%.2s", std::strlen(date) > 3 ? date + 3 : "");
  std::snprintf(yy, sizeof yy, "%.2s", std::strlen(date) > 6 ? date + 6 : "");
  std::snprintf(out, 9, "%4d%s%s", year4(std::atoi(yy)), mm, dd);
}

// Finds the day's highest sequence by probing with 99, the largest allowed: a direct hit means the
// day is full, otherwise the row before the probe is the latest one, if its first 24 characters
// match. A latest sequence of 07 makes 08; no match makes 01.
int next_dated_key(int handle, char* key, int mode) {
  if (mode != -1) return 0;
  char date[16] = {};
  date_key(fw::Getsysdate(), date);
  char probe[kMaxKeyLength + 1] = {};
  std::snprintf(probe, sizeof probe, "%-16.16s%-8.8s%2.2s", key, date, "99");
  char row[201] = {};
  int read = fw::dbi_read(handle, fw::kReadDirect, probe, 1, 0, row, sizeof row) >= 0 &&
             *fw::Geterrcode() >= 0;
  if (!read) {
    read = fw::dbi_read(handle, fw::kReadPrevious, probe, 1, 0, row, sizeof row) >= 0 &&
           *fw::Geterrcode() >= 0;
  }
  char prefix_date[32] = {};
  std::snprintf(prefix_date, sizeof prefix_date, "%-16.16s%-8.8s", key, date);
  int sequence = 1;
  if (read && std::strncmp(row, prefix_date, 24) == 0) {
    char seq[3] = {row[24], row[25], '\0'};
    sequence = std::atoi(seq) + 1;
  }
  // The day's 99 numbers are used: no key (a later date would not be today's).
  if (sequence > 99) return 0;
  char out[64] = {};
  std::snprintf(out, sizeof out, "%-16.16s%8.0f%02d", key, std::atof(date), sequence);
  // 16 + 8 + 2 characters and the NUL make the 27 bytes.
  std::memcpy(key, out, 27);
  return 1;
}

int party_xref_delete(int type, const char* /*unused*/, const char* customer) {
  if (type != kPartyCustomer) {
    fw::fpopmsg("unknown_delete", nullptr);
    return kPartyTypeUnknown;
  }
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", customer);
  char row[kKeyRow] = {};
  // A customer without this row (-2) still goes on to the project rows.
  if (slcustz_read(row, 1, 2, 'D', 1, key) == 1) {
    if (slcustz_delete(2) != 1) return 0;
  } else if (*fw::Geterrcode() != -2) {
    // Locked elsewhere or unreadable: the row would outlive its customer.
    return 0;
  }
  return cust_projects_delete(customer);
}

int cust_projects_delete(const char* customer) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", customer);
  const std::string prefix = key;
  prcpj_findkey(key, kDeleteSlot, 'D', 1);
  char row[kCustProjectRow] = {};
  bool all_gone = true;
  while (prcpj_read(row, 1, kDeleteSlot, 'N', 1, key) == 1) {
    if (std::memcmp(row, prefix.data(), prefix.size()) != 0) break;
    // The delete releases the row lock itself; it needs the lock held. A
    // row that stays would be reported gone.
    if (prcpj_delete(kDeleteSlot) != 1) {
      all_gone = false;
      break;
    }
  }
  // A row locked elsewhere stops the walk with the rows from it left.
  if (all_gone && *fw::Geterrcode() < 0 && *fw::Geterrcode() != -4 && *fw::Geterrcode() != -2) {
    all_gone = false;
  }
  // The walk can end holding the lock of the next customer's row, so the lock is released whether
  // or not the rows went.
  const int released = prcpj_unlock(kDeleteSlot);
  return all_gone ? released : 0;
}

namespace {

const char* ProjectColumn(const char* row) {
  static char text[21];
  std::snprintf(text, sizeof text, "%.20s", row + 8);
  return text;
}

}  // namespace

int cust_projects_browse(int type, const char* customer) {
  if (type != kPartyCustomer) {
    fw::fpopmsg("unknown_code_browse", nullptr);
    return kPartyTypeUnknown;
  }
  fw::saveapp();
  fw::setapp("pr", "pa_proj_maint", 10);
  char low[kMaxKeyLength + 1] = {};
  std::snprintf(low, sizeof low, "%-8.8s", customer);
  char high[kMaxKeyLength + 1] = {};
  // The tilde sorts after letters and digits in ASCII, so the upper bound lies behind the
  // customer's project codes.
  std::snprintf(high, sizeof high, "%-8.8s%-20.20s", customer, "~~~~~~~~~~~~~~~~~~~~~");
  char row[kCustProjectRow] = {};
  fw::BrFormat(1, "project", 'S', 28, 0, row + 8);
  fw::brfmtfld(1, ProjectColumn);
  const std::string title = fw::fmsg("customer_projects", customer, nullptr);
  fw::BrTitle(title.c_str());
  fw::brrange(low, high);
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", low);
  fw::browse(1, prcpj_handle(3, kBrowseSlot), key, kCustProjectRow, 1, row, kCustProjectRow);
  fw::restapp();
  return 0;
}

int cust_projects_cross_check(int type, const char* customer) {
  if (type != kPartyCustomer) {
    fw::fpopmsg("unknown_code_cross", nullptr);
    return kPartyTypeUnknown;
  }
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-8.8s", customer);
  const std::string prefix = key;
  char row[kCustProjectRow] = {};
  int got = prcpj_read(row, 0, kBrowseSlot, 'D', 1, key);
  // The customer alone is not a full key; the next row then tells by its first eight characters
  // whether a project exists.
  if (!got) got = prcpj_read(row, 0, kBrowseSlot, 'N', 1, key);
  if (!got || std::memcmp(row, prefix.data(), prefix.size()) != 0) return 0;
  fw::allowkey(fw::kKeyAbandon, fw::kKeyAccept, 0);
  const std::string text = fw::fmsg("project_cross_exist", nullptr);
  const int answer = fw::poplist(text.c_str(), nullptr);
  fw::allowkey(0);
  if (answer == fw::kKeyAccept) cust_projects_browse(kPartyCustomer, customer);
  return 1;
}

int project_parent(char* project) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-20.20s", project);
  constexpr int kProjectTable = 339;
  std::vector<char> buffer(static_cast<size_t>(accessor_row_length(kProjectTable)), '\0');
  const char* row = buffer.data();
  if (prpj_read(buffer.data(), 0, kReadSlot, 'D', 1, key) != 1) return 0;
  char parent[21] = {};
  std::snprintf(parent, sizeof parent, "%-20.20s", Padded(row + kProjectParent, 20).c_str());
  // Overwrites the caller's code even when the parent is blank, so the buffer needs 21 bytes and
  // the result must be tested before the code is used again.
  std::memcpy(project, parent, sizeof parent);
  return std::string(parent).find_first_not_of(' ') != std::string::npos ? 1 : 0;
}

// Back to the starting values: the next use loads directory and rights again.
void party_services_reset() {
  g_ba_dir.clear();
  g_ba_checked = false;
  g_rights = INT_MAX;
  g_rights_loaded = false;
}

}  // namespace tp
