/*
 * Prints slips for registered purchase invoices that wait for approval, and for approved ones that
 * do not compare equal with their registration. The rows under a key prefix are first grouped into
 * documents; a document is then tested on its first row and, when chosen, printed as page header,
 * invoice header and detail lines. The comparison reads through the same batch handle, so grouping
 * has to finish before it starts. The spool is opened for the first slip and closed after the
 * last, while the batch and history handles stay open for the caller.
 */
#include "posting/plipst_slips.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/syskeys.h"
#include "posting/plipst_projects.h"
#include "posting/plipst_register.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Batch-row fields printed.
constexpr int kRowLength = 1393;
constexpr int kDocKey = 24;
constexpr int kSupplier = 6;
constexpr int kInvoice = 14;
constexpr int kSecondRef = 30;
constexpr int kInvoiceDate = 42;
constexpr int kDueDate = 52;
constexpr int kSupplierName = 62;
constexpr int kValue = 118;
constexpr int kCodes = 142;
constexpr int kLineBase = 982;
constexpr int kAuthoriser = 1082;
constexpr int kAuthDate = 1094;
constexpr int kOurRef = 1176;
constexpr int kLineTypes = 1188;
constexpr int kRegStatus = 1248;
constexpr int kRegistered = 1255;

std::string Text(const char* row, int offset, int width) {
  std::string s(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

double GetD(const char* row, int offset) {
  double v;
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}

}  // namespace

int plipst_reg_slip_print(int batch, int history, const std::string& prefix, int decimals) {
  fw::saveapp();
  fw::setapp("pl", "reg_slip_print", 10);
  std::string address[6];
  for (int i = 0; i < 6; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "COMPADDR%1d", i + 1);
    address[i] = fw::syskey(name, 1);
  }
  char amount_format[16];
  // With `decimals` 2 this builds "%20.2f", the format for the header amount and the line amounts.
  std::snprintf(amount_format, sizeof amount_format, "%%20.%df", decimals);
  const int nlmast = AOpen(fw::evalpath(syskey_val("NLFILESDD", "01"), "nlmast.m").c_str(),
                           nullptr, fw::kOpenRead, nullptr, 1, 0);
  // The lines' purchase orders are kept with their projects.
  const int prpi = AOpen(fw::evalpath(syskey_val("PLFILESDD", "01"), "prpi.m").c_str(), nullptr,
                         fw::kOpenRead, nullptr, 1, 0);

  // The documents first (the comparison reads the batch table again).
  std::vector<std::vector<std::string>> documents;
  char key[64];
  std::snprintf(key, sizeof key, "%s", prefix.c_str());
  ARead(batch, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::string row(kRowLength + 1, '\0');
  while (ARead(batch, fw::kReadNext, key, 1, 0, row.data(), kRowLength) >= 0 &&
         std::strncmp(row.data(), prefix.c_str(), prefix.size()) == 0) {
    const std::string r = row.substr(0, kRowLength);
    // Rows arrive in key order, so a change in the first 24 characters starts a new document.
    if (!documents.empty() && documents.back()[0].compare(0, kDocKey, r, 0, kDocKey) == 0) {
      documents.back().push_back(r);
    } else {
      documents.push_back({r});
    }
  }

  int printed = 0, spool = -1, output = -1;
  for (const auto& doc : documents) {
    const char* first = doc[0].data();
    if (first[kRegistered] != 'y') continue;
    const char status = first[kRegStatus];
    bool changed = false;
    if (status == '2' || status == '3') {
      // `changed` is lent to the call as its VAT flag and then overwritten by the comparison's
      // result. Result 2 leads to a slip, and so does 0, where no history was found.
      changed = plipst_reg_compare(batch, history, first, &changed) != 1;
    }
    // Status "1" prints without a comparison, "2" or "3" needs a difference, and another value
    // prints nothing.
    if (status != '1' && !changed) continue;
    if (printed == 0) {
      // Opened at the first slip so that a run with nothing to print leaves no spool; if opening
      // fails, `printed` is still 0 and the function returns that.
      if (fw::spoolopn(fw::kSpoolReport, fw::getprog(), &spool, &output, "reg_slip") != 0) break;
      fw::useprint("print_form", spool);
    } else {
      fw::print_new_page(spool);  // each slip on a page of its own
    }
    ++printed;
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    fw::printfld("page_header", "date", fw::Getsysdate(), "time", fw::Getsystime(), "comp_name1",
                 address[0].c_str(), "comp_name2", address[1].c_str(), "comp_name3",
                 address[2].c_str(), "comp_name4", address[3].c_str(), "comp_name5",
                 address[4].c_str(), "comp_name6", address[5].c_str(), nullptr);
    char amount[48];
    std::snprintf(amount, sizeof amount, amount_format, GetD(first, kValue));
    char order[16];
    std::snprintf(order, sizeof order, "%-10.10s", plipst_po_numbers(prpi, doc).c_str());
    // The Text temporaries live until the call ends, so their c_str pointers are valid throughout
    // it; nullptr closes the list of names and values.
    fw::printfld("header", "supplier", Text(first, kSupplier, 8).c_str(), "supplier_name",
                 Text(first, kSupplierName, 34).c_str(), "invoice_no",
                 Text(first, kInvoice, 10).c_str(), "authorisor",
                 Text(first, kAuthoriser, 12).c_str(), "auth_date",
                 Text(first, kAuthDate, 10).c_str(), "ap_invoice_no",
                 Text(first, kSecondRef, 12).c_str(), "our_reference",
                 Text(first, kOurRef, 10).c_str(), "invoice_date",
                 Text(first, kInvoiceDate, 10).c_str(), "inv_due_date",
                 Text(first, kDueDate, 10).c_str(), "header_amount", amount, "po_order_no",
                 order, nullptr);
    bool first_line = true;
    for (const std::string& r : doc) {
      PlipstProjects projects;
      plipst_projects_read(prpi, r.c_str(), &projects);
      for (int n = 0; n < 10; ++n) {
        const std::string code = Text(r.data(), kCodes + 18 * n, 18);
        // The very first slot prints even when empty, so a slip has at least one detail line. If
        // the first row has codes in slots 0 and 2, those two print and its other slots are
        // skipped unless they carry a project.
        if (!first_line && code.empty() && projects.project[n].empty()) continue;
        first_line = false;
        std::string description;
        char nl_key[24];
        std::snprintf(nl_key, sizeof nl_key, "%.16s", code.c_str());
        char master[kNlMastRowLength + 1] = {};
        // Without the master table, a code or a matching record, the description stays empty and
        // the line still prints.
        if (nlmast >= 0 && !code.empty() &&
            ARead(nlmast, fw::kReadDirect, nl_key, 1, 0, master, kNlMastRowLength) >= 0) {
          description = Text(master, kNlmastDescOffset, kNlmastDescSize);
        }
        std::snprintf(amount, sizeof amount, amount_format, GetD(r.data(), kLineBase + 8 * n));
        fw::printfld("details", "nl_code", code.c_str(), "nl_desc", description.c_str(),
                     "line_amount", amount, "goods_vat", Text(r.data(), kLineTypes + 2 * n, 2).c_str(),
                     "purchase_order", projects.order[n].c_str(), nullptr);
      }
    }
  }
  if (printed > 0) {
    fw::endprint("print_form");
    fw::spoolcl(spool, output);
  }
  if (nlmast >= 0) fw::dbi_close(nlmast);
  if (prpi >= 0) fw::dbi_close(prpi);
  // Reached on every path, since the loops above leave by break or continue and not by return, so
  // saveapp gets its matching restapp.
  fw::restapp();
  return printed;
}

}  // namespace tp
