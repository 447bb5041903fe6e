/*
 * Builds numbered register entries for the tax lines of a posted invoice and for the taxes
 * withheld from a payment. Both public functions go the same way: they fill a zeroed, fixed-layout
 * byte record, read the system counter when the first entry needs it, try numbers until the write
 * succeeds, and store the counter once at the end. Between that read and the final syskey_put the
 * current number exists in a local variable alone. Batch columns are found by the byte offsets
 * below, extension columns by name through fx_x_offset.
 */
#include "posting/tax_numbering.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/text.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kPlinvTable = 208;
constexpr int kSlinvTable = 156;
constexpr int kCestaxTable = 523;
constexpr int kCewtaxTable = 535;
constexpr int kCewtaxaTable = 537;
constexpr int kCestaxaTable = 525;
// The batch is walked through slot 3, tax-code texts are looked up through slot 1 and register
// entries are written through slot 2, so a lookup or a write in the loop uses another slot than
// the walk.
constexpr int kBatchSlot = 3;
constexpr int kReadSlot = 1;
constexpr int kWriteSlot = 2;
constexpr int kRowLength = 1393;      // plinv.m; slinv.m rows are 1376 bytes
constexpr int kSlinvRowLength = 1376;
constexpr int kDocKey = 24;
// Byte offsets in a batch row. Both batches are read with the same offsets except for the line
// types, which have one constant per batch. The ten doubles at 902 end at 982, where the base
// amounts begin.
constexpr int kRate = 110;          // double
constexpr int kCurrency = 106;      // 3
constexpr int kLineValues = 902;    // 8 x 10
constexpr int kLineBase = 982;      // 8 x 10
constexpr int kLineTypes = 1188;    // 2 x 10
constexpr int kSlinvLineTypes = 1145;  // 2 x 10 in the sales batch
constexpr int kSlots = 10;
constexpr int kCestaxRowLength = 87;
// Must agree with the offsets written in tax_next_number: the last field starts at 60 and takes
// ten characters and a null, which ends the record at 71.
constexpr int kEntryLength = 71;
// A number taken already is passed over this many times at most.
constexpr int kWriteTries = 100;
constexpr const char* kCounter = "CELASTSTAX";
constexpr const char* kWtaxCounter = "CELASTWTAX";
constexpr int kCewtaxRowLength = 223;
// The same rule holds for wtax_register: its last field starts at 73 and takes 11 bytes, so the
// record ends at 84.
constexpr int kWtaxEntryLength = 84;

