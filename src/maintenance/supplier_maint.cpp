// The supplier maintenance screens: set-up, the number prompt, one supplier
// read and locked (or created), its two pages with their keys, and saving,
// abandoning or deleting it, one transaction per supplier.
#include "maintenance/supplier_maint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bills/payment_checks.h"
#include "bills/payment_terms.h"
#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/calendar.h"
#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/user.h"
#include "maintenance/gen_browse.h"
#include "maintenance/party_services.h"
#include "maintenance/plcont.h"
#include "maintenance/plsupp.h"
#include "maintenance/ref_tables.h"
#include "maintenance/setdisc.h"
#include "maintenance/text_maint.h"
#include "maintenance/use_codes.h"
#include "posting/ret_codes.h"
#include "posting/vat_register.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/order_support.h"
#include "salesdocs/party_checks.h"
#include "table/audit_hook.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Takes suppliers one after another through two edit pages. supplier_maint_run owns the context
// and the row, lp and x buffers; set-up fills the context with switches, directories and handles,
// so it has to run first. The prompt clears the buffers, begins a transaction and calls
// supplier_maint, which locks the stored row or first writes a default one. Page 1 loops there,
// and key 9 leads on to supplier_page2, which edits the same buffers. Key 9 on page 2 leads to the
// rewrite; key 1 on page 1 drops the edits. The prompt commits either way, so supplier_maint has
// to do its own undoing.
constexpr const char* kVersion = "1.73.2.3";

