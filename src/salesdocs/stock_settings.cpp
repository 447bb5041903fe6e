/*
 * Loads the stock settings from the system keys, checks them one by one and against each other,
 * and keeps them in one block for the run. lifo_fifo_settings drives this: it reads and checks the
 * keys, lets the user settle a leftover stock lock, fills the block, tests that needed tables open
 * and copies values to the caller. A refused key ends the run before the block is touched. The
 * small getters use the block once it is loaded and read the key directly until then. Ledger
 * account checks map each movement type letter to the key naming its account.
 */
#include "salesdocs/stock_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "foundation/code_structure.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "maintenance/app_utils.h"
#include "nominal/account_filters.h"
#include "salesdocs/price_explosion.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Shared by the whole program through st_settings. Its `loaded` flag tells filled settings from
// the zeroed state.
StSettings g_settings{};

// The block lasts for the run.
void ForgetSettings() { g_settings = StSettings{}; }

constexpr int kSysdirTable = 0;
constexpr int kSysdirDescription = 44;  // the row's description text
// The value runs from byte 12 up to the description at byte 44, so it has 32 bytes.
constexpr int kSysdirValue = 12;
constexpr char kLockForm[] = "stock_locked";

// Returns its own copy, so many key values can be held side by side while further keys are read.
std::string Val(const char* name, const char* mode = "01") { return syskey_val(name, mode); }

// Does not return, so code after a failed check may rely on the value being good.
[[noreturn]] void BadKey(const char* name, const std::string& value,
                         const char* id = "bad_system_key") {
  fw::aborterr(fw::fmsg(id, name, value.c_str(), nullptr));
}

[[noreturn]] void BadCombo(const char* first, const char* second) {
  fw::aborterr(fw::fmsg("bad_key_combo", first, second, nullptr));
}

// Ends the run unless `value` is one of `allowed` (null-terminated list).
void OneOf(const char* name, const std::string& value, std::initializer_list<const char*> allowed) {
  // The whole text must match, case included: "yes" fails against "YES". A blank value passes only
  // when the list contains "".
  for (const char* a : allowed) {
    if (value == a) return;
  }
  BadKey(name, value);
}

// A blank value gives NUL, so later tests such as == 'N' are simply false for it.
char First(const std::string& value) { return value.empty() ? '\0' : value[0]; }

void CopyText(char* out, int size, const std::string& value) {
  std::snprintf(out, static_cast<size_t>(size), "%s", value.c_str());
}

// Copies at most `width` characters, NUL-terminated only when shorter.
void CopyField(char* out, int width, const std::string& value) {
  // A value that fills the width has no NUL after it, so readers must bound the length, as the
  // strnlen calls at the end of lifo_fifo_settings do.
  std::memset(out, 0, static_cast<size_t>(width));
  std::memcpy(out, value.data(), std::min<size_t>(value.size(), static_cast<size_t>(width)));
}

std::string JoinDir(const char* dir, const char* name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + name;
}

// Ends the run with `id` and the table name unless `name` opens in `dir`.
void Probe(const char* dir, const char* name, const char* id) {
  int cell = -1;
  // The table is opened for update only to prove that it can be, and is closed again straight
  // away.
  const int handle = AOpen(JoinDir(dir, name).c_str(), nullptr, fw::kOpenUpdate, &cell, 0, 0);
  if (handle < 0) fw::aborterr(fw::fmsg(id, name, nullptr));
  fw::dbi_close(handle);
}

