// The data side of the supplier pages: the fields each page declares, the
// defaults of a new supplier and the validation of a page on F9.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/analysis_codes.h"
#include "foundation/calendar.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "maintenance/party_services.h"
#include "maintenance/plsupp.h"
#include "maintenance/ref_tables.h"
#include "maintenance/supplier_maint.h"
#include "maintenance/use_codes.h"
#include "bills/bank_details.h"
#include "bills/payment_checks.h"
#include "bills/payment_terms.h"
#include "posting/ret_codes.h"
#include "posting/vat_register.h"
#include "salesdocs/party_checks.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Blank-filled and zero-length texts both count as empty, since a field may hold either.
bool Empty(const char* text) {
  for (; *text; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// Turns an empty text into a blank. The indicator checks pass the result to strchr, which would
// find a NUL at the end of any set and so accept it.
char First(const char* text) { return *text == '\0' ? ' ' : *text; }

// The field declarations of one page, numbered in order.
// A field the page's form lacks keeps its number but is not declared: the
// screen passes over it.
struct Declarer {
  const char* form;
  // Counts each field offered through Text or Number, including those skipped because the form
  // lacks them or the buffer is null. After a call it is the number of that field, which the
  // caller can store.
  int n = 0;
  bool Has(const char* field) const { return fw::fieldenq(form, nullptr, field, nullptr) != 0; }
  void Text(const char* field, char* buffer, const char* picture, int occurrence = 1) {
    ++n;
    if (buffer != nullptr && Has(field))
      fw::AccessScreen(fw::kAccessText, nullptr, picture, n, field, occurrence, 0, buffer, 0, 0);
  }
  void Number(const char* field, void* buffer, int decimals) {
    ++n;
    if (buffer != nullptr && Has(field))
      fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, n, field, 1, 20, buffer, decimals, 0);
  }
};

// Tells whether the form of `page` carries a field. supplier_validate uses it to leave out checks
// whose field the user cannot reach on the page being confirmed.
bool HasField(int page, const char* field) {
  char form[16];
  std::snprintf(form, sizeof form, "page_%d", page);
  return fw::fieldenq(form, nullptr, field, nullptr) != 0;
}

void Prompt(const char* form, const char* prompt, const char* id) {
  fw::putfield(form, prompt, fw::fmsg(id, nullptr), nullptr);
}

// Ends a failed check in one statement: it stores the number of the field to return to and gives
// back the 0 that means refused. A name without a positive number falls back to field 1.
int Refuse(int* field, const char* name) {
  const int n = fw::getfieldno(name, 1);
  *field = n > 0 ? n : 1;
  return 0;
}

// Reads supplier `code` through slot 2 of the supplier table: found or not.
bool SupplierExists(const char* code) {
  // The read goes into a local row, so the supplier being edited is not touched. A table that
  // cannot be opened counts as not found, and the caller then refuses the code.
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%.8s", code);
  char row[plsupp::kRowLength];
  if (file_open_msg(plsupp::kTable, 2, 0) < 0) return false;
  return file_read(plsupp::kTable, 2, 'D', 1, key, 0, row, 0) && *fw::Geterrcode() >= 0;
}

}  // namespace