// A text of blanks counts as empty just like a zero-length one, so a blank-filled number field is
// treated as no number. The pointer must not be null.
bool Empty(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// The supplier's extension tables, selected before every x operation.
void SelectAll() {
  // The first five selections depend on feature switches, the five tables in the loop do not.
  // ReadX, RewriteX and the direct x calls below go through this one list, so a new extension
  // table belongs here and not at a single call.
  if (syskey_yes("WP_INSTAL", "00")) file_select_ext(plsupp::kTable, 1094, 0);
  if (using_india()) file_select_ext(plsupp::kTable, 226, 0);
  if (using_da0460_unless_0417()) file_select_ext(plsupp::kTable, 527, 0);
  if (using_da0417()) file_select_ext(plsupp::kTable, 263, 0);
  if (using_da0659()) file_select_ext(plsupp::kTable, 921, 0);
  for (int t : {214, 282, 577, 560, 997}) file_select_ext(plsupp::kTable, t, 0);
}

// Taken from the table's extension definition. The same figure allocates x, clears it and is
// passed as its length, so these cannot drift apart.
int XSize() { return fx_x_size(*fx_definition_data(plsupp::kTable)); }

// Mode 'D' reads the supplier named by key, 'N' the next one. The result only says whether the
// read worked; supplier_maint looks at the error code instead, because it has to tell a locked row
// from a missing one.
int ReadX(SupplierContext* ctx, char mode, char* key, int lock, char* row, void* x) {
  SelectAll();
  file_readx(plsupp::kTable, -1, ctx->supplier_handle, mode, 1, key, lock, row, x, 0,
             plsupp::kRowLength, XSize());
  return *fw::Geterrcode() >= 0 ? 1 : 0;
}

// Replaces the row that was last read with a lock, so a locking ReadX or file_readx has to come
// before it. A zero result means that nothing was stored.
int RewriteX(SupplierContext* ctx, const char* row, const void* x) {
  SelectAll();
  return file_rewritex(plsupp::kTable, -1, ctx->supplier_handle, row, x, nullptr,
                       plsupp::kRowLength, XSize());
}

// A direct read of a system key's row: its value, or null when missing.
bool RawKey(const char* name, std::string* value) {
  // On false, value keeps its former content, so callers have to test the result before they use
  // it.
  if (!syskey_exists(name)) return false;
  *value = syskey_val(name, "00");
  return true;
}

// An empty number also carries meaning: supplier_maint then reads the next supplier instead of a
// named one. It is therefore cleared once a supplier is finished with.
void ClearNumber(SupplierContext* ctx) { ctx->number[0] = '\0'; }

bool TaxCodes() { return using_da0460_unless_0417() != 0; }

// F2 look-ups of page 1 that the page handles itself; true when one ran.
bool PageLookup(SupplierContext* ctx, char* row, char* lp, void* x, int page) {
  const int field = fw::Getfieldnum();
  // Compares the cursor's field with the number of the named field. The test for a positive field
  // keeps a cursor that is on no field from matching a name.
  auto is = [&](const char* name) { return field > 0 && fw::getfieldno(name, 1) == field; };
  if (page == 2) {
    if (using_india() && is("excise_type")) {
      excise_type_browse(file_handle(192, 2), supplier_x_field(x, "excise_type"), 'A');
      return true;
    }
    if (using_india() && is("use_type")) {
      use_type_browse(file_handle(189, 2), supplier_x_field(x, "use_type"), 'A');
      return true;
    }
    if (is("lp_state")) {
      lp_state_browse(lp + lprec::kState, file_handle(84, 1));
      return true;
    }
    if (using_da0370() && is("retention_code")) {
      ret_code_browse(supplier_x_field(x, "retention_code"));
      return true;
    }
  } else {
    if (is("vattype")) {
      nacode_select("006", row + srow::kVatType, ctx->vat_desc);
      return true;
    }
    if (is("price_list") || is("special_price")) {
      char supplier[10] = {};
      // The supplier code is the first 8 characters of the row, so the row itself can serve as the
      // source here.
      std::snprintf(supplier, sizeof supplier, "%.8s", row);
      plist_supplier_lists(supplier, row + (is("price_list") ? srow::kPriceList : srow::kSpecialPrice));
      return true;
    }
    if (intphase_check() && is("sett_cat")) {
      // The file is open only while the browse runs. If it cannot be opened the key still counts
      // as handled, and the caller does not go on to another look-up.
      const std::string path = fw::evalpath(ctx->ce_dir.c_str(), "cesett.m");
      const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
      if (h >= 0) {
        sett_cat_browse(row + srow::kSettCat, h);
        fw::dbi_close(h);
      }
      return true;
    }
  }
  if (using_da0370() && is("vat_register")) {
    vatreg_browse(supplier_x_field(x, "vat_register"), "");
    return true;
  }
  if (ba_local_format() && is("output_format")) {
    output_format_browse(supplier_x_field(x, "output_format"));
    return true;
  }
  if (page == 1 && using_plabcanal()) {
    // Gathers the six analysis codes for one browse: A to C go into slots 0 to 2, D to F into 3 to
    // 5. The two groups have different spacing in the row, 12 and 11 bytes; for i = 2 the places
    // are 798 + 24 = 822 and 862 + 22 = 884.
    char codes[6][kAnalCodeSize] = {};
    for (int i = 0; i < 3; ++i) {
      std::snprintf(codes[i], kAnalCodeSize, "%s", row + srow::kAnalA + 12 * i);
      std::snprintf(codes[3 + i], kAnalCodeSize, "%s", row + srow::kAnalD + 11 * i);
    }
    int f = 0;
    // The codes go back into the row only when the browse reports that it ran; otherwise the tests
    // below get their turn. Ten characters and the terminator fill 11 bytes, which is the whole of
    // a D to F slot.
    if (anal_browse_6(ctx->anal_fields, codes, &f)) {
      for (int i = 0; i < 3; ++i) {
        std::snprintf(row + srow::kAnalA + 12 * i, 11, "%.10s", codes[i]);
        std::snprintf(row + srow::kAnalD + 11 * i, 11, "%.10s", codes[3 + i]);
      }
      return true;
    }
  }
  if (page == 1 && using_da0417() && is("payment_term")) {
    const int h = cm_paycat_handle(1, 0);
    cm_paymeth_browse(h, row + srow::kPayTerm);
    cm_paycat_handle(2, 0);
    return true;
  }
  // Both currency browses need a place for the currency row, but only the code put into the
  // extension field is used afterwards.
  cencur_row cur{};
  if (using_da0659() && is("alt_currcode")) {
    ce_curr_browse(ctx->currency_handle, supplier_x_field(x, "alt_currcode"), &cur);
    return true;
  }
  // The screen field and the extension column have different names here, so renaming one does not
  // rename the other.
  if (using_da0813_and_0659() && is("pref_currency")) {
    ce_curr_browse(ctx->currency_handle, supplier_x_field(x, "pref_payment_curr"), &cur);
    return true;
  }
  if (syskey_yes("WP_INSTAL", "00") && is("country")) {
    char dir[256];
    std::snprintf(dir, sizeof dir, "%s", syskey_val("CEFILESDD", "00"));
    ref_browse(RefTable::kCountry, dir, supplier_x_field(x, "country"));
    return true;
  }
  // Page 2 answers false with a message, while page 1 passes the key on to supplier_fkey_action.
  return false;
}

// Removes a supplier that this call created and is abandoned.
void RemoveNew(SupplierContext* ctx, char* row, char* lp) {
  // The new supplier's first row was committed when it was created, so its removal needs explicit
  // deletes here, for that row and for what the sub-screens may have added. code points into row,
  // so row must stay unchanged until the last delete.
  const char* code = row + srow::kCode;
  if (ec_trade_in_use()) ec_ext_delete(row, 1, 0, 0, "");
  if (ctx->created_here) plcit_delete_supplier(code, ctx->pl_dir.c_str());
  audit_new_record();
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.8s", code);
  SelectAll();
  file_erasex(plsupp::kTable, -1, ctx->supplier_handle, key, -1);
  char position[kMaxKeyLength + 1] = {};
  std::snprintf(position, sizeof position, "%.8s", code);
  plsupp_position(position);
  lp_delete(1, code, lprec::kType);
  // Clears the buffer along with the stored record, so that nothing of the abandoned supplier's
  // legal paper stays in memory.
  std::memset(lp, 0, lprec::kLength);
  text_delete_all(code);
  plcont_handle(1, 1);
  char contacts[plcont::kRowLength] = {};
  // The update runs only if a contact was read, since the sub-screen may not have been used.
  if (contact_read(code, 1, contacts)) contact_update(contacts, '3');
  plcont_handle(2, 0);
}

}  // namespace

