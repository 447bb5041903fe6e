#include "cashbook/cbm_parties.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "cashbook/cbm_state.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "maintenance/gen_browse.h"
#include "maintenance/plsupp.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Both party tables keep the name from byte 20 and the address lines of 65
// from byte 54.
constexpr int kSlcustLength = 1807;
constexpr int kPartyName = 20;
constexpr int kPartyAddress = 54;
// The party browses' default order argument that lists by code.
constexpr int kByCode = 2;

}  // namespace

PartyChoice cbm_party_browse(bool payments, const std::string& start) {
  PartyChoice choice;
  const CbModuleState& st = cbm_state();
  if (payments ? !st.pl_installed : !st.sl_installed) return choice;
  const std::string dir = payments ? pl_files_dd() : sl_files_dd();
  const int h = AOpen(fw::evalpath(dir, payments ? "plsupp.m" : "slcust.m").c_str(), nullptr,
                      fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return choice;
  // The browse clears and fills a whole row of the table; the code buffer
  // takes the start text (11 characters) and comes back with the code.
  std::vector<char> row(static_cast<size_t>(payments ? plsupp::kRowLength : kSlcustLength) + 1,
                        '\0');
  char code[kMaxKeyLength + 1] = {};
  std::snprintf(code, sizeof code, "%.11s", start.c_str());
  // Default order 2 lists by code; selection flag -1 offers F8 to switch
  // between code and alpha order; no other company, no EC-details key.
  const int chosen =
      payments ? supplier_browse(h, code, "", kByCode, -1, "", 0, 0, row.data())
               : customer_browse(h, code, "", kByCode, -1, "", 0, 0, 0, row.data());
  fw::dbi_close(h);
  if (chosen == 0) return choice;
  choice.chosen = true;
  choice.code = cbm_text(code, 0, 9);
  choice.name = cbm_text(row.data(), kPartyName, 33);
  return choice;
}

PartyDetails party_details(bool payments, const std::string& code) {
  PartyDetails details;
  const CbModuleState& st = cbm_state();
  if (payments ? !st.pl_installed : !st.sl_installed) return details;
  const std::string dir = payments ? pl_files_dd() : sl_files_dd();
  const int length = payments ? plsupp::kRowLength : kSlcustLength;
  const int h = AOpen(fw::evalpath(dir, payments ? "plsupp.m" : "slcust.m").c_str(), nullptr,
                      fw::kOpenRead, nullptr, 1, 0);
  if (h < 0) return details;
  std::vector<char> row(static_cast<size_t>(length) + 1, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", code.c_str());
  if (ARead(h, fw::kReadDirect, key, 1, 0, row.data(), length) >= 0) {
    details.found = true;
    details.name = cbm_text(row.data(), kPartyName, 33);
    for (int i = 0; i < 4; ++i) details.address[i] = cbm_text(row.data(), kPartyAddress + 65 * i, 31);
  }
  fw::dbi_close(h);
  return details;
}

}  // namespace tp
