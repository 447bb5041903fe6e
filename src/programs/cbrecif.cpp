/*
 * Imports cash-book receipts by giving the shared cash-book document handling its receipt names,
 * words and settings. In the customer layout each input file passes through two hooks: before_file
 * moves the customer's file aside and writes a converted copy under its name, and after_file puts
 * the customer's file back. The hooks share converted_ and set_aside_, which describe one file at
 * a time, so after_file has to run before the next before_file. Conversion goes line by line, and
 * a line that cannot be converted is refused without stopping the rest.
 */
#include "programs/cbrecif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "programs/cbpmtif.h"
#include "programs/customer_layout.h"
#include "programs/interface_files.h"

namespace tp {

namespace {

// The values are matched to the fields of ImportNames by position, so a field added or moved there
// needs the same change here.
const ImportNames kReceiptNames = {"cb",
                                   "cash_book_interface",
                                   "ZQ/1.14",
                                   "E0317567-B9A6-4e44-9DE5-08D16CBBB813",
                                   "cbrecif",
                                   "CBFILESDD",
                                   "CBPERIOD",
                                   "CBPERS",
                                   "CBRECASCDD",
                                   "CBIFAUDIT",
                                   "CBIASCDONE",
                                   "CBIDEFAULT",
                                   "CBLASTREC",
                                   "CBIMPBATNO",
                                   "CBIMPEFF",
                                   "CBIMPBANK",
                                   "CBRECIFTYP",
                                   "CBRECIVAT",
                                   "CBISKIPHDR",
                                   "cbi",
                                   "cbrt",
                                   14,
                                   "cbbatch",
                                   cbbatch::kRowLength,
                                   8,
                                   99999999.0,
                                   "receipt_no",
                                   "payee_no",
                                   nullptr,
                                   "rec_created",
                                   "rec_read",
                                   "rec_accepted",
                                   "rec_err"};

// Also filled by position, in the order of CashBookWords. CashBookImport keeps a reference to this
// object, not a copy, so it must live as long as the import does; a namespace-level constant does.
const CashBookWords kReceiptWords = {'R',
                                     "blank_receipt_no",
                                     "rec_in_this_batch",
                                     "payment_batch",
                                     "invalid_receipt_date",
                                     "invalid_rec_val",
                                     "receipt_accepted",
                                     "receipt_created"};

class ReceiptsImport : public CashBookImport {
 public:
  ReceiptsImport(int argc, char** argv)
      : CashBookImport(kReceiptNames, kReceiptWords, argc, argv) {}

 protected:
  const char* end_of_document_name() const override { return "EndOfReceipt"; }
  // Follows LOCALDEC once read_own_keys has run; until then it gives the initial 2.
  int value_decimals() const override { return local_dec_; }
  // Tied to the customer layout because BuildQUILLMORFile writes fixed-column lines.
  bool fixed_type_only() const override { return customer_layout(); }
  bool report_on() const override { return report_on_; }
  const char* special_message() const override {
    return customer_layout() ? "** This version is for Quillmor Publishing format files **" : "";
  }

  void read_own_keys(int sysdir) override {
    char value[32] = {};
    // Without a LOCALDEC key the value is 2. A key of "3" gives 3, and a text that does not start
    // with a number gives 0, as atoi does.
    local_dec_ = fw::t_rdsys(sysdir, "LOCALDEC", value, 1, 1) ? std::atoi(value) : 2;
    // Only the exact text "NO" turns the report off; "no" in lower case leaves it on.
    report_on_ = std::strcmp(syskey_val("CBRECIFPRT", "00"), "NO") != 0;
  }

  void before_file(const std::string& name) override {
    // Cleared before any return, so that a file that is not converted never makes after_file
    // rename the previous file's set-aside copy.
    converted_ = false;
    if (!customer_layout()) return;
    // BuildQUILLMORFile takes no arguments, so the name reaches it through this member.
    current_file_ = name;
    gosub_own(&ReceiptsImport::BuildQUILLMORFile, "BuildQUILLMORFile");
  }