void supplier_page_legend(int mode) {
  // Modes 1 and 3 show the certificate key and modes 0 and 1 show F14; supplier_maint builds the
  // mode from the two switches. Keys that are off leave an empty text in the join.
  std::string line1 = msg_join("1", "2", (mode == 1 || mode == 3) ? "f3_cit" : "", "f4_contact",
                               "5", "f6_notes", "f11_comms", nullptr);
  const char* last = "";
  std::string authorise;
  // One place at the end of the legend serves two features: with tax codes on it shows F13, and
  // the authorise text is considered only without them.
  if (TaxCodes()) {
    last = "f13_taxcodes";
  } else if (using_da0555() && (*project_rights_mask() & kRightAuthoriseSuppliers)) {
    authorise = fw::fmsg("f10_authorise", nullptr);
  }
  std::string line2 = msg_join("f7_copy", "f8_show_address", "9",
                               (mode == 0 || mode == 1) ? "f14_ecdet" : "", last, nullptr);
  if (!authorise.empty()) line2 += " " + authorise;
  fw::fkeys(line1.c_str(), line2.c_str(), nullptr);
}

void supplier_page2_legend() {
  // With both features on, F13 moves to the second line beside F7; with tax codes alone it stays
  // on the first.
  const bool apcs = using_da0813_and_0659() != 0;
  const bool tax = TaxCodes();
  std::string line1 =
      msg_join("1", "2", "f4_contact", "f6_notes", "9", (!apcs && tax) ? "f13_taxcodes" : "", nullptr);
  std::string line2 = apcs ? msg_join(tax ? "f13_taxcodes" : "", "f7_apcs", nullptr) : "";
  fw::fkeys(line1.c_str(), line2.c_str(), nullptr);
  // The allowed keys follow the same two switches as the legend. A key added here also needs its
  // case in supplier_page2, and the closing 0 ends the list.
  if (apcs && tax) fw::allowkey(1, 2, 4, 6, 9, 13, 7, 0);
  else if (apcs) fw::allowkey(1, 2, 4, 6, 9, 7, 0);
  else if (tax) fw::allowkey(1, 2, 4, 6, 9, 13, 0);
  else fw::allowkey(1, 2, 4, 6, 9, 0);
}

