/*
 * Turns tax codes into a choice of how IPI and ICMS apply to a line, computes the line's ICMS
 * amounts, and sums lines into document totals. The codes become flags in six slots, through
 * lp_tax_flags or lp_line_tax_details, and lp_tax_choose then ranks them and writes one choice per
 * tax. Order and sales totals share SumLines, with a LineLayout telling it where the fields lie.
 * Totals, slots and the memory that recognises a recalculated line belong to the caller, so
 * nothing is kept here between calls.
 */
#include "salesdocs/legal_paper_tax.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/line_tax.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/legal_paper_codes.h"
#include "salesdocs/lp_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

using lpf::GetD;
using lpf::Str;
using lpf::Trim;

constexpr int kOrderHeaderLength = 1542;
// Must cover the whole row of type kServiceLpType, because lp_read is given no buffer size.
constexpr int kServiceLpLength = 41;
constexpr int kServiceLpType = 12;
constexpr int kSalesLineLpType = 6;

double R(double v, int decimals) { return fw::veskround(v, decimals); }

// Rank of a flag in slot position 0 (state), 1 (operation), 2 (product);
// 0 for a flag outside the table.
int Rank(char flag, int position, bool icms) {
  // The lowest rank wins: flag '2' in any slot beats '3', which beats '4', and '1' comes last.
  // Within one flag the state goes before the operation and the operation before the product.
  switch (flag) {
    case '1': return 8;
    case '2': return 1 + position;
    case '3': return 4 + position;
    case '4': return icms && position == 0 ? 7 : 0;
    default: return 0;
  }
}

// Chooses one tax from three slots into `out` (object, type, comment); false
// when a flag is outside the table.
bool ChooseOne(const char* slots, bool icms, char* out) {
  // Starts above the highest rank, so the first slot replaces it.
  int best = 9;
  for (int p = 0; p < 3; ++p) {
    const int r = Rank(slots[p * kLpSlotSize], p, icms);
    if (r < best) best = r;
  }
  // Rank 0 is also the minimum, so one flag outside the table rejects the choice even when the
  // other two slots are valid.
  if (best < 1 || best > 8 || (!icms && best == 7)) return false;
  static const struct {
    char object;
    char type;
    int slot;  // -1: no comment
  } kChoice[9] = {{0, 0, 0},     {'1', '2', 0}, {'2', '2', 1}, {'3', '2', 2}, {'1', '3', 0},
                  {'2', '3', 1}, {'3', '3', 2}, {'1', '4', 0}, {'1', '1', -1}};
  // The rank is the index into kChoice. Flags '1', '3', '2' rank 8, 5 and 3, so entry 3 gives
  // object '3', type '2' and the comment of slot 2, the product.
  const auto& c = kChoice[best];
  // Clears all 11 bytes so that object and type, one character each in two bytes, end in NUL and
  // the comment is empty when the choice has none.
  std::memset(out, 0, 11);
  out[0] = c.object;
  out[2] = c.type;
  if (c.slot >= 0) {
    std::snprintf(out + 4, 7, "%s", Str(slots, c.slot * kLpSlotSize + 2, 7).c_str());
  }
  return true;
}

void PutSlot(char* slots, int slot, const std::string& flag, const std::string& comment) {
  lpf::Put(slots, slot * kLpSlotSize, 2, flag);
  lpf::Put(slots, slot * kLpSlotSize + 2, 7, comment);
}

// Only the flag: the exemption comments of the caller's slots stay.
void PutFlag(char* slots, int slot, const char* flag) {
  lpf::Put(slots, slot * kLpSlotSize, 2, flag);
}

// Sums the lines of one document; the layout names the line fields.
struct LineLayout {
  // Width of the document number that begins a line's key; SumLines pads to it and compares that
  // many bytes.
  int key_length;
  int type;
  int warehouse;
  int product;
  int net;
  int vat;
  // Selects the legal-paper row for lp_length and lp_read. The three offsets after it are into
  // that row, while those before it are into the line row.
  int lp_type;
  int lp_icms;
  int lp_disc;
  int lp_tax_type;
};

constexpr LineLayout kOrderLines = {10, 16, 18, 22, 250, 443, kLpOrderLine, 91, 99, 82};
constexpr LineLayout kSalesLines = {15, 20, 22, 26, 256, 401, kSalesLineLpType, 95, 103, 86};