  void after_file(const std::string& name) override {
    if (!converted_) return;
    std::string path = std::string(import_dir_) + name;
    // The customer's file takes the converted copy's place in one step.
    fw::trename(set_aside_.c_str(), path.c_str());
    // A second call for the same file then does nothing.
    converted_ = false;
  }

  // Converts the customer's file into the standard fixed layout under its
  // own name; the customer's file is kept aside until the file was read.
  void BuildQUILLMORFile() {
    subroutine("BuildQUILLMORFile");
    const std::string name = rtrimmed(current_file_.c_str());
    std::string path = std::string(import_dir_) + name;
    // The customer's file is read as any input is: a file refused here is
    // left alone, and the file loop refuses it in turn.
    fw::TextFile in(fw::open_input_file(import_dir_, name, nullptr));
    if (!in) return;
    char aside[64];
    std::snprintf(aside, sizeof aside, "qm%d.cbr", fw::uniqueno());
    // The set-aside name is in the import directory too, so the rename stays within one directory.
    set_aside_ = std::string(import_dir_) + aside;
    // The customer's file was opened before this rename, and the loop below goes on reading it
    // through that open stream. If the rename fails, converted_ stays false and the file keeps its
    // place.
    if (fw::trename(path.c_str(), set_aside_.c_str()) != 0) return;
    // Set before the copy is opened: if that open fails, after_file still brings the customer's
    // file back.
    converted_ = true;
    fw::TextFile out(fw::topen(path.c_str(), "w"));
    if (!out) return;
    // The converted copy is written to be read by this run.
    fw::forget_run_output(path.c_str());
    // The defaults hold a plain pointer into this string, so it must outlive the loop.
    std::string bank = rtrimmed(bank_);
    ReceiptDefaults defaults = {batch_, bank.c_str(), default_code_, default_vat_};
    char line[513];
    std::string converted;
    bool overlong = false;
    while (read_input_line(in.get(), line, sizeof line, &overlong)) {
      if (overlong) {
        // Refused whole rather than converted from its first part.
        fw::s_cpsubstr(doc_no_, line, 124, 10, sizeof doc_no_);
        fw::s_cpsubstr(party_, line, 20, 8, sizeof party_);
        char width[16];
        // The buffer's last byte is for the NUL, so the width reported is 512.
        std::snprintf(width, sizeof width, "%d", static_cast<int>(sizeof line) - 1);
        refuse(fw::fmsg("line_too_long", width, nullptr));
        // The document number and party were set for this refusal alone; emptied, they do not
        // carry over to a later message.
        doc_no_[0] = party_[0] = '\0';
        continue;
      }
      // A refused line adds nothing to the copy, while a converted one adds its header and detail
      // together, so the copy holds no header without its detail.
      switch (convert_receipt_line(line, defaults, &converted)) {
        case ConvertResult::kConverted:
          std::fputs(converted.c_str(), out.get());
          break;
        case ConvertResult::kBadAmount:
        case ConvertResult::kAmountTooLong: {
          // The line is refused rather than written with a cut amount.
          char amount[20];
          fw::s_cpsubstr(amount, line, 52, 16, sizeof amount);
          fw::s_cpsubstr(doc_no_, line, 124, 10, sizeof doc_no_);
          fw::s_cpsubstr(party_, line, 20, 8, sizeof party_);
          refuse(fw::fmsg("amount_too_long", rtrimmed(amount).c_str(), nullptr));
          doc_no_[0] = party_[0] = '\0';
          break;
        }
      }
    }
  }

  int local_dec_ = 2;
  bool report_on_ = true;
  // True while the customer's file lies under set_aside_ and its own name is given over to the
  // converted copy.
  bool converted_ = false;
  std::string current_file_;
  std::string set_aside_;
};

}  // namespace

int cbrecif(int argc, char** argv) {
  ReceiptsImport program(argc, argv);
  return program.run_import();
}

}  // namespace tp
