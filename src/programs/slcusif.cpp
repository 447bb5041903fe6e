#include "programs/slcusif.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency_codes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "programs/interface_files.h"
#include "programs/party_import.h"
#include "programs/program_entry.h"
#include "salesdocs/ec_trade.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Fields of a customer record.
enum CustomerField {
  kCode, kAlpha, kName, kAdd1, kAdd5 = kAdd1 + 4, kCreditCat, kVatCode, kCode646, kCurrency,
  kCode656, kCode664, kCode672, kInvoiceRef, kStatementRef, kGroupRef, kDateCreated, kAnalysisA,
  kAnalysisB, kAnalysisC, kPostCode, kCode790, kCreditLimit, kText1252, kText1283, kCode1065,
  kCode1449, kCode849, kContacts
};

// The layout variant of system key SLCUSIF that selects the short layout.
constexpr char kShortLayout[] = "18072";

std::vector<PartyField> MakeFields(bool short_layout) {
  std::vector<PartyField> f = {
      {1, 8, 0, 8, 10, 0, 8, false},
      {9, 8, 14, 9, 10, 10, 8, false},
      {17, 32, 24, 33, 34, 20, 33, false},
  };
  for (int n = 0; n < 5; ++n) f.push_back({49 + 32 * n, 32, 58 + 34 * n, 33, 34, 54 + 65 * n, 64, false});
  f.push_back({209, 1, 228, 1, 2, 642, 1, false});
  f.push_back({210, 1, 230, 1, 2, 644, 1, false});
  f.push_back({211, 1, 232, 5, 6, 646, 5, false});
  f.push_back({212, 3, 238, 3, 4, 652, 3, false});
  f.push_back({215, 6, 242, 7, 8, 656, 7, false});
  f.push_back({221, 6, 250, 7, 8, 664, 7, false});
  f.push_back({227, 6, 258, 7, 8, 672, 7, false});
  f.push_back({233, 8, 266, 9, 10, 680, 9, false});
  f.push_back({241, 8, 276, 9, 10, 690, 9, false});
  f.push_back({249, 8, 286, 9, 10, 700, 9, false});
  f.push_back({257, 8, 296, 9, 10, 720, 9, false});
  f.push_back({265, 10, 306, 11, 12, 730, 11, false});
  f.push_back({275, 10, 318, 11, 12, 742, 11, false});
  f.push_back({short_layout ? 372 : 722, 10, 330, 11, 12, 754, 11, false});
  f.push_back({285, 8, 342, 15, 16, 1187, 64, false});
  f.push_back({295, 3, 358, 3, 4, 790, 3, false});
  f.push_back({300, 8, 376, 9, 10, -1, 0, false});  // credit limit: a number
  f.push_back({340, 16, 420, 17, 18, 1252, 30, false});
  f.push_back({356, 16, 438, 17, 18, 1283, 30, false});
  f.push_back({short_layout ? 382 : 732, 2, 362, 11, 12, 1065, 10, true});
  f.push_back({short_layout ? 0 : 734, 3, -1, 0, 0, 1449, 3, true});
  f.push_back({short_layout ? 0 : 737, 3, -1, 0, 0, 849, 3, true});
  // The short layout carries no contacts; the staging row always does.
  for (int n = 0; n < 5; ++n) {
    f.push_back({short_layout ? 0 : 372 + 70 * n, 20, 456 + 22 * n, 21, 22, -1, 0, false});
    f.push_back({short_layout ? 0 : 392 + 70 * n, 30, 566 + 32 * n, 31, 32, -1, 0, false});
    f.push_back({short_layout ? 0 : 422 + 70 * n, 20, 726 + 22 * n, 21, 22, -1, 0, false});
  }
  return f;
}

const PartyNames kNames = [] {
  PartyNames n{};
  n.import.ledger = "sl";
  n.import.application = "customer_interface";
  n.import.version_label = "ZQ/1.15";
  n.import.report_id = "F7658C7B-AF46-4ba5-B8CA-24CE78B4D7F8";
  n.import.program_code = "slcusif";
  n.import.files_key = "SLFILESDD";
  n.import.import_dir_key = "SLCUSASCDD";
  n.import.audit_key = "SLCIFAUDIT";
  n.import.done_dir_key = "SLCASCDONE";
  n.import.list_prefix = "slf";
  n.import.trial_prefix = "slt";
  n.import.list_key_length = 14;
  n.import.created_field = "cust_created";
  n.update_key = "SLCUSTUPD";
  n.ifname_key = "SLIFNAME";
  n.party_file = "slcust.m";
  n.party_dict = "slcust";
  n.contact_file = "slcont.m";
  n.contact_dict = "slcont";
  n.staging_dict = "slcusstg";
  n.contact_trial_prefix = "slc";
  n.row_length = slcust::kRowLength;
  n.staging_length = slcusstg::kRowLength;
  n.stage_type_offset = slcusstg::kRecordType;
  n.stage_flag_offset = slcusstg::kProcessed;
  n.stage_date_offset = slcusstg::kProcessedDate;
  n.line_width = 750;
  n.line_buffer = 799;
  n.party_field = "customer_no";
  n.name_field = "customer_name";
  n.deleted_field = "cust_deleted";
  n.blank_msg = "customer_blank";
  n.on_file_msg = "customer_on_file";
  n.not_on_file_msg = "customer_not_on_file";
  n.locked_msg = "customer_locked";
  n.accepted_msg = "customer_accepted";
  n.created_msg = "customer_created";
  n.updated_msg = "customer_updated";
  n.deleted_msg = "customer_deleted";
  return n;
}();