// Returns 1 to go back to page 1 or 9 to save. Edits to row and x outlive a return to page 1
// because both pages use the same buffers, whereas the legal-paper record is read again on each
// entry and stored only with key 9.
int supplier_page2(SupplierContext* ctx, char* row, char* lp, void* x) {
  char scratch[lprec::kLength] = {};
  *fw::Getfnkey() = 0;
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.8s", row);
  lp_read(1, 1, key, 0, lp, lprec::kType);
  int field = 1;
  int k = 0;
  do {
    fw::closform("page_1");
    fw::openform("page_2");
    fw::useform("page_2");
    const int count = supplier_page_fields(ctx, row, lp, 2, x);
    if (syskey_yes("WP_INSTAL", "00"))
      fw::putfield("page_2", "country_msg", fw::fmsg("wp_country", nullptr), nullptr);
    supplier_page2_legend();
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    k = fw::enewget(0, count, field, 0, -1);
    field = fw::Getfieldnum();
    // The field goes back into the next input, so the cursor stays where it was after a
    // sub-screen. Values below 1 become the first field.
    if (field < 1) field = 1;
    switch (k) {
      case 2: {
        // Setting k to 0 after a look-up or sub-screen keeps the loop running, as only 1 and 9 end
        // it.
        if (!PageLookup(ctx, row, lp, x, 2)) supplier_msg("no_browse", nullptr);
        k = 0;
        break;
      }
      case 4:
        contact_maint(-1, row);
        k = 0;
        break;
      case 6:
        text_maintenance("pl", row, 0);
        k = 0;
        break;
      case 7:
        if (using_da0813_and_0659()) apcs_list();
        k = 0;
        break;
      case 13:
        // currency_tax_check shows its own message when it refuses, so nothing more is said here.
        // If the first switch is on, the check is skipped and the form opens for a foreign
        // currency too.
        if (TaxCodes() && (using_da0525_and_0460() ||
                           currency_tax_check('T', row + srow::kCurrency, x))) {
          taxcode_form_edit(row, x, 0);
        }
        k = 0;
        break;
      case 9:
        // The check gets the address of field and can so place the cursor for the next round.
        // Setting k to 0 keeps the user on the page until the check passes.
        if (!supplier_validate(ctx, row, lp, &field, 2, x)) k = 0;
        break;
      default:
        break;
    }
    *fw::Getfnkey() = k;
  } while (k != 1 && k != 9);
  if (k == 9) {
    // Eight characters and the terminator take bytes 0 to 8, so the state, which starts at byte 9,
    // is left alone.
    std::snprintf(lp, 10, "%.8s", row);
    char lk[kMaxKeyLength + 1] = {};
    std::snprintf(lk, sizeof lk, "%.8s", row);
    // Looks for a stored record to choose between 5 for an existing one and 4 for a new one. The
    // read goes into scratch because lp holds the edits that are about to be written.
    const int exists = lp_read(1, 1, lk, 1, scratch, lprec::kType) && *fw::Geterrcode() >= 0;
    lp_write(exists ? 5 : 4, 1, lp, lprec::kType);
  }
  fw::closform("page_2");
  fw::openform("page_1");
  *fw::Getfnkey() = k;
  return k;
}

