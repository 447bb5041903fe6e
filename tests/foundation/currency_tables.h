// Test helper: rows of the currency tables of either rate scheme.
#ifndef TP_TESTS_FOUNDATION_CURRENCY_TABLES_H_
#define TP_TESTS_FOUNDATION_CURRENCY_TABLES_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fixtures/company.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "table/rowops.h"
#include "table/table_test_env.h"

namespace tptest {

using tp::cecucod_row;
using tp::cecutyp_row;
using tp::cencur_row;
using tp::file_write;
using tp::kCecucodTable;
using tp::kCecuopTable;
using tp::kCecupaiTable;
using tp::kCecutypTable;
using tp::kCencureRowLength;
using tp::kCencureTable;
using tp::kCencurTable;
using tp::kCerateTable;

enum class Scheme { kOlder, kNewer };

inline int Day(const char* date) { return fw::datchk(date); }

inline void Copy(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

inline std::string Pad(const std::string& text, size_t width) {
  std::string s = text.substr(0, std::min(text.size(), width));
  s.resize(width, ' ');
  return s;
}

inline std::string PairKey(const std::string& to, int yy, const std::string& from,
                           const std::string& type) {
  char yy_text[8];
  std::snprintf(yy_text, sizeof yy_text, "%02d", yy);
  return Pad(to, 3) + yy_text + Pad(from, 3) + Pad(type, 2);
}

// Settings of a currency pair as the tests store them.
struct Settings {
  int digits = 5;
  const char* fixed = "N";
  const char* fixed_from = "";
  const char* cross = "";
  const char* cross_from = "";
  const char* flag = "N";
};

inline int DayOr0(const char* date) { return date[0] == '\0' ? 0 : Day(date); }

// Rows of the currency tables for one scheme: the older "cencur.m" with
// "cencure.m", or the newer "cecucod.m", "cecutyp.m", "cecuop.m" and
// "cecupai.m"; rates go to "cerate.m" in both.
class CurrencyTables {
 public:
  explicit CurrencyTables(Scheme scheme) : scheme_(scheme) {}

  void Currency(const char* code, const char* desc, int decimals) {
    if (scheme_ == Scheme::kOlder) {
      cencur_row row{};
      Copy(row.key, sizeof row.key, "     " + Pad(code, 3) + "  ");
      Copy(row.desc, sizeof row.desc, desc);
      row.decimals = decimals;
      Copy(row.language, sizeof row.language, "ENG");
      Write(kCencurTable, &row);
    } else {
      cecucod_row row{};
      Copy(row.code, sizeof row.code, code);
      Copy(row.desc, sizeof row.desc, desc);
      row.decimals = decimals;
      Copy(row.language, sizeof row.language, "ENG");
      Write(kCecucodTable, &row);
    }
  }

  void Type(const char* type, const char* desc, const char* basis) {
    if (scheme_ == Scheme::kOlder) {
      cencur_row row{};
      Copy(row.key, sizeof row.key, "        " + Pad(type, 2));
      Copy(row.type_desc, sizeof row.type_desc, desc);
      Copy(row.basis, sizeof row.basis, basis);
      Write(kCencurTable, &row);
    } else {
      cecutyp_row row{};
      Copy(row.type, sizeof row.type, type);
      Copy(row.desc, sizeof row.desc, desc);
      Copy(row.basis, sizeof row.basis, basis);
      Write(kCecutypTable, &row);
    }
    basis_[type] = basis;
  }

  // The pair (to, from) with operator `op` (amount in `to` = amount in
  // `from` op rate) for the years and type given, with its settings.
  void Pair(const char* to, const char* from, const char* op, std::vector<int> years,
            const char* type, const Settings& s = Settings()) {
    if (scheme_ == Scheme::kOlder) {
      for (int yy : years) {
        cencur_row row{};
        const std::string key = PairKey(to, yy, from, type);
        Copy(row.key, sizeof row.key, key);
        Copy(row.desc, sizeof row.desc, std::string(to) + " from " + from);
        Copy(row.op, sizeof row.op, op);
        Copy(row.basis, sizeof row.basis, basis_[type]);
        row.decimals = 2;
        Write(kCencurTable, &row);
        char ext[kCencureRowLength] = {};
        Copy(ext, 11, key);
        Copy(ext + 11, 7, std::string(to) + from);
        StoreSettings(ext + 18, s);
        Write(kCencureTable, ext);
      }
    } else {
      char op_row[9] = {};
      std::memcpy(op_row, (Pad(to, 3) + Pad(from, 3)).c_str(), 6);
      Copy(op_row + 7, 2, op);
      Write(kCecuopTable, op_row);
      char pair[27] = {};
      std::memcpy(pair, (Pad(to, 3) + Pad(from, 3)).c_str(), 6);
      StoreSettings(pair + 7, s);
      Write(kCecupaiTable, pair);
    }
  }

  // A rate of the pair (to, from) for year `yy`, type `type`, on `date`
  // (basis S) or for period `period` (basis P).
  void Rate(const char* to, int yy, const char* from, const char* type, const char* date,
            const char* period, double rate) {
    char row[29] = {};
    char date_field[16] = "        ";
    if (date[0] != '\0') std::snprintf(date_field, sizeof date_field, "%8d", Day(date));
    const std::string key = PairKey(to, yy, from, type) + Pad(date_field, 8) + Pad(period, 2);
    Copy(row, 21, key);
    std::memcpy(row + 21, &rate, sizeof rate);
    Write(kCerateTable, row);
  }

 private:
  // Settings in the layout shared by both settings tables from digits on:
  // digits, cross (4), cross date, fixed (2), fixed date, flag (2). The
  // newer table packs them after a 7-byte key, the older one after 18 bytes.
  void StoreSettings(char* p, const Settings& s) {
    const int digits = s.digits;
    const int cross_from = DayOr0(s.cross_from);
    const int fixed_from = DayOr0(s.fixed_from);
    std::memcpy(p, &digits, 4);
    Copy(p + 4, 4, s.cross);
    std::memcpy(p + 8, &cross_from, 4);
    Copy(p + 12, 2, s.fixed);
    std::memcpy(p + 14, &fixed_from, 4);
    Copy(p + 18, 2, s.flag);
  }

  static void Write(int table, const void* row) {
    std::vector<char> record;
    if (table == kCecuopTable || table == kCecupaiTable) {
      // ROWKEY tables: the layer takes their record (the two codes as texts,
      // then the columns) and builds the row's key text from it.
      const char* r = static_cast<const char*>(row);
      const size_t length = table == kCecuopTable ? 9 : 27;
      record.assign(length + 1, '\0');
      std::memcpy(record.data(), r, 3);
      std::memcpy(record.data() + 4, r + 3, 3);
      std::memcpy(record.data() + 8, r + 7, length - 7);
      row = record.data();
    }
    ASSERT_EQ(file_write(table, 2, row, 0), 1)
        << "table " << table << " status " << *fw::Geterrcode();
  }

  Scheme scheme_;
  std::map<std::string, std::string> basis_;
};

// One rate scheme as a case of a test suite.
struct SchemeCase {
  Scheme scheme;
  const char* name;
};
inline constexpr SchemeCase kSchemeCases[] = {{Scheme::kOlder, "older"}, {Scheme::kNewer, "newer"}};

// A fresh company of each engine for each rate scheme (switches DA0659 and,
// for the newer scheme, DA0848), with the caches of the currency units
// cleared; the run ends before the company goes.
class SchemeEngineTest : public EngineCaseTest<SchemeCase> {
 protected:
  void SetUp() override {
    EngineCaseTest<SchemeCase>::SetUp();
    if (IsSkipped()) return;
    fw::set_unattended(false);
    *fw::Geterrcode() = 0;
    setenv("TALLYPORT_FEATURES", Newer() ? "DA0848 DA0659" : "DA0659", 1);
    tp::features_reset_caches();
    tp::syskey_cache_clear();
    tp::cur_cache_clear();
  }
  void TearDown() override {
    if (!IsSkipped()) EndRun();
    unsetenv("TALLYPORT_FEATURES");
    tp::cur_cache_clear();
    EngineCaseTest<SchemeCase>::TearDown();
  }

  Scheme scheme() const { return std::get<1>(GetParam()).scheme; }
  bool Newer() const { return scheme() == Scheme::kNewer; }
};

// The engines and schemes of a SchemeEngineTest suite.
inline auto EnginesAndSchemes() {
  return ::testing::Combine(AllEngines(), ::testing::ValuesIn(kSchemeCases));
}

}  // namespace tptest

#endif  // TP_TESTS_FOUNDATION_CURRENCY_TABLES_H_
