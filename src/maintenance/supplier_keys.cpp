// The function keys of the supplier screen: look-ups, the sub-screens, the
// copy of another supplier, the payment-reference address, and the deletion
// of a supplier with every check that may refuse it.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "maintenance/gen_browse.h"
#include "maintenance/plcont.h"
#include "maintenance/plsupp.h"
#include "maintenance/supplier_maint.h"
#include "maintenance/text_maint.h"
#include "posting/plcit.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/legal_paper.h"
#include "table/audit_hook.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Compared with the number that fw::Getfieldnum gives, to tell whether the cursor is on the
// payment reference. Keys 2 and 8 both depend on it, so it has to match the position of that field
// on the screen.
constexpr int kPayRefField = 8;

// True for a zero-length text and for one made up of blanks only. A tab or any other character
// counts as content.
bool Empty(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// Cuts at eight characters because a code inside a row may run straight into the next field.
// Blanks are kept, so "AB" and "AB" followed by blanks give different results.
std::string Code8(const char* code) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.8s", code);
  return key;
}

// Reads the supplier's own row again (no lock) to put the table back on it.
void Reposition(const char* row, char* work) {
  // Only the caller's work buffer is filled again; entries not yet saved in the row on the screen
  // stay as they are.
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.8s", row);
  plsupp_read_key(key, 1, 0, work);
}

// The result of scanning one table of the checks.
enum class Scan { kNone, kFound, kFailed };

// Opens `name` of `dir` and reports whether a row with `code` exists on key
// 2 (`by_key2`) or, scanning key 1 from the start, a row with the code at
// `offset` (other than the supplier's own row when `skip_own`).
Scan ScanTable(const std::string& dir, const char* name, int length, const char* code,
               bool by_key2, int offset, bool skip_own) {
  const std::string path = fw::evalpath(dir.c_str(), name);
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  // A table that cannot be opened is reported apart from "nothing found", so that the callers can
  // refuse instead of going on.
  if (h < 0) return Scan::kFailed;
  Scan result = Scan::kNone;
  std::vector<char> row(static_cast<size_t>(length), '\0');
  if (by_key2) {
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%.8s", code);
    // No buffer is passed because only the status matters: zero or above means a row exists,
    // kStatusMissing means none does, and any other negative value is a failed check.
    ARead(h, fw::kReadDirect, key, 2, 0, nullptr, 0);
    const int status = *fw::Geterrcode();
    if (status >= 0) result = Scan::kFound;
    else if (status != fw::kStatusMissing) result = Scan::kFailed;
  } else {
    char key[kMaxKeyLength + 1] = {};
    // This read only sets the position for the loop below. Its own status is not tested; each
    // kReadNext is judged by itself.
    ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
    for (;;) {
      ARead(h, fw::kReadNext, key, 1, 0, row.data(), length);
      const int status = *fw::Geterrcode();
      // The normal end has to be told apart from errors before the general test for a negative
      // status. It leaves the result at kNone, which the callers take as no objection.
      if (status == fw::kStatusEndOfFile) break;
      if (status < 0) {
        result = Scan::kFailed;
        break;
      }
      // The nine characters take in the terminator of a full eight-character code, so only an
      // exact match is skipped. For code "SUP1" the row "SUP10" differs at the fifth character and
      // is still examined.
      if (skip_own && std::strncmp(row.data(), code, 9) == 0) continue;
      // A blank code matches nothing; without that test each row with a blank field at the offset
      // would count as a hit.
      if (Code8(row.data() + offset) == Code8(code) && !Empty(code)) {
        result = Scan::kFound;
        break;
      }
    }
  }
  fw::dbi_close(h);
  return result;
}

// Shows the refusal of a check table that could not be read.
void CannotCheck(const char* name) { supplier_msg("check_table_failed", name, nullptr); }