// Returns -1 when the supplier was saved, deleted or abandoned, and 0 when it could not be opened
// or not everything was stored. The caller must have begun a transaction and commits afterwards.
int supplier_maint(SupplierContext* ctx, char* row, char* lp, int numbered, void* x) {
  SelectAll();
  char key[kMaxKeyLength + 1] = {};
  // Key 9 without a number asks for the next supplier. The prompt has just cleared row, so the key
  // built from it is empty.
  if (Empty(ctx->number)) {
    std::snprintf(key, sizeof key, "%.8s", row);
    ReadX(ctx, 'N', key, 1, row, x);
    const int status = *fw::Geterrcode();
    if (status == fw::kStatusRowLocked) {
      supplier_msg("record_locked", nullptr);
      fw::dbi_unlock(ctx->supplier_handle);
      return 0;
    }
    // Any other failure, such as having no further supplier, resets the position with an empty key
    // and goes back to the prompt without a message.
    if (status < 0) {
      char empty[2] = "";
      plsupp_position(empty);
      fw::dbi_unlock(ctx->supplier_handle);
      return 0;
    }
    std::snprintf(ctx->number, sizeof ctx->number, "%.8s", row);
    fw::putfield("page_1", "supplier_no", ctx->number, nullptr);
    ctx->found = -1;
  } else {
    // Lets go of a lock still held through this handle before another supplier is read.
    fw::dbi_unlock(ctx->supplier_handle);
    std::snprintf(key, sizeof key, "%.8s", ctx->number);
    ReadX(ctx, 'D', key, 1, row, x);
    const int status = *fw::Geterrcode();
    if (status == fw::kStatusRowLocked) {
      supplier_msg("record_locked", nullptr);
      return 0;
    }
    // Only a missing row makes the supplier new. Other errors leave found at -1 and are turned
    // away just below, so after this block 0 reliably means that a row has to be created.
    ctx->found = status == fw::kStatusMissing ? 0 : -1;
    if (status < 0 && status != fw::kStatusMissing) {
      supplier_msg("record_locked", nullptr);
      return 0;
    }
  }
  // The context lives for the whole run, so the mark of the previous supplier has to be taken
  // back.
  ctx->created_here = 0;
  // The restrictions can be tested only now, because which one applies depends on whether the row
  // exists. An existing row is already locked and has to be released before leaving; a new one has
  // no lock yet.
  if (ctx->maint_restrict[0] == '0' && ctx->found) {
    fw::dbi_unlock(ctx->supplier_handle);
    supplier_msg("maint_restricted", nullptr);
    return 0;
  }
  if (ctx->entry_restrict[0] == '0' && !ctx->found) {
    supplier_msg("entry_restricted", nullptr);
    return 0;
  }
  if (!ctx->found) {
    // With sequential numbering a new supplier is accepted only if its number came from F6, which
    // sets numbered. Existing suppliers can still be opened by typing their number.
    if (pl_seq_supp() && !numbered) {
      supplier_msg("use_seq_number", nullptr);
      return 0;
    }
    std::memset(row, 0, plsupp::kRowLength);
    std::memset(x, 0, static_cast<size_t>(XSize()));
    supplier_new_defaults(ctx, row, x);
    audit_new_record();
    SelectAll();
    file_writex(plsupp::kTable, -1, ctx->supplier_handle, row, x, 1, plsupp::kRowLength, XSize());
    if (*fw::Geterrcode() < 0) {
      supplier_msg("supplier_not_written", ctx->number, nullptr);
      return 0;
    }
    // From this commit on the supplier exists for good, and abandoning it means deleting it
    // through RemoveNew. The row is then read back with a lock inside a new transaction, so that
    // it is held like an existing one.
    fw::dbi_commitx();
    fw::dbi_beginx();
    std::snprintf(key, sizeof key, "%.8s", ctx->number);
    ReadX(ctx, 'D', key, 1, row, x);
    ctx->currency_amendable = -1;
    ctx->created_here = -1;
  }
  {
    double ytd, cum;
    // The figures are doubles inside a byte buffer, and offset 836 is not a multiple of 8, so they
    // are copied out rather than read through a cast pointer.
    std::memcpy(&ytd, row + srow::kYtd, sizeof ytd);
    std::memcpy(&cum, row + srow::kCum, sizeof cum);
    char k2[kMaxKeyLength + 1] = {};
    std::snprintf(k2, sizeof k2, "%.8s", row);
    // The currency can be changed only while both figures are exactly zero and table 208 has no
    // row for the supplier. With ytd 0 and cum 150 it is already fixed.
    const bool invoices = file_findkey(208, 1, 'D', 2, k2) && *fw::Geterrcode() >= 0;
    ctx->currency_amendable = (ytd == 0 && cum == 0 && !invoices) ? -1 : 0;
    std::snprintf(ctx->ytd_text, sizeof ctx->ytd_text, ctx->amount_format, ytd);
    std::snprintf(ctx->cum_text, sizeof ctx->cum_text, ctx->amount_format, cum);
  }
  int apcs = 0;
  // The allowed currencies are edited in a work table that belongs to this one supplier. The flag
  // tells the ways out below to drop it, and supplier_delete gets its address for the same
  // purpose.
  if (using_da0813_and_0659()) {
    apcs_open(ctx->work_dir.c_str());
    apcs_load(row);
    apcs = 1;
  }
  if (using_da0555()) {
    // If there is nothing to authorise, the right is taken out of the shared mask, which removes
    // the key from the legend and makes key 10 do nothing. If there is something but the user
    // lacks the right, pr_auth_load is called with the description buffer.
    const bool has_row = !supp_auth_missing(row);
    if (has_row && !(*project_rights_mask() & kRightAuthoriseSuppliers)) {
      pr_auth_load(ctx->vat_desc);
    } else if (!has_row && (*project_rights_mask() & kRightAuthoriseSuppliers)) {
      *project_rights_mask() &= ~kRightAuthoriseSuppliers;
    }
  }
  const bool ec = ec_trade_in_use() != 0;
  const bool cit = syskey_yes("PLCIT", "00") != 0;
  // EC trade alone gives 0, both switches give 1, neither gives 2 and certificates alone give 3.
  const int legend_mode = (ec ? 0 : 2) + (cit ? 1 : 0);
  int field = 1;
  int k = 0;
  for (;;) {
    fw::useform("page_1");
    const int count = supplier_page_fields(ctx, row, lp, 1, x);
    supplier_page_legend(legend_mode);
    // Keys 3, 14 and 13 only with their switches (key 9 stands in otherwise).
    fw::setkeys(1, 1, 0, 0, 2, 2, 0, 0, 4, 2, 0, 0, 5, 2, 0, 0, 6, 2, 0, 0, 7, 2, 0, 0, 8, 2, 0,
                0, 9, 2, 0, 0, 11, 2, 0, 0, 10, 2, 0, 0, cit ? 3 : 9, 2, 0, 0, ec ? 14 : 9, 2, 0,
                0, TaxCodes() ? 13 : 9, 2, 0, 0, 0);
    if (syskey_yes("WP_INSTAL", "00"))
      fw::putfield("page_1", "country_msg", fw::fmsg("wp_country", nullptr), nullptr);
    fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
    k = fw::enewget(0, count, field, 0, -1);
    field = fw::Getfieldnum();
    if (field < 1) field = 1;
    // The loop ends here with k = 1 or below with k = 9, and the code after it relies on k to tell
    // abandoning from saving.
    if (k == 1) break;
    // A look-up that PageLookup does not know falls through to supplier_fkey_action further down.
    if (k == 2 && PageLookup(ctx, row, lp, x, 1)) continue;
    if (k == 10) {
      // After a successful authorisation the right is cleared, so the next round no longer offers
      // the key.
      if (using_da0555() && (*project_rights_mask() & kRightAuthoriseSuppliers) &&
          pr_auth_check(kPartySupplier, fw::ch_getuser(), row)) {
        *project_rights_mask() &= ~kRightAuthoriseSuppliers;
      }
      continue;
    }
    if (k == 14) {
      if (ec) ec_custsupp_edit(row, 1, 0, "");
      continue;
    }
    if (k == 13) {
      if (TaxCodes() && (using_da0525_and_0460() ||
                         currency_tax_check('T', row + srow::kCurrency, x))) {
        taxcode_form_edit(row, x, 0);
      }
      continue;
    }
    // supplier_fkey_action has no parameter for the key, so the key is stored in the framework's
    // global just before the call.
    if (k == 2 || k == 3 || k == 4 || k == 6 || k == 7 || k == 8 || k == 11 || k == 12) {
      *fw::Getfnkey() = k;
      supplier_fkey_action(ctx->supplier_handle, ctx->currency_handle, row,
                           ctx->currency_amendable, ctx->decimals, ctx->pl_dir.c_str(),
                           ctx->currency_field, x, fw::getfieldno("parent_supplier", 1));
      continue;
    }
    if (k == 5) {
      // After a deletion there is no row left to rewrite, so this returns at once. If the deletion
      // does not go through, the page is shown again.
      if (supplier_delete(ctx, row, lp, &apcs)) {
        fw::clearsub("page_1", "supplier_name");
        ClearNumber(ctx);
        fw::dbi_unlock(ctx->supplier_handle);
        return -1;
      }
      continue;
    }
    if (k == 9) {
      // Page 2 is reached only with a valid page 1. Coming back with key 1 continues this loop
      // with the edits still in row and x.
      if (!supplier_validate(ctx, row, lp, &field, 1, x)) continue;
      const int back = supplier_page2(ctx, row, lp, x);
      if (back == 9) break;
      continue;
    }
  }
  if (k == 1) {
    if (apcs) apcs_close_drop();
    if (!ctx->found) {
      RemoveNew(ctx, row, lp);
    } else {
      // The certificate flag is the one value that survives abandoning. It is saved before the
      // read, which replaces row and x with their stored state, and the row is rewritten only if
      // the flag differs.
      const char flag = row[srow::kCertFlag];
      char k2[kMaxKeyLength + 1] = {};
      std::snprintf(k2, sizeof k2, "%.8s", row);
      ReadX(ctx, 'D', k2, 1, row, x);
      if (row[srow::kCertFlag] != flag) {
        row[srow::kCertFlag] = flag;
        row[srow::kCertFlag + 1] = '\0';
        RewriteX(ctx, row, x);
      }
    }
    fw::dbi_unlock(ctx->supplier_handle);
    fw::clearsub("page_1", "supplier_name");
    fw::closform("page_1");
    ClearNumber(ctx);
    return -1;
  }
  // Saved.
  if (!ctx->found) audit_new_record();
  {
    char k2[kMaxKeyLength + 1] = {};
    std::snprintf(k2, sizeof k2, "%.8s", row);
    // Separate buffers take the stored version, since reading into row and x would overwrite the
    // edits about to be saved.
    std::vector<char> stored(plsupp::kRowLength, '\0');
    std::vector<char> sx(static_cast<size_t>(XSize()), '\0');
    // The rewrite takes the row last read with lock: read it again (held).
    SelectAll();
    file_readx(plsupp::kTable, -1, ctx->supplier_handle, 'D', 1, k2, 1, stored.data(), sx.data(),
               0, plsupp::kRowLength, XSize());
  }
  if (!RewriteX(ctx, row, x)) {
    // The screen's changes were not stored: say so, and log no amendment.
    supplier_msg("supplier_not_written", ctx->number, nullptr);
    if (apcs) apcs_close_drop();
    fw::dbi_unlock(ctx->supplier_handle);
    fw::closform("page_1");
    ClearNumber(ctx);
    return 0;
  }
  int stored = -1;
  if (apcs) {
    // The currencies follow only after the supplier row was rewritten. The work table is dropped
    // whether or not they could be stored.
    if (!apcs_store(row)) {
      // The supplier row is stored (and logged below), its currencies are not.
      supplier_msg("currencies_not_written", ctx->number, nullptr);
      stored = 0;
    }
    apcs_close_drop();
  }
  fw::dbi_unlock(ctx->supplier_handle);
  fw::closform("page_1");
  ClearNumber(ctx);
  supplier_log_saved(ctx, row);
  return stored;
}

