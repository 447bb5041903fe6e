/*
 * Runs the shipping part of a sales document: delivery and shipper fields, package and weight
 * totals, and the shipping form number. A caller declares the fields first, because browsing and
 * validation recognise a field by the numbers that ship_fields_declare leaves in delivery_details.
 * Customer, supplier and general address rows are all reduced to one ShipperBlock layout. The tail
 * entry adds up the order lines, lets the user change the result and, with legal paper on,
 * refreshes the order's tax totals as well. Success is -1 in some routines and 1 in others, so
 * callers should test against 0.
 */
#include "salesdocs/shipping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/line_tax.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "maintenance/addr_browse.h"
#include "maintenance/disc_display.h"
#include "maintenance/gen_browse.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/legal_paper_forms.h"
#include "salesdocs/legal_paper_tax.h"
#include "salesdocs/lp_fields.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using lpf::GetD;
using lpf::Str;

constexpr int kF1 = 1;
constexpr int kF9 = 9;
// The lengths count the row alone; the buffers made from them are one byte longer, so that a text
// at the very end of a row still meets a NUL.
constexpr int kSysdirTable = 0;
constexpr int kSysdirLength = 96;
constexpr int kSupplierTable = 19;
constexpr int kSupplierLength = 1369;
constexpr int kCustomerTable = 18;
constexpr int kCustomerLength = 1807;
constexpr int kOrderLineTable = 45;
constexpr int kHeaderLength = 1542;
constexpr int kLineQty = 523;
constexpr int kLineUnitWeight = 531;
constexpr int kLineType = 16;
// The party rows' town/city, county, state/region, ISO country code and
// country (slcust.m and plsupp.m alike).
constexpr int kPartyTown = 379;
// Each offset is the one before plus that field's width: 379 + 65 = 444, 444 + 65 = 509, 509 + 65
// = 574, and the 3-byte ISO code leads to 577.
constexpr int kPartyCounty = 444;
constexpr int kPartyStateRegion = 509;
constexpr int kPartyIsoCode = 574;
constexpr int kPartyCountry = 577;

std::string Trim(const char* s) { return lpf::Trimmed(s != nullptr ? s : ""); }
// The match is exact, so "yes" or "Y" counts as no.
bool Yes(const char* key) { return std::strcmp(syskey_str(key), "YES") == 0; }
bool LegalPaper() { return legal_paper_type() != 0; }

// Cuts the text to size - 1 characters and terminates it, so `size` must be the full size of the
// buffer, NUL included.
void Copy(char* out, int size, const std::string& text) {
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
}

// Name, five address lines, town/city, county, state/region, ISO country
// code and country of a party row (customers and suppliers share the
// layout).
void PartyBlock(const char* row, ShipperBlock* block) {
  std::memset(block, 0, sizeof *block);
  Copy(block->text[0], 65, Str(row, 20, 34));
  // The lines start at 54, 119, 184, 249 and 314; the fifth ends at 379, where the town begins.
  for (int i = 0; i < 5; ++i) Copy(block->text[1 + i], 65, Str(row, 54 + 65 * i, 65));
  Copy(block->text[6], 65, Str(row, kPartyTown, 65));
  Copy(block->text[7], 65, Str(row, kPartyCounty, 65));
  Copy(block->text[8], 65, Str(row, kPartyStateRegion, 65));
  Copy(block->text[9], 65, Str(row, kPartyIsoCode, 3));
  Copy(block->text[10], 65, Str(row, kPartyCountry, 65));
}

// General address rows hold a name and five lines of 33 characters, starting at 105, 138, 171, 204
// and 237. Slots 6 to 10 of the block stay empty through the memset, so showing it clears the town
// to country fields.
void AddressBlock(const char* row, ShipperBlock* block) {
  std::memset(block, 0, sizeof *block);
  Copy(block->text[0], 65, Str(row, 72, 33));
  for (int i = 0; i < 5; ++i) Copy(block->text[1 + i], 65, Str(row, 105 + 33 * i, 33));
}

// Chooses a supplier (order 2 by code, 1 by name) or a customer; -1 chosen.
int PartyChoice(bool customer, int order, const char* title, char* code, ShipperBlock* block) {
  const int table = customer ? kCustomerTable : kSupplierTable;
  const int length = customer ? kCustomerLength : kSupplierLength;
  std::vector<char> row(static_cast<size_t>(length) + 1);
  const int h = file_handle(table, 1);
  if (h < 0) return 0;
  char chosen[11] = {};
  // The browse works on a copy, so a cancelled choice leaves the caller's code and block
  // untouched.
  Copy(chosen, sizeof chosen, code);
  const int got =
      customer ? customer_browse(h, chosen, fw::fmsg(title, nullptr), order, 99, "", 0, 0, 0,
                                 row.data())
               : supplier_browse(h, chosen, fw::fmsg(title, nullptr), order, 99, "", 0, 0,
                                 row.data());
  if (!got) return 0;
  // The code is read from the start of the chosen row. The caller's buffer must hold 11 bytes.
  Copy(code, 11, Trim(row.data()));
  PartyBlock(row.data(), block);
  return -1;
}