void SumLines(const LineLayout& l, double* totals, const int* control, const char* document,
              int line_handle, const char* freight, const char* insurance, int decimals,
              bool reduced, double base_pct) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-*.*s", l.key_length, l.key_length,
                document != nullptr ? document : "");
  // A copy of the padded number for the prefix test, kept apart from the key buffer that the reads
  // are given.
  const std::string doc(key, static_cast<size_t>(l.key_length));
  // Sets the position for the loop, which reads on from here and stops at the first row of another
  // document. The outcome is not tested, since the key holds just the document number.
  fw::dbi_read(line_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> line(kOrderLineLength + 1);
  std::vector<char> lp(static_cast<size_t>(lp_length(l.lp_type)) + 1);
  while (fw::dbi_read(line_handle, fw::kReadNext, key, 1, 0, line.data(), kOrderLineLength) == 1 &&
         std::memcmp(line.data(), doc.data(), doc.size()) == 0) {
    const char* ln = line.data();
    if (ln[l.type] == 'C' || ln[l.type] == 'c') continue;
    char lp_key[kMaxKeyLength + 1] = {};
    std::snprintf(lp_key, sizeof lp_key, "%s", Str(ln, 0, 20).c_str());
    // A line without its legal-paper row adds nothing; the rest still count.
    if (!lp_read(1, 0, lp_key, 0, lp.data(), l.lp_type)) continue;
    const double net = GetD(ln, l.net);
    const double vat = GetD(ln, l.vat);
    if (control[kLpAskCharges]) {
      lp_charge_add(Str(ln, l.warehouse, 3).c_str(), Str(ln, l.product, 21).c_str(), net, vat,
                    &totals[kLpFreight], &totals[kLpInsurance], &totals[kLpOther], freight,
                    insurance, decimals);
    }
    // Rounded once here because both the discount total and the ICMS base use it.
    const double disc = R(GetD(lp.data(), l.lp_disc), decimals);
    if (control[kLpAskIcms]) totals[kLpIcms] += R(GetD(lp.data(), l.lp_icms), decimals);
    if (control[kLpAskIcmsDisc]) totals[kLpIcmsDisc] += disc;
    const std::string type = Str(lp.data(), l.lp_tax_type, 2);
    // Types 2 and 3 stay out of the base. The discount is added to the net, as lp_tax_amounts
    // takes it off: net 90 and discount 10 give 100, or 80 when reduced with base_pct 80.
    if (control[kLpAskIcmsBase] && type.find_first_of("23") == std::string::npos) {
      const double value = R(net, decimals) + disc;
      totals[kLpIcmsBase] += reduced ? R(value * base_pct / 100, decimals) : value;
    }
    if (control[kLpAskIpi]) totals[kLpIpi] += R(vat, decimals);
  }
  *fw::Geterrcode() = 0;
}

}  // namespace

// A return of 0 does not mean that the result is untouched: the half whose choice succeeded has
// still been written.
int lp_tax_choose(const char* slots, char* result) {
  bool ok = true;
  char icms[11];
  if (ChooseOne(slots + 3 * kLpSlotSize, true, icms)) {
    std::memcpy(result + kLpResultIcms, icms, 11);
  } else {
    ok = false;
  }
  char ipi[11];
  if (!ChooseOne(slots, false, ipi)) return 0;
  std::memcpy(result, ipi, 11);
  return ok ? -1 : 0;
}

// Codes and slots share one order, so code 4 fills slot 4, the ICMS flag of the operation. A code
// that is not found gives 0 before anything is written to the result.
int lp_tax_flags(const char codes[6][4], char* result, int handle) {
  char slots[kLpSlotsSize] = {};
  bool all = true;
  for (int i = 0; i < 6; ++i) {
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%.3s", codes[i]);
    char row[kCeTaxopLength + 1] = {};
    if (fw::dbi_read(handle, fw::kReadDirect, key, 1, 0, row, kCeTaxopLength) != 1) {
      all = false;
      continue;
    }
    PutSlot(slots, i, Str(row, i < 3 ? cetaxop::kIpiTax : cetaxop::kIcmsTax, 2),
            Str(row, cetaxop::kExempt, 7));
  }
  if (!all) return 0;
  return lp_tax_choose(slots, result);
}

int lp_tax_determine(const char codes[6][4], char* result) {
  // The system key's text is joined directly to the file name, so it has to bring its own
  // separator.
  const std::string path = std::string(syskey_str("CEFILESDD")) + "cetaxop.m";
  const int handle = fw::dbi_open(path.c_str(), fw::kOpenRead);
  if (handle < 0) return 0;
  const int answer = lp_tax_flags(codes, result, handle);
  fw::dbi_close(handle);
  return answer;
}

