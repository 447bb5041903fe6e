/*
 * Runs the entry forms for the EC trade details of customers, suppliers, warehouses, items,
 * document headers and stock transfers. An editor of stored rows reads the row into a local
 * buffer, or starts a new one from its key and any defaults, and then writes it silently, shows it
 * or loops on keys, depending on its mode. The form fields are bound straight to that buffer, or
 * to text copies of its numbers, so nothing reaches the table until F9 has passed the editor's
 * checks. Answers follow one convention: -1 for done, and 0 for left with F1, deleted, failed to
 * write or EC trade not in use. The form is held by a scoped object, so each return path closes it
 * and gives the caller's application back.
 */
#include "salesdocs/ec_forms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audit/sop_audit.h"
#include "foundation/company_dirs.h"
#include "foundation/features.h"
#include "foundation/general_helpers.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/ec_validation.h"
#include "salesdocs/screen_fields.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kF1 = 1;
constexpr int kF2 = 2;
constexpr int kF5 = 5;
constexpr int kF9 = 9;

// The form of one operation in "sy"/"ec_trade": the caller's application is
// saved and given back, the form opened and closed.
class EcForm {
 public:
  // Keeps the pointer and does not copy the text, so the name must outlive the object; the callers
  // pass string literals. The application has to be switched before the form is opened, because
  // the form is looked up in "sy"/"ec_trade".
  explicit EcForm(const char* name) : name_(name) {
    fw::saveapp();
    fw::setapp("sy", "ec_trade");
    fw::openform(name);
    fw::clear_declarations();
  }
  // Undoes the constructor in reverse order: the form is closed while its own application is still
  // set, then the caller's application returns.
  ~EcForm() {
    fw::closform(name_);
    fw::restapp();
  }
  // A copy would close the form and restore the application a second time, so copying is ruled
  // out.
  EcForm(const EcForm&) = delete;
  EcForm& operator=(const EcForm&) = delete;
  const char* name() const { return name_; }
  void Put(const char* field, const char* text) const {
    fw::putfield(name_, field, text ? text : "", nullptr);
  }
  // Shows the row and waits for F1.
  void Wait() const {
    ec_fkeys(name_, "");
    fw::getkey(0);
  }

 private:
  const char* name_;
};