int AddressChoice(const char* title, char* code, ShipperBlock* block) {
  char chosen[11] = {};
  Copy(chosen, sizeof chosen, code);
  char row[kAddrRowLength + 1] = {};
  if (!addr_browse(chosen, row, title)) return 0;
  Copy(code, 11, chosen);
  AddressBlock(row, block);
  return -1;
}

}  // namespace

// Numbers the fields one after another from `first` and returns the last number used. Hidden
// sections take no numbers: with first = 1 and the address shown, the address fields are 1 to 11
// and the next field is 12; without the address that next field is 1. Entries of field_no for
// sections not shown are not touched here, so code that reads them has to test the section's flag
// too.
int ship_fields_declare(delivery_details* d, int first) {
  int n = first - 1;
  auto use = [&](const char* name, int element, char* buffer, const char* picture) {
    fw::usefield(++n, name, element, buffer, picture);
    return n;
  };
  if (d->address_shown) {
    for (int i = 0; i < 6; ++i) use("address_line", i + 1, d->address[i], "S64");
    use("shp_town_city", 0, d->town_city, "S64");
    use("shp_county", 0, d->county, "S64");
    use("shp_state_region", 0, d->state_region, "S64");
    d->field_no[kShipIsoCode] = use("shp_iso_country_code", 0, d->iso_code, "S2");
    use("shp_country", 0, d->country, "-S64");
  }
  if (d->method_shown) d->field_no[kShipDelMeth] = use("delmeth", 0, d->delmeth, natype_format("002"));
  d->field_no[kShipPayerRef] = use("payer_reference", 0, d->payer_ref, natype_format("017"));
  d->field_no[kShipPayerResp] = use("payer_response", 0, d->payer_resp, natype_format("018"));
  d->field_no[kShipNote] = use("shipnote", 0, d->shipnote, d->shipnote[0] == 'P' ? "-U1" : "U1");
  d->field_no[kShipDelReason] = use("delreason", 0, d->delreason, natype_format("004"));
  // Only the first shipper's number is kept. ship_field_browse and ship_validate add 0, 1 or 2 to
  // it, so the three fields must stay next to each other.
  for (int i = 0; i < 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "shipper%d", i + 1);
    const int at = use(name, 0, d->shipper[i], "S10");
    if (i == 0) d->field_no[kShipShipper1] = at;
  }
  use("shiptext", 0, d->shiptext, "S60");
  use("appear", 0, d->appear, "S60");
  d->field_no[kShipDept] = use("shipdept", 0, d->shipdept, "U2");
  if (d->despatch_shown) {
    d->field_no[kShipDateDespatched] = use("date_despatched", 0, d->date_despatched, "D8");
    if (!Yes("EP18442")) use("vehicle_reference", 0, d->vehicle_ref, "S10");
  }
  if (d->language_shown) {
    d->field_no[kShipClientLang] = use("clientlang", 0, d->clientlang, natype_format("001"));
  }
  if (d->postcode_check == -1) d->field_no[kShipPostcode] = use("postcode", 0, d->postcode, "S32");
  return n;
}

// The descriptions are held in separate strings, so each one is independent of whatever the next
// nacode_desc call returns. Called by ship_show, and usable alone after codes have changed.
void ship_show_descs(const delivery_details* d) {
  const std::string delmeth = nacode_desc("002", d->delmeth);
  const std::string payer_ref = nacode_desc("017", d->payer_ref);
  const std::string payer_resp = nacode_desc("018", d->payer_resp);
  const std::string delreason = nacode_desc("004", d->delreason);
  const std::string clientlang = nacode_desc("001", d->clientlang);
  fw::putfield(d->form, "delmeth_desc", delmeth.c_str(), "payer_ref_desc", payer_ref.c_str(),
               "payer_resp_desc", payer_resp.c_str(), "delreason_desc", delreason.c_str(),
               "clientlang_desc", clientlang.c_str(), nullptr);
  shipper_show_all(d->shipper, d->form);
}

void ship_show(const delivery_details* d) {
  const char* f = d->form;
  for (int i = 0; i < 6; ++i) fw::putarray(f, "address_line", i + 1, d->address[i]);
  fw::putfield(f, "shp_town_city", d->town_city, "shp_county", d->county, "shp_state_region",
               d->state_region, "shp_iso_country_code", d->iso_code, "shp_country", d->country,
               "delmeth", d->delmeth, "payer_reference", d->payer_ref, "payer_response",
               d->payer_resp, "delreason", d->delreason, "shipnote", d->shipnote, "shipper1",
               d->shipper[0], "shipper2", d->shipper[1], "shipper3", d->shipper[2], "shiptext",
               d->shiptext, "appear", d->appear, "date_despatched", d->date_despatched,
               "vehicle_reference", d->vehicle_ref, "clientlang", d->clientlang, "shipdept",
               d->shipdept, "postcode", d->postcode, nullptr);
  ship_show_descs(d);
}

