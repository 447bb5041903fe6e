/*
 * Supplies the supplier side of the party import: a field map, a set of names, and the checks and
 * side effects that apply only to suppliers. The entry point builds one SupplierImport on the
 * stack and hands control to the inherited run, which reaches this code through the overridden
 * methods. The check methods share one convention: an empty string accepts the record and any
 * other text is the message that refuses it. The system keys read at the start decide later how
 * deep the deletion check goes and which optional ledgers are touched.
 */
#include "programs/plsupif.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency_codes.h"
#include "foundation/narratives.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/syskeys.h"
#include "maintenance/plsupp.h"
#include "programs/interface_files.h"
#include "programs/party_import.h"
#include "programs/program_entry.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/legal_paper.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Fields of a supplier record.
enum SupplierField {
  // The order must match the entries pushed by MakeFields, because a name here is the index of its
  // entry. For example kPaymentRef counts to 30, and entry 30 is the one at file column 523 and
  // row offset 852. kAnalysisF is set to kAnalysisA + 5 so that the four unnamed analysis fields
  // between them keep their places; kContacts, 33, is the first of the contact entries.
  kCode, kAlpha, kName, kAdd1, kAdd2, kAdd3, kAdd4, kAdd5, kTelephone, kFax, kTelex, kBtx,
  kPaymentType, kPaymentInd, kPaymentTerm, kCurrency, kBankAccount, kBankSort, kBankName,
  kBankBranch, kDateCreated, kAnalysisA, kAnalysisF = kAnalysisA + 5, kAccountType, kPriceList,
  kSpecialPrice, kPaymentRef, kVatRegNo, kVatType, kContacts
};

std::vector<PartyField> MakeFields() {
  std::vector<PartyField> f = {
      {1, 8, 0, 8, 10, 0, 8, false},          {9, 8, 14, 9, 10, 10, 8, false},
      {17, 32, 24, 33, 34, 20, 33, false},    {49, 32, 58, 33, 34, 54, 64, false},
      {81, 32, 92, 33, 34, 119, 64, false},   {113, 32, 126, 33, 34, 184, 64, false},
      {145, 32, 160, 33, 34, 249, 64, false},
      // Address line 5 is kept in the sixth address column, the telephone
      // in the fifth.
      {177, 32, 194, 33, 20, 923, 64, false}, {209, 32, 214, 33, 34, 314, 64, false},
      {241, 30, 248, 31, 32, 988, 30, false}, {271, 30, 280, 31, 32, 1019, 30, false},
      {301, 30, 312, 31, 32, 1050, 30, false}, {331, 1, 344, 1, 2, 664, 1, false},
      {332, 1, 346, 1, 2, 650, 1, false},     {333, 10, 348, 11, 2, 652, 11, false},
      {343, 3, 350, 3, 4, 642, 3, false},     {346, 20, 354, 21, 22, 666, 21, false},
      {366, 20, 376, 21, 22, 688, 21, false}, {386, 30, 398, 31, 32, 710, 31, false},
      {416, 30, 430, 31, 32, 742, 31, false}, {446, 8, 462, 9, 10, 786, 11, false},
  };
  // The six analysis codes lie in two separate stretches of the supplier row with different
  // widths, so their offsets come from a table, while file and staging positions are computed: n =
  // 5 gives file column 504 and staging offset 532.
  const int analysis_rows[6] = {798, 810, 822, 862, 873, 884};
  const int analysis_widths[6] = {11, 11, 11, 10, 10, 10};
  for (int n = 0; n < 6; ++n) {
    f.push_back({454 + 10 * n, 10, 472 + 12 * n, 11, 12, analysis_rows[n], analysis_widths[n], false});
  }
  f.push_back({514, 3, 544, 3, 4, 1102, 3, false});
  f.push_back({517, 3, 548, 3, 4, 1081, 3, false});
  f.push_back({520, 3, 552, 3, 4, 1085, 3, false});
  f.push_back({523, 8, 556, 9, 10, 852, 9, false});
  f.push_back({881, 16, 566, 17, 18, 906, 16, false});
  f.push_back({897, 10, 584, 11, 12, 895, 10, false});
  // Contact texts have no column in the supplier row, hence -1 and 0. In the file the three texts
  // of one contact lie together, 70 columns per contact, but staging groups them by kind: the
  // second contact (n = 1) is at file columns 601, 621 and 651 and at staging offsets 618, 738 and
  // 888.
  for (int n = 0; n < 5; ++n) {
    f.push_back({531 + 70 * n, 20, 596 + 22 * n, 21, 22, -1, 0, false});
    f.push_back({551 + 70 * n, 30, 706 + 32 * n, 31, 32, -1, 0, false});
    f.push_back({581 + 70 * n, 20, 866 + 22 * n, 21, 22, -1, 0, false});
  }
  return f;
}