// Each round handles one supplier. Keys 2 and 6 only find a number and then turn into key 9, so
// all ways of choosing a supplier meet in the same block; key 1 ends the loop.
void supplier_number_prompt(SupplierContext* ctx, char* row, char* lp, void* x,
                            const char* number) {
  ClearNumber(ctx);
  *fw::Getfnkey() = 0;
  int key = 0;
  const bool given = number != nullptr && number[0] != '\0';
  while (key != 1) {
    int numbered = 0;
    std::memset(row, 0, plsupp::kRowLength);
    std::memset(x, 0, static_cast<size_t>(XSize()));
    std::memset(lp, 0, lprec::kLength);
    fw::openform("page_1");
    // A given number acts as if it had been typed and confirmed. The loop ends after that one
    // supplier, whatever the result.
    if (given) {
      std::snprintf(ctx->number, sizeof ctx->number, "%.8s", number);
      key = 9;
    } else {
      fw::fkeys(msg_join("1", "2", "f6_next_number", "9", nullptr), nullptr);
      fw::allowkey(1, 2, 6, 9, 0);
      fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
      key = fw::getfield("page_1", 1, 0, "supplier_no", ctx->number, "S8", nullptr);
      fw::allowkey(0);
    }
    if (key == 2) {
      if (supplier_browse(ctx->supplier_handle, ctx->number, fw::fmsg("suppliers", nullptr), 1,
                          -1, "", 0, 0, row)) {
        fw::putfield("page_1", "supplier_no", ctx->number, nullptr);
        key = 9;
      } else {
        key = 0;
      }
    }
    if (key == 6) {
      char next[16] = {};
      if (syskey_next_fmt("PLLASTSUPP", "PLSUPPFORM", next, 8)) {
        numbered = -1;
        std::snprintf(ctx->number, sizeof ctx->number, "%.8s", next);
        fw::putfield("page_1", "supplier_no", ctx->number, nullptr);
        key = 9;
      } else {
        key = 0;
      }
    }
    if (key == 9) {
      // The browse was handed row and may have filled it, so row is cleared once more before
      // supplier_maint uses it.
      std::memset(row, 0, plsupp::kRowLength);
      // supplier_maint may commit and begin again in between, so the transaction is checked before
      // the commit. A result of 0 is committed too; there is no rollback here.
      fw::dbi_beginx();
      if (!supplier_maint(ctx, row, lp, numbered, x)) ClearNumber(ctx);
      key = 0;
      if (fw::dbi_in_transaction()) fw::dbi_commitx();
      if (given) key = 1;
    }
  }
  fw::closform("page_1");
}

