// System keys, sequence numbers and the company's directories.
#include "framework/syskeys.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "framework/db.h"
#include "framework/db_internal.h"
#include "framework/globals.h"
#include "framework/settings.h"

namespace fw {

namespace {

namespace fs = std::filesystem;

constexpr int kValueOffset = kSyskeyNameLength;
constexpr int kRingSize = 8;

// The handle of the current company's "sysdir.m" used by syskey(); the cell
// returns to -1 when the handle closes.
int g_sysdir = -1;
// The company g_sysdir was opened for, compared on each use to notice a change of company.
std::string g_sysdir_company;

// A result from syskey() survives seven further calls; the eighth writes over it.
char g_ring[kRingSize][kSyskeyValueLength + 1];
int g_ring_next = 0;
SyskeyWriteHook g_write_hook = nullptr;

// Makes "workdd " and "WORKDD" the same key; a null name becomes "".
std::string KeyName(const char* name) {
  std::string k = name ? name : "";
  while (!k.empty() && k.back() == ' ') k.pop_back();
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// The key as the 12-byte blank-padded text of the table's key.
std::string PaddedKey(const std::string& k) {
  std::string s = k.substr(0, kSyskeyNameLength);
  s.append(static_cast<size_t>(kSyskeyNameLength) - s.size(), ' ');
  return s;
}

std::string ValueOf(const char* row) {
  // The bounded length keeps a value that fills its field from being read on into the bytes after
  // it.
  size_t n = strnlen(row + kValueOffset, kSyskeyValueLength);
  std::string v(row + kValueOffset, n);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

int SysdirHandle() {
  std::string company = company_dir();
  // Closing sets g_sysdir back to -1, which makes the next test open the new company's table.
  if (g_sysdir >= 0 && g_sysdir_company != company) dbi_close(g_sysdir);
  if (g_sysdir < 0) {
    std::string path = company + "/sysdir.m";
    if (!copen(path.c_str(), kOpenRead, &g_sysdir)) return -1;
    g_sysdir_company = company;
  }
  return g_sysdir;
}

}  // namespace

int t_rdsys(int handle, const char* key, char* destination, int flag, int) {
  char* rec = Getsyrec();
  std::string k = PaddedKey(KeyName(key));
  std::vector<char> keybuf(k.begin(), k.end());
  keybuf.push_back('\0');
  if (!dbi_read(handle, kReadDirect, keybuf.data(), 1, 0, rec, kSyskeyRowLength)) {
    int status = *Geterrcode();
    std::memset(rec, 0, kSyskeyRowLength);
    if (destination && flag == 1) destination[0] = '\0';
    *Geterrcode() = status;
    return 0;
  }
  if (destination) {
    std::string v = ValueOf(rec);
    // Copies the terminator too, at most 31 + 1 = 32 bytes.
    std::memcpy(destination, v.c_str(), v.size() + 1);
  }
  return 1;
}

const char* syskey(const char* name, int, void*, int* notfound) {
  char* out = g_ring[g_ring_next];
  g_ring_next = (g_ring_next + 1) % kRingSize;
  out[0] = '\0';
  // The error cell is put back before returning, so looking up a missing key does not disturb the
  // caller's status; `notfound` is the only sign of it.
  int saved = *Geterrcode();
  int h = SysdirHandle();
  int found = h >= 0 ? t_rdsys(h, name, out, 1) : 0;
  if (notfound) *notfound = found ? 0 : 1;
  *Geterrcode() = saved;
  return out;
}

void set_syskey_write_hook(SyskeyWriteHook hook) { g_write_hook = hook; }

int syskey_write(const char* name, const char* value) {
  // Called before the checks below, with the name as the caller wrote it, so the hook also hears
  // of writes that are then refused and must itself allow for lower case and trailing blanks.
  if (g_write_hook != nullptr) g_write_hook(name != nullptr ? name : "");
  std::string k = KeyName(name);
  std::string v = value ? value : "";
  // PaddedKey would cut a longer name to 12 characters and the write could land on another key's
  // row, so such names are refused first.
  if (k.empty() || k.size() > static_cast<size_t>(kSyskeyNameLength) ||
      v.size() > static_cast<size_t>(kSyskeyValueLength)) {
    *Geterrcode() = kStatusError;
    return kStatusError;
  }
  std::string path = company_dir() + "/sysdir.m";
  int h = dbi_open(path.c_str(), kOpenUpdate);
  if (h < 0) return h;
  char row[kSyskeyRowLength] = {};
  std::string key = PaddedKey(k);
  std::vector<char> keybuf(key.begin(), key.end());
  keybuf.push_back('\0');
  int status = 0;
  if (dbi_read(h, kReadDirect, keybuf.data(), 1, 1, row, kSyskeyRowLength)) {
    // Clears the whole old value first: writing "pl/" over "plfiles/" would otherwise leave
    // "pl/iles/". The rest of the row is written back as read.
    std::memset(row + kValueOffset, 0, kSyskeyValueLength + 1);
    std::memcpy(row + kValueOffset, v.data(), v.size());
    if (!dbi_rewrt(h, row, kSyskeyRowLength)) status = *Geterrcode();
    dbi_unlock(h);
  } else if (*Geterrcode() == kStatusMissing) {
    // A row is added only when the read reported the key missing; other read failures are returned
    // without writing.
    std::memset(row, 0, sizeof row);
    std::memcpy(row, key.data(), key.size());
    std::memcpy(row + kValueOffset, v.data(), v.size());
    if (!dbi_write(h, row, kSyskeyRowLength)) status = *Geterrcode();
  } else {
    status = *Geterrcode();
  }
  // The status was collected before this close and goes into the error cell after it, so closing
  // cannot replace it.
  dbi_close(h);
  *Geterrcode() = status;
  return status;
}

std::string syskey_path(const char* name) {
  int notfound = 0;
  std::string v = syskey(name, 5, nullptr, &notfound);
  if (notfound || v.empty()) return "";
  fs::path p(v);
  // With the company in "/data/co", the value "plfiles/" gives "/data/co/plfiles"; an absolute
  // value does not get the company directory in front.
  if (p.is_relative()) p = fs::path(company_dir()) / p;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Draws the next number from a counter row under SQLite, or from a sequence otherwise, and writes
// it to `buffer` as eight digits and a terminator, so the buffer needs 9 bytes. On failure the
// buffer is left untouched.
int seqno(char* buffer, int) {
  dbi::Route r;
  int s = dbi::RouteForCompany(&r);
  if (s < 0) {
    *Geterrcode() = s;
    return s;
  }
  long long value = 0;
  if (r.db->engine == dbe::Engine::kSqlite) {
    dbi::ScopedWrite w(r);
    s = w.status();
    dbe::Statement* st = s < 0 ? nullptr
                               : r.conn()->Cached(
                                     "INSERT INTO tp_counter (name, value) VALUES ('seqno', 1) "
                                     "ON CONFLICT(name) DO UPDATE SET value = value + 1 "
                                     "RETURNING value",
                                     &s);
    if (st) {
      {
        // The inner block ends the statement's use before the commit that follows.
        dbe::StatementUse use(st);
        s = st->Step();
        if (s == dbe::kRow) value = st->Int(0);
      }
      if (s >= 0) s = w.Commit();
    }
  } else {
    // PostgreSQL does not take a sequence value back on rollback, so numbers can have gaps.
    dbe::Statement* st = r.conn()->Cached("SELECT nextval('tp_seqno')", &s);
    if (st) {
      dbe::StatementUse use(st);
      s = st->Step();
      if (s == dbe::kRow) value = st->Int(0);
    }
  }
  if (s < 0) {
    *Geterrcode() = s;
    return s;
  }
  char text[32];
  // Wraps to stay at eight digits: 100000001 gives "00000001".
  std::snprintf(text, sizeof text, "%08lld", value % 100000000LL);
  std::memcpy(buffer, text, 9);
  *Geterrcode() = 0;
  return 0;
}

// Worked out anew on each call into one static string, so a later call can change or invalidate
// the text returned before.
const char* Get_mdpath() {
  static std::string path;
  std::string m = setting("master");
  if (m.empty()) {
    path = company_dir();
  } else {
    fs::path p(m);
    if (p.is_relative()) p = fs::path(company_dir()) / p;
    path = p.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
  }
  return path.c_str();
}

const char* Get_wdname() {
  static std::string name;
  // Relies on company_dir() having no trailing slash, since filename() of "/data/co/" would be
  // empty.
  name = fs::path(company_dir()).filename().string();
  return name.c_str();
}

const char* Get_wdpath() {
  static std::string path;
  path = company_dir();
  return path.c_str();
}

// Compares the paths as text, so a master directory reached through a symbolic link counts as
// different; with no "master" setting the two are equal.
bool ismasterdb() { return std::string(Get_mdpath()) == company_dir(); }

}  // namespace fw