// Declares the fields of one page, binding them to the supplier row, the legal-paper record `lp`
// and the extension columns reached through `x`, and returns the last number given out. The order
// of the calls decides the numbers, so a field inserted here shifts those after it. It also stores
// in `ctx` the numbers of the currency and analysis fields, which must be set before
// supplier_validate can point to an analysis code.
int supplier_page_fields(SupplierContext* ctx, char* row, char* lp, int page, void* x) {
  char form[16];
  std::snprintf(form, sizeof form, "page_%d", page);
  fw::useform(form);
  char number[10];
  std::snprintf(number, sizeof number, "%.8s", row + srow::kCode);
  fw::putfield(form, "supplier_no", number, nullptr);
  // Earlier declarations are dropped first, because the numbering starts again at 1 for each page.
  fw::clear_declarations();
  Declarer d{form};
  d.Text("supplier_name", row + srow::kName, "S32");
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "supplier_add%d", i + 1);
    d.Text(name, row + srow::kAdd1 + 65 * i, "S32");
  }
  d.Text("supplier_add6", row + srow::kAdd6, "S32");
  d.Text("supplier_alpha", row + srow::kAlpha, "S8");
  d.Text("payment_reference", row + srow::kPayRef, "S8");
  // Codes D to F are declared before A to C but stored in slots 3 to 5 of anal_fields, so the
  // slots run A to F whatever the screen order. The row spacing differs too: 11 bytes for D to F,
  // 12 for A to C.
  const bool anal = using_plabcanal() != 0;
  for (int i = 0; i < 3; ++i) {
    const char* names[] = {"analysis_field_d", "analysis_field_e", "analysis_field_f"};
    d.Text(names[i], row + srow::kAnalD + 11 * i, "S10");
    if (anal) ctx->anal_fields[3 + i] = d.n;
  }
  d.Text("sett_cat", row + srow::kSettCat, "S2");
  d.Text("account_type", row + srow::kAccountType, "S3");
  d.Text("supp_cat", row + srow::kSuppCat, "S3");
  if (ctx->currency_amendable || ctx->currency_mode) {
    d.Text("supplier_curr", row + srow::kCurrency, "S3");
  } else {
    fw::putfield(form, "supplier_curr", row + srow::kCurrency, nullptr);
  }
  // When the currency is only displayed it takes no number, so the number of the field that comes
  // next is stored instead.
  ctx->currency_field = ctx->currency_amendable || ctx->currency_mode ? d.n : d.n + 1;
  d.Text("letter_code", row + srow::kLetter, "S3");
  d.Text("payment_ind", row + srow::kPayInd, "U1");
  d.Text("payment_term", row + srow::kPayTerm, "S10");
  d.Text("payment_type", row + srow::kPayType, "U1");
  d.Text("bank_account", row + srow::kBankAccount, "S20");
  d.Text("bank_sort_code", row + srow::kSortCode, "S20");
  d.Text("bank_name", row + srow::kBankName, "S30");
  d.Text("bank_branch", row + srow::kBankBranch, "S30");
  for (int i = 0; i < 3; ++i) {
    const char* names[] = {"analysis_field_a", "analysis_field_b", "analysis_field_c"};
    d.Text(names[i], row + srow::kAnalA + 12 * i, "S10");
    if (anal) ctx->anal_fields[i] = d.n;
  }
  if (syskey_yes("PLBFORWARD", "00")) d.Text("balance_forward", row + srow::kBforward, "U1");
  // The purchase figures are edited as texts held in `ctx`, not as the doubles of the row. When
  // they may not be edited, the same texts are only displayed.
  if (ctx->turnover_editable) {
    d.Text("y_t_d_purchases", ctx->ytd_text, ctx->amount_picture);
    d.Text("cum_purchases", ctx->cum_text, ctx->amount_picture);
  } else {
    fw::putfield(form, "y_t_d_purchases", ctx->ytd_text, "cum_purchases", ctx->cum_text, nullptr);
  }
  d.Text("price_list", row + srow::kPriceList, "S3");
  d.Text("special_price", row + srow::kSpecialPrice, "S3");
  d.Text("discount_code", row + srow::kDiscount, "S4");
  d.Text("vatregno", row + srow::kVatRegNo, "S16");
  d.Text("vattype", row + srow::kVatType, natype_format("006"));
  d.Text("supplier_add5", row + srow::kAdd5, "S32");
  d.Text("fax", row + srow::kFax, "S30");
  d.Text("telex", row + srow::kTelex, "S30");
  d.Text("btx", row + srow::kBtx, "S30");
  fw::putfield(form, "u_citdet", row + srow::kCertFlag, nullptr);
  d.Text("edi", row + srow::kEdi, "U1");
  if (ba_local_format()) {
    // A missing column is left out before Text is called, so here it uses up no number, unlike a
    // null buffer passed to Text.
    if (char* f = supplier_x_field(x, "output_format")) d.Text("output_format", f, "S10");
    Prompt(form, "output_format_p", "output_format");
  }
  // Both fields must be on the form; a page with only one of them gets neither the fields nor the
  // prompts.
  if (using_da0236() && HasField(page, "no_of_employees") && HasField(page, "turnover")) {
    d.Number("no_of_employees", supplier_x_field(x, "number_of_employees"), ctx->decimals);
    d.Number("turnover", supplier_x_field(x, "turnover"), ctx->decimals);
    Prompt(form, "employees_msg", "employees_msg");
    Prompt(form, "turnover_msg", "turnover_msg");
  }
  if (legal_paper_type() != 0) {
    d.Text("lp_state", lp + lprec::kState, "S2");
    d.Text("lp_fed_id", lp + lprec::kFedId, "S18");
    d.Text("lp_state_id", lp + lprec::kStateId, "S20");
  }
  if (using_da0370()) {
    // Pairs a form field with its column in the extension row, as the names do not always agree:
    // birth_place is filled from place_of_birth.
    struct Ext {
      const char* field;
      const char* column;
      const char* picture;
    };
    static const Ext kExt[] = {{"retention_code", "retention_code", "S3"},
                               {"tax_id_no", "tax_id_no", "S16"},
                               {"birth_place", "place_of_birth", "S20"},
                               {"date_of_birth", "birth_date", "S6"},
                               {"first_name", "first_name", "S20"},
                               {"surname", "surname", "S30"},
                               {"vat_register", "vat_register", "S3"}};
    for (const Ext& e : kExt) {
      if (char* f = supplier_x_field(x, e.column)) d.Text(e.field, f, e.picture);
    }
    // The labels of these fields are filled from the message file at run time, the message having
    // the same name as the prompt field.
    for (const char* p : {"retention_code_p", "tax_id_no_p", "tax_id_no_val_p", "birth_place_p",
                          "date_of_birth_p", "first_name_p", "surname_p", "vat_register_p"}) {
      Prompt(form, p, p);
    }
  }
  if (using_da0417()) {
    d.Text("control_digit", supplier_x_field(x, "control_digit"), "S2");
    d.Text("bank_country", supplier_x_field(x, "bank_country"), "S3");
    d.Text("forbidden_date", supplier_x_field(x, "forbidden_date"), "S2");
    // The three payment days share one column, 3 bytes each: offsets 0, 3 and 6 become occurrences
    // 1, 2 and 3 of the field "paydate".
    char* days = supplier_x_field(x, "paydays");
    for (int i = 0; i < 3; ++i) d.Text("paydate", days + 3 * i, "S2", i + 1);
    d.Text("copstat_ind", supplier_x_field(x, "copstat_ind"), "U1");
    for (const char* p :
         {"control_digit_p", "bank_country_p", "forbidden_date_p", "paydate_p", "copstat_ind_p"}) {
      Prompt(form, p, p);
    }
  }
  if (using_india()) {
    d.Text("excise_type", supplier_x_field(x, "excise_type"), "S10");
    d.Text("use_type", supplier_x_field(x, "use_type"), "S10");
    d.Text("tax_reg_no", supplier_x_field(x, "tax_reg_no"), "S20");
    Prompt(form, "excise_type_msg", "excise_type_msg");
    Prompt(form, "use_type_msg", "use_type_msg");
    Prompt(form, "tax_reg_no_msg", "tax_reg_no_msg");
  }
  if (using_da0659()) d.Text("alt_currcode", supplier_x_field(x, "alt_currcode"), "S3");
  if (using_da0534_w()) {
    d.Text("parent_supplier", supplier_x_field(x, "parent_supplier"), "S8");
    Prompt(form, "parent_supplier_msg", "parent_supplier_msg");
  }
  if (using_da0813_and_0659()) {
    // The form field and its column have different names here; supplier_validate uses the same
    // pair.
    d.Text("pref_currency", supplier_x_field(x, "pref_payment_curr"), "S3");
    Prompt(form, "pref_currency_p", "pref_currency");
  }
  if (syskey_yes("WP_INSTAL", "00")) d.Text("country", supplier_x_field(x, "country"), "S10");
  return d.n;
}