class CustomerImport : public PartyImport {
 public:
  CustomerImport(int argc, char** argv) : PartyImport(kNames, argc, argv) {}

 protected:
  const std::vector<PartyField>& fields() const override {
    static const std::vector<PartyField> full = MakeFields(false);
    static const std::vector<PartyField> short_fields = MakeFields(true);
    return short_layout_ ? short_fields : full;
  }
  int first_contact_field() const override { return kContacts; }
  int date_field() const override { return kDateCreated; }
  bool trial_replaces() const override { return std::strcmp(update_allowed_, "YES") == 0; }

  void read_party_keys(int sysdir) override {
    char value[32] = {};
    if (fw::t_rdsys(sysdir, "SLCUSIF", value, 1, 1)) short_layout_ = rtrimmed(value) == kShortLayout;
  }

  std::string check_fields() override {
    std::string buffer(slcust::kRowLength, '\0');
    if (read_party(party_code_, buffer.data(), 0)) {
      exists_ = -1;
      row_ = buffer;
      if (std::strcmp(update_allowed_, "YES") != 0) return fw::fmsg("customer_on_file", nullptr);
    }
    const std::pair<int, const char*> refs[] = {{kInvoiceRef, "invref_not_found"},
                                                {kStatementRef, "statref_not_found"},
                                                {kGroupRef, "groupref_not_found"}};
    for (auto [field, id] : refs) {
      std::string ref = rtrimmed(value(field).c_str());
      if (ref.empty() || ref == party_code_) continue;
      // Read into a buffer of its own: the row being built stays.
      if (!read_party(ref.c_str(), buffer.data(), 0)) return fw::fmsg(id, nullptr);
    }
    if (!blank(kCurrency) && !ce_curr_valid(rtrimmed(value(kCurrency).c_str()).c_str())) {
      return fw::fmsg("invalid_currency", rtrimmed(value(kCurrency).c_str()).c_str(), nullptr);
    }
    // An empty code reads as a blank.
    const std::string vat = value(kVatCode);
    const char c = vat.empty() ? ' ' : vat[0];
    if (c != ' ' && (c < 'A' || c > 'Z')) return fw::fmsg("invalid_vat_code", vat.c_str(), nullptr);
    return "";
  }

  std::string check_after_date() override {
    std::string text = value(kCreditLimit);
    if (fw::numchk(text.c_str(), &credit_limit_, 2) != 0) {
      return fw::fmsg("invalid_credlim", rtrimmed(text.c_str()).c_str(), nullptr);
    }
    if (text.find_first_not_of(' ') == std::string::npos) credit_limit_ = 0;
    return "";
  }

  void fill_own_columns(char* row, bool is_new) override {
    std::memcpy(row + slcust::kCreditLimit, &credit_limit_, sizeof credit_limit_);
    if (short_layout_) {
      put_text(row, slcust::kCode1449, 3, std::string(row + slcust::kCode672, strnlen(row + slcust::kCode672, 3)));
    }
    if (!is_new) return;
    put_text(row, 807, 1, "N");
    row[873] = ' ';
    row[874] = 'Y';
    row[875] = ' ';
    row[876] = 'N';
    row[1063] = 'Y';
    row[1064] = 'N';
    put_text(row, 1345, 1, "N");
    put_text(row, 1447, 1, "N");
    const double zero = 0;
    for (int offset : {817, 825, 833, 841, 1179}) std::memcpy(row + offset, &zero, sizeof zero);
  }

  void delete_related(const char* code, const char* /*name*/) override {
    if (ec_trade_in_use()) ec_ext_delete(code, kEcCustomer, -1, 0, nullptr);
  }

 private:
  bool short_layout_ = false;
  double credit_limit_ = 0;
};

}  // namespace

int slcusif(int argc, char** argv) {
  CustomerImport program(argc, argv);
  return program.run_party();
}

}  // namespace tp