// Shipping text and ship note take the form's initial value only when blank, but `appear` and the
// department are overwritten whatever they hold. Running this on a loaded document would therefore
// replace those two.
void ship_defaults(delivery_details* d) {
  if (lpf::Blank(d->shiptext)) fw::getinitval(d->form, "shiptext", d->shiptext, sizeof d->shiptext);
  fw::getinitval(d->form, "appear", d->appear, sizeof d->appear);
  fw::getinitval(d->form, "shipdept", d->shipdept, sizeof d->shipdept);
  if (lpf::Blank(d->shipnote)) fw::getinitval(d->form, "shipnote", d->shipnote, sizeof d->shipnote);
  if (using_da0724()) Copy(d->payer_resp, sizeof d->payer_resp, Str(user_id8(), 0, 10));
}

// Returns -1 when the field has a browse, even if the user left it without choosing, and 0 when it
// has none.
int ship_field_browse(delivery_details* d, int field, int show_message) {
  struct CodeField {
    int index;
    const char* type;
    char* code;
    const char* desc_field;
    bool shown;
  } codes[] = {
      {kShipDelMeth, "002", d->delmeth, "delmeth_desc", d->method_shown != 0},
      {kShipPayerRef, "017", d->payer_ref, "payer_ref_desc", true},
      {kShipPayerResp, "018", d->payer_resp, "payer_resp_desc", true},
      {kShipDelReason, "004", d->delreason, "delreason_desc", true},
      {kShipClientLang, "001", d->clientlang, "clientlang_desc", d->language_shown != 0},
  };
  for (const CodeField& c : codes) {
    // Field 0 is refused so that a field_no entry still at zero cannot match, and the shown flag
    // keeps out a number left from an earlier declaration.
    if (!c.shown || field != d->field_no[c.index] || field == 0) continue;
    char desc[61] = {};
    if (nacode_select(c.type, c.code, desc)) fw::putfield(d->form, c.desc_field, desc, nullptr);
    return -1;
  }
  if (d->address_shown && field != 0 && field == d->field_no[kShipIsoCode]) {
    // The selection gets an 11-byte scratch code of its own; only the first two characters go back
    // to the ISO code.
    char code[11] = {};
    Copy(code, sizeof code, d->iso_code);
    char desc[61] = {};
    if (nacode_select("071", code, desc)) {
      Copy(d->iso_code, sizeof d->iso_code, Str(code, 0, 2));
      // The country is padded with spaces or cut to exactly 64 characters: a 6-letter name gets 58
      // spaces.
      std::snprintf(d->country, sizeof d->country, "%-*.*s", 64, 64, desc);
      fw::putfield(d->form, "shp_country", d->country, nullptr);
    }
    return -1;
  }
  for (int i = 0; i < 3; ++i) {
    // If shipper 1 is field 20, field 21 matches at i = 1 and selects the second shipper.
    if (field == 0 || field != d->field_no[kShipShipper1] + i) continue;
    ShipperBlock block{};
    if (shipper_select(d->shipper[i], &block)) shipper_show(d->form, &block, i);
    return -1;
  }
  if (show_message) fw::fpopmsg("no_browse", nullptr);
  return 0;
}

// Returns -1 to go on and 0 to go back to the department field. The question is put only when the
// note was 'P' on loading and the department, compared without padding, has changed.
int ship_dept_confirm(const char* loaded_dept, const char* dept, const char* loaded_note) {
  if (loaded_note == nullptr || loaded_note[0] != 'P') return -1;
  if (Trim(loaded_dept) == Trim(dept)) return -1;
  // The last key is saved and put back around the question, so the caller still finds the key that
  // was there before it.
  const int saved = *fw::Getgotkey();
  fw::allowkey(kF1, kF9, 0);
  const int key = fw::fpopmsg("shipdept_changed", nullptr);
  fw::allowkey(0);
  *fw::Getgotkey() = saved;
  return key == kF9 ? -1 : 0;
}

