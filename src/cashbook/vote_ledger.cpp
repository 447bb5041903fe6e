// Lookups of the vote ledger: votes of accounts and banks, VAT methods, the
// VAT control vote and cash-book bank numbers.
#include "cashbook/vote_ledger.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/closeall.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/run_state.h"
#include "framework/syskeys.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// A table held by another user is retried this many times, a second apart,
// before the lookup gives up.
constexpr int kHeldTries = 30;

// Row lengths of the map tables (GCFILESDD).
constexpr int kGclistRowLength = 87;
constexpr int kGclistTargetOffset = 33;
constexpr int kGcmaphRowLength = 123;
constexpr int kGcmaphDefaultOffset = 78;
constexpr int kVoteWidth = 17;

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The value of a key of the current company, "" when missing.
std::string CompanyKey(const char* name) { return TrimRight(syskey_val(name, "00")); }

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// What the lookups keep for the run.
struct Kept {
  bool vat_keys_read = false;
  std::string vl_dir;
  std::string vat_defaults;  // VLVATMETH
  bool have_vat_code = false;
  std::string last_vat_code;
  char last_pay = '2';
  char last_other = '2';

  bool map_keys_read = false;
  std::string plan, map_code, company, gc_dir;
  bool have_account = false;
  char last_account[kVoteWidth + 1] = {};
  char last_vote[kVoteWidth + 1] = {};
};

Kept& State() {
  static Kept kept;
  return kept;
}


// The text of `width` bytes of `row` from `offset`, up to an end mark.
std::string RowText(const char* row, int offset, int width) {
  std::string text(row + offset, static_cast<size_t>(width));
  const size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// Opens a table of the map for reading, retrying a held table a bounded
// number of times; "file_in_use" is shown while it is held.
int OpenHeld(const std::string& dir, const char* name) {
  const std::string path = fw::evalpath(dir.c_str(), name);
  for (int attempt = 0;; ++attempt) {
    const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
    if (handle != -6 || attempt + 1 >= kHeldTries) return handle;
    fw::fpopmsg("file_in_use", name, nullptr);
    sleep_seconds(1);
  }
}

// The vote text of a bank key ("%-16.16s"), or null when the key is missing.
const char* BankVote(const char* prefix, const char* bank) {
  static char vote[kVoteWidth + 1];
  char key[16];
  std::snprintf(key, sizeof key, "%s%-2.2s", prefix, bank);
  if (!syskey_exists(key)) return nullptr;
  std::snprintf(vote, sizeof vote, "%-16.16s", syskey_val(key, "00"));
  return vote;
}

int Method(char c) {
  const int method = c - '0';
  return method >= 0 && method <= 3 ? method : 2;
}

}  // namespace

void vl_lookups_reset() { State() = Kept(); }

// What is kept belongs to this run: forgotten when the run ends, so a later
// run in the same process reads its own company's keys and map.
static const fw::RunStateReset kForgetLookups(&vl_lookups_reset);

const char* vl_ledger_bank(const char* bank) {
  if (Empty(bank)) return nullptr;
  return BankVote("VLBANK", bank);
}

const char* vl_cash_bank(const char* bank, int payment) {
  if (!Empty(bank)) {
    const char* vote = BankVote(payment != 0 ? "VLSPBANK" : "VLSRBANK", bank);
    if (vote != nullptr) return vote;
  }
  return vl_ledger_bank(bank);
}

char vl_vat_method(int other, const char* vat_code) {
  Kept& s = State();
  if (!s.vat_keys_read) {
    s.vl_dir = CompanyKey("VLFILESDD");
    s.vat_defaults = syskey_val("VLVATMETH", "00");
    s.vat_keys_read = true;
  }
  char code[4];
  std::snprintf(code, sizeof code, "%-3.3s", vat_code == nullptr ? "" : vat_code);
  if (!s.have_vat_code || s.last_vat_code != code) {
    s.last_pay = s.vat_defaults.size() > 0 ? s.vat_defaults[0] : ' ';
    s.last_other = s.vat_defaults.size() > 1 ? s.vat_defaults[1] : ' ';
    const std::string path = fw::evalpath(s.vl_dir.c_str(), "vlvat.m");
    const int handle = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
    if (handle >= 0) {
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%s", code);
      char row[kVlVatRowLength] = {};
      if (ARead(handle, fw::kReadDirect, key, 1, 0, row, kVlVatRowLength) >= 0) {
        s.last_pay = row[4];
        s.last_other = row[6];
      }
      fw::dbi_close(handle);
    }
    s.last_vat_code = code;
    s.have_vat_code = true;
  }
  return other == 0 ? s.last_pay : s.last_other;
}