// Fills the row of a new supplier from the initial values defined in the form "page_1", then sets
// what the program decides itself: the code, the payment type, zero purchases, the dates and the
// flags. The second part comes last so that no form default can replace it.
void supplier_new_defaults(SupplierContext* ctx, char* row, void* x) {
  struct Init {
    const char* field;
    int offset;
    int size;
  };
  // Each entry gives a form field, its place in the row and the number of bytes its initial value
  // may take there. A size larger than the column would overwrite the one after it.
  static const Init kInits[] = {
      {"payment_reference", srow::kPayRef, 10}, {"analysis_field_d", srow::kAnalD, 11},
      {"analysis_field_e", srow::kAnalD + 11, 11}, {"analysis_field_f", srow::kAnalD + 22, 11},
      {"supplier_name", srow::kName, 34},      {"supplier_add1", srow::kAdd1, 65},
      {"supplier_add2", srow::kAdd1 + 65, 65}, {"supplier_add3", srow::kAdd1 + 130, 65},
      {"supplier_add4", srow::kAdd1 + 195, 65}, {"supplier_add5", srow::kAdd5, 65},
      {"supplier_alpha", srow::kAlpha, 10},    {"supplier_curr", srow::kCurrency, 4},
      {"payment_ind", srow::kPayInd, 2},       {"edi", srow::kEdi, 2},
      {"payment_term", srow::kPayTerm, 12},    {"bank_account", srow::kBankAccount, 22},
      {"bank_sort_code", srow::kSortCode, 22}, {"bank_name", srow::kBankName, 32},
      {"bank_branch", srow::kBankBranch, 32},  {"analysis_field_a", srow::kAnalA, 12},
      {"analysis_field_b", srow::kAnalA + 12, 12}, {"analysis_field_c", srow::kAnalA + 24, 12},
      {"supplier_add6", srow::kAdd6, 65},      {"vatregno", srow::kVatRegNo, 17},
      {"vattype", srow::kVatType, 11},         {"fax", srow::kFax, 31},
      {"telex", srow::kTelex, 31},             {"btx", srow::kBtx, 31},
      {"price_list", srow::kPriceList, 4},     {"special_price", srow::kSpecialPrice, 4},
      {"discount_code", srow::kDiscount, 6},
  };
  for (const Init& i : kInits) fw::getinitval("page_1", i.field, row + i.offset, i.size);
  if (using_da0534_w()) {
    if (char* f = supplier_x_field(x, "parent_supplier"))
      fw::getinitval("page_1", "parent_supplier", f, 10);
  }
  if (ba_local_format()) {
    if (char* f = supplier_x_field(x, "output_format")) fw::getinitval("page_1", "output_format", f, 11);
  }
  if (using_da0417()) {
    if (char* f = supplier_x_field(x, "copstat_ind")) fw::getinitval("page_1", "copstat_ind", f, 2);
  }
  std::snprintf(row + srow::kCode, 9, "%.8s", ctx->number);
  std::snprintf(row + srow::kPayType, 2, "%.1s", ctx->default_payment_type.c_str());
  // Without the switch the field is not declared on the pages, so the row gets a fixed "N" rather
  // than a form default.
  if (syskey_yes("PLBFORWARD", "00")) {
    fw::getinitval("page_1", "balance_forward", row + srow::kBforward, 2);
  } else {
    std::snprintf(row + srow::kBforward, 2, "N");
  }
  // Zero in both figures marks a supplier without purchases, which is what lets supplier_validate
  // refuse a bad currency outright. The texts shown on the screen are emptied to match.
  const double zero = 0;
  std::memcpy(row + srow::kYtd, &zero, sizeof zero);
  std::memcpy(row + srow::kCum, &zero, sizeof zero);
  ctx->ytd_text[0] = '\0';
  ctx->cum_text[0] = '\0';
  std::snprintf(row + srow::kCreated, 12, "%s", fw::Getsysdate());
  std::snprintf(row + srow::kSecondDate, 12, "        ");
  // A new supplier has no certificates yet; the certificate screen sets the flag to "Y" when one
  // is added.
  std::snprintf(row + srow::kCertFlag, 2, "N");
  if (intphase_check()) {
    row[srow::kSettCat] = '\0';
    row[srow::kAccountType] = '\0';
  }
  if (using_da0460_unless_0417()) {
    if (char* f = supplier_x_field(x, "stax_code")) std::memset(f, 0, 12);
    if (char* f = supplier_x_field(x, "wtax_code")) std::memset(f, 0, 12);
  }
  if (using_da0813_and_0659()) {
    if (char* f = supplier_x_field(x, "pref_payment_curr")) f[0] = '\0';
  }
}