// Built once, before the program object that refers to it. The braces zero every member first, so
// a name not set here is null or zero rather than undefined.
const PartyNames kNames = [] {
  PartyNames n{};
  n.import.ledger = "pl";
  n.import.application = "supplier_interface";
  n.import.version_label = "ZQ/1.9";
  n.import.report_id = "64855600-734B-4883-AC27-D6E002CC6FC9";
  n.import.program_code = "plsupif";
  n.import.files_key = "PLFILESDD";
  n.import.import_dir_key = "PLSUPASCDD";
  n.import.audit_key = "PLSIFAUDIT";
  n.import.done_dir_key = "PLSASCDONE";
  n.import.list_prefix = "plf";
  n.import.trial_prefix = "plt";
  n.import.list_key_length = 14;
  n.import.created_field = "supp_created";
  n.update_key = "PLSUPPUPD";
  n.ifname_key = "PLIFNAME";
  n.party_file = "plsupp.m";
  n.party_dict = "plsupp";
  n.contact_file = "plcont.m";
  n.contact_dict = "plcont";
  n.staging_dict = "plsupstg";
  n.contact_trial_prefix = "plc";
  n.row_length = plsupp::kRowLength;
  n.staging_length = plsupstg::kRowLength;
  n.stage_type_offset = plsupstg::kRecordType;
  n.stage_flag_offset = plsupstg::kProcessed;
  n.stage_date_offset = plsupstg::kProcessedDate;
  n.line_width = 920;
  n.line_buffer = 949;
  n.party_field = "supplier_no";
  n.name_field = "supplier_name";
  n.deleted_field = "supp_deleted";
  n.blank_msg = "supplier_blank";
  n.on_file_msg = "supplier_on_file";
  n.not_on_file_msg = "supplier_not_on_file";
  n.locked_msg = "supplier_locked";
  n.accepted_msg = "supplier_accepted";
  n.created_msg = "supplier_created";
  n.updated_msg = "supplier_updated";
  n.deleted_msg = "supplier_deleted";
  return n;
}();

class SupplierImport : public PartyImport {
 public:
  SupplierImport(int argc, char** argv) : PartyImport(kNames, argc, argv) {}

 protected:
  const std::vector<PartyField>& fields() const override {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::vector<PartyField> f = MakeFields();
    return f;
  }
  int first_contact_field() const override { return kContacts; }
  int date_field() const override { return kDateCreated; }
  bool trial_replaces() const override { return false; }

  // A key that is absent leaves its member at the initial value: level 0, not installed, empty
  // directory. Only "YES", trailing blanks aside, counts as installed.
  void read_party_keys(int sysdir) override {
    char value[32] = {};
    if (fw::t_rdsys(sysdir, "PLCHKFILES", value, 1, 1)) check_level_ = std::atoi(value);
    auto yes = [&](const char* key) {
      char v[32] = {};
      return fw::t_rdsys(sysdir, key, v, 1, 1) && rtrimmed(v) == "YES";
    };
    bc_installed_ = yes("BC_INSTAL");
    po_installed_ = yes("PO_INSTAL");
    st_installed_ = yes("ST_INSTAL");
    fw::t_rdsys(sysdir, "BCFILESDD", bc_dir_, 1, 1);
    fw::t_rdsys(sysdir, "POFILESDD", po_dir_, 1, 1);
    fw::t_rdsys(sysdir, "STFILESDD", st_dir_, 1, 1);
  }

  std::string check_fields() override {
    std::string buffer(plsupp::kRowLength, '\0');
    // The supplier named as payment reference must already be on file; this is tested before the
    // record's own code is looked up.
    if (!blank(kPaymentRef) && !read_party(rtrimmed(value(kPaymentRef).c_str()).c_str(), buffer.data(), 0)) {
      return fw::fmsg("invalid_payment_ref", rtrimmed(value(kPaymentRef).c_str()).c_str(), nullptr);
    }
    // exists_ and row_ are set before the update permission is tested, so they describe the stored
    // supplier even when the record is then refused.
    if (read_party(party_code_, buffer.data(), 0)) {
      exists_ = -1;
      row_ = buffer;
      if (std::strcmp(update_allowed_, "YES") != 0) return fw::fmsg("supplier_on_file", nullptr);
    }
    if (!blank(kCurrency) && !ce_curr_valid(rtrimmed(value(kCurrency).c_str()).c_str())) {
      return fw::fmsg("invalid_currency", rtrimmed(value(kCurrency).c_str()).c_str(), nullptr);
    }
    return "";
  }