void supplier_maint_setup(SupplierContext* ctx, const char* mode, const char* number) {
  fw::setapp("pl", "supplier_maintenance", 0);
  if (number && number[0]) fw::blkscn();
  // Without a user group no restrictions are read and the context's defaults of '1', meaning
  // allowed, stay in force.
  const std::string group = fw::Get_ugroup();
  if (!group.empty()) {
    const int h = AOpen("restrict.m", "restrict", fw::kOpenRead, nullptr, 0, 0);
    if (h < 0) {
      supplier_msg("no_restrict_file", nullptr);
      fw::finish(0);
    }
    // The key has fixed widths of 4, 2 and 20 characters, 26 in all, so short parts are filled
    // with blanks.
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-4.4s%-2.2s%-20.20s", group.c_str(), "pl",
                  "pl_supplier_entry");
    char r[48] = {};
    fw::dbi_read(h, fw::kReadDirect, key, 1, 0, r, sizeof r);
    if (*fw::Geterrcode() >= 0) {
      // A zero byte counts as allowed, and so does a missing row, because the defaults are then
      // left as they are.
      ctx->entry_restrict[0] = r[28] ? r[28] : '1';
      ctx->maint_restrict[0] = r[30] ? r[30] : '1';
      ctx->delete_restrict[0] = r[32] ? r[32] : '1';
    }
    fw::dbi_close(h);
    // With neither new nor existing suppliers permitted, no screen could be used, so the run
    // stops. The delete restriction plays no part in this.
    if (ctx->entry_restrict[0] == '0' && ctx->maint_restrict[0] == '0') {
      supplier_msg("option_restricted", nullptr);
      fw::finish(0);
    }
  }
  ctx->stock_installed = syskey_yes("ST_INSTAL", "00") ? -1 : 0;
  ctx->orders_installed = syskey_yes("PO_INSTAL", "00") ? -1 : 0;
  ctx->ce_dir = syskey_val("CEFILESDD", "00");
  ctx->bc_dir = syskey_val("BCFILESDD", "00");
  ctx->pl_dir = syskey_val("PLFILESDD", "00");
  if (ctx->stock_installed) ctx->st_dir = syskey_val("STFILESDD", "00");
  if (ctx->orders_installed) ctx->po_dir = syskey_val("POFILESDD", "00");
  if (using_da0813_and_0659()) ctx->work_dir = syskey_val("WORKDD", "00");
  if (using_da0417()) ctx->payterms_switch = syskey_val("PLPAYTERMS", "00");
  ctx->default_payment_type = syskey_val("PLPAYTYPE", "00");
  ctx->bc_installed = syskey_val("BC_INSTAL", "00");
  ctx->bforward = syskey_val("PLBFORWARD", "00");
  std::string value;
  // A missing key gives 0, as does the value NO; any other value allows editing. The number of
  // decimals falls back to 2 when its key is missing.
  ctx->turnover_editable = RawKey("PLTURNOVER", &value) && value != "NO" ? -1 : 0;
  ctx->decimals = RawKey("LOCALDEC", &value) ? std::atoi(value.c_str()) : 2;
  ctx->output_format_value = ba_installed();
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  ctx->supplier_handle = plsupp_handle(kHandleOpen, fw::kOpenUpdate);
  const std::string items = fw::evalpath(ctx->pl_dir.c_str(), "plitem.m");
  // This handle may stay negative if the file cannot be opened, which is why the run tests it
  // before closing.
  ctx->item_handle = AOpen(items.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
  ctx->currency_handle = ce_cencur_handle(1, 0);
  ctx->currency_mode = mode && std::strcmp(mode, "C") == 0 ? -1 : 0;
  fw::openform("page_1");
  fw::header(kVersion, "", "", "");
}