// Null and empty texts count as blank too; a tab or other white space does not.
bool Blank(const char* text) {
  for (const char* p = text; p && *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

// Strips blanks at both ends only, so fixed-width and NUL-terminated codes compare equal: "DE "
// and "DE" both give "DE".
std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Puts `text` at `offset`: at most `width` - 1 characters and a NUL.
void Set(char* row, int offset, int width, const char* text) {
  // The text is copied before the row is touched, so the source may lie in the same row. With
  // width 4, "ABCDE" is stored as "ABC" and a NUL; bytes after the NUL keep their old content.
  const std::string t = text ? text : "";
  const size_t n = std::min(t.size(), static_cast<size_t>(width - 1));
  std::memcpy(row + offset, t.data(), n);
  row[offset + static_cast<int>(n)] = '\0';
}

// A blank indicator is accepted. The letters must be upper case, since no folding is done here.
bool StatIndValid(const char* text) {
  const std::string t = Trim(text);
  return t.empty() || t == "Y" || t == "N" || t == "E" || t == "S";
}

// A failed write is reported with the table and answers 0.
int Written(bool ok, const char* table) {
  if (ok) return -1;
  fw::fpopmsg("ec_write_failed", table, nullptr);
  return 0;
}

// Binds a field to the buffer and advances the counter that fw::get later takes as the number of
// fields. The result is the field's number, which the editors compare with fw::Getfieldnum() to
// learn where the cursor stood. The buffer must stay alive for as long as the form is being
// edited.
int Declare(int* counter, const char* field, char* buffer, const char* picture, int element = 0) {
  return next_usefield(counter, field, element, buffer, picture);
}

// The legend of keys 1, 2 and 9 with the state table, else "ec_msgf1_f9".
void StateLegend(const char* form) {
  // F2 is allowed only with the state table. The editors that call this can therefore open a
  // browse on F2 without testing for the table again.
  if (using_da0370()) {
    ec_fkeys(form, msg_join("1", "2", "9", nullptr));
    fw::allowkey(kF1, kF2, kF9, 0);
  } else {
    ec_fkeys(form, fw::fmsg("ec_msgf1_f9", nullptr));
    fw::allowkey(kF1, kF9, 0);
  }
}

// A blank text is a valid 0. Otherwise the whole trimmed text must be a number: "12.5 " gives
// 12.5, while "12x" is refused because strtod stops at the x. The sign is not checked here, so
// callers refuse negatives themselves.
bool ParseAmount(const char* text, double* value) {
  const std::string t = Trim(text);
  if (t.empty()) {
    *value = 0;
    return true;
  }
  char* end = nullptr;
  *value = std::strtod(t.c_str(), &end);
  return end != nullptr && *end == '\0';
}

}  // namespace

void ec_fkeys(const char* /*form*/, const char* legend) {
  // With no legend the F1 legend is shown and F1 becomes the one allowed key, which is what
  // EcForm::Wait relies on. With a legend the allowed keys are left alone, so the caller must set
  // them with fw::allowkey.
  if (legend == nullptr || legend[0] == '\0') {
    fw::fkeys(msg_join("f1", nullptr), nullptr);
    fw::allowkey(kF1, 0);
    return;
  }
  fw::fkeys(legend, nullptr);
}

// Stores a party row and answers -1, or 0 on failure. Customers go through the shared handle of
// their table, which stays open; suppliers go through a handle on plsuppe.m of the given company,
// opened and closed here. An `op` of 'W' adds the row and any other value rewrites it.
int ec_party_write(const char* row, int supplier, const char* company, char op) {
  if (!supplier) {
    const int h = file_handle(ec_kind_table(kEcCustomer), 2);
    if (h < 0) return 0;
    if (op == 'W') return AWrite(h, row, ecparty::kRowLength, 1) >= 0 ? -1 : 0;
    // The key is the first 10 characters of the row, so the party code must stand at its start.
    // The row read goes to a scratch buffer and is not used; the read makes a rewrite of a missing
    // row end in 0.
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%.10s", row);
    char stored[ecparty::kRowLength];
    if (ARead(h, fw::kReadDirect, key, 1, 1, stored, ecparty::kRowLength) < 0) return 0;
    return ARewrite(h, row, ecparty::kRowLength, 1) >= 0 ? -1 : 0;
  }
  int h = -1;
  co_open_table(company ? company : "", nullptr, "plsuppe.m", fw::kOpenUpdate, &h, 1, 0);
  if (h < 0) return 0;
  bool ok;
  if (op == 'W') {
    ok = AWrite(h, row, ecparty::kRowLength, 1) >= 0;
  } else {
    char key[kMaxKeyLength + 1];
    std::snprintf(key, sizeof key, "%.10s", row);
    char stored[ecparty::kRowLength];
    // The && keeps the rewrite from running when the stored row was not found.
    ok = ARead(h, fw::kReadDirect, key, 1, 1, stored, ecparty::kRowLength) >= 0 &&
         ARewrite(h, row, ecparty::kRowLength, 1) >= 0;
  }
  // Closing the table may change the error code, so the status of the write is saved and put back
  // for the caller to inspect.
  const int status = *fw::Geterrcode();
  fw::dbi_close(h);
  *fw::Geterrcode() = status;
  return ok ? -1 : 0;
}

// Edits or shows the EC row of a customer or supplier. Silent mode only makes sure that a row
// exists: a missing one is written with just the party code, and a stored one is left as it is.
int ec_custsupp_edit(const char* party, int supplier, int mode, const char* company) {
  if (!ec_trade_in_use()) return 0;
  char row[ecparty::kRowLength];
  const bool exists = ec_party_read(party, row, supplier, company) != 0;
  if (!exists) {
    std::memset(row, 0, sizeof row);
    Set(row, ecparty::kCode, 11, party);
  }
  if (mode == kEcSilent) {
    if (!exists) ec_party_write(row, supplier, company, 'W');
    return -1;
  }
  EcForm form("ec_trade_cust_supp");
  form.Put("registration_msg", supplier ? "" : fw::fmsg("reg_:", nullptr));
  // The label follows the movement of the goods: they are despatched from a supplier's state and
  // arrive in a customer's.
  form.Put("state_msg", fw::fmsg(supplier ? "despatch_state_:" : "arrival_state_:", nullptr));
  char* vatreg = row + ecparty::kVatRegNo;
  char* vatreg_state = row + ecparty::kVatRegState;
  char* state = row + ecparty::kSsdState;
  if (mode == kEcDisplay) {
    form.Put("EC_vatreg", supplier ? "" : vatreg);
    form.Put("EC_vatreg_state", supplier ? "" : vatreg_state);
    form.Put("EC_state", state);
    form.Put("EC_deliv_terms", row + ecparty::kDeliveryTerms);
    form.Put("EC_nat_of_tranac", row + ecparty::kNature);
    form.Put("EC_mode_of_transp", row + ecparty::kTransport);
    form.Wait();
    return -1;
  }
  const bool table = using_da0370() != 0;
  if (table) {
    ec_fkeys(form.name(), msg_join("1", "2", "5", "9", nullptr));
  } else {
    ec_fkeys(form.name(), msg_join("1", "5", "9", nullptr));
  }
  int n = 0;
  // Stays 0 for a supplier, whose form has no registration fields. The F2 branch tests for 0 so
  // that the missing field is not matched.
  int state_field = 0;
  if (!supplier) {
    state_field = Declare(&n, "EC_vatreg_state", vatreg_state, "S3");
    Declare(&n, "EC_vatreg", vatreg, "S15");
  }
  const int ssd_field = Declare(&n, "EC_state", state, "S3");
  Declare(&n, "EC_deliv_terms", row + ecparty::kDeliveryTerms, "S3");
  Declare(&n, "EC_nat_of_tranac", row + ecparty::kNature, "S2");
  Declare(&n, "EC_mode_of_transp", row + ecparty::kTransport, "S1");
  // Records the field number in the shared ec_state_fields() record; for a supplier this stores 0
  // and so replaces a number left by an earlier form.
  if (table) ec_state_fields().vat_state = state_field;
  int start = 1;
  for (;;) {
    if (table) {
      fw::allowkey(kF1, kF2, kF5, kF9, 0);
    } else {
      fw::allowkey(kF1, kF5, kF9, 0);
    }
    const int key = fw::get(n, start, 0);
    // The next round starts on the field where the key was pressed, and the F2 branch uses the
    // same number to pick the browse.
    start = fw::Getfieldnum();
    if (key == kF2 && table) {
      if (start == state_field && state_field != 0) {
        // Choosing a state also replaces the registration number with the one held for that state;
        // leaving the browse without a choice keeps both.
        if (ec_state_browse(vatreg_state, -1)) {
          Set(row, ecparty::kVatRegNo, 31, ec_state_regno(vatreg_state));
        }
      } else if (start == ssd_field) {
        ec_country_browse(state, -1);
      }
      continue;
    }
    if (key == kF5) {
      // Only a stored row can be deleted, so for a new one F5 does nothing and no confirmation is
      // asked. After a deletion the answer is 0, the same as for F1.
      if (exists && fw::confdel(-1, 0, row)) {
        ec_ext_delete(party, supplier ? kEcSupplier : kEcCustomer, -1, 0, company);
        return 0;
      }
      continue;
    }
    // With the state table, F1 leaves at once and keys other than F1 and F9 are ignored. Without
    // it, any key that gets this far, F1 included, must first pass ec_party_valid; after that only
    // F9 goes on to the write.
    if (table && key != kF1 && key != kF9) continue;
    if (table && key == kF1) return 0;
    if (!ec_party_valid(row, supplier)) continue;
    if (key != kF9) return 0;
    return Written(ec_party_write(row, supplier, company, exists ? 'R' : 'W') != 0,
                   supplier ? "plsuppe.m" : "slcuste.m");
  }
}

// Edits or shows the two states of a warehouse, the one for SSD and the one for VAT. The code is
// held as 2 characters and a NUL.
int ec_wh_edit(const char* code, int display) {
  if (!ec_trade_in_use()) return 0;
  char row[ecwh::kRowLength];
  const bool exists = ec_wh_read(code, row) != 0;
  if (!exists) Set(row, ecwh::kCode, 3, code);
  EcForm form("ec_trade_warehouse");
  char* ssd = row + ecwh::kOurSsdState;
  char* vat = row + ecwh::kOurVatState;
  if (display) {
    form.Put("EC_our_ssd_state", ssd);
    form.Put("EC_our_vat_state", vat);
    form.Wait();
    return -1;
  }
  const bool table = using_da0370() != 0;
  int n = 0;
  const int ssd_field = Declare(&n, "EC_our_ssd_state", ssd, "S3");
  const int vat_field = Declare(&n, "EC_our_vat_state", vat, "S3");
  int start = 1;
  for (;;) {
    StateLegend(form.name());
    const int key = fw::get(n, start, 0);
    start = fw::Getfieldnum();
    if (key == kF1) return 0;
    if (key == kF2) {
      if (start == ssd_field) ec_country_browse(ssd, -1);
      if (start == vat_field) ec_state_browse(vat, -1);
      continue;
    }
    if (key != kF9) continue;
    if (table) {
      // With the table, a blank state is accepted and a typed one must be known. The first failure
      // puts the cursor on its field and nothing is written.
      if (!Blank(ssd) && !ec_country_check(ssd, 1)) {
        start = ssd_field;
        continue;
      }
      if (!Blank(vat) && !ec_state_check(vat, 1, 0)) {
        start = vat_field;
        continue;
      }
    } else if (Trim(ssd) != Trim(vat)) {
      // Without the table, differing states bring up a message but do not stop the write that
      // follows.
      fw::fpopmsg("intrastat_state_diff", nullptr);
    }
    // The mark is set on each save, for new and stored rows alike.
    Set(row, ecwh::kMark, 2, "1");
    return Written(ec_row_write(row, exists ? 'R' : 'W', kEcWarehouse) != 0, "stkwhe.m");
  }
}

// Edits or shows the EC details of a stock item, a sales service or a purchase service; `kind`
// selects the fields shown and the table written. Any mode other than kEcEntry only displays the
// row.
int ec_item_edit(const char* key, int kind, double stock_weight, int mode) {
  if (!ec_trade_in_use()) return 0;
  int kg = 0, su = 0, from_stock = 0;
  char weight_picture[8], unit_picture[8];
  ec_weight_settings(&kg, &su, &from_stock, weight_picture, unit_picture);
  char row[ecitem::kRowLength];
  const bool exists = ec_item_read(key, row, nullptr, nullptr, kind) != 0;
  if (!exists) Set(row, ecitem::kKey, 23, key);
  const bool purchase_service = kind == kEcPurchaseService;
  const bool weight_shown_only = from_stock && !purchase_service;
  char scalar[32];
  // The row holds binary doubles, so the form works on text copies. `su` and `kg` are the numbers
  // of decimals: with `kg` 3, a weight of 1.5 becomes "1.500" padded with blanks to 13 characters,
  // which ParseAmount trims again.
  std::snprintf(scalar, sizeof scalar, "%-13.*f", su, ec_double(row, ecitem::kScalar));
  double weight_value = ec_double(row, ecitem::kWeight);
  // When weights come from the stock row, entry starts from `stock_weight` rounded to `kg`
  // decimals, not from the stored EC weight. Display mode still shows the stored weight, and
  // purchase services keep their own.
  if (mode != kEcDisplay && weight_shown_only) weight_value = fw::veskround(stock_weight, kg);
  char weight[32];
  std::snprintf(weight, sizeof weight, "%-13.*f", kg, weight_value);
  EcForm form("ec_trade_item");
  form.Put("our_ssd_state_msg",
           kind == kEcStockItem ? ""
           : kind == kEcSalesService ? fw::fmsg("despatch_state__:", nullptr)
                                     : fw::fmsg("arrival_state__:", nullptr));
  form.Put("EC_process_ind_msg", purchase_service ? "" : fw::fmsg("process_ind_:", nullptr));
  if (mode != kEcEntry) {
    form.Put("EC_statistic_ind", row + ecitem::kStatInd);
    if (!purchase_service) form.Put("EC_process_ind", row + ecitem::kProcessInd);
    form.Put("EC_commodity", row + ecitem::kCommodity);
    form.Put("EC_weight", weight);
    form.Put("EC_sup_unit_scalor", scalar);
    form.Put("EC_country_origin", row + ecitem::kOrigin);
    if (kind != kEcStockItem) form.Put("EC_our_ssd_state", row + ecitem::kOurSsdState);
    form.Wait();
    return -1;
  }
  // The picture with a leading "-" is used for a weight taken from stock. That text is still
  // parsed and stored on F9 like a typed one.
  const std::string shown_weight = std::string("-") + weight_picture;
  int n = 0;
  Declare(&n, "EC_statistic_ind", row + ecitem::kStatInd, "S1");
  if (!purchase_service) Declare(&n, "EC_process_ind", row + ecitem::kProcessInd, "U1");
  Declare(&n, "EC_commodity", row + ecitem::kCommodity, "S12");
  const int weight_field = Declare(&n, "EC_weight", weight,
                                   weight_shown_only ? shown_weight.c_str() : weight_picture);
  const int scalar_field = Declare(&n, "EC_sup_unit_scalor", scalar, unit_picture);
  Declare(&n, "EC_country_origin", row + ecitem::kOrigin, "S3");
  if (kind != kEcStockItem) Declare(&n, "EC_our_ssd_state", row + ecitem::kOurSsdState, "S3");
  ec_fkeys(form.name(), fw::fmsg("ec_msgf1_f9", nullptr));
  int start = 1;
  for (;;) {
    fw::allowkey(kF1, kF9, 0);
    const int pressed = fw::get(n, start, 0);
    start = fw::Getfieldnum();
    if (pressed == kF1) return 0;
    if (pressed != kF9) continue;
    double w = 0, s = 0;
    // Each failed check reports, moves the cursor to its field and goes round again, so one error
    // is shown per F9.
    if (!ParseAmount(weight, &w) || w < 0) {
      fw::fpopmsg("invalid_weight", nullptr);
      start = weight_field;
      continue;
    }
    if (!ParseAmount(scalar, &s) || s < 0) {
      fw::fpopmsg("invalid_scalor", nullptr);
      start = scalar_field;
      continue;
    }
    if (!StatIndValid(row + ecitem::kStatInd)) {
      fw::fpopmsg("invalid_stats_ind", nullptr);
      start = 1;
      continue;
    }
    // The numbers go into the row only after all checks have passed; until then it keeps the
    // values that were read.
    ec_set_double(row, ecitem::kWeight, w);
    ec_set_double(row, ecitem::kScalar, s);
    return Written(ec_item_write(row, kind, exists ? 'R' : 'W') != 0,
                   kind == kEcStockItem     ? "stocke.m"
                   : kind == kEcSalesService ? "opserve.m"
                                             : "poserve.m");
  }
}

namespace {

// The defaults of a new header row from the party's EC row.
void HeaderDefaults(char* row, const char* party, int kind, const char* company) {
  // The home state is set before the party is looked up, so a party without an EC row still leaves
  // our own state filled.
  Set(row, echeader::kOurVatState, 4, ec_home_state());
  char party_row[ecparty::kRowLength];
  // Orders and invoices take their defaults from the customer's row, the other kinds from the
  // supplier's.
  const bool customer = kind == kEcOrderHeader || kind == kEcInvoiceHeader;
  if (!ec_party_read(party, party_row, customer ? 0 : 1, company)) return;
  Set(row, echeader::kClientVatState, 4, party_row + ecparty::kVatRegState);
  Set(row, echeader::kClientVatRegNo, 31, party_row + ecparty::kVatRegNo);
  // An invoice has no client SSD state; its form leaves that field out as well.
  if (kind != kEcInvoiceHeader) Set(row, echeader::kClientSsdState, 4, party_row + ecparty::kSsdState);
}

// Offers a sales order the customer's registration when its states cross
// and the client's registration is blank.
void OfferDefaults(char* row, const char* customer) {
  const char* our = row + echeader::kOurVatState;
  const char* ssd = row + echeader::kClientSsdState;
  // Equal states mean that the goods do not cross a border, so there is nothing to offer.
  if (Trim(our) == Trim(ssd)) return;
  bool both_ec;
  if (using_da0370()) {
    both_ec = ec_state_is_ec(our) && !Blank(ssd) && ec_country_check(ssd, 0);
  } else {
    const std::string nonec = Trim(ec_nonec_state());
    both_ec = Trim(our) != nonec && Trim(ssd) != nonec;
  }
  // Both client fields must be blank, so a state or number already typed is never overwritten.
  // With our state "DE", goods going to "FR" and both fields blank, the customer's stored
  // registration is offered.
  if (!both_ec || !Blank(row + echeader::kClientVatState) ||
      !Blank(row + echeader::kClientVatRegNo)) {
    return;
  }
  char party[ecparty::kRowLength];
  if (!ec_party_read(customer, party, 0, nullptr) || Blank(party + ecparty::kVatRegState)) return;
  fw::allowkey(kF1, kF9, 0);
  const int key = fw::fpopmsg("ec_defaults", party + ecparty::kVatRegState, " ",
                              party + ecparty::kVatRegNo, nullptr);
  // F9 takes the state and number together, and F1 leaves both blank. The pop-up is taken down in
  // either case.
  if (key == kF9) {
    Set(row, echeader::kClientVatState, 4, party + ecparty::kVatRegState);
    Set(row, echeader::kClientVatRegNo, 31, party + ecparty::kVatRegNo);
  }
  fw::popdown();
}

}  // namespace

// Edits or shows the EC row of a document header. `party` supplies the defaults of a new row,
// while `customer` is used only for the registration offered on a sales order. Silent mode writes
// a missing row from the defaults and leaves a stored one alone.
int ec_head_edit(const char* key, const char* party, const char* customer, int kind, int mode,
                 int handle, int use_handle, const char* company, int despatch) {
  if (!ec_trade_in_use()) return 0;
  char row[echeader::kRowLength];
  const bool exists = ec_ext_read(key, row, kind, handle, use_handle) != 0;
  // The audit copy is taken before defaults or typing change the row, so it holds the row just as
  // it was read.
  if (kind == kEcOrderHeader) sop_audit_save(0, kOrderHeaderEcTable, row);
  if (!exists) {
    Set(row, echeader::kKey, 25, key);
    HeaderDefaults(row, party, kind, company);
  }
  char* our = row + echeader::kOurVatState;
  if (mode == kEcSilent) {
    if (exists) return -1;
    if (Blank(our)) Set(row, echeader::kOurVatState, 4, ec_home_state());
    ec_header_write(row, 'W', kind, handle, use_handle);
    return -1;
  }
  EcForm form("ec_transaction_head");
  const bool invoice = kind == kEcInvoiceHeader;
  form.Put("client_ssd_msg",
           invoice ? "" : fw::fmsg(despatch ? "despatch_state_:" : "arrival_state_:", nullptr));
  char* client_state = row + echeader::kClientVatState;
  char* client_regno = row + echeader::kClientVatRegNo;
  char* client_ssd = row + echeader::kClientSsdState;
  if (mode == kEcDisplay) {
    form.Put("EC_our_vat_state", our);
    form.Put("EC_vat_regno", ec_state_regno(our));
    form.Put("EC_client_vat_state", client_state);
    form.Put("EC_client_regno", client_regno);
    form.Put("EC_client_ssd_state", invoice ? "" : client_ssd);
    form.Wait();
    return -1;
  }
  const bool table = using_da0370() != 0;
  int n = 0;
  const int our_field = Declare(&n, "EC_our_vat_state", our, "S3");
  const int state_field = Declare(&n, "EC_client_vat_state", client_state, "S3");
  Declare(&n, "EC_client_regno", client_regno, "S15");
  // Stays 0 on an invoice, where the field is not declared; the F2 branch tests for that before
  // opening the country browse.
  const int ssd_field = invoice ? 0 : Declare(&n, "EC_client_ssd_state", client_ssd, "S3");
  if (table) {
    EcStateFields& fields = ec_state_fields();
    fields.our_vat = our_field;
    fields.vat_state = state_field;
    fields.client_ssd = ssd_field;
  }
  int start = 1;
  for (;;) {
    // Keys and legend are set anew each round, because OfferDefaults narrows the allowed keys to
    // F1 and F9 for its pop-up and F2 would otherwise stay off.
    StateLegend(form.name());
    // The number shown is looked up from our state and is not stored in the row, so it is
    // refreshed each round in case the state has changed.
    form.Put("EC_vat_regno", ec_state_regno(our));
    const int pressed = fw::get(n, start, 0);
    start = fw::Getfieldnum();
    if (pressed == kF1) return 0;
    if (pressed == kF2) {
      if (start == our_field) {
        ec_state_browse(our, -1);
      } else if (start == state_field) {
        if (ec_state_browse(client_state, -1)) {
          const char* regno = ec_state_regno(client_state);
          form.Put("EC_vat_regno", regno);
          Set(row, echeader::kClientVatRegNo, 31, regno);
        }
      } else if (start == ssd_field && ssd_field != 0) {
        ec_country_browse(client_ssd, -1);
      }
      continue;
    }
    if (pressed != kF9) continue;
    // The offer comes before validation, so that an accepted registration is checked along with
    // the rest.
    if (kind == kEcOrderHeader) OfferDefaults(row, customer);
    int field = 0;
    if (!ec_header_valid(row, kind, despatch, &field)) {
      // The validator may leave `field` at 0, and the cursor then stays where F9 was pressed.
      if (field > 0) start = field;
      continue;
    }
    // Our state is filled in after validation, so ec_header_valid sees the field as the user left
    // it.
    if (Blank(our)) Set(row, echeader::kOurVatState, 4, ec_home_state());
    // A stored header is written with 'A' here, where the other editors pass 'R'.
    return Written(ec_header_write(row, exists ? 'A' : 'W', kind, handle, use_handle) != 0,
                   invoice ? "slinvhe.m" : "opheade.m");
  }
}

// Edits or shows our own state on a purchase order, the one field of this form. Each round
// therefore starts at field 1, and the field number the validator returns is not needed.
int ec_pohead_edit(const char* order, int mode) {
  if (!ec_trade_in_use()) return 0;
  char row[ecpohead::kRowLength];
  const bool exists = ec_pohead_read(order, row) != 0;
  if (!exists) {
    Set(row, ecpohead::kOrder, 11, order);
    Set(row, ecpohead::kOurState, 4, ec_home_state());
  }
  char* our = row + ecpohead::kOurState;
  if (mode == kEcSilent) {
    if (exists) return -1;
    if (Blank(our)) Set(row, ecpohead::kOurState, 4, ec_home_state());
    ec_row_write(row, 'W', kEcPoHeader);
    return -1;
  }
  EcForm form("ec_po_order_header");
  if (mode == kEcDisplay) {
    form.Put("EC_our_state", our);
    form.Put("EC_vat_regno", ec_state_regno(our));
    form.Wait();
    return -1;
  }
  int n = 0;
  const int our_field = Declare(&n, "EC_our_state", our, "S3");
  if (using_da0370()) ec_state_fields().our_vat = our_field;
  for (;;) {
    StateLegend(form.name());
    form.Put("EC_vat_regno", ec_state_regno(our));
    const int pressed = fw::get(n, 1, 0);
    if (pressed == kF1) return 0;
    if (pressed == kF2) {
      ec_state_browse(our, -1);
      continue;
    }
    if (pressed != kF9) continue;
    int field = 0;
    if (!ec_our_state_valid(our, &field)) continue;
    // A blank state that passes the check is stored as the home state.
    if (Blank(our)) Set(row, ecpohead::kOurState, 4, ec_home_state());
    return Written(ec_row_write(row, exists ? 'R' : 'W', kEcPoHeader) != 0, "poheade.m");
  }
}

// Edits the transfer's delivery terms, nature and transport in the caller's block. No table is
// written; the caller must keep the block, from which ec_transfer_line_edit takes the defaults of
// new lines.
int ec_transfer_head_edit(char* block) {
  char copy[ectransfer::kLength];
  // The fields are bound to a copy, so F1 leaves the caller's block untouched; F9 copies the whole
  // block back.
  std::memcpy(copy, block, sizeof copy);
  EcForm form("st_transfer_header");
  ec_fkeys(form.name(), fw::fmsg("ec_msgf1_f9", nullptr));
  int n = 0;
  Declare(&n, "delivery_terms", copy + ectransfer::kDeliveryTerms, "S3");
  Declare(&n, "notc", copy + ectransfer::kNature, "S2");
  Declare(&n, "mode_of_transport", copy + ectransfer::kTransport, "S1");
  for (;;) {
    fw::allowkey(kF1, kF9, 0);
    const int pressed = fw::get(n, 1, 0);
    if (pressed == kF1) return 0;
    if (pressed != kF9) continue;
    std::memcpy(block, copy, sizeof copy);
    return -1;
  }
}

// Edits or shows the EC details of one transfer line. The form lists the lines of the transfer
// that have a row, and the current line is edited in place among them.
int ec_transfer_line_edit(char* block, int mode, int handle, int use_handle,
                          const char* item_key) {
  if (!ec_trade_in_use()) return 0;
  char key[16];
  // The line's key is the first 11 characters of the block: 10 for the transfer and one digit for
  // the line.
  std::snprintf(key, sizeof key, "%.11s", block);
  char row[ecline::kRowLength];
  const bool exists = ec_movement_read(key, row, handle, use_handle) != 0;
  if (!exists) {
    Set(row, ecline::kKey, 30, key);
    char item[ecitem::kRowLength];
    ec_item_read(item_key, item, nullptr, nullptr, kEcStockItem);
    // A new line takes its statistics indicator from the stock item and its other three values
    // from the transfer header's part of the block.
    Set(row, ecline::kStatInd, 2, item + ecitem::kStatInd);
    Set(row, ecline::kDeliveryTerms, 4, block + ectransfer::kDeliveryTerms);
    Set(row, ecline::kNature, 3, block + ectransfer::kNature);
    Set(row, ecline::kTransport, 2, block + ectransfer::kTransport);
  }
  // Writes go through the caller's handle when one is given, else through the shared one. The
  // choice is settled here, so both ec_detail_write calls pass `h` with the use-handle flag set to
  // 1.
  const int h = use_handle ? handle : file_handle(ec_kind_table(kEcMovementLine), 2);
  if (mode == kEcSilent) {
    if (!exists) ec_detail_write(row, 'W', kEcMovementLine, h, 1);
    return -1;
  }
  EcForm form("st_transfer_details");
  // The lines of the transfer that have an EC row, at rows 1 to 10.
  for (int digit = 0; digit <= 9; ++digit) {
    char line_key[16];
    std::snprintf(line_key, sizeof line_key, "%.10s%d", block, digit);
    char line[ecline::kRowLength];
    if (!ec_movement_read(line_key, line, handle, use_handle)) continue;
    fw::putarray(form.name(), "stats_ind", digit + 1, line + ecline::kStatInd);
    fw::putarray(form.name(), "delivery_terms", digit + 1, line + ecline::kDeliveryTerms);
    fw::putarray(form.name(), "notc", digit + 1, line + ecline::kNature);
    fw::putarray(form.name(), "mode_of_transport", digit + 1, line + ecline::kTransport);
  }
  const char digit = block[ectransfer::kLineDigit];
  // Line digits start at 0 and form rows at 1, so digit '3' is edited in row 4. A character that
  // is not a digit falls back to row 1.
  const int element = digit >= '0' && digit <= '9' ? digit - '0' + 1 : 1;
  if (mode != kEcEntry) {
    fw::putarray(form.name(), "stats_ind", element, row + ecline::kStatInd);
    fw::putarray(form.name(), "delivery_terms", element, row + ecline::kDeliveryTerms);
    fw::putarray(form.name(), "notc", element, row + ecline::kNature);
    fw::putarray(form.name(), "mode_of_transp", element, row + ecline::kTransport);
    form.Wait();
    return -1;
  }
  ec_fkeys(form.name(), fw::fmsg("ec_msgf1_f9", nullptr));
  int n = 0;
  // All four fields are bound to the same form row, so typing lands on the current line and the
  // other lines are only shown.
  Declare(&n, "stats_ind", row + ecline::kStatInd, "S1", element);
  Declare(&n, "delivery_terms", row + ecline::kDeliveryTerms, "S3", element);
  Declare(&n, "notc", row + ecline::kNature, "S2", element);
  Declare(&n, "mode_of_transport", row + ecline::kTransport, "S1", element);
  int start = 1;
  for (;;) {
    fw::allowkey(kF1, kF9, 0);
    const int pressed = fw::get(n, start, 0);
    start = fw::Getfieldnum();
    if (pressed == kF1) return 0;
    if (pressed != kF9) continue;
    if (!StatIndValid(row + ecline::kStatInd)) {
      fw::fpopmsg("invalid_stats_ind", nullptr);
      start = 1;
      continue;
    }
    return Written(ec_detail_write(row, exists ? 'R' : 'W', kEcMovementLine, h, 1) != 0,
                   "stkaude.m");
  }
}

}  // namespace tp
