/*
 * Decides whether EC states and VAT numbers entered on a form may stand, and pops up the reason
 * when they may not. Two row rules, for parties and for document headers, combine small tests that
 * look a two-character code up in the state table, or compare it with the configured non-EC code
 * when using_da0370() is off. A VAT number goes by its country code through a name table to a
 * check routine. The form's field numbers sit in one shared record, which must be filled before a
 * failed rule can report where the cursor belongs.
 */
#include "salesdocs/ec_validation.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/features.h"
#include "framework/browse.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "table/handles.h"
#include "salesdocs/ec_trade.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;

using VatCheck = int (*)(const char* number);

struct VatCheckEntry {
  char name[21];
  VatCheck routine;
};

// The check routines by name, ended by an empty name.
constexpr VatCheckEntry kVatChecks[] = {
    {"VALIDVATIT", vat_check_it},
    {"VALIDVATFR", vat_check_fr},
    {"", nullptr},
};

// Reads the state table by `key_index` with the two-character key of `code`.
bool ReadState(const char* code, int key_index, char* row) {
  char key[8];
  // Cuts or pads to the table's two-character key: "FRA" gives "FR", "F" gives "F " and null gives
  // two blanks.
  std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
  int h = file_handle(ecvreg::kTable, kReadSlot);
  // A negative handle ends the test before ARead is called; a negative ARead result counts as not
  // found.
  return h >= 0 && ARead(h, fw::kReadDirect, key, key_index, 0, row, ecvreg::kRowLength) >= 0;
}

EcStateFields g_fields;

// Null and "" count as blank, so callers need no null test of their own.
bool Blank(const char* text) {
  for (const char* p = text; p && *p; ++p) {
    if (*p != ' ') return false;
  }
  return true;
}

std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Ignores blanks at both ends, so "IT " equals "IT", and two blank states are equal as well.
bool SameState(const char* a, const char* b) { return Trim(a) == Trim(b); }

// The browse of the state table by `keyno`; `country_first` puts the
// Intrastat country columns first. F9 copies the chosen key into `code`.
int StateBrowse(char* code, int handle, int keyno) {
  // A caller without an open handle passes a negative one and gets the shared read slot.
  int h = handle >= 0 ? handle : file_handle(ecvreg::kTable, kReadSlot);
  if (h < 0) return 0;
  char row[ecvreg::kRowLength] = {};
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
  fw::BrTitle(fw::fmsg("state_file", nullptr));
  // These point into `row`, which the browse fills; the chosen code is read back through them, so
  // `row` must outlive the browse call.
  const char* state = row + ecvreg::kState;
  const char* country = row + ecvreg::kIntraCountry;
  const char* member = row + ecvreg::kEcMember;
  if (keyno == 1) {
    fw::BrFormat(1, fw::fmsg("state", nullptr), 'S', 2, 0, state);
    fw::BrFormat(2, fw::fmsg("ec_country", nullptr), 'S', 1, 0, member);
    fw::BrFormat(3, fw::fmsg("intra_country", nullptr), 'S', 2, 0, country);
  } else {
    fw::BrFormat(1, fw::fmsg("intra_country", nullptr), 'S', 2, 0, country);
    fw::BrFormat(2, fw::fmsg("state", nullptr), 'S', 2, 0, state);
    fw::BrFormat(3, fw::fmsg("ec_country", nullptr), 'S', 1, 0, member);
  }
  fw::BrFormat(4, fw::fmsg("description", nullptr), 'S', 30, 0, row + ecvreg::kDescription);
  fw::BrFormat(5, fw::fmsg("vat_reg_no", nullptr), 'S', 30, 0, row + ecvreg::kVatRegNo);
  // Leaving with another key than F9 returns 0 with `code` unchanged.
  if (fw::browse(5, h, key, 2, keyno, row, ecvreg::kRowLength) != 9) return 0;
  std::snprintf(code, 4, "%.2s", keyno == 1 ? state : country);
  return -1;
}

}  // namespace

EcStateFields& ec_state_fields() { return g_fields; }