  std::string check_after_date() override {
    std::string type = rtrimmed(value(kVatType).c_str());
    // Unlike the currency, a blank VAT type is not exempt and goes through the code check as well.
    if (!nacode_check("006", type.c_str(), 0, 1)) return fw::fmsg("invalid_vattype", nullptr);
    return "";
  }

  // The supplier's records on file, by PLCHKFILES: 1 items, invoices, cash
  // and journals; 2 also purchase orders, stock items naming the supplier
  // and suppliers paid through it. A table that cannot be opened refuses
  // the deletion too: its records cannot be ruled out.
  std::string check_delete() override {
    // Any level other than 1 or 2, including a missing or non-numeric key (atoi gives 0), lets the
    // deletion through without a search.
    if (check_level_ != 1 && check_level_ != 2) return "";
    char code[16];
    // Keys hold the code blank-padded to 8 characters: "AB12" is searched as "AB12" and four
    // blanks.
    std::snprintf(code, sizeof code, "%-8.8s", party_code_);
    // Reports through opened whether the table could be read, since a plain false would look the
    // same as "no rows". The read passes no row buffer because only existence matters.
    auto has_rows = [&](const std::string& path, int key_index, bool* opened) {
      int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
      *opened = h >= 0;
      if (h < 0) return false;
      char key[32];
      std::snprintf(key, sizeof key, "%s", code);
      bool found = ARead(h, fw::kReadDirect, key, key_index, 0, nullptr, 0) >= 0;
      fw::dbi_close(h);
      return found;
    };
    bool opened = false;
    for (const char* table : {"plitem.m", "plinv.m", "plcash.m", "pljrn.m"}) {
      bool found = has_rows(std::string(ledger_dir_) + table, 2, &opened);
      if (!opened) return fw::fmsg("check_table_error", table, nullptr);
      if (found) return fw::fmsg("records_on_file", table, nullptr);
    }
    if (check_level_ != 2) return "";
    // Tested only when installed, so a site without purchase orders is not refused for lacking the
    // table.
    if (po_installed_) {
      bool found = has_rows(std::string(rtrimmed(po_dir_)) + "pohead.m", 3, &opened);
      if (!opened) return fw::fmsg("check_table_error", "pohead.m", nullptr);
      if (found) return fw::fmsg("records_on_file", "pohead.m", nullptr);
    }
    if (st_installed_) {
      int h = AOpen((rtrimmed(st_dir_) + "stock.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
      if (h < 0) return fw::fmsg("check_table_error", "stock.m", nullptr);
      std::string row(1734, '\0');
      char key[64] = {};
      bool found = false;
      fw::dbi_scroll(h, 1);
      // Stock rows are scanned from the first one until a match; testing found before the read
      // stops the scan without fetching another row.
      for (int mode = fw::kReadFirst; !found && ARead(h, mode, key, 1, 0, row.data(), 1734) >= 0;
           mode = fw::kReadNext) {
        // The stored code may be blank-padded or end early with a NUL. For "AB12", a padded slot
        // matches the first comparison, and a slot with the NUL after four characters matches the
        // second, which trims before comparing.
        found = std::strncmp(row.data() + 592, code, 8) == 0 ||
                (std::strlen(row.data() + 592) < 8 &&
                 rtrimmed(std::string(row.data() + 592, strnlen(row.data() + 592, 8)).c_str()) ==
                     party_code_);
      }
      fw::dbi_close(h);
      if (found) return fw::fmsg("records_on_file", "stock.m", nullptr);
    }
    int h = AOpen((std::string(ledger_dir_) + "plsupp.m").c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
    if (h < 0) return fw::fmsg("check_table_error", "plsupp.m", nullptr);
    std::string row(plsupp::kRowLength, '\0');
    char key[64] = {};
    bool found = false;
    for (int mode = fw::kReadFirst;
         !found && ARead(h, mode, key, 1, 0, row.data(), plsupp::kRowLength) >= 0;
         mode = fw::kReadNext) {
      // Offset 852 is the payment reference column that MakeFields fills; the two must change
      // together.
      std::string ref = rtrimmed(std::string(row.data() + 852, strnlen(row.data() + 852, 9)).c_str());
      std::string own = rtrimmed(std::string(row.data(), strnlen(row.data(), 8)).c_str());
      // The supplier's own row is passed over, so one that is paid through itself can still be
      // deleted.
      found = own != party_code_ && ref == party_code_;
    }
    fw::dbi_close(h);
    if (found) return fw::fmsg("records_on_file", "plsuppm", nullptr);
    return "";
  }

  // Fills columns that the field map does not supply. The first group is written whatever is_new
  // says.
  void fill_own_columns(char* row, bool is_new) override {
    put_text(row, 646, 3, "");   // letter_code
    put_text(row, 1089, 5, "");  // discount_code
    row[1095] = '\0';
    put_text(row, 1096, 3, "");  // supp_cat
    put_text(row, 1106, 2, "");  // sett_cat
    put_text(row, 1100, 1, "N");  // edi
    put_text(row, 1109, 1, "N");  // u_citdet
    // Written for a new row only, so an update keeps the stored values, including the two amounts
    // at 836 and 844.
    if (is_new) {
      put_text(row, 774, 11, "");
      put_text(row, 834, 1, "N");  // balance_forward
      const double zero = 0;
      // Copied bytewise because offset 836 is not a multiple of 8, so the address need not be
      // aligned for a double.
      std::memcpy(row + 836, &zero, sizeof zero);
      std::memcpy(row + 844, &zero, sizeof zero);
    }
  }

  // Each step stands alone: a BC table that cannot be opened, or a row not found in it, is passed
  // over and the remaining steps still run.
  void delete_related(const char* code, const char* name) override {
    char key[32];
    if (bc_installed_) {
      int h = AOpen((rtrimmed(bc_dir_) + "bcbssup.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
      std::snprintf(key, sizeof key, "%-8.8s", code);
      char row[70];
      if (h >= 0 && ARead(h, fw::kReadDirect, key, 1, 1, row, sizeof row) >= 0) AErase(h);
      if (h >= 0) fw::dbi_close(h);
    }
    if (ec_trade_in_use()) ec_ext_delete(code, kEcSupplier, -1, 0, "");
    // Never with a blank code: that would erase whatever row the slot is on.
    if (code[0] != '\0') {
      // The error code is put back after the legal-paper deletion, so that its outcome does not
      // replace the one already there.
      int saved = *fw::Geterrcode();
      lp_delete(1, code, kLpSupplier);
      *fw::Geterrcode() = saved;
    }
    purge_certificates(code);
    run_log_message(fw::fmsg("supp_del_msg", code, name, nullptr));
  }

 private:
  // Erases the supplier's rows of "plcit.m" (their first 8 characters are
  // the supplier code); a row locked by another user is read again.
  void purge_certificates(const char* code) {
    int h = AOpen((std::string(ledger_dir_) + "plcit.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    if (h < 0) return;
    char padded[16];
    std::snprintf(padded, sizeof padded, "%-8.8s", code);
    char key[64];
    std::snprintf(key, sizeof key, "%s", padded);
    std::string row(750, '\0');
    // A row whose reference is blank has the code alone as its key: the
    // direct read finds it; otherwise it positions before the first row.
    int mode = fw::kReadDirect;
    if (ARead(h, mode, key, 1, 1, row.data(), 750) >= 0) {
      AErase(h);
    } else if (*fw::Geterrcode() == fw::kStatusRowLocked) {
      // Waited for below like every other row.
      ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    }
    // Goes on from the position the direct read left, in key order, so the supplier's remaining
    // rows follow one another.
    mode = fw::kReadNext;
    for (;;) {
      int status = ARead(h, mode, key, 1, 1, row.data(), 750);
      if (status < 0 && *fw::Geterrcode() == fw::kStatusRowLocked) continue;
      if (status < 0) break;
      // The first row of another supplier ends the run of rows. It was read with a lock, so it is
      // unlocked rather than erased. Comparing all 8 padded characters keeps "AB1" from taking the
      // rows of "AB12".
      if (std::strncmp(row.data(), padded, 8) != 0) {
        fw::dbi_unlock(h);
        break;
      }
      AErase(h);
    }
    fw::dbi_close(h);
  }

  int check_level_ = 0;
  bool bc_installed_ = false, po_installed_ = false, st_installed_ = false;
  char bc_dir_[32] = {}, po_dir_[32] = {}, st_dir_[32] = {};
};

}  // namespace

int plsupif(int argc, char** argv) {
  SupplierImport program(argc, argv);
  return program.run_party();
}

}  // namespace tp