// Copies the bytes instead of casting the pointer, because row offsets such as 902 are not
// multiples of 8 and a double read in place there could be misaligned.
double GetD(const char* p, int at) {
  double v = 0;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

std::string Text(const char* p, size_t width) {
  std::string s(p, strnlen(p, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One batch row with its extension record. `table` must name the batch the row came from, since it
// decides where the extension columns are looked up. `main` is sized for the longer purchase
// layout, so a sales row fits too, and its extra byte stays null.
struct Row {
  int table = kPlinvTable;
  std::vector<char> main = std::vector<char>(kRowLength + 1, '\0');
  std::vector<char> x;
  std::string TaxCode(int n) const {
    const int at = fx_x_offset(table, "stax_code");
    // Codes stand 4 bytes apart, three characters and a terminator. For slot 2 of a column at
    // offset 0 the record must hold 12 bytes; a missing column or a shorter record gives an empty
    // code.
    if (at < 0 || static_cast<size_t>(at + 4 * (n + 1)) > x.size()) return {};
    return Text(x.data() + at + 4 * n, 3);
  }
};

// The empty extension record of `table` (none when it has no extension).
std::vector<char> EmptyExtension(int table) {
  const FxDefinitionData* def = fx_definition_data(table);
  return std::vector<char>(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
}

// Puts `size` bytes of `v` into extension column `column` of `table`'s
// record `x`; a column the extension does not have is skipped.
void PutExtension(std::vector<char>& x, int table, const char* column, const void* v,
                  size_t size) {
  // The whole value must fit inside the record; otherwise nothing is copied, so an extension
  // defined without the column leaves the entry's other columns unaffected.
  const int at = fx_x_offset(table, column);
  if (at >= 0 && static_cast<size_t>(at) + size <= x.size()) std::memcpy(x.data() + at, v, size);
}

// The value of counter key `key`, read for update; a missing key ends the run.
long CounterValue(const char* key) {
  char sysrow[128] = {};
  int missing = 0;
  const char* value = sysdir_read_upd(key, sysrow, &missing);
  if (missing != 0) fw::aborterr(fw::fmsg("no_system_key", key, nullptr));
  // The stored text is zero-padded decimal: "0000000123" gives 123, the last number used, and the
  // callers add 1 before each attempt.
  return std::atol(value);
}

// The rows of the document through the batch table's slot 3 (`table` the
// purchase or the sales batch).
std::vector<Row> ReadDocument(int table, const char* doc_key) {
  std::vector<Row> rows;
  const int handle = file_handle(table, kBatchSlot);
  if (handle < 0) return rows;
  const int length = table == kSlinvTable ? kSlinvRowLength : kRowLength;
  const FxDefinitionData* def = fx_definition_data(table);
  const size_t x_size = def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0;
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-24.24s", doc_key);
  // This direct read positions the slot at the document's key; its own result is not used. The
  // rows then come from the next-reads in the loop, which stops at the first row whose leading 24
  // characters differ. `doc_key` therefore needs its padding blanks, as they take part in that
  // comparison.
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  for (;;) {
    Row row;
    row.table = table;
    row.x.assign(x_size, '\0');
    file_select_ext(table, -1, 0);
    if (readx(table, handle, 'N', 1, key, 0, row.main.data(),
              row.x.empty() ? nullptr : row.x.data(), 0, length,
              static_cast<int>(row.x.size())) != 1 ||
        std::strncmp(row.main.data(), doc_key, kDocKey) != 0) {
      break;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// Works in two passes over the rows held in memory. The first sums the goods lines, the second
// writes one entry per tax line. Entries already written stay when a later one fails, so -1 does
// not mean that nothing was registered.
int tax_next_number(const char* doc_key, const char* ledger) {
  if (doc_key == nullptr) return 0;
  const bool sales = ledger != nullptr && std::strcmp(ledger, "AR") == 0;
  const int types = sales ? kSlinvLineTypes : kLineTypes;
  const std::vector<Row> rows = ReadDocument(sales ? kSlinvTable : kPlinvTable, doc_key);
  // Summed before any entry is built because each one carries the goods total of the whole
  // document. With goods of 100 on the first row and 50 on the second, a tax line on the first row
  // is still registered with 150.
  double goods_base = 0, goods_trans = 0;
  for (const auto& row : rows) {
    for (int n = 0; n < kSlots; ++n) {
      if (row.main[types + 2 * n] != 'G') continue;
      goods_base += GetD(row.main.data(), kLineBase + 8 * n);
      goods_trans += GetD(row.main.data(), kLineValues + 8 * n);
    }
  }
  const bool extension = using_da0525_and_0460() != 0;
  bool counter_read = false;
  long counter = 0;
  int result = 0;
  for (const auto& row : rows) {
    const char* m = row.main.data();
    for (int n = 0; n < kSlots; ++n) {
      if (m[types + 2 * n] != 'T') continue;
      const std::string code = row.TaxCode(n);
      char entry[kEntryLength + 1] = {};
      std::snprintf(entry + 11, 4, "%s", code.c_str());
      std::snprintf(entry + 15, 9, "%-8.8s", m + 6);
      char tax[kCestaxRowLength + 1] = {};
      char tax_key[8];
      std::snprintf(tax_key, sizeof tax_key, "%s", code.c_str());
      // An empty code or one not found in the table leaves the text field null from the zeroed
      // record; the entry is written all the same.
      if (!code.empty() && file_read(kCestaxTable, kReadSlot, 'D', 1, tax_key, 0, tax, 0) == 1) {
        std::snprintf(entry + 24, 11, "%s", Text(tax + 4, 10).c_str());
      }
      std::memcpy(entry + 35, &goods_base, sizeof goods_base);
      const double tax_base = GetD(m, kLineBase + 8 * n);
      std::memcpy(entry + 43, &tax_base, sizeof tax_base);
      std::snprintf(entry + 51, 9, "%-8.8s", m + 42);
      std::snprintf(entry + 60, 11, "%-10.10s", m + 14);
      if (!counter_read) {
        counter = CounterValue(kCounter);
        counter_read = true;
      }
      std::vector<char> x;
      if (extension) {
        x = EmptyExtension(kCestaxaTable);
        auto put = [&](const char* name, const void* v, size_t size) {
          PutExtension(x, kCestaxaTable, name, v, size);
        };
        const double tax_trans = GetD(m, kLineValues + 8 * n);
        const double rate = GetD(m, kRate);
        char currency[4] = {};
        std::snprintf(currency, sizeof currency, "%s", Text(m + kCurrency, 3).c_str());
        put("inv_amountf", &goods_trans, sizeof goods_trans);
        put("tax_amountf", &tax_trans, sizeof tax_trans);
        put("ex_rate", &rate, sizeof rate);
        put("curr_code", currency, sizeof currency);
      }
      // The next free number: a number already in the register is passed
      // over; any other failure is reported and the entry left out.
      bool written = false;
      for (int tries = 0; tries < kWriteTries && !written; ++tries) {
        ++counter;
        char number[24];
        // The remainder keeps the number within ten digits, so 10000000001 is written as
        // "0000000001". Ten digits and the null fill the 11 bytes copied to the start of the
        // entry.
        std::snprintf(number, sizeof number, "%010ld", counter % 10000000000L);
        std::memcpy(entry, number, 11);
        int status = 0;
        if (extension) {
          file_select_ext(kCestaxaTable, -1, 0);
          const int handle = file_handle(kCestaxaTable, kWriteSlot);
          written = handle >= 0 && writex(kCestaxaTable, handle, entry, x.data(), 0, kEntryLength,
                                          static_cast<int>(x.size())) == 1;
        } else {
          written = file_write(kCestaxaTable, kWriteSlot, entry, 0) == 1;
        }
        status = *fw::Geterrcode();
        // Status -3 is the number-taken case and lets the loop try the next one. The code is
        // fetched right after the write, before another file call can replace it.
        if (!written && status != -3) break;
      }
      if (!written) {
        // Gives back the number tried last. With the counter at 41 and 42 failing for another
        // reason, it returns to 41 and the next tax line tries 42 again, which leaves no gap.
        --counter;
        fw::printlog(fw::fmsg("stax_not_registered", code.c_str(), Text(m + 14, 10).c_str(),
                              nullptr),
                     nullptr);
        result = -1;
      }
    }
  }
  // One write covers the whole document. Numbers passed over as taken are included, so the next
  // document does not try them again.
  if (counter_read) {
    char value[16];
    std::snprintf(value, sizeof value, "%010ld", counter);
    if (!syskey_put(kCounter, value)) result = -1;
  }
  return result;
}

namespace {

// The payment rows of the two cash batches: the fields a withholding entry
// takes (the same places in both layouts).
constexpr int kSlcashTable = 488;
constexpr int kPlcashTable = 409;
constexpr int kPayParty = 6;      // 8: supplier or customer
constexpr int kPayRef = 14;       // 10: document reference
constexpr int kPayDate = 30;      // 8
constexpr int kPayBank = 40;      // 2: the ledger text of the entry
constexpr int kPayReference = 92; // 10: the further text
constexpr int kPayCurrency = 88;  // 3
constexpr int kPayAmount = 106;   // double
constexpr int kPayRate = 154;     // double

// Element `n` of an array of doubles of the payment's extension data, by
// column name (0 when the column is not there).
double XDouble(int table, const char* x, const char* name, int n) {
  // A payment without extension data reads as 0 for each tax, which makes wtax_register skip it
  // and leave the counter alone. `x` must be a full extension record of `table`, as no length is
  // passed to check against.
  if (x == nullptr) return 0;
  const int at = fx_x_offset(table, name);
  return at >= 0 ? GetD(x, at + 8 * n) : 0;
}

std::string XCode(int table, const char* x, int n) {
  if (x == nullptr) return {};
  const int at = fx_x_offset(table, "wtax_code");
  return at >= 0 ? Text(x + at + 4 * n, 3) : std::string{};
}

}  // namespace

// Picks one of the two cash rows by ledger and then treats both alike, because the fields used
// stand at the same offsets. A null row for the chosen ledger returns 0 with nothing written.
int wtax_register(const char* sl_row, const char* sl_x, const char* pl_row, const char* pl_x,
                  const char* ledger) {
  const bool sales = ledger != nullptr && std::strcmp(ledger, "AR") == 0;
  const char* row = sales ? sl_row : pl_row;
  const char* x = sales ? sl_x : pl_x;
  const int table = sales ? kSlcashTable : kPlcashTable;
  if (row == nullptr) return 0;
  const bool extension = using_da0525_and_0460() != 0;
  const double amount = GetD(row, kPayAmount);
  const double rate = GetD(row, kPayRate);
  bool counter_read = false;
  long counter = 0;
  int result = 0;
  for (int n = 0; n < 3; ++n) {
    const double tax = XDouble(table, x, "wtax_amount", n);
    // Written as a negated comparison so that an amount that is not a number is skipped along with
    // zero and negative ones.
    if (!(tax > 0)) continue;
    const double tax_trans = XDouble(table, x, "wtax_amountf", n);
    const std::string code = XCode(table, x, n);
    char entry[kWtaxEntryLength + 1] = {};
    // Party and code form one field: the party is padded to 8 characters so that the code starts
    // at offset 19, and with three characters of code and the null the 12 bytes are full.
    std::snprintf(entry + 11, 12, "%-8.8s%s", row + kPayParty, code.c_str());
    char tax_row[kCewtaxRowLength + 1] = {};
    char tax_key[8];
    std::snprintf(tax_key, sizeof tax_key, "%s", code.c_str());
    if (!code.empty() && file_read(kCewtaxTable, kReadSlot, 'D', 1, tax_key, 0, tax_row, 0) == 1) {
      std::snprintf(entry + 23, 11, "%s", Text(tax_row + 4, 10).c_str());
    }
    double base_total = amount;
    // A payment of 120 at rate 1.2 is registered as 100. A rate of practically zero counts as 1 to
    // avoid the division by zero. Without the extension the amount goes in undivided.
    if (extension) base_total = fw::veskround(amount / (std::fabs(rate) < 1e-12 ? 1 : rate), 6);
    std::memcpy(entry + 34, &base_total, sizeof base_total);
    std::memcpy(entry + 42, &tax, sizeof tax);
    std::snprintf(entry + 50, 9, "%-8.8s", Text(row + kPayDate, 8).c_str());
    std::snprintf(entry + 59, 3, "%-2.2s", Text(row + kPayBank, 2).c_str());
    std::snprintf(entry + 62, 11, "%-10.10s", row + kPayRef);
    std::snprintf(entry + 73, 11, "%-10.10s", Text(row + kPayReference, 10).c_str());
    if (!counter_read) {
      counter = CounterValue(kWtaxCounter);
      counter_read = true;
    }
    std::vector<char> ext;
    if (extension) {
      ext = EmptyExtension(kCewtaxaTable);
      auto put = [&](const char* column, const void* v, size_t size) {
        PutExtension(ext, kCewtaxaTable, column, v, size);
      };
      char currency[4] = {};
      std::snprintf(currency, sizeof currency, "%s", Text(row + kPayCurrency, 3).c_str());
      put("inv_amountf", &amount, sizeof amount);
      put("tax_amountf", &tax_trans, sizeof tax_trans);
      put("ex_rate", &rate, sizeof rate);
      put("curr_code", currency, sizeof currency);
    }
    // As for sales tax: a number taken already is passed over, any other
    // failure is reported and the entry left out.
    bool written = false;
    for (int tries = 0; tries < kWriteTries && !written; ++tries) {
      ++counter;
      char number[24];
      std::snprintf(number, sizeof number, "%010ld", counter % 10000000000L);
      std::memcpy(entry, number, 11);
      if (extension) {
        file_select_ext(kCewtaxaTable, -1, 0);
        const int handle = file_handle(kCewtaxaTable, kWriteSlot);
        written = handle >= 0 && writex(kCewtaxaTable, handle, entry, ext.data(), 0,
                                        kWtaxEntryLength, static_cast<int>(ext.size())) == 1;
      } else {
        written = file_write(kCewtaxaTable, kWriteSlot, entry, 0) == 1;
      }
      if (!written && *fw::Geterrcode() != -3) break;
    }
    if (!written) {
      // Returns the failed number, so the next of the three taxes, or the next payment, starts
      // from it.
      --counter;
      fw::printlog(fw::fmsg("wtax_not_registered", code.c_str(), Text(row + kPayRef, 10).c_str(),
                            nullptr),
                   nullptr);
      result = -1;
    }
  }
  if (counter_read) {
    char value[16];
    std::snprintf(value, sizeof value, "%010ld", counter);
    if (!syskey_put(kWtaxCounter, value)) result = -1;
  }
  return result;
}

}  // namespace tp