// Checks in a fixed order and stops at the first failure, leaving that field's number in
// failed_field for the caller to return to. Returns 1 when everything passes. It also has side
// effects: it may rewrite the country and ask the user questions.
int ship_validate(delivery_details* d) {
  d->failed_field = 0;
  auto fail = [&](int field) {
    d->failed_field = field;
    return 0;
  };
  const char note = d->shipnote[0];
  // 'P' is accepted only if the document was loaded with it, so it cannot be typed in afterwards;
  // 'H' needs h_allowed. A blank note fails.
  const bool note_ok = note == 'Y' || note == 'N' || (note == 'P' && d->loaded_note[0] == 'P') ||
                       (note == 'H' && d->h_allowed);
  if (!note_ok) {
    fw::fpopmsg(d->h_allowed ? "shipnote_invalid_h" : "shipnote_invalid", nullptr);
    return fail(d->field_no[kShipNote]);
  }
  if (d->method_shown && !nacode_check("002", d->delmeth, 1, 1)) {
    return fail(d->field_no[kShipDelMeth]);
  }
  if (!nacode_check("017", d->payer_ref, 1, 1)) return fail(d->field_no[kShipPayerRef]);
  if (!nacode_check("018", d->payer_resp, 1, 1)) return fail(d->field_no[kShipPayerResp]);
  if (!nacode_check("004", d->delreason, 1, 1)) return fail(d->field_no[kShipDelReason]);
  if (!nacode_check("071", d->iso_code, 1, 1)) return fail(d->field_no[kShipIsoCode]);
  // A filled ISO code overrides whatever country text was there; with a blank code the country
  // stays as it is.
  if (!lpf::Blank(d->iso_code)) {
    std::snprintf(d->country, sizeof d->country, "%-*.*s", 64, 64, nacode_desc("071", d->iso_code));
    fw::putfield(d->form, "shp_country", d->country, nullptr);
  }
  int index = 0;
  // The index is that of the first unknown shipper, so 2 points to the third field.
  if (!shipper_check_all(d->shipper, &index)) return fail(d->field_no[kShipShipper1] + index);
  if (d->language_shown && !nacode_check("001", d->clientlang, 1, 1)) {
    return fail(d->field_no[kShipClientLang]);
  }
  // This comes after the code checks, so the user is not asked about the department while a code
  // is still wrong.
  if (!ship_dept_confirm(d->loaded_dept, d->shipdept, d->loaded_note)) {
    return fail(d->field_no[kShipDept]);
  }
  // A blank postcode matters only when the check is on (-1), using_da0820 holds and
  // brelm_clauto_enabled does not. The system key then decides: WARN lets the user override,
  // MANDATORY refuses, and other values let it pass.
  if (d->postcode_check == -1 && using_da0820() && lpf::Blank(d->postcode) &&
      !fw::brelm_clauto_enabled()) {
    const std::string rule = syskey_str("POSTCODWRN");
    if (rule == "WARN") {
      fw::fkeys(fw::fmsg("f9_override", nullptr), nullptr);
      fw::allowkey(kF1, kF9, 0);
      const int key = fw::fpopmsg("warning_postcode_emp", nullptr);
      fw::allowkey(0);
      if (key == kF1) return fail(d->field_no[kShipPostcode]);
    } else if (rule == "MANDATORY") {
      fw::fpopmsg("error_postcode_empty", nullptr);
      return fail(d->field_no[kShipPostcode]);
    }
  }
  return 1;
}

// Returns 1 for a supplier, 2 for a general address and 0 when neither has the code. Suppliers are
// tried first, so a code present in both gives the supplier. The block is written only on a hit
// with `copy` set, and the error code is cleared when nothing is found.
int shipper_read(const char* code, ShipperBlock* block, int copy) {
  const std::string c = Trim(code);
  char key[kMaxKeyLength + 1] = {};
  Copy(key, sizeof key, c);
  // A code of 9 or 10 characters skips the suppliers and goes straight to the general addresses.
  if (c.size() <= 8 && Yes("PL_INSTAL")) {
    std::vector<char> row(kSupplierLength + 1);
    if (file_read(kSupplierTable, 1, 'D', 1, key, 0, row.data(), 0) == 1) {
      if (copy && block != nullptr) PartyBlock(row.data(), block);
      return 1;
    }
  }
  // With legal paper on, a shipper must be a supplier; general addresses are not looked at.
  if (!LegalPaper()) {
    char row[kAddrRowLength + 1] = {};
    // The key is filled again because the supplier read was given the same buffer.
    Copy(key, sizeof key, c);
    if (file_read(kAddrTable, 1, 'D', 1, key, 0, row, 0) == 1) {
      if (copy && block != nullptr) AddressBlock(row, block);
      return 2;
    }
  }
  *fw::Geterrcode() = 0;
  return 0;
}

// Blank codes pass. The first code not found is reported and its position stored in `index`; later
// codes are then not checked.
int shipper_check_all(const char codes[3][11], int* index) {
  for (int i = 0; i < 3; ++i) {
    if (lpf::Blank(codes[i]) || shipper_read(codes[i], nullptr, 0) != 0) continue;
    fw::fpopmsg("shipper_missing", Trim(codes[i]).c_str(), nullptr);
    if (index != nullptr) *index = i;
    return 0;
  }
  return 1;
}