void supplier_maint_run(const char* mode, const char* number) {
  SupplierContext ctx;
  std::vector<char> row(plsupp::kRowLength, '\0');
  std::vector<char> lp(lprec::kLength, '\0');
  std::vector<char> x(static_cast<size_t>(XSize()), '\0');
  using_da0370();
  supplier_maint_setup(&ctx, mode, number);
  // Built only after set-up has read the decimals. With 2 decimals the picture is N20.2 and the
  // format %-20.2f, which prints 1234.5 as 1234.50, filled with blanks to 20 characters.
  std::snprintf(ctx.amount_picture, sizeof ctx.amount_picture, "N20.%1d", ctx.decimals);
  std::snprintf(ctx.amount_format, sizeof ctx.amount_format, "%%-20.%1df", ctx.decimals);
  supplier_number_prompt(&ctx, row.data(), lp.data(), x.data(), number);
  if (ctx.item_handle >= 0) fw::dbi_close(ctx.item_handle);
  plsupp_handle(kHandleClose, 0);
  ce_cencur_handle(2, 0);
}

// Turns null arguments into empty texts, so a missing number leads to the prompt.
void supplier_maintenance(const char* mode, const char* number) {
  supplier_maint_run(mode ? mode : "", number ? number : "");
}

}  // namespace tp
