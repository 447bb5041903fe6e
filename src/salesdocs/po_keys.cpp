// The purchase-order and stock key block.
#include "salesdocs/po_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

// Reads the purchase-order and stock settings from sysdir.m once and hands out a pointer to one
// shared block. po_keys_load reads some keys through t_rdsys and others as whole rows through
// ReadRow, reduces many of them to one-letter or 0/1 switches, and checks that the unit settings
// agree before it marks the block loaded. po_reqs_on and po_using_da0269 keep caches of their own
// and can be called without the block. po_keys_reset drops all three, and each loader registers it
// to run at the end.
PoKeys g_keys;
bool g_loaded = false;
// 0 until asked, then 'Y' or 'N'.
char g_reqs = 0;
// -3 marks "not asked yet", as 0 and 1 are both answers.
int g_da0269 = -3;

void ResetAtEnd() { po_keys_reset(); }

// Reads key `name` as a row of sysdir.m; true when present, its value (from
// byte 12, trailing blanks removed) in `value`.
bool ReadRow(int handle, const char* name, std::string* value) {
  char key[kSysdirNameLength + 1];
  // Names are stored blank-padded to 12 characters, so the search key is padded alike.
  std::snprintf(key, sizeof key, "%-12.12s", name);
  char row[kSysdirRowLength + 1] = {};
  // On failure `value` is left as it was, so callers must test the result before using it.
  if (ARead(handle, 1, key, 1, 0, row, kSysdirRowLength) < 0) return false;
  value->assign(row + kSysdirValueOffset, strnlen(row + kSysdirValueOffset, kSysdirValueLength));
  while (!value->empty() && value->back() == ' ') value->pop_back();
  return true;
}

// 'Y' when the key is present and reads "YES", else 'N'.
char YesRow(int handle, const char* name) {
  std::string v;
  return ReadRow(handle, name, &v) && fw::_scomp(v.c_str(), "YES") == 0 ? 'Y' : 'N';
}

char YesRdsys(int handle, const char* name) {
  char v[fw::kSyskeyValueLength + 1] = {};
  fw::t_rdsys(handle, name, v, 0, 1);
  return fw::_scomp(v, "YES") == 0 ? 'Y' : 'N';
}

void Copy(char* dest, size_t size, const std::string& value, size_t width) {
  // `width` limits the characters taken and `size` the buffer; a field needs width + 1 bytes to
  // hold the longest text.
  std::snprintf(dest, size, "%.*s", static_cast<int>(width), value.c_str());
}

}  // namespace

