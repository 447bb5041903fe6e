/*
 * Finds location receipts and invoices that belong to an order line, and checks or moves the
 * commitment history of a requisition. The two find functions scan a table from a 16-character
 * prefix until the prefix changes, then compare order number and line. The requisition functions
 * turn a bare header into a document record, let com_open_files find the history tables for it and
 * pass those on to the history calls.
 */
#include "projects/com_xref.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "projects/com_gross.h"
#include "projects/com_history.h"
#include "projects/com_rows.h"
#include "projects/commitments.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::GetD;
using comrow::GetT;
using comrow::Pad;

bool Yes(const char* key) { return syskey_yes(key, "00") != 0; }

// The kind byte moves every header offset up by one, and the header must supply all 1083 bytes.
std::vector<char> RequisitionRecord(const char* header) {
  std::vector<char> d(1 + 1083, '\0');
  d[0] = 'R';
  std::memcpy(d.data() + 1, header, 1083);
  return d;
}

// The first row at or after `key` (slot 1, index 1, no lock).
int FirstAt(int table, char* key, char* row) {
  // An exact match is tried first, and only if that fails the next higher key.
  if (file_read(table, 1, 'D', 1, key, 0, row, 0) == 1) return 1;
  return file_read(table, 1, 'N', 1, key, 0, row, 0);
}

}  // namespace

int com_loc_receipt_find(const char* receipt, const char* xref, double* quantity) {
  char key[64];
  std::snprintf(key, sizeof key, "%-6.6s%-10.10s", receipt, Pad(GetT(xref, 30, 10), 10).c_str());
  // Saved before the scan, since the reads are given key as a writable buffer.
  const std::string prefix = key;
  char row[96];
  int found = 0;
  for (int got = FirstAt(kPolocrecTable, key, row); got == 1 && Pad(GetT(row, 0, 16), 16) == prefix;
       got = file_read(kPolocrecTable, 1, 'N', 1, key, 0, row, 0)) {
    if (Pad(GetT(row, 43, 10), 10) == Pad(GetT(xref, 1, 10), 10) &&
        Pad(GetT(row, 54, 4), 4) == Pad(GetT(xref, 11, 4), 4) && comrow::Blank(GetT(row, 16, 6))) {
      // The scan goes on after a match, so the last matching row supplies the quantity; without
      // one, *quantity is left untouched.
      found = 1;
      *quantity = GetD(row, 63);
    }
  }
  return found;
}

int com_loc_invoice_find(const char* invoice_header, const char* flag, const char* xref,
                         double* amount) {
  const std::string prefix = Pad(GetT(invoice_header, 0, 16), 16);
  char key[64];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  char row[96];
  for (int got = FirstAt(kPolocinvTable, key, row); got == 1 && Pad(GetT(row, 0, 16), 16) == prefix;
       got = file_read(kPolocinvTable, 1, 'N', 1, key, 0, row, 0)) {
    if (Pad(GetT(row, 39, 10), 10) == Pad(GetT(xref, 1, 10), 10) &&
        Pad(GetT(row, 50, 4), 4) == Pad(GetT(xref, 11, 4), 4)) {
      *amount = flag != nullptr && flag[0] == 'Y' ? GetD(row, 61) : GetD(row, 69);
      // Unlike the receipt search, this one stops at the first match.
      return 1;
    }
  }
  return 0;
}

int com_requisition_in_history(const char* header) {
  std::vector<char> d = RequisitionRecord(header);
  int currency = -1, gross = -1;
  com_open_files(d.data(), &currency, nullptr, &gross);
  const std::string number = GetT(header, 9, 10);
  // The currency history decides whenever it is kept; the gross file is only asked when it is the
  // sole form in use.
  if (!using_da0585() || Yes("NLCOMMCURR")) {
    return com_doc_in_history("R", number.c_str(), currency);
  }
  if (Yes("NLCOMMGRS")) return com_gross_doc_in_file("R", number.c_str(), gross);
  return 0;
}

int com_move_requisition_company(const char* header, const char* previous_company) {
  std::vector<char> d = RequisitionRecord(header);
  int target = -1;
  com_open_files(d.data(), &target, nullptr, nullptr);
  const std::string number = GetT(header, 9, 10);
  // Rows already present under the current company mean there is nothing to move.
  if (com_doc_in_history("R", number.c_str(), target) == 1) return 0;
  // Clearing all three bytes first keeps a shorter code clean: "12" over "345" would otherwise
  // read "125". Only the copy changes, not the caller's header.
  std::memset(d.data() + 1 + 62, 0, 3);
  std::memcpy(d.data() + 1 + 62, previous_company,
              strnlen(previous_company == nullptr ? "" : previous_company, 3));
  int source = -1;
  com_open_files(d.data(), &source, nullptr, nullptr);
  // Both companies may share one history table: then there is nothing to
  // move, and copying the rows onto themselves before erasing them would
  // lose them.
  if (source != target) com_move_doc_rows(d.data(), target, source);
  return 1;
}

}  // namespace tp
