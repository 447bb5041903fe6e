#include "maintenance/party_services.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/calendar.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kFormatRow = 65;
constexpr int kSuppAuthTable = 1124;
constexpr int kCustAuthTable = 1123;

std::string g_ba_dir;
bool g_ba_checked = false;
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

int* project_rights_mask() {
  if (!g_rights_loaded) {
    g_rights_loaded = true;
    pr_auth_load("");
  }
  return &g_rights;
}

void pr_auth_load(const char* /*project*/) {
  g_rights_loaded = true;
  if (!syskey_yes("PR_AUTH", "00")) {
    g_rights = INT_MAX;
    return;
  }
  // The project authorisation tables are not kept in this package: without
  // them the user holds no project rights.
  g_rights = 0;
}

int pr_auth_check(int type, const char* /*user*/, const char* code) {
  int bit = 0;
  if (type == kPartyCustomer) bit = kRightAuthoriseCustomers;
  if (type == kPartySupplier) bit = kRightAuthoriseSuppliers;
  if (bit == 0) {
    fw::fpopmsg("unknown_code", nullptr);
    return 0;
  }
  if (!(*project_rights_mask() & bit)) pr_auth_load("");
  if (!(g_rights & bit)) {
    fw::fpopmsg(type == kPartyCustomer ? "no_auth_cust_auth" : "no_auth_supp_auth", nullptr);
    return 0;
  }
  if (!ReadAuth(type, code, 1)) return 0;
  const int table = type == kPartyCustomer ? kCustAuthTable : kSuppAuthTable;
  file_unlock(table, 2);
  file_delete(table, 2);
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

void date_key(const char* date, char* out) {
  char dd[3] = {}, mm[3] = {}, yy[3] = {};
  std::snprintf(dd, sizeof dd, "%.2s", date);
  std::snprintf(mm, sizeof mm, "%.2s", std::strlen(date) > 3 ? date + 3 : "");
  std::snprintf(yy, sizeof yy, "%.2s", std::strlen(date) > 6 ? date + 6 : "");
  std::snprintf(out, 9, "%4d%s%s", year4(std::atoi(yy)), mm, dd);
}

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
  std::memcpy(key, out, 27);
  return 1;
}

void party_services_reset() {
  g_ba_dir.clear();
  g_ba_checked = false;
  g_rights = INT_MAX;
  g_rights_loaded = false;
}

}  // namespace tp