int vl_vat_method_payment(const char* vat_code) { return Method(vl_vat_method(0, vat_code)); }

int vl_vat_method_other(const char* vat_code) { return Method(vl_vat_method(1, vat_code)); }

int vl_company_sysdir(int open_mode) {
  const std::string dir = CompanyKey("VLFILESDD");
  return AOpen(fw::evalpath(dir.c_str(), "sysdirm").c_str(), nullptr, open_mode, nullptr, 0, 0);
}

const char* vl_vat_control_account(const char* account) {
  static char vote[kVoteWidth + 1];
  vote[0] = '\0';
  const int handle = vl_company_sysdir(fw::kOpenRead);
  if (handle < 0) return vote;
  char key[16];
  std::snprintf(key, sizeof key, "VLVATCONT%c",
                Empty(account) ? ' ' : account[0]);
  char value[fw::kSyskeyValueLength + 1] = {};
  if (fw::t_rdsys(handle, key, value, 1) == 1 ||
      fw::t_rdsys(handle, "VLVATCONT", value, 1) == 1) {
    std::snprintf(vote, sizeof vote, "%-16.16s", value);
  }
  fw::dbi_close(handle);
  return vote;
}

int cb_bank_ledger(const char* bank_account, char* number_out) {
  const int handle = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  if (handle < 0) return 0;
  const std::string wanted = TrimRight(bank_account == nullptr ? "" : bank_account);
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-12.12s", "CBBANK");
  char row[kSysdirRowLength] = {};
  int found = 0;
  for (int mode = fw::kReadDirect;; mode = fw::kReadNext) {
    const int status = ARead(handle, mode, key, 1, 0, row, kSysdirRowLength);
    if (mode == fw::kReadDirect && status == -2) {
      // Not on a key of its own: position at the first key after it.
      continue;
    }
    if (status < 0 || std::strncmp(row, "CBBANK", 6) != 0) break;
    if (TrimRight(RowText(row, kSysdirValueOffset, kSysdirValueLength)) == wanted) {
      std::snprintf(number_out, 3, "%-2.2s", row + 6);
      found = 1;
      break;
    }
  }
  fw::dbi_close(handle);
  return found;
}

const char* vl_map_account(const char* nominal_code) {
  Kept& s = State();
  if (!s.map_keys_read) {
    s.plan = syskey_val("VLMAPPLAN", "00");
    s.map_code = syskey_val("VLMAPCODE", "00");
    s.company = syskey_val("VLMAPCOMP", "00");
    s.gc_dir = CompanyKey("GCFILESDD");
    s.map_keys_read = true;
  }
  char account[kVoteWidth + 1];
  std::snprintf(account, sizeof account, "%-17.17s", nominal_code == nullptr ? "" : nominal_code);
  if (s.have_account && std::strcmp(account, s.last_account) == 0) return s.last_vote;

  std::string vote;
  bool found = false;
  const int list = OpenHeld(s.gc_dir, "gclist.m");
  if (list >= 0) {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%-4.4s%-4.4s%-8.8s%-16.16s", s.plan.c_str(),
                  s.map_code.c_str(), s.company.c_str(), account);
    char row[kGclistRowLength] = {};
    if (ARead(list, fw::kReadDirect, key, 1, 0, row, kGclistRowLength) >= 0) {
      vote = RowText(row, kGclistTargetOffset, kVoteWidth);
      found = true;
    }
    fw::dbi_close(list);
  }
  if (!found) {
    const int header = AOpen(fw::evalpath(s.gc_dir.c_str(), "gcmaph.m").c_str(), nullptr,
                             fw::kOpenRead, nullptr, 0, 0);
    if (header >= 0) {
      char key[kMaxKeyLength + 1];
      std::snprintf(key, sizeof key, "%-4.4s", s.map_code.c_str());
      char row[kGcmaphRowLength] = {};
      if (ARead(header, fw::kReadDirect, key, 1, 0, row, kGcmaphRowLength) >= 0) {
        vote = RowText(row, kGcmaphDefaultOffset, kVoteWidth);
      }
      fw::dbi_close(header);
    }
  }
  std::snprintf(s.last_account, sizeof s.last_account, "%s", account);
  std::snprintf(s.last_vote, sizeof s.last_vote, "%-17.17s", vote.c_str());
  s.have_account = true;
  return s.last_vote;
}

}  // namespace tp