// A stock lock left by an imbalance: the user ends the run (F1), marks the
// lock ignored (F8) or goes on (F4).
void StockLock() {
  char key[16];
  std::snprintf(key, sizeof key, "%-12.12s", "STLOCK");
  char row[kSysdirRowLength] = {};
  // Without an STLOCK row there is nothing to settle. This first read takes no lock, since the
  // user may take long to answer.
  if (file_read(kSysdirTable, 1, 'D', 1, key, 0, row, 0) == 0) return;
  char description[kSysdirRowLength - kSysdirDescription + 1] = {};
  std::memcpy(description, row + kSysdirDescription, kSysdirRowLength - kSysdirDescription);
  // Only a lock whose description equals the imbalance message is put to the user; one with
  // another text is passed over.
  if (std::strcmp(description, fw::fmsg("stock_imbalance", nullptr)) != 0) return;
  char date[kSysdirDescription - kSysdirValue + 1] = {};
  std::memcpy(date, row + kSysdirValue, kSysdirDescription - kSysdirValue);
  fw::openform(kLockForm);
  fw::putfield(kLockForm, "date", date, nullptr);
  fw::allowkey(fw::kKeyAbandon, 4, 8, 0);
  const int key_pressed = fw::poplist(fw::fmsg("stock_lock_list_148", nullptr), nullptr);
  fw::allowkey(0);
  fw::closform(kLockForm);
  // The settings block has not been filled at this point, so leaving here loads nothing.
  if (key_pressed == fw::kKeyAbandon) fw::finish(0);
  if (key_pressed != 8) return;
  // sysdir_read_upd waits a second between tries while the row is locked
  // (no wait with SLEEP set).
  int missing = 0;
  char locked[kSysdirRowLength];
  // The row is read again, this time for update, because it may have changed while the user was
  // deciding.
  sysdir_read_upd("STLOCK", locked, &missing);
  const int handle = file_handle(kSysdirTable, 2);
  if (missing == 0 && *fw::Geterrcode() >= 0) {
    char ignore[51] = {};
    std::snprintf(ignore, sizeof ignore, "%.50s", fw::fmsg("stock_lock_ignore", nullptr));
    // Only the description is replaced; key and value stay. With the new text the comparison above
    // no longer matches, so later runs do not ask again.
    std::memset(locked + kSysdirDescription, 0, kSysdirRowLength - kSysdirDescription);
    std::memcpy(locked + kSysdirDescription, ignore, std::strlen(ignore));
    fw::dbi_rewrt(handle, locked, kSysdirRowLength);
  }
  // Runs whether or not the row was rewritten, so no lock on it is left behind.
  fw::dbi_unlock(handle);
}

}  // namespace

// Hands out the block itself, not a copy. Before lifo_fifo_settings has run its fields are zero,
// so check `loaded` first.
StSettings& st_settings() { return g_settings; }

// Before loading, the result lies in a static buffer that the next such call overwrites, cut to 31
// characters; afterwards it points into the settings block.
const char* st_settings_dir() {
  if (g_settings.loaded) return g_settings.st_dir;
  static char dir[32];
  std::snprintf(dir, sizeof dir, "%s", syskey_val("STFILESDD", "01"));
  return dir;
}

int st_settings_qty_dec() {
  return g_settings.loaded ? g_settings.qty_dec : syskey_int("STQTYDEC", "01");
}

int st_settings_val_dec() {
  return g_settings.loaded ? g_settings.val_dec : syskey_int("STVALDEC", "01");
}

// Has three kinds of answer: a key name, "" for a type that needs no account, and null for an
// unknown letter. st_nl_accounts_check treats the last two differently, so they must stay
// distinct. Letters are case-sensitive.
const char* st_movtype_account_key(char letter) {
  switch (letter) {
    case ' ':
    case 'Z':
      return "";
    case 'A':
      return "STNLOPIACC";
    case '1':
    case '2':
    case 'F':
    case 'Q':
      return "STNLWOIACC";
    case 'B':
    case 'R':
      return "STNLDEKACC";
    // '3' and '4' use keys starting with SC where 'C' and 'M' use the same names starting with ST.
    case '3':
      return "SCNLADJACC";
    case 'C':
      return "STNLADJACC";
    case '4':
      return "SCNLOFFACC";
    case 'D':
      return "STNLSTIACC";
    case 'E':
      return "STNLDSPACC";
    case 'G':
    case 'P':
      return "STNLFINACC";
    case 'H':
      return "STNLOPRACC";
    case 'I':
      return "STNLCRTACC";
    case 'J':
      return "STNLPRACC";
    case 'K':
      return "STNLTRNACC";
    case 'L':
      return "STNLBADACC";
    case 'M':
      return "STNLOFFACC";
    case 'N':
      return "STNLPORACC";
    case 'O':
      return "STNLGRNACC";
    case 'S':
      return "STNLREWACC";
    case 'T':
      return "STNLAPVACC";
    case 'U':
      return "STNLAAVACC";
    case 'V':
      return "STNLSPVACC";
    case 'W':
      return "STNLSAVACC";
    case 'X':
      return "STNLNPVACC";
    case 'Y':
      return "STNLNAVACC";
    default:
      return nullptr;
  }
}