// Stops at the first code that fails, leaving the flags already put in the slots. The exemption
// comments must be in the slots before the call, as lp_tax_choose copies the winning slot's
// comment into the result.
int lp_line_tax_details(const char* icms_op, const char* ipi_op, char* slots, char* result,
                        char* product_row, char* state_row, const char* state,
                        const char* line_type, const char* warehouse, const char* product) {
  char flag[3] = {};
  if (!lp_taxop_flag(icms_op, flag, 2)) return 0;
  PutFlag(slots, 4, flag);
  if (!lp_taxop_flag(ipi_op, flag, 1)) return 0;
  PutFlag(slots, 1, flag);

  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", state != nullptr ? state : "");
  if (file_read(kCeStateTable, 2, 'D', 1, key, 0, state_row, 0) != 1) {
    fw::fpopmsg("missing_state", Str(state_row, 0, 3).c_str(), nullptr);
    return 0;
  }
  if (!lp_taxop_flag(Str(state_row, cestate::kIcmsTax, 4).c_str(), flag, 2)) return 0;
  PutFlag(slots, 3, flag);
  if (!lp_taxop_flag(Str(state_row, cestate::kIpiTax, 4).c_str(), flag, 1)) return 0;
  PutFlag(slots, 0, flag);

  std::string icms_code;
  std::string ipi_code;
  if (line_type != nullptr && line_type[0] == 'S') {
    char service[kServiceLpLength + 1] = {};
    std::snprintf(key, sizeof key, "%s", product != nullptr ? product : "");
    // A service without this row is not reported here; both codes stay empty and go on to
    // lp_taxop_flag. A missing stock row, in contrast, ends the call.
    if (lp_read(1, 0, key, 0, service, kServiceLpType)) {
      icms_code = Str(service, 24, 4);
      ipi_code = Str(service, 28, 4);
    }
  } else {
    // The warehouse is padded or cut to two characters and followed by a blank: warehouse "A" and
    // product "X1" give "A", two blanks, then "X1".
    std::snprintf(key, sizeof key, "%-2.2s %s", warehouse != nullptr ? warehouse : "",
                  product != nullptr ? product : "");
    if (file_read(88, 2, 'D', 1, key, 0, product_row, 0) != 1) {
      fw::fpopmsg("no_stock_lp", key, nullptr);
      return 0;
    }
    icms_code = Str(product_row, 62, 4);
    ipi_code = Str(product_row, 66, 4);
  }
  if (!lp_taxop_flag(icms_code.c_str(), flag, 2)) return 0;
  PutFlag(slots, 5, flag);
  if (!lp_taxop_flag(ipi_code.c_str(), flag, 1)) return 0;
  PutFlag(slots, 2, flag);
  if (!lp_tax_choose(slots, result)) {
    fw::fpopmsg("invalid_tax_det", nullptr);
    return 0;
  }
  return -1;
}

// On a recalculation the caller must pass back the previous discount in icms_discount along with
// the four memory fields, because that amount is what gets added back.
int lp_tax_amounts(const char* tax_type, double icms_rate, double discount_rate,
                   double* icms_amount, double* icms_discount, double base, double ipi_amount,
                   const char* add_ipi, double* line_net, const char* warehouse,
                   const char* product, double line_value, double* memory_net,
                   char* memory_warehouse, char* memory_product, double* memory_value,
                   int decimals) {
  const char t = tax_type != nullptr ? tax_type[0] : '\0';
  if (t != '1' && t != '4') {
    *icms_amount = 0;
    *icms_discount = 0;
    return -1;
  }
  // The base is a by-value copy, so the caller's figure does not change. Base 1000 with IPI 100
  // becomes 1100, and a rate of 18 then gives ICMS 198.
  if (add_ipi != nullptr && (add_ipi[0] == 'Y' || add_ipi[0] == 'y')) base += ipi_amount;
  *icms_amount = R(icms_rate, 6) == 0 ? 0 : R(icms_rate / 100 * base, decimals);
  if (t == '4' && R(discount_rate, 6) != 0) {
    const std::string wh = warehouse != nullptr ? warehouse : "";
    const std::string pr = product != nullptr ? product : "";
    // Net 1000 less discount 110 leaves 890, which is remembered. If the same line returns with
    // net 890, the 110 is added back before being deducted again; without this the net would fall
    // to 780.
    if (R(*memory_net, decimals) == R(*line_net, decimals) &&
        R(*memory_value, decimals) == R(line_value, decimals) && wh == memory_warehouse &&
        pr == memory_product) {
      *line_net += *icms_discount;
    }
    *icms_discount = R(discount_rate / 100 * base, decimals);
    *line_net -= *icms_discount;
    *memory_net = *line_net;
    *memory_value = line_value;
    // The memory buffers need 3 and 21 bytes. Codes must fit in 2 and 20 characters to match on
    // the next call, which compares the uncut text.
    std::snprintf(memory_warehouse, 3, "%s", wh.c_str());
    std::snprintf(memory_product, 21, "%s", pr.c_str());
  } else {
    *icms_discount = 0;
  }
  return -1;
}

double lp_icms_amount(int decimals, double value, const char* vat_code, double* rate,
                      const char* tax_type) {
  // Returns before the rate is touched, so the caller's rate keeps its old value for other tax
  // types.
  if (tax_type == nullptr || tax_type[0] != '1') return 0;
  double r = 0;
  vat_code_rate(vat_code, &r, 0);
  if (rate != nullptr) *rate = r;
  return R(value * r / 100, decimals);
}