const PoKeys* po_keys_load() {
  if (g_loaded) return &g_keys;
  fw::onfinish(1, &ResetAtEnd);
  // Keys that are absent or skipped below, such as POSTLEDGER or the four DA0269 fields, rely on
  // this to read as empty or 0.
  std::memset(&g_keys, 0, sizeof g_keys);
  const int h = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
  PoKeys& k = g_keys;
  fw::t_rdsys(h, "POFILESDD", k.pofilesdd, 0, 1);
  fw::t_rdsys(h, "PLFILESDD", k.plfilesdd, 0, 1);
  fw::t_rdsys(h, "STFILESDD", k.stfilesdd, 0, 1);
  fw::t_rdsys(h, "NLFILESDD", k.nlfilesdd, 0, 1);
  fw::t_rdsys(h, "WORKDD", k.workdd, 0, 1);
  if (po_using_da0269() != 0) {
    fw::t_rdsys(h, "CEFILESDD", k.cefilesdd, 0, 1);
    fw::t_rdsys(h, "NLBASECURR", k.nlbasecurr, 0, 1);
    k.poperiod = syskey_int("POPERIOD", "11");
    k.poyear = syskey_int("POYEAR", "11");
  }
  fw::t_rdsys(h, "STCALCFQTY", k.stcalcfqty, 0, 1);
  char work[fw::kSyskeyValueLength + 1] = {};
  const auto int_key = [&](const char* name) {
    // `work` is shared by all these reads, so each value must be converted or copied before the
    // next one. atoi turns a text without a leading number into 0.
    fw::t_rdsys(h, name, work, 0, 1);
    return std::atoi(work);
  };
  k.stqtydec = int_key("STQTYDEC");
  k.stweightdp = int_key("STWEIGHTDP");
  k.stvaldec = int_key("STVALDEC");
  k.localdec = int_key("LOCALDEC");
  fw::t_rdsys(h, "POCOSTTYPE", work, 0, 1);
  k.pocosttype = work[0];
  fw::t_rdsys(h, "STCOSTTYPE", work, 0, 1);
  k.stcosttype = work[0];
  k.ponlcat = YesRdsys(h, "PONLCAT");

  std::string v;
  if (!ReadRow(h, "PODEFSERV", &v)) v.clear();
  std::snprintf(k.podefserv, sizeof k.podefserv, "%-20.20s", v.c_str());
  // A POLASTREQ that is present but blank counts as absent, and POREQSEQ is then not read.
  if (ReadRow(h, "POLASTREQ", &v) && fw::_scomp(v.c_str(), "") != 0) {
    std::string seq;
    k.req_numbering =
        ReadRow(h, "POREQSEQ", &seq) && fw::_scomp(seq.c_str(), "YES") == 0 ? 'C' : 'Y';
  } else {
    k.req_numbering = 'N';
  }
  k.popricing = ReadRow(h, "POPRICING", &v) && fw::_scomp(v.c_str(), "P") == 0 ? 'P' : 'S';
  k.pocopysi = YesRow(h, "POCOPYSI") == 'Y' ? 1 : 0;
  k.poshowdesc = YesRow(h, "POSHOWDESC");
  k.podelcomp = YesRow(h, "PODELCOMP");
  // Must come before POMULTUNIT, whose result depends on st_instal.
  k.st_instal = YesRdsys(h, "ST_INSTAL");
  k.pomultunit = 'N';
  if (ReadRow(h, "POMULTUNIT", &v) && k.st_instal == 'Y' && fw::_scomp(v.c_str(), "BUY") != 0 &&
      (fw::_scomp(v.c_str(), "MULTIPLE") == 0 || fw::_scomp(v.c_str(), "YES") == 0)) {
    k.pomultunit = 'Y';
  }
  // Tests the derived switch and not the key itself, so POMULTUNIT "YES" without the stock module
  // also fails here.
  if (k.pomultunit == 'N' && syskey_yes("STPRODCONV", "00") != 0) {
    // Product-specific unit conversions need multiple units of measure: a
    // configuration error that must not let a posting run carry on, nor end
    // it as a success.
    fw::dbi_close(h);
    fw::fpopmsg("STPRODCONV_incomp", nullptr);
    fw::aborterr(fw::fmsg("STPRODCONV_incomp", nullptr));
  }
  k.nl_instal = YesRdsys(h, "NL_INSTAL");
  k.popercode = YesRow(h, "POPERCODE");
  if (ReadRow(h, "POSTLEDGER", &v)) Copy(k.postledger, sizeof k.postledger, v, 8);
  if (ReadRow(h, "POURGENT", &v)) Copy(k.pourgent, sizeof k.pourgent, v, 10);
  if (ReadRow(h, "POFMTCHAR", &v)) {
    Copy(k.pofmtchar, sizeof k.pofmtchar, v, 2);
  } else {
    std::strcpy(k.pofmtchar, "@#");
  }
  k.poprintpo = YesRdsys(h, "POPRINTPO");
  k.ponegreq = YesRow(h, "PONEGREQ") == 'Y' ? 1 : 0;
  *fw::Geterrcode() = fw::dbi_close(h);
  // Set last, so that a load which did not complete is not taken for a finished one.
  g_loaded = true;
  return &g_keys;
}

int po_reqs_on() {
  if (g_reqs == 0) {
    fw::onfinish(1, &ResetAtEnd);
    const int h = AOpen("sysdir.m", nullptr, fw::kOpenRead, nullptr, 0, 0);
    std::string v;
    // A table that cannot be opened counts as 'N', and that answer is cached too.
    g_reqs = h >= 0 && ReadRow(h, "POREQS", &v) && fw::_scomp(v.c_str(), "YES") == 0 ? 'Y' : 'N';
    if (h >= 0) fw::dbi_close(h);
  }
  return g_reqs == 'Y' ? 1 : 0;
}

int po_using_da0269() {
  if (g_da0269 == -3) {
    fw::onfinish(1, &ResetAtEnd);
    // Reduced to 0 or 1, so the stored answer cannot equal the -3 marker.
    g_da0269 = project_installed("DA0269") != 0 ? 1 : 0;
  }
  return g_da0269;
}

void po_keys_reset() {
  // Clears the block in place: a pointer handed out earlier stays valid but reads empty texts and
  // zeros until the next load.
  std::memset(&g_keys, 0, sizeof g_keys);
  g_loaded = false;
  g_reqs = 0;
  g_da0269 = -3;
}

}  // namespace tp