int ec_state_browse(char* code, int handle) { return StateBrowse(code, handle, 1); }

int ec_country_browse(char* code, int handle) { return StateBrowse(code, handle, 2); }

// With the table in use a blank state is neither EC nor non-EC, so both tests answer false.
// Without it the two tests are exact opposites.
bool ec_state_is_ec(const char* state) {
  if (using_da0370()) return !Blank(state) && ec_state_check(state, 0, 1) != 0;
  return !SameState(state, ec_nonec_state());
}

bool ec_state_is_nonec(const char* state) {
  if (using_da0370()) return !Blank(state) && ec_state_check(state, 0, 1) == 0;
  return SameState(state, ec_nonec_state());
}

// `*field` is set just for a state that fails the table check; "no_reg_no" leaves it as it was.
// Callers should therefore give it a starting value.
int ec_our_state_valid(const char* our_state, int* field) {
  const bool table = using_da0370() != 0;
  if (table && !Blank(our_state)) {
    if (!ec_state_check(our_state, 1, 1)) {
      if (field) *field = g_fields.our_vat;
      return 0;
    }
  }
  // Without the table a non-EC state needs no registration number, so this must come before the
  // number is looked up.
  if (!table && SameState(our_state, ec_nonec_state())) return -1;
  char state[8];
  std::snprintf(state, sizeof state, "%.3s", Blank(our_state) ? ec_home_state() : our_state);
  std::string trimmed = Trim(state);
  if (ec_state_regno(trimmed.c_str())[0] == '\0') {
    fw::fpopmsg("no_reg_no", trimmed.c_str(), nullptr);
    return 0;
  }
  return -1;
}

// On F9 a customer passes the registration rules first; the SSD state check then runs for
// suppliers and other keys too, provided nothing has failed yet.
int ec_party_valid(const char* row, int supplier) {
  const bool table = using_da0370() != 0;
  int result = -1;
  const char* reg_state = row + ecparty::kVatRegState;
  const char* reg_no = row + ecparty::kVatRegNo;
  const char* ssd = row + ecparty::kSsdState;
  if (!supplier && *fw::Getfnkey() == 9) {
    if (table && !Blank(reg_state) && !ec_state_check(reg_state, 1, 0)) return 0;
    if (ec_state_is_nonec(reg_state) && !Blank(reg_no)) {
      fw::fpopmsg("ec_not_vatreg_nonec", nullptr);
      result = 0;
    }
    // Refuses one field filled without the other. With the table in use a blank state is not EC,
    // so here that means a state without a number.
    if (ec_state_is_ec(reg_state) && Blank(reg_state) != Blank(reg_no)) {
      fw::fpopmsg("ec_both_vatreg_flds", nullptr);
      result = 0;
    } else if (result && !table && !Blank(reg_state) && !SameState(reg_state, ssd)) {
      // A warning alone: `result` stays -1 and the form may be left.
      fw::fpopmsg("arrival_state_diff", nullptr);
    }
  }
  if (table && result && !Blank(ssd) && !ec_country_check(ssd, 1)) result = 0;
  return result;
}

// Runs from our own state to the client's codes and then to the registration rules. The table
// checks return at once with `*field` set, while the registration rules leave `*field` alone.
int ec_header_valid(const char* row, int kind, int despatch, int* field) {
  if (*fw::Getfnkey() != 9) return -1;
  const bool table = using_da0370() != 0;
  const char* our = row + echeader::kOurVatState;
  const char* client_state = row + echeader::kClientVatState;
  const char* client_regno = row + echeader::kClientVatRegNo;
  const char* client_ssd = row + echeader::kClientSsdState;
  if (!ec_our_state_valid(our, field)) return 0;
  if (table && kind != kEcInvoiceHeader && !Blank(client_ssd) && !ec_country_check(client_ssd, 1)) {
    if (field) *field = g_fields.client_ssd;
    return 0;
  }
  if (table && !Blank(client_state) && !ec_state_check(client_state, 1, 0)) {
    if (field) *field = g_fields.vat_state;
    return 0;
  }
  // Remembered instead of returned, so that the state difference warning below can still be shown
  // before the header is refused.
  bool refused = false;
  if (ec_state_is_nonec(client_state) && !Blank(client_regno)) {
    fw::fpopmsg("ec_not_vatreg_nonec", nullptr);
    refused = true;
  }
  if (ec_state_is_ec(client_state) && Blank(client_state) != Blank(client_regno)) {
    fw::fpopmsg("ec_both_vatreg_flds", nullptr);
    return 0;
  }
  if (!SameState(client_state, client_ssd) && !Blank(client_state) && kind != kEcInvoiceHeader &&
      !table) {
    fw::fpopmsg(despatch ? "despatch_state_diff" : "arrival_state_diff", nullptr);
  }
  return refused ? 0 : -1;
}