// The form numbers its shippers from 1: index 1 fills shipper2_name, shipper2_address and the sh2_
// fields.
void shipper_show(const char* form, const ShipperBlock* block, int index) {
  const int n = index + 1;
  char name[32];
  std::snprintf(name, sizeof name, "shipper%d_name", n);
  fw::putfield(form, name, block->text[0], nullptr);
  std::snprintf(name, sizeof name, "shipper%d_address", n);
  for (int i = 0; i < 5; ++i) fw::putarray(form, name, i + 1, block->text[1 + i]);
  // The order must match slots 6 to 10 as PartyBlock fills them.
  static const char* const kParts[] = {"town_city", "county", "state_region", "iso_country_code",
                                       "country"};
  for (int i = 0; i < 5; ++i) {
    std::snprintf(name, sizeof name, "sh%d_%s", n, kParts[i]);
    fw::putfield(form, name, block->text[6 + i], nullptr);
  }
}

void shipper_show_all(const char codes[3][11], const char* form) {
  for (int i = 0; i < 3; ++i) {
    // A fresh empty block for each shipper means that a blank or unknown code clears the texts
    // shown before.
    ShipperBlock block{};
    if (!lpf::Blank(codes[i])) shipper_read(codes[i], &block, 1);
    shipper_show(form, &block, i);
  }
}

int shipper_select(char* code, ShipperBlock* block) {
  int choice;  // 1 suppliers by code, 2 by name, 3 general addresses, 0 none
  if (LegalPaper()) {
    choice = 0;
    // With legal paper on, the menu comes back until a supplier list is picked; the end of input
    // is the only other way out. The first entry comes back as 2, hence the minus one.
    while (choice == 0 && !fw::input_ended()) {
      const int got = fw::pcselbrw(fw::fmsg("shippers", nullptr),
                                   fw::fmsg("suppliers_by_code", nullptr),
                                   fw::fmsg("suppliers_by_alpha", nullptr), nullptr);
      if (got >= 2) choice = got - 1;
    }
  } else if (Yes("PL_INSTAL")) {
    const int got = fw::pcselbrw(fw::fmsg("shippers", nullptr),
                                 fw::fmsg("suppliers_by_code", nullptr),
                                 fw::fmsg("suppliers_by_alpha", nullptr),
                                 fw::fmsg("general_addresses", nullptr), nullptr);
    choice = got >= 2 ? got - 1 : 0;
  } else {
    // Without suppliers there is only one list, so no menu is shown.
    choice = 3;
  }
  if (choice == 1) return PartyChoice(false, 2, "suppliers_by_code", code, block);
  if (choice == 2) return PartyChoice(false, 1, "suppliers_by_alpha", code, block);
  if (choice == 3) return AddressChoice("shippers", code, block);
  return 0;
}

// Offers only the lists whose ledgers are switched on. With both keys set there are five entries,
// which is exactly what `t` holds; a sixth would need a larger array and menu call. With neither
// key set, the general addresses open without a menu.
int delivery_address_select(char* code, ShipperBlock* block) {
  std::vector<std::string> ids;
  const bool sl = Yes("SL_INSTAL");
  const bool pl = Yes("PL_INSTAL");
  if (sl) {
    ids = {"customers_by_code", "customers_by_alpha"};
    if (pl) ids.insert(ids.end(), {"suppliers_by_code", "suppliers_by_alpha"});
    ids.push_back("general_addresses");
  } else if (pl) {
    ids = {"suppliers_by_code", "suppliers_by_alpha", "general_addresses"};
  }
  std::string id = "general_addresses";
  if (!ids.empty()) {
    std::vector<std::string> texts;
    for (const auto& i : ids) texts.push_back(fw::fmsg(i.c_str(), nullptr));
    while (texts.size() < 5) texts.emplace_back();
    const int count = static_cast<int>(ids.size());
    const char* t[5];
    // The pointers are taken once `texts` has stopped growing, since growth would move the
    // strings. The null after the last real entry ends the menu's argument list early.
    for (int i = 0; i < 5; ++i) t[i] = i < count ? texts[static_cast<size_t>(i)].c_str() : nullptr;
    const int got = fw::pcselbrw(fw::fmsg("clients", nullptr), t[0], t[1], t[2], t[3], t[4],
                                 nullptr);
    // The entries come back from 2 upwards, so 2 is ids[0]; with three entries, 5 is already out
    // of range and counts as no choice.
    if (got < 2 || got - 2 >= count) return 0;
    id = ids[static_cast<size_t>(got - 2)];
  }
  if (id == "customers_by_code") return PartyChoice(true, 2, id.c_str(), code, block);
  if (id == "customers_by_alpha") return PartyChoice(true, 1, id.c_str(), code, block);
  if (id == "suppliers_by_code") return PartyChoice(false, 2, id.c_str(), code, block);
  if (id == "suppliers_by_alpha") return PartyChoice(false, 1, id.c_str(), code, block);
  return AddressChoice("clients", code, block);
}

