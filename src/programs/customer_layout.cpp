/*
 * Turns one-line customer receipts into header and detail text, lays out reason rows, and drops
 * list rows that repeat a data file. The functions do not call each other and keep nothing between
 * calls. The conversion only returns text or a refusal and leaves file handling to its caller.
 */
#include "programs/customer_layout.h"

#include <cstdio>
#include <cstring>

#include "framework/db.h"
#include "framework/text.h"
#include "programs/interface_files.h"

namespace tp {

namespace {

// Characters from 1-based `column`, `width` of them (fewer at the line end).
std::string Columns(const char* line, int column, int width) {
  char buffer[600];
  fw::s_cpsubstr(buffer, line, column, width, sizeof buffer);
  return buffer;
}

}  // namespace

ConvertResult convert_receipt_line(const char* line, const ReceiptDefaults& d, std::string* out) {
  out->clear();
  std::string payer = Columns(line, 20, 8);
  std::string year = Columns(line, 46, 2), month = Columns(line, 48, 2), day = Columns(line, 50, 2);
  std::string amount_text = Columns(line, 52, 16);
  std::string reference = Columns(line, 124, 30);
  double amount = 0;
  if (fw::numchk(amount_text.c_str(), &amount, -1) != 0) return ConvertResult::kBadAmount;
  char value[64];
  // The amount comes in hundredths: 12345 becomes 123.45, padded to 12 characters. The buffer is
  // wider than the field so that the length can be tested: 100000000000 gives 1000000000.00, 13
  // characters, which is refused because the formats below would cut it.
  std::snprintf(value, sizeof value, "%-12.2f", amount / 100);
  if (std::strlen(value) > 12) return ConvertResult::kAmountTooLong;
  std::string date = day + "/" + month + "/" + year;
  std::string blank30(30, ' ');
  char header[512];
  std::snprintf(
      header, sizeof header,
      "H%-8.8s%-10.10s%-8.8s%-16.16s%-30.30s%s%s%s%s%-8.8s %-60s%-8s%-20s%-12.12s%-8.8s\n", d.batch,
      reference.c_str(), payer.c_str(), d.bank, reference.c_str(), blank30.c_str(), blank30.c_str(),
      blank30.c_str(), blank30.c_str(), date.c_str(), "", "", "", value, date.c_str());
  char detail[256];
  std::snprintf(detail, sizeof detail, "D%-16.16s%-20.20s%-12.12sG%-3.3s%-30s\n", d.default_code,
                reference.c_str(), value, d.vat_code, "");
  *out = std::string(header) + detail;
  return ConvertResult::kConverted;
}

void reason_row(char* row, const char* batch_key, const char* reason) {
  std::memset(row, 0, kReasonRowLength);
  char key[kReasonKeyLength + 1];
  std::snprintf(key, sizeof key, "%-32.32s", batch_key);
  // Copies the 32 key characters without a NUL; the zeroed row already supplies it.
  std::memcpy(row, key, kReasonKeyLength);
  std::snprintf(row + 34, 62, "%.60s", reason);
}

int remove_duplicate_files(int list_handle, const std::string& check_path,
                           void (*report)(void* context, const char* text), void* context) {
  fw::dbi_create(check_path.c_str(), 0, 24, -1, 1, 0, 22, 0, 0);
  int check = fw::dbi_open(check_path.c_str(), fw::kOpenExclusive);
  int removed = 0;
  char key[32] = {};
  char row[kImportListRowLength];
  int mode = fw::kReadFirst;
  // If the work table cannot be opened, nothing is scanned and the result is 0.
  while (check >= 0 && fw::dbi_read(list_handle, mode, key, 1, 1, row, kImportListRowLength)) {
    mode = fw::kReadNext;
    std::string name = std::string(row, strnlen(row, kImportListRowLength));
    // Skips the first three characters: "001data.txt" gives "data.txt".
    name = name.size() > 3 ? name.substr(3, 12) : "";
    while (!name.empty() && name.back() == ' ') name.pop_back();
    char check_row[24] = {};
    std::snprintf(check_row, sizeof check_row, "%-20.20s", name.c_str());
    // The table is keyed on the padded name, so a repeated name is refused here. The first row in
    // key order stays, and later ones are reported and erased.
    if (fw::dbi_write(check, check_row, sizeof check_row, 0)) {
      fw::dbi_unlock(list_handle);
      continue;
    }
    char text[96];
    std::snprintf(text, sizeof text, "Duplicate ASCII file : %s", name.c_str());
    report(context, text);
    ++removed;
    fw::dbi_erase(list_handle);
    // Reads at the erased row's key, without a row buffer, before the loop asks for the next row.
    fw::dbi_read(list_handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  }
  if (check >= 0) fw::dbi_close(check);
  fw::dbi_drop(check_path.c_str(), 0);
  return removed;
}

}  // namespace tp
