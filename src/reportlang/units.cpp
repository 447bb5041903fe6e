/*
 * Looks up stock units and their conversion factors in the database and caches them per thread.
 * unit_find loads a unit with its conversions on first request and remembers failures too;
 * unit_conversion then searches the loaded chain without touching the database. Codes are compared
 * by pointer, so callers must pass interned ones. units_reset destroys the cache and with it the
 * units and conversions handed out.
 */
#include "reportlang/units.h"

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "framework/db_dict.h"
#include "reportlang/columns.h"
#include "reportlang/money.h"
#include "reportlang/rsl_messages.h"

namespace tp::rsl {

namespace {

// The map is keyed by pointer, not by text. Deques hold the records because adding at the end
// leaves existing elements in place, which the map and the `next` links rely on.
struct State {
  std::map<const char*, StockUnit*> units;  // null: not defined
  std::deque<StockUnit> store;
  std::deque<UnitConversion> conversions;
  DictTable desc, conv;
};

thread_local std::unique_ptr<State> t_state;

State& st() {
  if (!t_state) t_state = std::make_unique<State>();
  return *t_state;
}

// Returns false when the unit's row cannot be read. If only the conversion table fails to open,
// the unit still counts as loaded, without conversions.
bool unit_load(StockUnit* u) {
  State& s = st();
  std::vector<char> key = fw::db_keyfor(s.desc.desc, 0);
  s.desc.key_text(key.data(), 0, 0, u->code);
  std::vector<char> row = fw::db_recfor(s.desc.desc);
  int h = fw::db_open(s.desc.desc, 0);
  if (h < 0) return false;
  int found = fw::db_read(h, 1, 0, 0, key.data(), row.data(), s.desc.keylen(0, 1));
  fw::db_close(h);
  if (found < 0) return false;
  u->description = s.desc.text(row.data(), s.desc.col("description"));
  u->long_description = s.desc.text(row.data(), s.desc.col("long_desc"));
  std::string dp = s.desc.text(row.data(), s.desc.col("dec_places"));
  char c = dp.empty() ? ' ' : dp[0];
  if (c < '0' || c > '9') rsl_fatal(1, "unit error: bad precision `%c' for unit `%s'", c, u->code);
  // Turns the digit into its value: '2' gives 2. A blank or non-digit has already ended in the
  // fatal error above.
  u->decimals = c - '0';
  // Conversions: the rows whose first key column is the unit.
  key = fw::db_keyfor(s.conv.desc, 0);
  s.conv.key_text(key.data(), 0, 0, u->code);
  int width = s.conv.keylen(0, 1);
  row = fw::db_recfor(s.conv.desc);
  h = fw::db_open(s.conv.desc, 0);
  if (h < 0) return true;
  // The scan starts at the unit's key and stops once the first key column differs.
  for (int st2 = fw::db_scan(h, 1, 0, key.data(), width, row.data());
       st2 >= 0 && std::memcmp(fw::db_scankey(h), key.data(), static_cast<size_t>(width)) == 0;
       st2 = fw::db_next(h, row.data())) {
    UnitConversion& e = s.conversions.emplace_back();
    e.to = code_intern(s.conv.text(row.data(), s.conv.col("converted_unit")).c_str());
    std::string alt = s.conv.text(row.data(), s.conv.col("alt_unit"));
    e.alt = alt.empty() ? ' ' : alt[0];
    e.factor = s.conv.number(row.data(), s.conv.col("conv_factor"));
    std::string m = s.conv.text(row.data(), s.conv.col("conv_method"));
    e.method = m.empty() ? ' ' : m[0];
    if (e.method != '*' && e.method != '/' && e.method != 'R')
      rsl_fatal(1, "unit error: bad method `%c' for unit `%s'", e.method, u->code);
    if (e.factor == 0 && e.method != '*')
      rsl_fatal(1, "unit error: zero conversion factor from `%s' to `%s'", u->code, e.to);
    // Each row goes to the front, so the chain runs in reverse scan order.
    e.next = u->conversions;
    u->conversions = &e;
  }
  fw::db_endscan(h);
  fw::db_close(h);
  return true;
}

}  // namespace

StockUnit* unit_find(const char* code) {
  if (!code || std::strlen(code) > 6) return nullptr;
  State& s = st();
  s.desc.describe("st_unit_desc", "stock unit description");
  s.conv.describe("st_unit_conv", "stock unit conversion");
  auto it = s.units.find(code);
  if (it != s.units.end()) return it->second;
  // Recorded as not defined before loading, so a failed load is not tried again until units_reset.
  s.units[code] = nullptr;
  StockUnit& u = s.store.emplace_back();
  u.code = code;
  if (unit_load(&u)) s.units[code] = &u;
  return s.units[code];
}

// Finds direct conversions only. With alt 0 the first entry for `to` wins, which is the last one
// scanned; a blank alt matches just the rows without an alternative unit.
UnitConversion* unit_conversion(const StockUnit* from, const char* to, char alt) {
  if (!from) return nullptr;
  for (UnitConversion* e = from->conversions; e; e = e->next)
    if (e->to == to && (alt == 0 || e->alt == alt)) return e;
  return nullptr;
}

void units_reset() { t_state.reset(); }

}  // namespace tp::rsl
