#include "extensions/fx_defaults.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "extensions/fx_layout.h"
#include "framework/program.h"
#include "table/catalogue.h"

namespace tp {

namespace {

// The place of column `name` in a row of extension table `table`.
char* Column(char* row, int table, const char* name) {
  const int offset = fx_row_offset(table, name);
  if (offset < 0) {
    fw::aborterr((std::string("No default values defined for ") + FileName(table)).c_str());
  }
  return row + offset;
}

// `count` texts of `width` bytes from the column's start, each `text`.
void Texts(char* row, int table, const char* name, const char* text, int width = 0, int count = 1) {
  char* at = Column(row, table, name);
  const size_t n = std::strlen(text);
  for (int i = 0; i < count; ++i) std::memcpy(at + i * width, text, n);
}

// `blanks` blanks at the start of each of the columns.
void Blanks(char* row, int table, std::initializer_list<const char*> names, int blanks) {
  for (const char* name : names)
    std::memset(Column(row, table, name), ' ', static_cast<size_t>(blanks));
}

void Double(char* row, int table, const char* name, double value) {
  std::memcpy(Column(row, table, name), &value, sizeof value);
}

// Each table's own initialiser. Columns not named keep the zeroes of the
// row buffer: empty texts and zero amounts.
void PartialRelease181(char* row) { Texts(row, 181, "partial_release", "N"); }
void PartialRelease179(char* row) { Texts(row, 179, "partial_release", "N"); }
void PartialRelease180(char* row) { Texts(row, 180, "partial_release", "N"); }

// Ten 2-byte flags "n"; the ten template numbers stay empty.
void AssetFlags469(char* row) { Texts(row, 469, "det_fa_flag", "n", 2, 10); }

void ControlAccounts300(char* row) {
  Blanks(row, 300,
         {"unrealised_gains", "unrealised_losses", "ex_diff_gains_bs", "ex_diff_losses_bs",
          "unacc_comm_pap", "acc_comm_pap", "inv_rounding_acc", "cash_rounding_acc", "spare_acc3",
          "spare_acc4"},
         16);
}

void ExchangeDifferences302(char* row) {
  Blanks(row, 302,
         {"ex_diff_gains_pl", "ex_diff_losses_pl", "ex_diff_gains_bs", "ex_diff_losses_bs"}, 16);
  Blanks(row, 302, {"ex_diff_desc_gpl", "ex_diff_desc_lpl", "ex_diff_desc_gbs", "ex_diff_desc_lbs"},
         30);
}

void CustomerOrder196(char* /*row*/) {}  // customer_order_no empty

void LineExcise253(char* row) {
  Texts(row, 253, "excise_included", "N");
  Texts(row, 253, "excise_exempt", "N");
}

void ExciseIncluded195(char* row) { Texts(row, 195, "excise_included", "N"); }
void ExciseIncluded194(char* row) { Texts(row, 194, "excise_included", "N"); }

void ProductGroups499(char* row) { Blanks(row, 499, {"pgroupd", "pgroupe", "pgroupf"}, 10); }

void WarehouseCompany310(char* row) {
  Blanks(row, 310, {"currency"}, 3);
  Blanks(row, 310, {"company"}, 8);
  Blanks(row, 310, {"central_local"}, 1);
}

void HistoryCompany320(char* row) {
  Blanks(row, 320, {"company"}, 8);
  Blanks(row, 320, {"currency"}, 3);
  Blanks(row, 320, {"invoice_status"}, 1);
}

void HistoryAmounts949(char* /*row*/) {}  // all seven amounts 0

// The receipt and payment tables: an empty cash currency, zero local amounts
// and exchange difference, and an exchange rate of 1.
void CashCurrency1004(char* row) { Double(row, 1004, "exch_rate", 1.0); }
void CashCurrency1006(char* row) { Double(row, 1006, "exch_rate", 1.0); }
void CashCurrency1008(char* row) { Double(row, 1008, "exch_rate", 1.0); }
void CashCurrency1010(char* row) { Double(row, 1010, "exch_rate", 1.0); }

void PostType628(char* row) { Texts(row, 628, "post_type", " "); }

void CurrencyFlags892(char* row) {
  Texts(row, 892, "fixed_indicator", "N");
  Texts(row, 892, "sub_denomination", "N");
  Texts(row, 892, "obsolete_indicator", "N");
}

// Ten line statuses "C"; quantities zero and codes empty.
void AuditLines922(char* row) { Texts(row, 922, "line_status", "C", 1, 10); }

struct NamedDefaults {
  int table;
  FxDefaults defaults;
};

constexpr NamedDefaults kNamed[] = {
    {181, PartialRelease181}, {179, PartialRelease179},  {180, PartialRelease180},
    {469, AssetFlags469},     {300, ControlAccounts300}, {302, ExchangeDifferences302},
    {196, CustomerOrder196},  {253, LineExcise253},      {195, ExciseIncluded195},
    {194, ExciseIncluded194}, {499, ProductGroups499},   {310, WarehouseCompany310},
    {320, HistoryCompany320}, {949, HistoryAmounts949},  {1004, CashCurrency1004},
    {1006, CashCurrency1006}, {1008, CashCurrency1008},  {1010, CashCurrency1010},
    {628, PostType628},       {892, CurrencyFlags892},   {922, AuditLines922},
};

template <int N>
void ZeroRow(char* row) {
  std::memset(row, 0, N);
}

struct ZeroDefaults {
  int bytes;
  FxDefaults defaults;
};

// The whole-row lengths that the data's zeroing initialisers state.
constexpr ZeroDefaults kZero[] = {
    {18, ZeroRow<18>},   {24, ZeroRow<24>},   {26, ZeroRow<26>},   {27, ZeroRow<27>},
    {28, ZeroRow<28>},   {32, ZeroRow<32>},   {44, ZeroRow<44>},   {65, ZeroRow<65>},
    {74, ZeroRow<74>},   {85, ZeroRow<85>},   {107, ZeroRow<107>}, {160, ZeroRow<160>},
    {195, ZeroRow<195>}, {206, ZeroRow<206>}, {355, ZeroRow<355>}, {498, ZeroRow<498>},
};

}  // namespace

FxDefaults fx_defaults_function(const FxExtensionData& extension) {
  if (extension.zero_defaults > 0) {
    for (const ZeroDefaults& z : kZero) {
      if (z.bytes == extension.zero_defaults) return z.defaults;
    }
  } else if (extension.named_defaults) {
    for (const NamedDefaults& n : kNamed) {
      if (n.table == extension.table) return n.defaults;
    }
  } else {
    return nullptr;
  }
  fw::aborterr((std::string("No default values defined for ") + FileName(extension.table)).c_str());
}

}  // namespace tp