// The key is the line key padded to 16 characters followed by the memo number without padding,
// such as 12 directly after the 16th character. The error code is cleared, so a miss leaves no
// trace.
int ship_line_in_memo(const char* line_key, int memo) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-16.16s%d", line_key != nullptr ? line_key : "", memo);
  std::vector<char> row(129);
  const int found = file_read(46, 1, 'D', 1, key, 0, row.data(), 0) == 1;
  *fw::Geterrcode() = 0;
  return found ? 1 : 0;
}

// Walks the lines of one document and adds up packages and weight. Without a line file both
// results are 0. Weight is unit weight times quantity in either mode; only the package count
// depends on the settings. Lines of 3 and 2 units weighing 1.5 and 2 give 5 packages in plain mode
// and a weight of 8.5.
void ship_totals(const char* document, int memo, int* packages, double* weight) {
  *weight = 0;
  double sum = 0;
  const int h = file_handle(kOrderLineTable, 1);
  if (h < 0) {
    *packages = 0;
    return;
  }
  char key[kMaxKeyLength + 1] = {};
  // The padding to 10 characters makes the comparison below cover the whole number, so document
  // "A1" does not pick up the lines of "A10".
  std::snprintf(key, sizeof key, "%-10.10s", document != nullptr ? document : "");
  const std::string doc(key, 10);
  // This read only sets the position for the reads that follow; its result is ignored because the
  // document number alone need not be a full line key.
  fw::dbi_read(h, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> line(kOrderLineLength + 1);
  std::vector<char> lp(static_cast<size_t>(lp_length(kLpOrderLine)) + 1);
  const bool per_package = using_india() || LegalPaper();
  // A memo of -1 means the whole document.
  const bool memo_filter = st_lifo_fifo() && memo != -1;
  while (fw::dbi_read(h, fw::kReadNext, key, 1, 0, line.data(), kOrderLineLength) == 1 &&
         std::memcmp(line.data(), doc.data(), 10) == 0) {
    const char* ln = line.data();
    const char type = ln[kLineType];
    const std::string line_key = Str(ln, 0, 16);
    // The memo filter applies to 'P' lines only; 'B' and 'b' lines count for each memo, and other
    // types are skipped.
    if (type == 'P') {
      if (memo_filter && !ship_line_in_memo(line_key.c_str(), memo)) continue;
    } else if (type != 'B' && type != 'b') {
      continue;
    }
    if (bonus_zero(ln, 1) == 0) continue;  // bonus lines: no packages, no weight
    const double qty = GetD(ln, kLineQty);
    if (per_package) {
      // Cleared for each line, so that a failed read does not leave the previous line's packing
      // data in use.
      std::fill(lp.begin(), lp.end(), '\0');
      char lk[kMaxKeyLength + 1] = {};
      Copy(lk, sizeof lk, line_key);
      lp_read(1, 0, lk, 0, lp.data(), kLpOrderLine);
      // Under the India setting the units per package of the line's
      // extension row, where it holds one, come first.
      std::vector<char> alternative(160, '\0');
      if (using_india()) {
        const std::string path = std::string(syskey_str("OPFILESDD")) + "opdett.m";
        const int x = fw::dbi_open(path.c_str(), fw::kOpenRead);
        char xrow[64] = {};
        Copy(lk, sizeof lk, line_key);
        if (x >= 0 && fw::dbi_read(x, fw::kReadDirect, lk, 1, 0, xrow, 63) == 1) {
          std::memcpy(alternative.data() + 150, xrow + 35, 4);
        }
        if (x >= 0) fw::dbi_close(x);
      }
      // The sum stays a fraction until the single rounding after the loop, so part packages of
      // several lines are added before they are rounded.
      sum += pack_count(ln, lp.data(), qty, alternative.data());
    } else {
      sum += qty;
    }
    *weight += GetD(ln, kLineUnitWeight) * qty;
  }
  *fw::Geterrcode() = 0;
  *packages = static_cast<int>(fw::veskround(sum, 0));
}

// Tells whether the ship_tail form has both default fields, which decides how ship_tail_entry
// presents computed totals. The application is switched for the lookup, so saveapp and restapp
// must stay paired.
int ship_tail_has_defaults() {
  fw::saveapp();
  fw::setapp("sy", "shipping");
  const int has = fw::fieldenq("ship_tail", nullptr, "def_total_packages", nullptr) &&
                  fw::fieldenq("ship_tail", nullptr, "def_ship_weight", nullptr);
  fw::restapp();
  return has ? -1 : 0;
}

// Only F9 asks for a new calculation; any other key that comes back keeps the totals.
int ship_recalc_ask() {
  fw::fkeys(fw::fmsg("f9_recalc_shiptail", nullptr), fw::fmsg("f1_retain_shiptail", nullptr),
            nullptr);
  fw::allowkey(kF1, kF9, 0);
  fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
  const int key = fw::getkey(0);
  fw::allowkey(0);
  return key == kF9 ? -1 : 0;
}

// Edits the two totals in one of two layouts. With computed values, the current ones are displayed
// and the computed ones stand in the entry fields; otherwise the current ones are edited directly.
// Returns -1 after F9 with valid input, and 0 otherwise, with the caller's values unchanged.
int ship_tail_form(int* packages, double* weight, int computed_packages, double computed_weight,
                   int allow_abandon) {
  fw::saveapp();
  fw::setapp("sy", "shipping");
  fw::openform("ship_tail");
  char current_packages[32];
  char current_weight[32];
  std::snprintf(current_packages, sizeof current_packages, "%20ld", static_cast<long>(*packages));
  std::snprintf(current_weight, sizeof current_weight, "%20.5f", *weight);
  // Zero is a real computed total; a negative value in either one means that nothing was computed.
  const bool defaults = computed_packages >= 0 && computed_weight >= 0;
  char in_packages[32];
  char in_weight[32];
  if (defaults) {
    std::snprintf(in_packages, sizeof in_packages, "%ld", static_cast<long>(computed_packages));
    std::snprintf(in_weight, sizeof in_weight, "%.5f", computed_weight);
  } else {
    std::snprintf(in_packages, sizeof in_packages, "%ld", static_cast<long>(*packages));
    std::snprintf(in_weight, sizeof in_weight, "%.5f", *weight);
  }
  int result = 0;
  int start = 1;
  for (;;) {
    if (defaults || allow_abandon) {
      fw::fkeys(fw::fmsg("esc_msg", nullptr), fw::fmsg("cr_msg", nullptr), nullptr);
      fw::allowkey(kF1, kF9, 0);
    } else {
      fw::fkeys(fw::fmsg("cr_msg", nullptr), nullptr);
      fw::allowkey(kF9, 0);
    }
    // The fields are declared afresh on each pass, after the old declarations are dropped.
    fw::clear_declarations();
    if (defaults) {
      fw::putfield("ship_tail", "total_packages", current_packages, "ship_weight", current_weight,
                   "ret_total_pack_msg", fw::fmsg("ret_total_pack_msg", nullptr),
                   "def_total_pack_msg", fw::fmsg("def_total_pack_msg", nullptr),
                   "ret_ship_weight_msg", fw::fmsg("ret_ship_weight_msg", nullptr),
                   "def_ship_weight_msg", fw::fmsg("def_ship_weight_msg", nullptr), nullptr);
      fw::usefield(1, "def_total_packages", 0, in_packages, "N20.0");
      fw::usefield(2, "def_ship_weight", 0, in_weight, "N20.5");
    } else {
      fw::putfield("ship_tail", "ret_total_pack_msg", fw::fmsg("total_pack_msg", nullptr),
                   "ret_ship_weight_msg", fw::fmsg("ship_weight_msg", nullptr), nullptr);
      fw::usefield(1, "total_packages", 0, in_packages, "N20.0");
      fw::usefield(2, "ship_weight", 0, in_weight, "N20.5");
    }
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    const int key = fw::get(2, start, 0);
    fw::allowkey(0);
    if (key == kF1 && (defaults || allow_abandon || fw::input_ended())) break;
    // A key other than F9 reopens the entry, but not after the end of input, where the loop would
    // never finish.
    if (key != kF9) {
      if (fw::input_ended()) break;
      continue;
    }
    // Blank input reads as 0 and is accepted.
    const long entered_packages = std::strtol(in_packages, nullptr, 10);
    const double entered_weight = std::strtod(in_weight, nullptr);
    if (entered_packages < 0) {
      fw::fpopmsg("negative_tot_packs", nullptr);
      // The next pass starts at the refused field: 1 for packages, 2 for weight.
      start = 1;
      continue;
    }
    if (entered_weight < 0) {
      fw::fpopmsg("negative_ship_weight", nullptr);
      start = 2;
      continue;
    }
    *packages = static_cast<int>(entered_packages);
    *weight = entered_weight;
    result = -1;
    break;
  }
  // All exits from the loop come through here, so the form is closed and the application restored
  // on abandoning too.
  fw::allowkey(0);
  fw::closform("ship_tail");
  fw::restapp();
  return result;
}

void ship_tail_entry(const char* document, int memo, int* packages, double* weight,
                     int no_entry, int state, double* lp_totals, int decimals) {
  // Legal paper forces the entry regardless of `state` and OPSHIPTOT, but a non-zero no_entry
  // still prevents it.
  const bool run = no_entry == 0 && ((state >= 0 && Yes("OPSHIPTOT")) || LegalPaper());
  if (run) {
    int computed_packages = -1;
    double computed_weight = -1;
    // If the form has default fields, the new totals go into separate variables and are offered
    // beside the current ones. If not, the user is asked first and the current totals are
    // overwritten; the computed pair stays at -1, which selects the plain layout.
    if (ship_tail_has_defaults()) {
      ship_totals(document, memo, &computed_packages, &computed_weight);
    } else if (!fw::brelm_clauto_enabled() && ship_recalc_ask()) {
      ship_totals(document, memo, packages, weight);
    }
    ship_tail_form(packages, weight, computed_packages, computed_weight, 0);
    if (LegalPaper()) {
      std::vector<char> header(kHeaderLength + 1);
      std::vector<char> row(static_cast<size_t>(lp_length(kLpOrderHeader)) + 1);
      char key[kMaxKeyLength + 1] = {};
      Copy(key, sizeof key, Trim(document));
      const int line_handle = file_handle(kOrderLineTable, 1);
      // Both rows are read for update, so the header stays locked while the user works in the
      // details form.
      if (file_read(44, 2, 'D', 1, key, 1, header.data(), 0) == 1 &&
          lp_read(1, 1, key, 0, row.data(), kLpOrderHeader)) {
        double totals[7] = {};
        const int control[5] = {1, 1, 1, 1, 1};
        char freight[21] = "";
        char insurance[21] = "";
        lp_order_totals(totals, control, Trim(document).c_str(), line_handle, freight, insurance,
                        decimals);
        if (lp_totals != nullptr) {
          // The caller's array needs room for five values, in this order; null skips them. They
          // are handed over even if the user then abandons the details form.
          const int which[5] = {kLpIcms, kLpIcmsDisc, kLpIcmsBase, kLpIpi, kLpFreight};
          for (int i = 0; i < 5; ++i) lp_totals[i] = totals[which[i]];
        }
        // The details shown are those of the order as it now stands.
        lpf::PutD(row.data(), 158, totals[kLpIcms]);
        lpf::PutD(row.data(), 166, totals[kLpIcmsDisc]);
        lpf::PutD(row.data(), 174, totals[kLpIcmsBase]);
        lpf::PutD(row.data(), 84, totals[kLpIpi]);
        bool stored = false;
        if (lp_details_form("ENTRY", header.data(), row.data(), decimals, line_handle, freight,
                            insurance, 5)) {
          // The second stage runs only after the first has succeeded, and its result does not
          // affect storing.
          lp_details_form("ENTRY2", header.data(), row.data(), decimals, line_handle, freight,
                          insurance, 5);
          stored = true;
        } else {
          // Leaving the first stage with F9 still stores the rows, without the second stage.
          stored = *fw::Getfnkey() == kF9;
        }
        if (stored) {
          lp_write(5, 1, row.data(), kLpOrderHeader);
          file_rewrite(44, 2, header.data());
        }
        // The header is released whether or not it was rewritten.
        file_unlock(44, 2);
      }
    }
  }
  fw::fkeys(nullptr);
}

// Works out the next number without storing it; the caller must pass it to ship_form_store, or the
// same number comes out again. Returns 0 only when the system key does not exist. An empty key
// gives -1 as the number.
int ship_form_next(const char* suffix, long long* number) {
  const std::string name = std::string("LASTSHFM") + (suffix != nullptr ? suffix : "");
  if (!syskey_exists(name.c_str())) {
    fw::fpopmsg("shipform_missing", suffix != nullptr ? suffix : "", nullptr);
    return 0;
  }
  const std::string value = Trim(syskey_str(name.c_str()));
  if (value.empty()) {
    *number = -1;
  } else {
    const long long next = std::atoll(value.c_str()) + 1;
    *number = next > 9999999999LL || next < 0 ? 0 : next;
  }
  return -1;
}

void ship_form_store(const char* suffix, long long value) {
  const std::string name = std::string("LASTSHFM") + (suffix != nullptr ? suffix : "");
  char row[kSysdirLength + 1] = {};
  for (;;) {
    char key[kMaxKeyLength + 1] = {};
    Copy(key, sizeof key, name);
    if (file_read(kSysdirTable, 2, 'D', 1, key, 1, row, 0) == 1) break;
    // Error -8 is the locked record, which is tried again after a message. Other errors, or the
    // end of input, give up without storing and without telling the caller.
    if (*fw::Geterrcode() != -8 || fw::input_ended()) return;
    fw::fpopmsg("system_key_locked", name.c_str(), nullptr);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  // The first 12 bytes are kept and the other 84 zeroed. Otherwise 0 written over 9999999999 would
  // read as 0999999999.
  std::memset(row + 12, 0, kSysdirLength - 12);
  std::memcpy(row + 12, text, std::strlen(text));
  file_rewrite(kSysdirTable, 2, row);
  file_unlock(kSysdirTable, 2);
  // Must follow the rewrite: ship_form_next reads through the cache and could otherwise hand out
  // the old number again.
  syskey_cache_clear();
}

// Assigns the whole structure, so a field added to ShipHeaderFields is copied without a change
// here.
void ship_details_copy(const ShipHeaderFields* source, ShipHeaderFields* target) {
  *target = *source;
}

}  // namespace tp