void st_nl_account_check(const char* name, const int* lengths) {
  const std::string value = Val(name);
  char code[kCodeDashedLength + 1] = {};
  std::snprintf(code, sizeof code, "%s", value.c_str());
  // The length is tested on the full value because `code` holds a shortened copy, which could pass
  // the structure check although the real value is too long.
  if (value.empty() || value.size() > static_cast<size_t>(kCodeDashedLength) ||
      code_structure_check(code, lengths) != 0) {
    BadKey(name, value);
  }
}

void st_nl_accounts_check() {
  // Without the nominal ledger installed, no account key is looked at.
  if (syskey_yes("NL_INSTAL", "00") == 0) return;
  int lengths[kCodeSegments + 1] = {};
  nl_codestr_parse(syskey_val("NLCODESTR", "01"), lengths);
  std::string types = Val("STNLMOVTYP");
  while (!types.empty() && types.back() == ' ') types.pop_back();
  bool variances = false;
  // Trailing blanks are gone by now, but a blank inside the list is accepted and needs no account.
  // For "AT " the loop checks STNLOPIACC and STNLAPVACC; then STNLBSACC follows because the list
  // is not empty, and STNLWOIACC because 'T' lies in T to Y.
  for (char letter : types) {
    const char* key = st_movtype_account_key(letter);
    if (key == nullptr) BadKey("STNLMOVTYP", types);
    if (key[0] != '\0') st_nl_account_check(key, lengths);
    if (letter >= 'T' && letter <= 'Y') variances = true;
  }
  if (!types.empty()) st_nl_account_check("STNLBSACC", lengths);
  if (variances) st_nl_account_check(st_movtype_account_key('Q'), lengths);
}

int st_nl_filters_set() {
  acc_type_filter(1, 'E');
  return acc_dash_filter(1, 2);
}