// Checks state and federal id, returning -1 when they pass or when legal paper is not in use, and
// 0 with `*field` set when one is refused. The state is looked up even when blank, whereas a blank
// federal id passes. With `message` 0 the pop-up for the federal id is left out.
int lp_party_check(const char* lp, int* field, int message) {
  if (legal_paper_type() == 0) return -1;
  if (!lp_state_read(file_handle(84, 1), lp + lprec::kState, message)) {
    return Refuse(field, "lp_state");
  }
  if (!Empty(lp + lprec::kFedId) && !lp_fed_id_check(lp + lprec::kFedId)) {
    if (message) supplier_msg("invalid_fed_id", nullptr);
    return Refuse(field, "lp_fed_id");
  }
  return -1;
}

// Runs the checks in a fixed order and stops at the first failure, returning 0 with the field to
// go to in `*field`, or -1 when all pass. Most checks apply only when their field is on `page`;
// the purchase figures, the analysis codes and the payment reference are handled whichever page is
// confirmed. Some steps also change data or ask the user, so moving a check can change what has
// already happened when a later one fails.
int supplier_validate(SupplierContext* ctx, char* row, char* lp, int* field, int page, void* x) {
  auto has = [&](const char* f) { return HasField(page, f); };
  double ytd, cum;
  std::memcpy(&ytd, row + srow::kYtd, sizeof ytd);
  std::memcpy(&cum, row + srow::kCum, sizeof cum);
  const bool no_purchases = ytd == 0 && cum == 0;
  char* currency = row + srow::kCurrency;
  // 1. Currency.
  if (has("supplier_curr") && !Empty(currency)) {
    if (!ce_curr_valid(currency)) {
      // A wrong currency is refused only while there are no purchases. Once figures exist it
      // cannot be changed any more, so the user is told and the validation goes on.
      if (no_purchases) {
        supplier_msg("currency_invalid", currency, nullptr);
        return Refuse(field, "supplier_curr");
      }
      supplier_msg("no_curr_no_amend", nullptr);
    }
    // A supplier in the base currency is stored with a blank currency. The entry is therefore
    // blanked with a message, not refused, and the checks that follow see the blanks.
    if (std::string(currency) == syskey_val("BASECURR", "11")) {
      supplier_msg("base_currency", nullptr);
      // Three blanks and the terminator fill the 4-byte column exactly.
      std::snprintf(currency, 4, "   ");
    } else if (using_da0553() && !supp_foreign_check(row) && no_purchases) {
      return Refuse(field, "supplier_curr");
    }
    if (using_da0460_unless_0417() && !using_da0525_and_0460() &&
        !currency_tax_check('C', currency, x)) {
      return Refuse(field, "supplier_curr");
    }
  }
  // 2-3. Alternative and preferred currencies.
  if (using_da0659() && has("alt_currcode")) {
    // The column may be missing from the extension row, hence the test for null before the text is
    // examined; a blank currency is accepted. The preferred currency is handled the same way.
    const char* c = supplier_x_field(x, "alt_currcode");
    if (c && !Empty(c) && !ce_curr_valid(c)) {
      supplier_msg("alt_curr_invalid", nullptr);
      return Refuse(field, "alt_currcode");
    }
  }
  if (using_da0813_and_0659() && has("pref_currency")) {
    const char* c = supplier_x_field(x, "pref_payment_curr");
    if (c && !Empty(c) && !ce_curr_valid(c)) {
      supplier_msg("pref_curr_invalid", nullptr);
      return Refuse(field, "pref_currency");
    }
  }
  // 4. EDI.
  if (has("edi") && First(row + srow::kEdi) != 'Y' && First(row + srow::kEdi) != 'N') {
    supplier_msg("edi_invalid", nullptr);
    return Refuse(field, "edi");
  }
  // 5. Settlement category.
  if (has("sett_cat") && !Empty(row + srow::kSettCat)) {
    // The category file is opened just for this check and closed again. If it cannot be opened,
    // `found` stays false and the category is refused as unknown.
    const std::string path = fw::evalpath(ctx->ce_dir.c_str(), "cesett.m");
    const int h = AOpen(path.c_str(), nullptr, fw::kOpenRead, nullptr, 0, 0);
    bool found = false;
    if (h >= 0) {
      char key[kMaxKeyLength + 1] = {};
      std::snprintf(key, sizeof key, "%.2s", row + srow::kSettCat);
      // 51 bytes is the length of a category row, the size of SettCatRow. The content is not used,
      // only whether the read succeeded.
      char cat[51];
      fw::dbi_read(h, fw::kReadDirect, key, 1, 0, cat, sizeof cat);
      // The error code is fetched before the file is closed, since the close is itself a call that
      // may set it.
      found = *fw::Geterrcode() >= 0;
      fw::dbi_close(h);
    }
    if (!found) {
      supplier_msg("invalid_setdisc", nullptr);
      return Refuse(field, "sett_cat");
    }
  }
  // 6. Output format.
  if (ba_local_format() && has("output_format")) {
    const char* f = supplier_x_field(x, "output_format");
    if (f && !Empty(f) && !output_format_exists(f)) {
      supplier_msg("invalid_format", nullptr);
      return Refuse(field, "output_format");
    }
  }
  // 7. The purchase figures, on every validation.
  supplier_log_purchases(ctx, row);
  // 8. Payment indicator.
  if (has("payment_ind")) {
    const char c = First(row + srow::kPayInd);
    // The switch widens the set of indicators: "Y" and "Z" pass only with it, while blank, "H",
    // "P" and "X" pass either way.
    if (using_da0383()) {
      if (!std::strchr("XYZ PH", c)) {
        supplier_msg("payment_ind1_invalid", nullptr);
        return Refuse(field, "payment_ind");
      }
    } else if (!std::strchr(" HPX", c)) {
      supplier_msg("payment_ind_invalid", nullptr);
      return Refuse(field, "payment_ind");
    }
  }
  // 9. Balance forward.
  if (has("balance_forward") && First(row + srow::kBforward) != 'Y' &&
      First(row + srow::kBforward) != 'N') {
    supplier_msg("invalid_bfwrd", nullptr);
    return Refuse(field, "balance_forward");
  }
  // 10. VAT type.
  if (has("vattype") && !nacode_check("006", row + srow::kVatType, 1, 1)) {
    return Refuse(field, "vattype");
  }
  // 11. Payment terms and bank details.
  const char* term = row + srow::kPayTerm;
  if (using_da0417()) {
    CmPayCategory cat{};
    bool cat_read = false;
    if (!Empty(term)) {
      // The category is read on whichever page is confirmed, because the bank check further down
      // needs it; an unknown term is refused only on the page that shows the term.
      cm_paycat_handle(1, 0);
      cat_read = cm_paycat_read(term, 0, &cat) != 0;
      if (has("payment_term")) {
        if (!cat_read) {
          supplier_msg("invalid_payterm", nullptr);
          return Refuse(field, "payment_term");
        }
        if (!cm_term_ledger_check("P", term, "", "", cat.inst_count)) {
          return Refuse(field, "payment_term");
        }
      }
    }
    // The bank details are checked on the page that shows them; the payment
    // terms they depend on are the row's, whichever page shows them.
    const char* control = supplier_x_field(x, "control_digit");
    const char* country = supplier_x_field(x, "bank_country");
    // A supplier with none of the four bank details skips the bank check. A missing control digit
    // column counts as empty.
    const bool all_empty = Empty(row + srow::kSortCode) && Empty(row + srow::kBankBranch) &&
                           Empty(row + srow::kBankAccount) && (!control || Empty(control));
    int rule = 0;
    // The order of the conditions matters: the country is tested for null before it is passed on,
    // and the category is inspected only after it has been read. The first call also fills `rule`,
    // which the check and its message need. All four fields must be on the page, as an error may
    // point to any of them.
    if (!all_empty && country && cm_bank_valid_mode(country, &rule) && cat_read &&
        reinterpret_cast<const char*>(&cat)[26] == 'Y' && has("bank_sort_code") &&
        has("bank_branch") && has("bank_account") && has("control_digit")) {
      const int error = cm_bank_check(row + srow::kSortCode, row + srow::kBankBranch,
                                      row + srow::kBankAccount, control, rule);
      if (error != 0) {
        cm_bank_error_msg(error, rule);
        // Maps an error number to the field to correct: 1 goes to the sort code, 2 to the branch,
        // 3 and 6 to the account, 4 and 5 to the control digit. A number outside 1 to 6 is treated
        // as 1.
        static const char* const kTo[] = {"bank_sort_code", "bank_branch",   "bank_account",
                                          "control_digit",  "control_digit", "bank_account"};
        return Refuse(field, kTo[(error >= 1 && error <= 6 ? error : 1) - 1]);
      }
    }
  } else if (has("payment_term")) {
    if (!(term[0] == ' ' && term[1] == '\0') && term[0] != '\0') {
      char t[11];
      std::snprintf(t, sizeof t, "%-10.10s", term);
      // The term is "I" or "E", then up to three positions of digits or blanks of which the first
      // may not be blank, then blanks up to position 10. "I30" passes; "E" alone fails for want of
      // a digit, "N30" on its letter and "I1234" because the 4 stands in position 5.
      bool good = (t[0] == 'I' || t[0] == 'E') && t[1] != ' ';
      for (int i = 1; good && i <= 3; ++i) good = t[i] == ' ' || (t[i] >= '0' && t[i] <= '9');
      for (int i = 4; good && i <= 9; ++i) good = t[i] == ' ';
      if (!good) {
        // An unusual term is only questioned: F9 keeps it and the validation goes on, F1 returns
        // to the field.
        fw::allowkey(9, 1, 0);
        const int key = fw::poplist(fw::fmsg("invalid_numtrm", nullptr), nullptr);
        fw::allowkey(0);
        if (key == 1) return Refuse(field, "payment_term");
      }
    }
  }
  // 12. Payment type.
  if (has("payment_type")) {
    const char* t = row + srow::kPayType;
    // An empty payment type is allowed only when both switches are on. Otherwise it must be
    // exactly one of the six letters; the test for a NUL comes first because strchr would match
    // it.
    const bool empty_ok = using_da0995() && using_da0417();
    const bool good = (t[0] != '\0' && t[1] == '\0' && std::strchr("CTMBPR", t[0])) ||
                      (Empty(t) && empty_ok);
    if (!good) {
      supplier_msg("invalid_payment_typ", nullptr);
      return Refuse(field, "payment_type");
    }
  }
  // 13. Legal paper.
  if (legal_paper_type() != 0 && has("lp_state") && has("lp_fed_id") && has("lp_state_id")) {
    if (!lp_party_check(lp, field, 1)) return 0;
  }
  // 14-15. Retention code and VAT register.
  if (using_da0370()) {
    const char* ret = supplier_x_field(x, "retention_code");
    if (has("retention_code") && ret && !Empty(ret) && !ret_code_check(ret)) {
      return Refuse(field, "retention_code");
    }
    const char* reg = supplier_x_field(x, "vat_register");
    if (has("vat_register") && reg && !Empty(reg) && !vatreg_code_check(reg, "")) {
      return Refuse(field, "vat_register");
    }
  }
  // 16. Payment details of switch DA0417.
  if (using_da0417()) {
    const char* cop = supplier_x_field(x, "copstat_ind");
    if (has("copstat_ind") && cop && First(cop) != 'Y' && First(cop) != 'N') {
      supplier_msg("invalid_statement", nullptr);
      return Refuse(field, "copstat_ind");
    }
    const char* forbid = supplier_x_field(x, "forbidden_date");
    if (has("forbidden_date") && forbid && !Empty(forbid) && !cm_forbid_check(forbid, "PL", "")) {
      return Refuse(field, "forbidden_date");
    }
    const char* days = supplier_x_field(x, "paydays");
    if (has("paydate") && days && !Empty(days)) {
      // payday_check returns 0 or the occurrence that is wrong, so 2 leads to the second payment
      // day. Refuse looks only for occurrence 1, which is why the field number is worked out here.
      const int bad = payday_check(row, x);
      if (bad != 0) {
        const int n = fw::getfieldno("paydate", bad);
        *field = n > 0 ? n : 1;
        return 0;
      }
    }
  }
  // 17. Excise and use types.
  if (using_india()) {
    if (has("excise_type") && !excise_type_check('A', supplier_x_field(x, "excise_type"), 1, 1))
      return Refuse(field, "excise_type");
    if (has("use_type") && !use_type_check('A', supplier_x_field(x, "use_type"), 1, 1))
      return Refuse(field, "use_type");
  }
  // 18. Analysis codes.
  if (using_plabcanal()) {
    // The codes are lined up A to F in the same order as the field numbers in anal_fields, with
    // the row spacings of 12 and 11 bytes used when the fields were declared. A different order
    // would send the user to the wrong field.
    char codes[6][kAnalCodeSize] = {};
    for (int i = 0; i < 3; ++i) {
      std::snprintf(codes[i], kAnalCodeSize, "%s", row + srow::kAnalA + 12 * i);
      std::snprintf(codes[3 + i], kAnalCodeSize, "%s", row + srow::kAnalD + 11 * i);
    }
    if (!anal_validate_6(ctx->anal_fields, codes, field)) return 0;
  }
  // 19. Payment reference.
  if (!Empty(row + srow::kPayRef) && !SupplierExists(row + srow::kPayRef)) {
    supplier_msg("inval_payref", nullptr);
    return Refuse(field, "payment_reference");
  }
  // 20. Parent supplier.
  if (using_da0534_w() && has("parent_supplier")) {
    const char* parent = supplier_x_field(x, "parent_supplier");
    if (parent && !Empty(parent) && !SupplierExists(parent)) {
      supplier_msg("invalid_parent", nullptr);
      return Refuse(field, "parent_supplier");
    }
  }
  // 21. Country.
  if (syskey_yes("WP_INSTAL", "00") && has("country")) {
    char dir[256];
    std::snprintf(dir, sizeof dir, "%s", syskey_val("CEFILESDD", "00"));
    const char* country = supplier_x_field(x, "country");
    // ref_exists answers -1 for a country that is found, so any other result is a refusal. A blank
    // country gets no exemption here and is looked up like the others.
    if (country && ref_exists(RefTable::kCountry, dir, country) != -1) {
      supplier_msg("invalid_country", nullptr);
      return Refuse(field, "country");
    }
  }
  return -1;
}

}  // namespace tp