int lp_tax_inputs_changed(const char* c1, const char* c2, const char* c3, const char* c4,
                          const char* c5, double a1, double a2, char* memory) {
  const char* codes[4] = {c1, c2, c3, c4};
  bool changed = false;
  // Just the first character of a code counts. The codes sit two bytes apart in the memory,
  // followed by the amounts at 10 and 18.
  for (int i = 0; i < 4; ++i) {
    if (Str(codes[i] != nullptr ? codes[i] : "", 0, 1) != Str(memory, i * 2, 1)) changed = true;
  }
  if (Str(c5 != nullptr ? c5 : "", 0, 1) != Str(memory, 8, 1)) changed = true;
  // Compared at six decimals, so smaller differences do not count as a change.
  if (R(a1, 6) != R(GetD(memory, 10), 6) || R(a2, 6) != R(GetD(memory, 18), 6)) changed = true;
  for (int i = 0; i < 4; ++i) lpf::Put(memory, i * 2, 2, Str(codes[i] ? codes[i] : "", 0, 1));
  lpf::PutD(memory, 10, a1);
  lpf::PutD(memory, 18, a2);
  return changed ? -1 : 0;
}

void lp_charge_codes(char* freight, char* insurance) {
  if (freight[0] != '\0' && insurance[0] != '\0') return;
  std::snprintf(freight, 21, "%s", syskey_str("LPFREIGHT"));
  if (insurance[0] == '\0') std::snprintf(insurance, 21, "%s", syskey_str("LPINSURE"));
}

void lp_charge_add(const char* warehouse, const char* product, double net, double vat,
                   double* freight_total, double* insurance_total, double* other_total,
                   const char* freight, const char* insurance, int decimals) {
  // Stock lines add nothing but still get the totals rounded below. Freight is tested first, so a
  // product equal to both codes counts as freight; trailing blanks are ignored.
  if (lpf::Blank(warehouse != nullptr ? warehouse : "")) {
    const std::string p = lpf::Trimmed(product != nullptr ? product : "");
    const double amount = R(net, decimals) + R(vat, decimals);
    if (p == lpf::Trimmed(freight != nullptr ? freight : "")) {
      *freight_total += amount;
    } else if (p == lpf::Trimmed(insurance != nullptr ? insurance : "")) {
      *insurance_total += amount;
    } else {
      *other_total += amount;
    }
  }
  *freight_total = R(*freight_total, decimals);
  *insurance_total = R(*insurance_total, decimals);
  *other_total = R(*other_total, decimals);
}

// Adds to what the totals already hold, so the caller must zero them before the first document.
double* lp_order_totals(double* totals, const int* control, const char* order, int line_handle,
                        char* freight, char* insurance, int decimals) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", order != nullptr ? order : "");
  std::vector<char> header(kOrderHeaderLength + 1);
  std::vector<char> row(static_cast<size_t>(lp_length(kLpOrderHeader)) + 1);
  char state[kCeStateLength + 1] = {};
  bool reduced = false;
  // If either the header or its legal-paper row is missing, reduced stays false and the lines are
  // summed with their full base.
  if (file_read(kOrderHeaderTable, 1, 'D', 1, key, 0, header.data(), 0) == 1 &&
      lp_read(1, 1, header.data(), 0, row.data(), kLpOrderHeader)) {
    char skey[kMaxKeyLength + 1] = {};
    std::snprintf(skey, sizeof skey, "%s", Str(row.data(), 69, 3).c_str());
    file_read(kCeStateTable, 1, 'D', 1, skey, 0, state, 0);
    reduced = std::toupper(static_cast<unsigned char>(row[300])) == 'Y';
  }
  if (control[kLpAskCharges]) lp_charge_codes(freight, insurance);
  SumLines(kOrderLines, totals, control, order, line_handle, freight, insurance, decimals,
           reduced, GetD(state, cestate::kIcmsBase));
  return totals;
}

double* lp_sales_totals(double* totals, const int* control, const char* document,
                        int line_handle, char* freight, char* insurance, int decimals) {
  if (control[kLpAskCharges]) lp_charge_codes(freight, insurance);
  // No reduction applies to sales documents, so the percentage of 0 is not used.
  SumLines(kSalesLines, totals, control, document, line_handle, freight, insurance, decimals,
           false, 0);
  return totals;
}

// The marks 1, 2 and 4 exclude one another, as the low three bits are cleared first: 0x2C becomes
// 0x29 here and 0x2A in lp_flag_set2.
int lp_flag_set1(int value) { return (value & 0x38) | 1; }
int lp_flag_set2(int value) { return (value & 0x38) | 2; }
int lp_flag_set4(int value) { return (value & 0x38) | 4; }

}  // namespace tp
