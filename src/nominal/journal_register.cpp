#include "nominal/journal_register.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/sleep.h"
#include "framework/syskeys.h"
#include "framework/user.h"
#include "nominal/nl_journal.h"
#include "nominal/nl_services.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kNlSysdirRow = 96;
constexpr int kNljaudxRowLength = 2538;
constexpr int kNljaudx2RowLength = 78;
constexpr int kAuditKeySize = 16;
constexpr int kLineTypesLength = 62;
// A locked counter key is asked for again this many times (a second apart)
// before the number is given up.
constexpr int kLockRetries = 60;

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// Settings of the journal path, kept for the run (syskey_setting).
bool KeyYes(const char* name) { return std::strcmp(syskey_setting(name), "YES") == 0; }

std::string Padded10(const char* journal) {
  char text[11];
  std::snprintf(text, sizeof text, "%-10.10s", journal ? journal : "");
  return text;
}

int XOffset(const char* name) { return fx_x_offset(kNljrnTable, name); }

// Opens table `name` of the nominal directory `nl_dir` for update.
int OpenNl(const std::string& nl_dir, const char* name) {
  return AOpen((nl_dir + name).c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
}

// The audit copy and the register, which the audit of every posted page
// writes: kept open from one page to the next for the run.
struct KeptAuditTables {
  NlKeptTable aud, reg;
};
KeptAuditTables g_kept_audit;

void ForgetKeptAuditTables() { g_kept_audit = KeptAuditTables{}; }
const fw::RunStateReset kForgetKeptAuditTables(&ForgetKeptAuditTables);

// The nominal directory of the journal's company.
std::string NlDir() {
  char company[kNlTargetCompanyLength + 1] = "";
  if (nl_target_company(company, 3)) {
    std::string dir;
    if (!co_table_path(company, "NLFILESDD", &dir)) return "";
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
  }
  return nl_files_dd();
}

void StopOnStatus(int status) {
  const char* id = status == -3   ? "integrity_violation"
                   : status == -2 ? "syntax_error"
                   : status == -8 ? "lock_encountered"
                                  : "unknown_error";
  fw::aborterr(fw::fmsg(id, nullptr));
}

// Writes `row` as a new row of the table open on `handle`, or, when its key
// (the first `key_length` bytes) is there already, rewrites that row.
bool WriteOrReplace(int handle, const char* row, int length, int key_length) {
  if (AWrite(handle, row, length, 1) >= 0) return true;
  if (*fw::Geterrcode() != -3) return false;
  std::vector<char> old(static_cast<size_t>(length));
  std::string key(row, static_cast<size_t>(key_length));
  key.push_back('\0');
  if (ARead(handle, fw::kReadDirect, key.data(), 1, 1, old.data(), length) < 0) return false;
  return ARewrite(handle, row, length, 1) >= 0;
}

// The same for a journal page of "nljaud.m" (stored in the company's layout).
bool WritePageOrReplace(int handle, const char* page) {
  if (nljrn_write(handle, page)) return true;
  if (*fw::Geterrcode() != -3) return false;
  std::vector<char> old(kNljrnRowLength);
  char key[kJrKeyLength + 1];
  std::memcpy(key, page, kJrKeyLength);
  key[kJrKeyLength] = '\0';
  if (!nljrn_read(handle, fw::kReadDirect, key, 1, old.data())) return false;
  return nljrn_rewrite(handle, page) != 0;
}

// The number a standing ("S") or reversal ("R") copy of `journal` takes.
std::string CopyNumber(char letter, const char* journal) {
  char text[11];
  std::snprintf(text, sizeof text, "%c%-9.9s", letter, journal);
  return text;
}

double GetDouble(const char* at) {
  double value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void PutDouble(char* at, double value) { std::memcpy(at, &value, sizeof value); }

// The used line slots of a page on the company's layout.
int UsedSlots(const char* page) {
  int used = std::atoi(std::string(page + kJrTotalLines, 3).c_str());
  const int max = nljrn_lines_per_page();
  return used < 0 ? 0 : (used > max ? max : used);
}

// Negates the base, transaction and account-currency amounts of every used
// slot of `page`.
void NegateLines(char* page) {
  const NlJournalLayout& m = nl_journal_layout(false);
  const int first = nljrn_first_slot();
  const int used = UsedSlots(page);
  for (int slot = first; slot < first + used; ++slot) {
    for (int field : {m.base_amount, m.trans_amount, m.rep_amount}) {
      char* at = page + field + 8 * slot;
      PutDouble(at, -GetDouble(at));
    }
  }
}

// Reads the project link row of page `key` (no lock) into `row`.
bool ReadPrjx(int handle, const char* key, char* row) {
  char k[kJrKeyLength + 1];
  std::snprintf(k, sizeof k, "%-14.14s", key);
  return ARead(handle, fw::kReadDirect, k, 1, 0, row, kPrjxRowLength) >= 0;
}

// Deletes the project link row of page `key` when there is one.
void DeletePrjx(int handle, const char* key) {
  std::vector<char> row(kPrjxRowLength);
  char k[kJrKeyLength + 1];
  std::snprintf(k, sizeof k, "%-14.14s", key);
  if (ARead(handle, fw::kReadDirect, k, 1, 1, row.data(), kPrjxRowLength) >= 0) AErase(handle);
}

// Copies the project link row of `from_key` under `to_key` into the table
// open on `to_handle`. -1 copied or nothing to copy, 0 when the write failed.
int CopyPrjxRow(int from_handle, int to_handle, const char* from_key, const char* to_key) {
  std::vector<char> row(kPrjxRowLength);
  if (!ReadPrjx(from_handle, from_key, row.data())) return -1;
  std::memset(row.data(), 0, kJrKeyLength + 1);
  std::snprintf(row.data(), kJrKeyLength + 1, "%-14.14s", to_key);
  return WriteOrReplace(to_handle, row.data(), kPrjxRowLength, kJrKeyLength + 1) ? -1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The register

int nl_journal_register(const char* journal, int reg_handle, char state) {
  const char* text = nullptr;
  switch (state) {
    case 'A': text = "abandoned"; break;
    case 'D': text = "deleted"; break;
    case 'G': text = "generated"; break;
    case 'P': text = "posted"; break;
    case 'U': text = "unposted"; break;
    default: break;
  }
  if (state == 'U' && !KeyYes("NLSEQJRN")) return 1;
  char row[kNljregRowLength] = {};
  std::snprintf(row, 11, "%-10.10s", journal ? journal : "");
  if (text != nullptr) {
    row[kNljregStateOffset] = state;
    std::snprintf(row + kNljregTextOffset, kNljregRowLength - kNljregTextOffset, "%.31s",
                  fw::fmsg(text, nullptr));
  }
  char key[12];
  std::snprintf(key, sizeof key, "%-10.10s", journal ? journal : "");
  // Without NLSEQJRN "YES" no journal was registered unposted before: the
  // row is most often new and is written at once, and read and rewritten
  // only when its key is taken.
  if (!KeyYes("NLSEQJRN")) {
    if (AWrite(reg_handle, row, kNljregRowLength, 1) >= 0) return 1;
    if (*fw::Geterrcode() != -3) return 0;
  }
  char old[kNljregRowLength];
  if (ARead(reg_handle, fw::kReadDirect, key, 1, 1, old, kNljregRowLength) >= 0) {
    return ARewrite(reg_handle, row, kNljregRowLength, 1) >= 0 ? 1 : 0;
  }
  return AWrite(reg_handle, row, kNljregRowLength, 1) >= 0 ? 1 : 0;
}

int jrn_reg_exists(const char* journal, int reg_handle) {
  char key[12];
  std::snprintf(key, sizeof key, "%-10.10s", journal ? journal : "");
  char row[kNljregRowLength];
  return ARead(reg_handle, fw::kReadDirect, key, 1, 0, row, kNljregRowLength) >= 0 ? -1 : 0;
}

int nl_next_journal(char* journal, int jrn_handle, int generated) {
  std::string nl_dir;
  int sysdir = -1;
  char company[kNlTargetCompanyLength + 1] = "";
  if (nl_target_company(company, 3)) {
    std::string path;
    if (co_path(company, "", &path)) co_sysdir_open(path.c_str(), &sysdir, 1);
  } else {
    sysdir = AOpen("sysdir.m", nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  }
  nl_dir = NlDir();
  if (sysdir < 0) {
    fw::fpopmsg("key_not_found", "NLLASTJRN", nullptr);
    return 0;
  }
  char key[16];
  std::snprintf(key, sizeof key, "%-12.12s", "NLLASTJRN");
  char row[kNlSysdirRow];
  int status = ARead(sysdir, fw::kReadDirect, key, 1, 1, row, kNlSysdirRow);
  for (int tries = 0; status == -8 && tries < kLockRetries; ++tries) {
    fw::fpopmsg("key_locked", "NLLASTJRN", nullptr);
    fw::sleep_seconds(1);
    std::snprintf(key, sizeof key, "%-12.12s", "NLLASTJRN");
    status = ARead(sysdir, fw::kReadDirect, key, 1, 1, row, kNlSysdirRow);
  }
  if (status < 0) {
    fw::fpopmsg(status == -8 ? "key_locked" : "key_not_found", "NLLASTJRN", nullptr);
    fw::dbi_close(sysdir);
    return 0;
  }
  const int reg = OpenNl(nl_dir, "nljreg.m");
  if (reg < 0) {
    fw::dbi_unlock(sysdir);
    fw::dbi_close(sysdir);
    fw::fpopmsg("key_not_found", "NLLASTJRN", nullptr);
    return 0;
  }
  double number = std::atof(std::string(row + 12, strnlen(row + 12, 31)).c_str());
  char text[16];
  std::vector<char> page(kNljrnRowLength);
  // At most every number once: a full register ends the search.
  for (long long tries = 0; tries < 999999999LL; ++tries) {
    number = number >= 999999999.0 || number < 0 ? 1.0 : number + 1.0;
    std::snprintf(text, sizeof text, "%09.0f ", number);
    char page_key[kJrKeyLength + 1];
    nljrn_page_key(text, 0, page_key);
    bool used = false;
    if (jrn_handle >= 0) {
      if (nljrn_read(jrn_handle, fw::kReadDirect, page_key, 0, page.data())) {
        used = true;
      } else if (nljrn_read(jrn_handle, fw::kReadNext, page_key, 0, page.data()) &&
                 std::strncmp(page_key, text, 10) == 0) {
        used = true;
      }
    }
    if (!used && jrn_reg_exists(text, reg)) used = true;
    if (!used) break;
  }
  std::memset(row + 12, 0, kNlSysdirRow - 12);
  std::snprintf(row + 12, 32, "%s", text);
  const bool stored = ARewrite(sysdir, row, kNlSysdirRow, 1) >= 0;
  fw::dbi_unlock(sysdir);
  fw::dbi_close(sysdir);
  syskey_cache_clear();
  // A number the counter did not keep would be issued again by the next
  // call: it is not issued.
  if (!stored) {
    fw::dbi_close(reg);
    return 0;
  }
  std::snprintf(journal, 11, "%.10s", text);
  nl_journal_register(journal, reg, generated ? 'G' : 'U');
  fw::dbi_close(reg);
  return -1;
}

// ---------------------------------------------------------------------------
// Analysis rows

void jrn_anal_delete(const char* journal) {
  const int handle = anal_table("nl", 3, 0) >= 0 ? anal_table("nl", 3, 0)
                                                 : anal_table("nl", 1, fw::kOpenUpdate);
  if (handle < 0) return;
  const std::string number = Padded10(journal);
  if (handle_sql_unaudited(handle)) {
    std::string condition = "journal = '" + fw::DBStringToSQL(number.c_str(), 10) + "'";
    int status = fw::DBDelete(handle, condition.c_str());
    if (status < 0) StopOnStatus(status);
    return;
  }
  char key[kAnalKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", number.c_str());
  char row[kAnalRowLength];
  for (;;) {
    ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    if (ARead(handle, fw::kReadNext, key, 1, 0, row, kAnalRowLength) < 0) break;
    if (std::strncmp(row, number.c_str(), 10) != 0) break;
    char lock_key[kAnalKeyLength + 1];
    std::snprintf(lock_key, sizeof lock_key, "%.*s", kAnalKeyLength, row);
    if (ARead(handle, fw::kReadDirect, lock_key, 1, 1, row, kAnalRowLength) < 0 ||
        AErase(handle) < 0) {
      StopOnStatus(*fw::Geterrcode());
    }
    std::snprintf(key, sizeof key, "%.*s", kAnalKeyLength, row);
  }
}

int jrn_anal_rename(const char* from, const char* to) {
  const int handle = anal_table("nl", 3, 0) >= 0 ? anal_table("nl", 3, 0)
                                                 : anal_table("nl", 1, fw::kOpenUpdate);
  if (handle < 0) return 0;
  const std::string old_no = Padded10(from);
  const std::string new_no = Padded10(to);
  if (handle_sql_unaudited(handle)) {
    std::string set = "journal = '" + fw::DBStringToSQL(new_no.c_str(), 10) + "'";
    std::string condition = "journal = '" + fw::DBStringToSQL(old_no.c_str(), 10) + "'";
    return fw::DBUpdate(handle, set.c_str(), condition.c_str()) >= 0 ? 1 : 0;
  }
  char key[kAnalKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", old_no.c_str());
  char row[kAnalRowLength];
  bool ok = true;
  for (;;) {
    ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
    if (ARead(handle, fw::kReadNext, key, 1, 0, row, kAnalRowLength) < 0) break;
    if (std::strncmp(row, old_no.c_str(), 10) != 0) break;
    char lock_key[kAnalKeyLength + 1];
    std::snprintf(lock_key, sizeof lock_key, "%.*s", kAnalKeyLength, row);
    if (ARead(handle, fw::kReadDirect, lock_key, 1, 1, row, kAnalRowLength) < 0) {
      ok = false;
      break;
    }
    char moved[kAnalRowLength];
    std::memcpy(moved, row, kAnalRowLength);
    std::memcpy(moved, new_no.c_str(), 10);
    if (AWrite(handle, moved, kAnalRowLength, 1) < 0) {
      ok = false;
      break;
    }
    std::snprintf(lock_key, sizeof lock_key, "%.*s", kAnalKeyLength, row);
    if (ARead(handle, fw::kReadDirect, lock_key, 1, 1, row, kAnalRowLength) < 0 ||
        AErase(handle) < 0) {
      ok = false;
      break;
    }
    std::snprintf(key, sizeof key, "%.*s", kAnalKeyLength, row);
  }
  return ok ? 1 : 0;
}

void jrn_anal_orphans_delete() {
  const int anal = anal_table("nl", 3, 0) >= 0 ? anal_table("nl", 3, 0)
                                               : anal_table("nl", 1, fw::kOpenUpdate);
  if (anal < 0 || !handle_sql_unaudited(anal)) return;
  const int jrn = OpenNl(NlDir(), "nljrn.m");
  if (jrn < 0) return;
  const std::string table = fw::DBTableNamefd(jrn);
  fw::dbi_close(jrn);
  if (table.empty()) return;
  // A first page's key is the number and four blanks: its first ten
  // characters are the number as the analysis rows hold it.
  std::string condition = "not exists (select * from " + table +
                          " where rtrim(substr(page_key, 1, 10)) = rtrim(journal))";
  int status = fw::DBDelete(anal, condition.c_str());
  if (status < 0) StopOnStatus(status);
}

// ---------------------------------------------------------------------------
// General texts

int jrn_text_copy(const char* from, const char* to) {
  const std::string path = std::string(ce_files_dd()) + "cegtext.m";
  const int handle = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  if (handle < 0) return 0;
  char prefix[kCegtextKeyLength + 1];
  std::snprintf(prefix, sizeof prefix, "%-6.6s%-10.10s", "NL001", from ? from : "");
  const size_t prefix_length = 16;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", prefix);
  std::vector<char> row(kCegtextRowLength);
  std::vector<std::vector<char>> rows;
  int mode = fw::kReadDirect;
  if (ARead(handle, mode, key, 1, 0, row.data(), kCegtextRowLength) < 0) {
    std::snprintf(key, sizeof key, "%s", prefix);
    mode = fw::kReadNext;
    if (ARead(handle, mode, key, 1, 0, row.data(), kCegtextRowLength) < 0) {
      fw::dbi_close(handle);
      return 1;
    }
  }
  while (std::strncmp(row.data(), prefix, prefix_length) == 0) {
    rows.push_back(row);
    if (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), kCegtextRowLength) < 0) break;
  }
  int ok = 1;
  for (std::vector<char>& copy : rows) {
    char new_key[kCegtextKeyLength + 1];
    std::snprintf(new_key, sizeof new_key, "%-6.6s%-10.10s%-30.30s", "NL001", to ? to : "",
                  std::string(copy.data() + 16, strnlen(copy.data() + 16, 30)).c_str());
    std::memcpy(copy.data(), new_key, kCegtextKeyLength);
    if (AWrite(handle, copy.data(), kCegtextRowLength, 1) < 0) {
      if (*fw::Geterrcode() != -3) {
        ok = 0;
        break;
      }
      // A standing journal posted again already has its texts: they are
      // replaced by the current ones.
      char at[kMaxKeyLength + 1];
      std::snprintf(at, sizeof at, "%s", new_key);
      std::vector<char> old(kCegtextRowLength);
      if (ARead(handle, fw::kReadDirect, at, 1, 1, old.data(), kCegtextRowLength) < 0 ||
          ARewrite(handle, copy.data(), kCegtextRowLength, 1) < 0) {
        ok = 0;
        break;
      }
    }
  }
  fw::dbi_close(handle);
  return ok;
}

// ---------------------------------------------------------------------------
// Project link rows

int jrn_prjx_copy(const char* from_key, const char* to_key) {
  const int handle = OpenNl(NlDir(), "prjx.m");
  if (handle < 0) return 0;
  const int result = CopyPrjxRow(handle, handle, from_key, to_key);
  fw::dbi_close(handle);
  return result;
}

int jrn_prja_write(const char* key) {
  const std::string dir = NlDir();
  const int prjx = OpenNl(dir, "prjx.m");
  const int prja = OpenNl(dir, "prja.m");
  int result = 0;
  if (prjx >= 0 && prja >= 0) result = CopyPrjxRow(prjx, prja, key, key);
  if (prjx >= 0) fw::dbi_close(prjx);
  if (prja >= 0) fw::dbi_close(prja);
  return result;
}

// ---------------------------------------------------------------------------
// The audit of a posted page

int nl_journal_audit(char* page, const char* nl_dir, int jrn_handle, char* x, int flags) {
  const std::string dir = nl_dir ? nl_dir : "";
  char key[kJrKeyLength + 1];
  std::memcpy(key, page, kJrKeyLength);
  key[kJrKeyLength] = '\0';
  char journal[11];
  std::snprintf(journal, sizeof journal, "%.10s", key);
  const bool pr_installed = KeyYes("PR_INSTAL");
  const bool vat_lines = KeyYes("NLVATLINES");
  const bool da0594 = using_da0594() != 0;

  const bool later = (flags & kAuditLaterPage) != 0;
  const std::string action(page + kJrAction, strnlen(page + kJrAction, 3));
  const bool standing = journal[0] == 'S';
  // The two inserts are sent ahead only where the page's removal, read
  // already, is the next statement: no extension, line-type or project
  // row, no read of the register first (NLSEQJRN), no copy of the page.
  bool ahead = (flags & kAuditSendAhead) != 0 && (flags & kAuditPageHeld) != 0 && !later &&
               !standing && action != "REC" && action != "REV" && !da0594 && !vat_lines &&
               !pr_installed && !KeyYes("NLSEQJRN") && fw::dbi_savepointx() >= 0;
  auto send_ahead = [ahead](int handle, int on) {
    if (ahead && handle >= 0) fw::dbi_defer_writes(handle, on);
  };

  bool ok = true;
  // 1-2. The page itself, marked posted.
  page[kJrStatus] = 'P';
  page[kJrStatus + 1] = '\0';
  const int aud = nl_kept_open(&g_kept_audit.aud, dir + "nljaud.m", fw::kOpenUpdate);
  send_ahead(aud, 1);
  ok = aud >= 0 && WritePageOrReplace(aud, page);
  send_ahead(aud, 0);
  // What a close released: the lock of a replaced row.
  if (aud >= 0) fw::dbi_unlock(aud);
  // 3. The extension record with the poster.
  if (ok && da0594) {
    std::vector<char> row(kNljaudxRowLength, '\0');
    std::snprintf(row.data(), kAuditKeySize, "%s", key);
    std::memcpy(row.data() + kAuditKeySize, x, kNljrnExtLength);
    char* ext = row.data() + kAuditKeySize;
    const int poster = XOffset("poster");
    const int poster_name = XOffset("poster_name");
    const int post_date = XOffset("post_date");
    if (poster >= 0) std::snprintf(ext + poster, 9, "%.8s", fw::ch_getuser());
    if (poster_name >= 0) std::snprintf(ext + poster_name, 31, "%.30s", fw::ch_getuser());
    if (post_date >= 0) std::snprintf(ext + post_date, 9, "%.8s", fw::Getsysdate());
    const int audx = OpenNl(dir, "nljaudx.m");
    ok = audx >= 0 && WriteOrReplace(audx, row.data(), kNljaudxRowLength, kAuditKeySize);
    if (audx >= 0) fw::dbi_close(audx);
  }
  // 4. The line types.
  if (ok && vat_lines) {
    char row[kNljaudx2RowLength] = {};
    std::snprintf(row, kAuditKeySize, "%s", key);
    const int gorv = XOffset("gorv");
    if (gorv >= 0) std::memcpy(row + kAuditKeySize, x + gorv, kLineTypesLength);
    const int audx2 = OpenNl(dir, "nljaudx2.m");
    ok = audx2 >= 0 && WriteOrReplace(audx2, row, kNljaudx2RowLength, kAuditKeySize);
    if (audx2 >= 0) fw::dbi_close(audx2);
  }
  // 5. The project link row.
  if (ok && pr_installed) ok = jrn_prja_write(key) != 0;
  if (!ok) {
    if (ahead) fw::dbi_rollback_savepointx();
    return -1;
  }

  // 6. The fields a posting clears.
  const int linked = XOffset("source_journal");
  for (const char* name : {"original_journal", "orig_trans_seqno"}) {
    const int at = XOffset(name);
    if (at >= 0) std::memset(x + at, 0, 11);
  }
  // 7. The register (once per journal: every page would write the same row).
  if (!later) {
    const int reg = nl_kept_open(&g_kept_audit.reg, dir + "nljreg.m", fw::kOpenUpdate);
    send_ahead(reg, 1);
    ok = reg >= 0 && nl_journal_register(journal, reg, 'P');
    send_ahead(reg, 0);
    if (reg >= 0) fw::dbi_unlock(reg);
    if (!ok) {
      if (ahead) fw::dbi_rollback_savepointx();
      return -1;
    }
  }
  // 9-10. A standing or reversal copy, written before the page goes.
  if (!standing && (action == "REC" || action == "REV")) {
    const std::string number = CopyNumber(action == "REC" ? 'S' : 'R', journal);
    std::vector<char> copy(page, page + kNljrnRowLength);
    std::vector<char> copy_x(x, x + kNljrnExtLength);
    std::memcpy(copy.data(), number.c_str(), 10);
    std::memset(copy.data() + kJrAction, 0, 4);
    std::memset(copy.data() + kJrStatus, 0, 2);
    if (action == "REV") NegateLines(copy.data());
    if (linked >= 0) std::snprintf(copy_x.data() + linked, 11, "%s", number.c_str());
    if (!nljrn_writex(jrn_handle, copy.data(), copy_x.data())) return -1;
    if (!jrn_anal_rename(journal, number.c_str())) return -1;
    if (pr_installed) {
      char new_key[kJrKeyLength + 1];
      std::memcpy(new_key, copy.data(), kJrKeyLength);
      new_key[kJrKeyLength] = '\0';
      if (!jrn_prjx_copy(key, new_key)) return -1;
    }
    // The journal's general texts follow it once, with its first page.
    if (project_installed("DA0583") && std::strncmp(key + 10, "    ", 4) == 0 &&
        !jrn_text_copy(journal, number.c_str())) {
      return -1;
    }
  }
  // 8. The page leaves the unposted journals (a standing journal stays).
  if (!standing) {
    std::vector<char> current(kNljrnRowLength);
    std::vector<char> current_x(kNljrnExtLength);
    char lock_key[kJrKeyLength + 1];
    std::memcpy(lock_key, key, sizeof lock_key);
    const bool held = (flags & kAuditPageHeld) != 0 && action != "REC" && action != "REV";
    if ((!held && !nljrn_readx(jrn_handle, fw::kReadDirect, lock_key, 1, current.data(),
                               current_x.data())) ||
        !nljrn_erase_page(jrn_handle, key)) {
      if (!ahead) return -1;
      // The removal, or an insert sent ahead with it, failed: undone, and
      // done again one statement at a time (the page as marked above).
      fw::dbi_rollback_savepointx();
      return nl_journal_audit(page, nl_dir, jrn_handle, x,
                              flags & ~(kAuditSendAhead | kAuditPageHeld));
    }
    // Nothing is left on its way: the release sends nothing.
    if (ahead && fw::dbi_release_savepointx() < 0) {
      return nl_journal_audit(page, nl_dir, jrn_handle, x,
                              flags & ~(kAuditSendAhead | kAuditPageHeld));
    }
    if (action.empty() && !later) jrn_anal_delete(journal);
    if (pr_installed && (action.empty() || action == "REC" || action == "REV")) {
      const int prjx = OpenNl(dir, "prjx.m");
      if (prjx >= 0) {
        DeletePrjx(prjx, key);
        fw::dbi_close(prjx);
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Clear-down

void jrn_clear_down(int jrn_handle, int cutoff_day, const char* /*cutoff_date*/) {
  const int anal = anal_table("nl", 1, fw::kOpenUpdate);
  const bool anal_sql = anal >= 0 && handle_sql_unaudited(anal);
  std::vector<char> page(kNljrnRowLength);
  char key[kJrKeyLength + 1] = "";
  std::string last_removed;
  for (int mode = fw::kReadFirst;; mode = fw::kReadNext) {
    if (!nljrn_read(jrn_handle, mode, key, 0, page.data())) break;
    const char status = page[kJrStatus];
    const std::string expiry = TrimRight(std::string(page.data() + kJrExpiry, strnlen(page.data() + kJrExpiry, 9)));
    bool remove = status == 'A' || status == 'D';
    if (!remove && !expiry.empty()) {
      const int day = fw::datchk(expiry.c_str());
      remove = day > 0 && day <= cutoff_day;
    }
    if (!remove) continue;
    char lock_key[kJrKeyLength + 1];
    std::memcpy(lock_key, key, sizeof lock_key);
    std::vector<char> x(kNljrnExtLength);
    if (!nljrn_readx(jrn_handle, fw::kReadDirect, lock_key, 1, page.data(), x.data())) continue;
    if (!nljrn_erase_page(jrn_handle, key)) StopOnStatus(*fw::Geterrcode());
    const std::string journal(key, 10);
    if (!anal_sql && journal != last_removed) jrn_anal_delete(journal.c_str());
    last_removed = journal;
    // Carry on after the erased page.
    fw::dbi_read(jrn_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  }
  if (anal_sql) jrn_anal_orphans_delete();
}

}  // namespace tp