void lifo_fifo_settings(int /*ignored*/, int* qty_dec, int* val_dec, char* st_dir, char* bm_dir,
                        char* op_dir, char* lifo_fifo, char* bat_info, char* inspect,
                        char* cost_type, char* wt_av_cost, char* rej_cost, char* bin_ctrl,
                        char* bin_fmt, char* bin_char, char* sn_char) {
  // Must be taken before setapp switches the application; it decides further down whether the
  // stock tables are tested.
  const std::string caller_module = fw::Get_module();
  fw::saveapp();
  fw::setapp("st", "lifo_fifo");
  // The destructor puts the caller's application back when the function returns.
  struct Restore {
    ~Restore() { fw::restapp(); }
  } restore;

  const std::string batman = Val("STBATMAN", "00");
  // Blank is allowed; otherwise only the first character counts and must be L, E, S or B.
  if (!batman.empty() && std::strchr("LESB", batman[0]) == nullptr) BadKey("STBATMAN", batman);

  const std::string st_instal = Val("ST_INSTAL");
  const std::string st_files = Val("STFILESDD");
  const std::string qty = Val("STQTYDEC");
  const std::string val = Val("STVALDEC");
  const std::string sn = Val("STSNCHAR");

  st_nl_accounts_check();

  const std::string binctrl = Val("STBINCTRL");
  char word1[32] = {};
  char word2[32] = {};
  // The key holds one or two words. "FULL CREATE" gives bin_ctrl 'F' and bin_create 'C'; after
  // "NONE" the second word is dropped unchecked. A blank key leaves word1 empty, which OneOf
  // refuses.
  const int words = std::sscanf(binctrl.c_str(), "%31s %31s", word1, word2);
  if (words < 2 || std::strcmp(word1, "NONE") == 0) word2[0] = '\0';
  OneOf("STBINCTRL", word1, {"NONE", "WARNING", "FULL"});
  // With this switch on, only "NONE" is accepted.
  if (using_da0771() != 0 && std::strcmp(word1, "NONE") != 0) {
    BadKey("STBINCTRL", binctrl, "bad_system_key_0771");
  }
  if (word2[0] != '\0' && std::strcmp(word2, "CREATE") != 0) BadKey("STBINCTRL", binctrl);

  const std::string binfmt = Val("STBINFMT", "00");
  std::string binchar = Val("STBINCHAR");
  // A bin format needs its characters; without a format the characters are cleared, so the two are
  // stored together or not at all.
  if (!binfmt.empty() && binchar.empty()) BadKey("STBINCHAR", binchar);
  if (binfmt.empty()) binchar.clear();

  const std::string costtype = Val("STCOSTTYPE");
  OneOf("STCOSTTYPE", costtype, {"STANDARD", "CURRENT", "EXPECTED"});
  const std::string wtav = Val("STWTAVCOST");
  OneOf("STWTAVCOST", wtav, {"YES", "NO"});
  const std::string period = Val("STPERIOD", "11");
  const std::string lifo = Val("STLIFOFIFO");
  OneOf("STLIFOFIFO", lifo, {"LIFO", "FIFO", ""});
  const std::string batinfo = Val("STBATINFO");
  OneOf("STBATINFO", batinfo, {"YES", "NO"});
  const std::string inspect_value = Val("STINSPECT");
  OneOf("STINSPECT", inspect_value, {"NONE", "WARNING", "FORBIDDEN"});

  const std::string bm_instal = Val("BM_INSTAL");
  const std::string bm_files = Val("BMFILESDD");
  const std::string wobomode = Val("BMWOBOMODE");
  const std::string rejcost = Val("BMREJCOST");
  OneOf("BMREJCOST", rejcost, {"YES", "NO"});
  const std::string op_instal = Val("OP_INSTAL");
  const std::string op_files = Val("OPFILESDD");
  const std::string backord = Val("OPBACKORD");

  const bool lifo_set = !lifo.empty();
  // These rules tie the keys together. STLIFOFIFO cannot be set while BMWOBOMODE or OPBACKORD
  // starts with N. Inspection other than NONE needs both STLIFOFIFO and STBATINFO YES, and
  // STBATINFO YES itself needs STLIFOFIFO. So STINSPECT "WARNING" with STLIFOFIFO "FIFO" and
  // STBATINFO "NO" passes the first four tests and stops at the last.
  if (First(wobomode) == 'N' && lifo_set) BadCombo("STLIFOFIFO", "BMWOBOMODE");
  if (First(backord) == 'N' && lifo_set) BadCombo("STLIFOFIFO", "OPBACKORD");
  if (First(inspect_value) != 'N' && !lifo_set) BadCombo("STLIFOFIFO", "STINSPECT");
  if (First(batinfo) == 'Y' && !lifo_set) BadCombo("STLIFOFIFO", "STBATINFO");
  if (First(batinfo) == 'N' && First(inspect_value) != 'N') BadCombo("STINSPECT", "STBATINFO");

  // Mind the sense: "YES" gives 0, anything else, blank included, gives -1.
  const int batch_select = Val("POBATCHSEL", "00") == "YES" ? 0 : -1;
  int cost_mode = 0;
  // STWTAVCOST picks which key counts: with YES only STWTCOST can give mode 1, with NO only
  // STSTOCOST can give mode 2. Otherwise the mode stays 0.
  if (First(wtav) == 'Y' && Val("STWTCOST", "00") == "YES") {
    cost_mode = 1;
  } else if (First(wtav) != 'Y' && Val("STSTOCOST", "00") == "YES") {
    cost_mode = 2;
  }

  StockLock();

  StSettings& s = g_settings;
  // Clearing first keeps values of an earlier load from surviving.
  s = StSettings{};
  s.qty_dec = std::atoi(qty.c_str());
  // The first character is kept beside the number because atoi gives 0 for both "0" and a blank
  // key; the character is '0' for one and NUL for the other.
  s.qty_dec_char = First(qty);
  CopyText(s.st_dir, sizeof s.st_dir, st_files);
  CopyText(s.bm_dir, sizeof s.bm_dir, bm_files);
  CopyText(s.op_dir, sizeof s.op_dir, op_files);
  s.val_dec = std::atoi(val.c_str());
  s.val_dec_char = First(val);
  s.lifo_fifo = First(lifo);
  s.bat_info = First(batinfo);
  s.inspect = First(inspect_value);
  s.cost_type = First(costtype);
  s.wt_av_cost = First(wtav);
  s.period = std::atoi(period.c_str());
  s.rej_cost = First(rejcost);
  s.bin_ctrl = word1[0];
  s.bin_create = word2[0];
  CopyText(s.bin_fmt, sizeof s.bin_fmt, binfmt.substr(0, 10));
  CopyField(s.bin_char, sizeof s.bin_char, binchar);
  CopyField(s.sn_char, sizeof s.sn_char, sn);
  s.cost_mode = cost_mode;
  s.batch_select = batch_select;
  price_exp_clear(&s);
  // Set only once the fields are filled, since from here on the getters answer from the block.
  s.loaded = true;
  fw::onfinish(1, ForgetSettings);

  // The stock tables are tested when stock is installed or when the call came from module "st". A
  // table that does not open ends the run.
  if (st_instal == "YES" || caller_module == "st") {
    Probe(s.st_dir, "stmem.m", "no_memo_file");
    Probe(s.st_dir, "stkhst.m", "no_hist_file");
  }
  if (op_instal == "YES") Probe(s.op_dir, "opmem.m", "no_memo_file");
  if (bm_instal == "YES") Probe(s.bm_dir, "bmmem.m", "no_memo_file");

  // Null outputs are skipped, so callers ask just for what they need. Text buffers must hold 32
  // bytes for each directory, 12 for bin_fmt, 5 for bin_char and 3 for sn_char.
  if (qty_dec) *qty_dec = s.qty_dec;
  if (val_dec) *val_dec = s.val_dec;
  if (st_dir) CopyText(st_dir, 32, s.st_dir);
  if (bm_dir) CopyText(bm_dir, 32, s.bm_dir);
  if (op_dir) CopyText(op_dir, 32, s.op_dir);
  if (lifo_fifo) *lifo_fifo = s.lifo_fifo;
  if (bat_info) *bat_info = s.bat_info;
  if (inspect) *inspect = s.inspect;
  if (cost_type) *cost_type = s.cost_type;
  if (wt_av_cost) *wt_av_cost = s.wt_av_cost;
  if (rej_cost) *rej_cost = s.rej_cost;
  if (bin_ctrl) *bin_ctrl = s.bin_ctrl;
  if (bin_fmt) CopyText(bin_fmt, 12, s.bin_fmt);
  // The stored field may lack a NUL, so at most 4 characters are taken and the copy adds the
  // terminator.
  if (bin_char) CopyText(bin_char, 5, std::string(s.bin_char, strnlen(s.bin_char, 4)));
  if (sn_char) CopyText(sn_char, 3, std::string(s.sn_char, strnlen(s.sn_char, 2)));
}

}  // namespace tp