int ec_state_check(const char* code, int message, int ec_required) {
  char key[8];
  std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
  char row[ecvreg::kRowLength] = {};
  if (!ReadState(code, 1, row)) {
    if (message) fw::fpopmsg("invalid_state", key, nullptr);
    return 0;
  }
  // Just 'N' or 'n' refuses; a row whose flag is empty passes as an EC state. The cast keeps
  // toupper defined for negative char values.
  if (ec_required && std::toupper(static_cast<unsigned char>(row[ecvreg::kEcMember])) == 'N') {
    if (message) fw::fpopmsg("not_ecstate", key, nullptr);
    return 0;
  }
  return -1;
}

int ec_country_check(const char* code, int message) {
  char row[ecvreg::kRowLength] = {};
  if (ReadState(code, 2, row)) return -1;
  if (message) {
    char key[8];
    std::snprintf(key, sizeof key, "%-2.2s", code ? code : "");
    fw::fpopmsg("invalid_country", key, nullptr);
  }
  return 0;
}

int vat_number_valid(const char* country, const char* number) {
  char name[64];
  // "IT" gives "VALIDVATIT". The padding does not cut, so "ITA" gives "VALIDVATITA", which matches
  // no entry; the comparison is also case-sensitive.
  std::snprintf(name, sizeof name, "VALIDVAT%-2s", country ? country : "");
  const VatCheckEntry* entry = kVatChecks;
  while (entry->name[0] != '\0' && std::strcmp(entry->name, name) != 0) ++entry;
  if (entry->name[0] == '\0') {
    fw::fpopmsg("no_function", country ? country : "", nullptr);
    return 0;
  }
  // The routines answer non-zero for valid, which becomes this module's -1 here.
  if (entry->routine(number ? number : "") != 0) return -1;
  char id[80];
  // A failed Italian number looks for the message "VALIDVATIT_failed"; without a text for it the
  // check fails silently.
  std::snprintf(id, sizeof id, "%s_failed", entry->name);
  if (fw::message_known(id) && !fw::message_raw(id).empty()) fw::fpopmsg(id, nullptr);
  return 0;
}

int vat_digit_sum(const int* digits, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) total += digits[i];
  return total;
}

// For "12345678903" the first ten digits become 1 4 3 8 5 3 7 7 9 0, which add up to 47. The check
// digit is 10 - 7 = 3, equal to the eleventh, so the number is valid. Leading blanks are not
// removed and make the length test fail.
int vat_check_it(const char* number) {
  std::string n = number ? number : "";
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.size() != 11) return 0;
  for (char c : n) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  }
  int values[10];
  for (int i = 0; i < 10; ++i) {
    int d = n[static_cast<size_t>(i)] - '0';
    if (i % 2 == 1) {  // positions 2, 4, ..., 10
      d *= 2;
      // Taking off 9 equals adding the two digits of the doubled value: 8 doubled is 16, giving 7.
      if (d > 9) d -= 9;
    }
    values[i] = d;
  }
  int total = vat_digit_sum(values, 10);
  // A total ending in 0 needs its own case, since 10 - 0 would give 10, which no single digit can
  // match.
  int check = total % 10 == 0 ? 0 : 10 - total % 10;
  return n[10] - '0' == check ? 1 : 0;
}

int vat_check_fr(const char* /*number*/) { return 1; }

}  // namespace tp
