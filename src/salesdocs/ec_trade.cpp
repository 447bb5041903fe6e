#include "salesdocs/ec_trade.h"

#include "audit/sop_audit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/company_dirs.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

struct KindInfo {
  int table;   // catalogue number, -1: none
  int length;  // row bytes
};

// By kind 0-14.
constexpr KindInfo kKinds[15] = {
    {29, 64},  {31, 64},  {33, 70},  {32, 70},  {30, 70},  {34, 13}, {35, 21}, {36, 37},
    {37, 74},  {39, 74},  {-1, 0},   {38, 130}, {40, 130}, {41, 130}, {43, 130}};

constexpr int kEcWriteSlot = 2;

// The run's EC context.
struct EcContext {
  bool first_call = true;
  int in_use = 0;
  char st_dir[32] = {};
  char po_dir[32] = {};
  char op_dir[32] = {};
  char sl_dir[32] = {};
  char pl_dir[32] = {};
  char is_dir[32] = {};
  char home_state[4] = {};
  char nonec_state[4] = {};
};

EcContext g_ec;

std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

void LoadDirectory(const char* key, char* cell) {
  std::snprintf(cell, 32, "%s", Trimmed(syskey_val(key, "00")).c_str());
}

void LoadState(const char* key, char* cell) {
  if (!syskey_exists(key)) return;  // a missing key keeps the previous code
  std::snprintf(cell, 4, "%.3s", Trimmed(syskey_val(key, "00")).c_str());
}

bool Installed(const char* key) { return Trimmed(syskey_val(key, "00")) == "YES"; }

// Opens slot 2 of `table` with its extension tables, without a message.
bool OpensQuietly(int table) { return file_open(table, kEcWriteSlot, 0) >= 0; }

}  // namespace

int ec_kind_table(int kind) { return kind >= 0 && kind <= 14 ? kKinds[kind].table : -1; }

int ec_kind_length(int kind) { return kind >= 0 && kind <= 14 ? kKinds[kind].length : 0; }

int ec_trade_in_use() {
  if (!g_ec.first_call) return g_ec.in_use;
  int saved = *fw::Geterrcode();
  LoadDirectory("STFILESDD", g_ec.st_dir);
  LoadDirectory("POFILESDD", g_ec.po_dir);
  LoadDirectory("OPFILESDD", g_ec.op_dir);
  LoadDirectory("SLFILESDD", g_ec.sl_dir);
  LoadDirectory("PLFILESDD", g_ec.pl_dir);
  LoadDirectory("ISFILESDD", g_ec.is_dir);
  LoadState("ECSTATE", g_ec.home_state);
  LoadState("NONECSTATE", g_ec.nonec_state);
  bool in_use = (Installed("SL_INSTAL") && OpensQuietly(ec_kind_table(kEcCustomer))) ||
                (Installed("ST_INSTAL") && OpensQuietly(ec_kind_table(4))) ||
                (Installed("PL_INSTAL") && OpensQuietly(ec_kind_table(kEcSupplier)));
  g_ec.in_use = in_use ? -1 : 0;
  g_ec.first_call = false;
  *fw::Geterrcode() = saved;
  return g_ec.in_use;
}

const char* ec_home_state() {
  static char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%s", g_ec.home_state);
  return buffer;
}

const char* ec_nonec_state() {
  static char buffer[4];
  std::snprintf(buffer, sizeof buffer, "%s", g_ec.nonec_state);
  return buffer;
}

const char* ec_directory(const char* key) {
  std::string k = key ? key : "";
  if (k == "STFILESDD") return g_ec.st_dir;
  if (k == "POFILESDD") return g_ec.po_dir;
  if (k == "OPFILESDD") return g_ec.op_dir;
  if (k == "SLFILESDD") return g_ec.sl_dir;
  if (k == "PLFILESDD") return g_ec.pl_dir;
  if (k == "ISFILESDD") return g_ec.is_dir;
  return "";
}

int ec_party_read(const char* code, char* row, int by_name, const char* company) {
  if (!g_ec.in_use) return 0;
  char key[32];
  std::snprintf(key, sizeof key, "%s", code ? code : "");
  char buffer[ecparty::kRowLength] = {};
  int found = 0;
  if (!by_name) {
    int h = file_handle(ec_kind_table(kEcCustomer), kEcWriteSlot);
    found = h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, buffer, ecparty::kRowLength) >= 0;
  } else {
    int h = -1;
    co_open_table(company ? company : "", nullptr, "plsuppe.m", fw::kOpenRead, &h, 1, 0);
    found = h >= 0 && ARead(h, fw::kReadDirect, key, 1, 0, buffer, ecparty::kRowLength) >= 0;
    if (h >= 0) {
      int status = *fw::Geterrcode();
      fw::dbi_close(h);
      *fw::Geterrcode() = status;
    }
  }
  if (row) {
    if (found) {
      std::memcpy(row, buffer, ecparty::kRowLength);
    } else {
      std::memset(row, 0, ecparty::kRowLength);
    }
  }
  return found ? -1 : 0;
}

int ec_ext_read(const char* key, char* row, int kind, int handle, int use_handle) {
  if (!g_ec.in_use || (kind != kEcOrderHeader && kind != kEcInvoiceHeader)) return 0;
  char k[32];
  std::snprintf(k, sizeof k, "%s", key ? key : "");
  char buffer[echeader::kRowLength] = {};
  int h = use_handle ? handle : file_handle(ec_kind_table(kind), kEcWriteSlot);
  bool found = h >= 0 && ARead(h, fw::kReadDirect, k, 1, 0, buffer, echeader::kRowLength) >= 0;
  if (row) {
    if (found) {
      std::memcpy(row, buffer, echeader::kRowLength);
    } else {
      std::memset(row, 0, echeader::kRowLength);
    }
  }
  return found ? -1 : 0;
}

void ec_ext_delete(const char* key, int kind, int handle, int use_handle, const char* company) {
  if (!g_ec.in_use) return;
  if (kind < 0 || kind > 14 || kind == kEcNone) return;
  char k[32];
  std::snprintf(k, sizeof k, "%s", key ? key : "");
  char buffer[130];
  if (kind == kEcSupplier && !use_handle) {
    int h = -1;
    co_open_table(company ? company : "", nullptr, "plsuppe.m", fw::kOpenUpdate, &h, 1, 0);
    if (h < 0) return;
    if (ARead(h, fw::kReadDirect, k, 1, 1, buffer, ec_kind_length(kind)) >= 0) AErase(h);
    fw::dbi_close(h);
    return;
  }
  const int table = ec_kind_table(kind);
  int h = use_handle ? handle : file_handle(table, kEcWriteSlot);
  if (h >= 0) {
    const bool found = ARead(h, fw::kReadDirect, k, 1, 1, buffer, ec_kind_length(kind)) >= 0;
    // The sales-order audit keeps the row read as the before-image of the
    // deletion (only when the read succeeded: it looks at the status).
    if (kind == kEcOrderHeader) sop_audit_save(0, kOrderHeaderEcTable, buffer);
    if (found) {
      AErase(h);
      if (kind == kEcOrderHeader) sop_audit_delete(0, kOrderHeaderEcTable);
    }
  }
  if (!use_handle) file_close(table, kEcWriteSlot);
}

void ec_trade_reset() { g_ec = EcContext(); }

}  // namespace tp