// Offers one optional check; true when the user runs it (key 9).
bool Offer(const char* question, const char* keys) {
  // The list of allowed keys ends with 0, so only 1 and 9 are accepted for this question, and the
  // list is emptied again afterwards. Key 1 therefore means that the check is skipped.
  fw::allowkey(1, 9, 0);
  const int key = fw::poplist(fw::fmsg(question, nullptr), fw::fmsg(keys, nullptr), nullptr);
  fw::allowkey(0);
  return key == 9;
}

}  // namespace

// Deletes the plcit rows of one supplier by setting the position with the code on key 1, then
// reading forward with lock and erasing row by row until a row of another supplier turns up. It
// works on a handle of its own, which leaves the position of the caller's supplier table alone.
void plcit_delete_supplier(const char* code, const char* pl_dir) {
  const std::string path = fw::evalpath(pl_dir, "plcit.m");
  const int h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
  if (h < 0) return;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.8s", code);
  ARead(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  char band[plcit::kRowLength] = {};
  char supplier[9];
  // Padded with blanks to the full eight characters, so that the comparison in the loop covers the
  // whole code. "AB" becomes "AB" and six blanks, which does not match a row of supplier "ABC".
  std::snprintf(supplier, sizeof supplier, "%-8.8s", code);
  for (;;) {
    char k[kMaxKeyLength + 1] = {};
    // The key is built anew each time round from the first 16 bytes of the row read last, the
    // first eight of which are the supplier code.
    std::memcpy(k, band, 16);
    ARead(h, fw::kReadNext, k, 1, 1, band, plcit::kRowLength);
    const int status = *fw::Geterrcode();
    // A row locked elsewhere sends the loop round again instead of ending it, so the lock delays
    // the deletion and does not cut it short.
    if (status == fw::kStatusRowLocked) continue;
    // The rows of one supplier lie together on this key, so the first different code means that
    // there are no more to come.
    if (status < 0 || std::strncmp(band, supplier, 8) != 0) break;
    if (AErase(h) < 0 || *fw::Geterrcode() < 0) break;
    fw::dbi_unlock(h);
  }
  fw::dbi_close(h);
}

// Asks which of the optional checks to run, then runs the chosen ones in the order of the table
// below. Returns -1 when nothing speaks against the deletion, also when the user declines them
// all, and 0 once a refusal has been shown. The first hit or unreadable table ends the run.
int supplier_usage_checks(const char* code, const char* pl_dir, const char* po_dir,
                          const char* st_dir, int orders_installed, int stock_installed) {
  // The question comes up only when the module is installed, because && stops before Offer. All
  // the answers are collected before the first scan starts.
  const bool orders =
      orders_installed && Offer("confirm_order_check", "order_check_fkeys");
  const bool stock = stock_installed && Offer("confirm_stock_check", "stock_check_fkeys");
  const bool payref = Offer("confirm_payref_check", "payref_check_fkeys");
  if (!orders && !stock && !payref) return -1;
  struct Check {
    bool run;
    const char* notice;
    const char* dir;
    const char* table;
    int length;
    int offset;
    bool skip_own;
    const char* refusal;
  };
  // The two numbers are the row length and the offset of the supplier code in the row: for
  // pohead.m, 1613 bytes with the code compared at bytes 22 to 29. Only plsupp.m skips the
  // supplier's own row, since a supplier that names itself as payment reference must not block its
  // own deletion.
  const Check checks[] = {
      {orders, "check_po_file", po_dir, "pohead.m", 1613, 22, false, "orders_on_file"},
      {stock, "check_st_file", st_dir, "stock.m", 1734, 592, false, "prefsupp_on_file"},
      {payref, "check_payref", pl_dir, "plsupp.m", plsupp::kRowLength, srow::kPayRef, true,
       "payref_on_file"},
  };
  // A terminated copy of at most eight characters, because ScanTable compares nine when it looks
  // for the supplier's own row.
  char own[10] = {};
  std::snprintf(own, sizeof own, "%.8s", code);
  for (const Check& c : checks) {
    if (!c.run) continue;
    fw::popup(fw::fmsg(c.notice, nullptr), nullptr);
    // Without key 2 the scan may read the whole table, so the notice stays up while it runs and is
    // taken down before a message appears.
    const Scan s = ScanTable(c.dir, c.table, c.length, own, false, c.offset, c.skip_own);
    fw::popdown();
    if (s == Scan::kFailed) {
      CannotCheck(c.table);
      return 0;
    }
    if (s == Scan::kFound) {
      supplier_msg(c.refusal, nullptr);
      return 0;
    }
  }
  return -1;
}

// Runs the batch look-ups first, then the checks the user may decline, and last the pbldet rows if
// those are in use. Returns -1 to let the deletion go on and 0 after a message has told the user
// why not.
int supplier_delete_checks(const char* pl_dir, const char* code, const char* po_dir,
                           const char* st_dir, int orders_installed, int stock_installed) {
  fw::popup(fw::fmsg("checking_delete", nullptr), nullptr);
  struct Batch {
    const char* table;
    const char* refusal;
  };
  static const Batch kBatches[] = {{"plinv.m", "unposted_inv_onfile"},
                                   {"pljrn.m", "unposted_jrn_onfile"},
                                   {"plcash.m", "unposted_csh_onfile"}};
  for (const Batch& b : kBatches) {
    // Key 2 answers with one direct read and no row data, so a row length of 0 is enough here.
    const Scan s = ScanTable(pl_dir, b.table, 0, code, true, 0, false);
    if (s == Scan::kNone) continue;
    // The notice has stayed up since before the loop and must go before either message is shown.
    // When all the batches pass, the call after the loop takes it down.
    fw::popdown();
    // A table that cannot be read proves nothing: the deletion waits.
    if (s == Scan::kFailed) CannotCheck(b.table);
    else supplier_msg(b.refusal, nullptr);
    return 0;
  }
  fw::popdown();
  if (!supplier_usage_checks(code, pl_dir, po_dir, st_dir, orders_installed, stock_installed)) {
    return 0;
  }
  // Both the system key and the feature switch must be on, otherwise this table is not opened at
  // all.
  if (syskey_yes("PR_INSTAL", "00") && using_da0552()) {
    constexpr int kPbldet = 1129;
    char key[kMaxKeyLength + 1] = {};
    char row[662] = {};
    if (file_open_msg(kPbldet, 1, 0) < 0) {
      CannotCheck("pbldet.m");
      return 0;
    }
    // The 'D' look-up sets the starting position and the 'N' reads below walk on from there.
    file_findkey(kPbldet, 1, 'D', 1, key);
    while (file_read(kPbldet, 1, 'N', 1, key, 0, row, 0) && *fw::Geterrcode() >= 0) {
      // Only rows with 'C' at byte 17 count, and in those the supplier code is taken from bytes
      // 272 to 279.
      if (row[17] == 'C' && Code8(row + 272) == Code8(code)) {
        supplier_msg("supplier_on_pbom", nullptr);
        return 0;
      }
    }
  }
  return -1;
}

// Deletes the supplier in row together with its dependent rows. Returns -1 when it is gone and 0
// when the deletion was refused, not confirmed or rolled back. The refusals run from the plain
// switch to the long scans, and the erasing starts only after the savepoint has been set.
int supplier_delete(SupplierContext* ctx, char* row, char* lp, int* apcs_flag) {
  // Only a leading '0' forbids the deletion; with any other value it goes on.
  if (ctx->delete_restrict[0] == '0') {
    supplier_msg("deletion_restricted", nullptr);
    return 0;
  }
  {
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%.8s", row);
    char item[428];
    // Key 2 of the item table is searched with the supplier code. One row is enough to refuse, and
    // its content is not used.
    ARead(ctx->item_handle, fw::kReadDirect, key, 2, 0, item, sizeof item);
    if (*fw::Geterrcode() >= 0) {
      supplier_msg("supplier_items", nullptr);
      fw::clearsub("page_1", "key_s");
      return 0;
    }
  }
  fw::fkeys("", nullptr);
  // The answer is also left in the shared function key, 5 for yes and 1 for no, where the code
  // that runs afterwards can read it.
  const int confirmed = file_confirm_delete(ctx->supplier_handle, 0, row);
  *fw::Getfnkey() = confirmed ? 5 : 1;
  if (!confirmed) {
    fw::clearsub("page_1", "key_s");
    return 0;
  }
  const char* code = row + srow::kCode;
  if (!supplier_delete_checks(ctx->pl_dir.c_str(), code, ctx->po_dir.c_str(),
                              ctx->st_dir.c_str(), ctx->orders_installed,
                              ctx->stock_installed)) {
    fw::clearsub("page_1", "key_s");
    return 0;
  }
  // Every row goes inside the supplier's transaction; the message comes only
  // once they all went, and a failure takes all of them back.
  fw::dbi_savepointx();
  // The steps after the erase of the supplier row run only while this is true, so a failure noted
  // here skips the rest and leads to the rollback.
  bool ok = true;
  plcit_delete_supplier(code, ctx->pl_dir.c_str());
  if (!ctx->found) audit_new_record();
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.8s", code);
  {
    // The erase takes the row last read with lock on the handle.
    char locked[kMaxKeyLength + 1] = {};
    std::snprintf(locked, sizeof locked, "%.8s", code);
    std::vector<char> work(plsupp::kRowLength, '\0');
    // The content of the buffer is not used; the read is made for the lock and for the position on
    // the handle.
    ARead(ctx->supplier_handle, fw::kReadDirect, locked, 1, 1, work.data(), plsupp::kRowLength);
  }
  file_select_ext(plsupp::kTable, -1, 0);
  file_erasex(plsupp::kTable, -1, ctx->supplier_handle, key, -1);
  // Geterrcode holds the status of the latest table call, so it has to be looked at before the
  // next one replaces it.
  if (*fw::Geterrcode() < 0) ok = false;
  if (ok && ctx->bc_installed == "YES") {
    const std::string path = fw::evalpath(ctx->bc_dir.c_str(), "bcbssup.m");
    const int h = AOpen(path.c_str(), nullptr, fw::kOpenUpdate, nullptr, 0, 0);
    if (h >= 0) {
      char k[kMaxKeyLength + 1] = {};
      std::snprintf(k, sizeof k, "%.8s", code);
      char bc[70];
      ARead(h, fw::kReadDirect, k, 1, 1, bc, sizeof bc);
      // Having no row in this table is no failure; an erase that goes wrong on an existing row is.
      if (*fw::Geterrcode() >= 0 && AErase(h) < 0) ok = false;
      fw::dbi_close(h);
    }
  }
  if (ok && ec_trade_in_use()) ec_ext_delete(row, 1, 0, 0, "");
  if (ok) {
    lp_delete(1, code, lprec::kType);
    // The caller's copy in memory is cleared along with the stored record, so the deleted data
    // cannot be shown or saved again from it.
    std::memset(lp, 0, lprec::kLength);
    text_delete_all(code);
    plcont_handle(1, 1);
    char contacts[plcont::kRowLength] = {};
    // A supplier without a contact row passes. If there is one, contact_update has to succeed, or
    // the whole deletion is taken back.
    if (contact_read(code, 1, contacts) && !contact_update(contacts, '3')) ok = false;
    plcont_handle(2, 0);
  }
  // Nothing after this block can set ok to false, so the flag is not cleared for a deletion that
  // is then rolled back.
  if (ok && using_da0813_and_0659() && *apcs_flag) {
    apcs_delete(code);
    apcs_close_drop();
    *apcs_flag = 0;
  }
  if (!ok) {
    fw::dbi_rollback_savepointx();
    supplier_msg("supplier_not_deleted", nullptr);
    fw::clearsub("page_1", "key_s");
    return 0;
  }
  fw::dbi_release_savepointx();
  supplier_msg("supplier_deleted", nullptr);
  // The log line takes the code and the name from row, so row must not be cleared before this
  // call.
  supplier_log_deleted(row);
  return -1;
}

// Builds the two legend lines, with an empty text in place of each key that the mode or a feature
// switch leaves out. Mode 1 shows both f3_cit and f14_ecdet, mode 3 only the first, mode 0 only
// the second and mode 2 neither. This changes only the display; supplier_fkey_action does not look
// at the mode.
void supplier_fkey_legend(int mode) {
  std::string line1 = msg_join("1", "2", (mode == 1 || mode == 3) ? "f3_cit" : "", "f4_contact",
                               "5", "f6_notes", "f11_comms", nullptr);
  std::string line2 = msg_join("f7_copy", "f8_show_address", "9",
                               using_da0236() ? "f12_size" : "",
                               (mode == 0 || mode == 1) ? "f14_ecdet" : "", nullptr);
  fw::fkeys(line1.c_str(), line2.c_str(), nullptr);
}

// Carries out the function key last pressed for the supplier in row, using work as a scratch row.
// Looking up other suppliers moves the supplier table, so those branches put it back on the
// supplier's own row. Keys 2, 4 and 6 set the shared key to 0 when they are done, which keeps the
// caller from acting on it again.
void supplier_fkey_action(int supplier_handle, int currency_handle, char* row,
                          int currency_browse, int decimals, const char* /*pl_dir*/,
                          int currency_field, void* x, int parent_field) {
  const int key = *fw::Getfnkey();
  char work[plsupp::kRowLength] = {};
  const int field = fw::Getfieldnum();
  switch (key) {
    case 2:
      if (field == kPayRefField) {
        supplier_browse(supplier_handle, row + srow::kPayRef, fw::fmsg("suppliers", nullptr), 1,
                        -1, "", 0, 0, work);
        Reposition(row, work);
      } else if (currency_browse && field == currency_field) {
        // This browse runs on the currency handle, so the supplier table keeps its place and needs
        // no Reposition.
        cencur_row cur{};
        ce_curr_browse(currency_handle, row + srow::kCurrency, &cur);
      } else if (using_da0534_w() && field == parent_field && supplier_x_field(x, "parent_supplier")) {
        // The parent code lives in the extension record x and not in row. The condition has
        // already made sure that the field exists before its address is passed on.
        supplier_browse(supplier_handle, supplier_x_field(x, "parent_supplier"),
                        fw::fmsg("suppliers", nullptr), 1, -1, "", -1, 0, work);
        Reposition(row, work);
      } else {
        supplier_msg("no_browse", nullptr);
      }
      *fw::Getfnkey() = 0;
      break;
    case 3:
      cit_maint(row, decimals);
      break;
    case 4:
      contact_maint(-1, row);
      *fw::Getfnkey() = 0;
      break;
    case 6:
      text_maintenance("pl", row, 0);
      *fw::Getfnkey() = 0;
      break;
    // Takes over the data of another supplier while keeping this one's code, currency and
    // turnover. The order matters: save the own code, read the chosen row over row, put the code
    // back, then fetch the kept fields from the stored own row. Any answer but 9 leaves row
    // untouched.
    case 7: {
      fw::openform("copy_warning");
      fw::putfield("copy_warning", "dummy", "", nullptr);
      fw::fkeys(fw::fmsg("f1_f9", nullptr), nullptr);
      fw::allowkey(1, 9, 0);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      const int answer = fw::getkey(0);
      fw::allowkey(0);
      fw::fkeys("", nullptr);
      fw::closform("copy_warning");
      if (answer != 9) break;
      // Saved first, because the direct read below overwrites the whole of row, code included.
      char own[10] = {};
      std::snprintf(own, sizeof own, "%.8s", row);
      char chosen[16] = {};
      if (supplier_browse(supplier_handle, chosen, fw::fmsg("copy_record", nullptr), 1, -1, "",
                          0, 0, work)) {
        char k[kMaxKeyLength + 1] = {};
        std::snprintf(k, sizeof k, "%.8s", chosen);
        ARead(supplier_handle, fw::kReadDirect, k, 1, 0, row, plsupp::kRowLength);
      }
      // Clears what a longer code would leave behind: after copying "SUP12345" into supplier "AB",
      // the bytes behind "AB" are zero and not "P12345".
      std::memset(row, 0, 10);
      std::snprintf(row, 9, "%s", own);
      fw::dbi_unlock(supplier_handle);
      char k[kMaxKeyLength + 1] = {};
      std::snprintf(k, sizeof k, "%s", own);
      // Read with lock, so that the handle ends up on the supplier's own row and not on the one
      // copied from.
      ARead(supplier_handle, fw::kReadDirect, k, 1, 1, work, plsupp::kRowLength);
      std::memcpy(row + srow::kCurrency, work + srow::kCurrency, 4);
      // Sixteen bytes are the length of two doubles, the first of them the year-to-date figure.
      std::memcpy(row + srow::kYtd, work + srow::kYtd, 16);
      // Set afresh, so the flag of the copied supplier is not taken over.
      std::snprintf(row + srow::kCertFlag, 2, "N");
      break;
    }
    case 8: {
      if (field != kPayRefField) {
        supplier_msg("not_an_address", nullptr);
        break;
      }
      if (Empty(row + srow::kPayRef)) {
        supplier_msg("empty_reference", nullptr);
        break;
      }
      char k[kMaxKeyLength + 1] = {};
      std::snprintf(k, sizeof k, "%.8s", row + srow::kPayRef);
      // The referenced supplier is read into work, so the one being edited stays in row.
      if (!plsupp_read_key(k, 1, 0, work)) {
        supplier_msg("invalid_supplier", nullptr);
      } else {
        fw::openform("address");
        fw::putarray("address", "supplier", 1, row + srow::kPayRef);
        fw::putarray("address", "currency", 1, work + srow::kCurrency);
        fw::putarray("address", "name", 1, work + srow::kName);
        // The address lines lie 65 bytes apart: i from 0 to 3 reads kAdd1 plus 0, 65, 130 and 195
        // into places 1 to 4. The fifth place comes from kAdd6, because kAdd5 holds the telephone
        // number.
        for (int i = 0; i < 4; ++i) fw::putarray("address", "address", i + 1, work + srow::kAdd1 + 65 * i);
        fw::putarray("address", "address", 5, work + srow::kAdd6);
        fw::putarray("address", "telephone", 1, work + srow::kAdd5);
        fw::allowkey(31, 0);
        fw::fkeys(fw::fmsg("press_return", nullptr), nullptr);
        fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
        fw::getkey(0);
        fw::allowkey(0);
        fw::closform("address");
      }
      // Needed after a failed look-up as well, since that read also went to the supplier table.
      Reposition(row, work);
      break;
    }
    case 11:
      fw::openform("more_details");
      fw::fkeys(msg_join("9", nullptr), nullptr);
      fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
      // The entries go straight into row at their own offsets; this branch does not write them to
      // the table.
      fw::getfield("more_details", 1, 0, "supplier_add5", row + srow::kAdd5, "S32", "fax",
                   row + srow::kFax, "S30", "telex", row + srow::kTelex, "S30", "btx",
                   row + srow::kBtx, "S30", nullptr);
      fw::closform("more_details");
      break;
    case 12:
      if (using_da0236()) {
        // Stays 0 unless the entry reports that the user gave up, and only then are the sizes left
        // unwritten.
        int abandoned = 0;
        supplier_size_entry(row, x, &abandoned, decimals);
        if (!abandoned) supplier_size_write(supplier_handle, row, x);
      }
      break;
    default:
      break;
  }
}

}  // namespace tp
