/*
 * Runs the form for the legal-paper details of an order or document and the form for its tax
 * comment keys, and moves details between stored legal-paper headers. The details live twice: a
 * first set, with carrier and licence in the order header, and a second set for a second document,
 * wholly in the 511-byte row. lp_details_form() edits one set in the caller's buffers and loops
 * until a key ends it; F2 goes to the lookup functions, F7 and F9 go through lp_details_check().
 * lp_details_copy_in() and lp_details_promote() work on the stored row instead, through lp_read()
 * and lp_write().
 */
#include "salesdocs/legal_paper_forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "maintenance/gen_browse.h"
#include "salesdocs/legal_paper.h"
#include "salesdocs/legal_paper_codes.h"
#include "salesdocs/legal_paper_tax.h"
#include "salesdocs/lp_fields.h"
#include "salesdocs/shipping.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

using lpf::GetD;
using lpf::PutD;
using lpf::Str;

constexpr int kF1 = 1;
constexpr int kF2 = 2;
constexpr int kF4 = 4;
constexpr int kF7 = 7;
constexpr int kF9 = 9;
constexpr int kHeaderLength = 1542;
constexpr int kRowLength = 511;
constexpr int kHdCarrier = 1243;  // 9
constexpr int kHdLicence = 927;   // 11
constexpr int kHdNettWt = 1402;
constexpr int kSupplierTable = 19;
constexpr int kSupplierLength = 1369;
constexpr int kCustomerTable = 18;
constexpr int kCustomerLength = 1807;

// A text field of the order row or header: its form name, picture, offset
// and width (the width counts the NUL).
struct TextField {
  const char* name;
  const char* picture;
  // Chooses the buffer that `at` counts from: the order header when true, else the 511-byte row.
  bool in_header;
  int at;
  int width;
};

// The position here is the field number on the form: FieldNames() and the usefield() loop in
// lp_details_form() both walk this table in order, so a field added or moved changes both
// together. Carrier and licence are the two fields kept in the order header.
constexpr TextField kFirst[] = {
    {"transit_code", "S1", false, 64, 2},    {"freight_comp", "S8", true, kHdCarrier, 9},
    {"use_code", "S2", false, 66, 3},        {"doc_type", "S10", false, 11, 11},
    {"doc_layout", "S10", false, 22, 11},    {"surcharge", "N1", false, 212, 2},
    {"mode_of_tran", "S20", false, 230, 21}, {"licence", "S10", true, kHdLicence, 11},
    {"hour_of_ship", "N2", false, 198, 3},   {"min_of_ship", "N2", false, 201, 3},
    {"vehicle_state", "S2", false, 283, 3},  {"comments", "S30", false, 33, 31},
    {"label_name", "S20", false, 251, 21},   {"label_no", "S10", false, 272, 11},
};

// Every field of the second set sits in the row, carrier and licence included, so editing it
// leaves the header's own fields alone. Numbers differ from the first set: "use_code" is field 3
// there and field 5 here.
constexpr TextField kSecond[] = {
    {"third_party", "S8", false, 475, 9},    {"del_state2", "S2", false, 369, 3},
    {"transit_code", "S1", false, 355, 2},   {"freight_comp", "S8", false, 360, 9},
    {"use_code", "S2", false, 357, 3},       {"doc_type", "S10", false, 302, 11},
    {"doc_layout", "S10", false, 313, 11},   {"surcharge", "N1", false, 390, 2},
    {"mode_of_tran", "S20", false, 419, 21}, {"licence", "S10", false, 408, 11},
    {"hour_of_ship", "N2", false, 376, 3},   {"min_of_ship", "N2", false, 379, 3},
    {"vehicle_state", "S2", false, 472, 3},  {"comments", "S30", false, 324, 31},
    {"label_name", "S20", false, 440, 21},   {"label_no", "S10", false, 461, 11},
    {"comment1", "S6", false, 485, 7},       {"comment2", "S6", false, 492, 7},
};

// The first set's places of the details a second document shares with it:
// (first offset, second offset, width).
struct Move {
  int first;
  int second;
  int width;
};
// Carrier and licence are missing because their first places are in the header; lp_details_check()
// copies them on its own. No first place covers offset 69, so the state of delivery is the same
// before and after the moves.
constexpr Move kMoves[] = {
    {64, 355, 2},   {66, 357, 3},  {11, 302, 11}, {22, 313, 11}, {33, 324, 31},  {212, 390, 2},
    {230, 419, 21}, {198, 376, 3}, {201, 379, 3}, {283, 472, 3}, {251, 440, 21}, {272, 461, 11},
};

// Field names of the current details form by field number (from 1).
std::vector<std::string> g_names;

bool Entry2(const char* mode) { return mode != nullptr && std::strcmp(mode, "ENTRY2") == 0; }
bool Editing(const char* mode) {
  return mode != nullptr && (std::strcmp(mode, "ENTRY") == 0 || Entry2(mode));
}

// The order has to follow the usefield() calls in lp_details_form(): the table's fields, then the
// two `icms_sub` amounts for the first set only, then the four amounts both sets have. That makes
// 20 names for the first set and 22 for the second.
std::vector<std::string> FieldNames(const char* mode) {
  std::vector<std::string> names;
  if (Entry2(mode)) {
    for (const TextField& f : kSecond) names.emplace_back(f.name);
  } else {
    for (const TextField& f : kFirst) names.emplace_back(f.name);
    names.emplace_back("icms_sub_val");
    names.emplace_back("icms_sub_base");
  }
  for (const char* n : {"freight_val", "insurance_val", "other_expenses", "gross_wt"}) {
    names.emplace_back(n);
  }
  return names;
}

// Field numbers depend on the mode, so a failed check names its field and has the number looked up
// here. 0 means the form has no such field, and lp_details_form() then leaves the cursor where it
// is.
int FieldNumber(const char* mode, const char* name) {
  const std::vector<std::string> names = FieldNames(mode);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string Money(int decimals, double v) {
  char t[64];
  std::snprintf(t, sizeof t, "%20.*f", decimals, v);
  return t;
}

std::string Weight(double v) {
  char t[64];
  std::snprintf(t, sizeof t, "%20.6f", v);
  return t;
}

// Returns true just when file_read() answers 1. The error cell is cleared either way, so a missing
// code leaves no error behind for later calls, and the row is filled with zeros before the read.
bool ReadKey(int table, int slot, const std::string& code, std::vector<char>* row, int length) {
  row->assign(static_cast<size_t>(length) + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", code.c_str());
  const bool found = file_read(table, slot, 'D', 1, key, 0, row->data(), 0) == 1;
  *fw::Geterrcode() = 0;
  return found;
}

bool Blank(const char* row, int at, int width) { return lpf::Blank(Str(row, at, width)); }

// The object and tax-type texts of the comment keys form: objects 1-3 and
// tax types 1-4, read once per run.
char g_texts[7][81];
bool g_texts_read = false;

// Objects take places 0 to 2 and tax types 3 to 6, the split that the `first` and `count`
// arguments of TextPosition() rely on.
void ReadTexts() {
  if (g_texts_read) return;
  const char* ids[7] = {"object_1", "object_2", "object_3", "tax_type_1",
                        "tax_type_2", "tax_type_3", "tax_type_4"};
  for (int i = 0; i < 7; ++i) std::snprintf(g_texts[i], 81, "%s", fw::fmsg(ids[i], nullptr));
  g_texts_read = true;
}

// The position (from 1) of `text` among `count` texts from `first`, or 0.
int TextPosition(const char* text, int first, int count) {
  // Both sides are trimmed, so blanks around a field's text don't matter. With `first` 3 and
  // `count` 4, the text at place 4 gives 2, the digit that is stored for it.
  const std::string t = lpf::Trimmed(text);
  for (int i = 0; i < count; ++i) {
    if (t == lpf::Trimmed(g_texts[first + i])) return i + 1;
  }
  return 0;
}

}  // namespace

int lp_details_check(char* header, char* row, int* field, int state_handle, int opcode_handle,
                     const char* mode, int document_type) {
  const bool entry2 = Entry2(mode);
  // Types 4, 5 and 8 get the strict checks of time, vehicle state and carrier; other types, such
  // as 16 and 64, skip these. Type 8 is also relaxed: a blank field passes wherever checked() is
  // asked, but a filled one is still tested.
  const bool strict = document_type == 4 || document_type == 5 || document_type == 8;
  const bool relaxed = document_type == 8;
  std::vector<char> saved_row(row, row + kRowLength);
  std::vector<char> saved_carrier(header + kHdCarrier, header + kHdCarrier + 9);
  std::vector<char> saved_licence(header + kHdLicence, header + kHdLicence + 11);
  int valid = -1;
  // Reports and marks the failure but does not leave lp_details_check(), so the restore at its end
  // is still reached.
  auto fail = [&](const char* id, const char* arg, const char* name) {
    fw::fpopmsg(id, arg, nullptr);
    valid = 0;
    *field = FieldNumber(mode, name);
  };
  // A relaxed document skips the marked checks of a blank field.
  auto checked = [&](int at, int width) { return !(relaxed && Blank(row, at, width)); };

  if (entry2) {
    // With the second set copied to the first set's places, the checks below need just one set of
    // offsets.
    for (const Move& m : kMoves) std::memcpy(row + m.first, row + m.second, m.width);
    std::memcpy(header + kHdCarrier, row + 360, 9);
    std::memcpy(header + kHdLicence, row + 408, 11);
    std::vector<char> scratch;
    if (!ReadKey(kCustomerTable, 1, Str(row, 475, 9), &scratch, kCustomerLength) ||
        Blank(row, 475, 9)) {
      fail("invalid_third_party", nullptr, "third_party");
    }
    // Comments are optional, so blank ones pass. These checks go on after a failure: with both
    // comments wrong, two messages appear and `field` ends at "comment2".
    for (const auto& [at, name] : {std::pair{485, "comment1"}, std::pair{492, "comment2"}}) {
      const std::string code = Str(row, at, 7);
      if (!lpf::Blank(code) && !ReadKey(kOpCommTable, 1, code, &scratch, kOpCommLength)) {
        fail("invalid_comment", code.c_str(), name);
      }
    }
    if (valid && !lp_state_read(state_handle, Str(row, 369, 3).c_str(), 1)) {
      valid = 0;
      *field = FieldNumber(mode, "del_state2");
    }
  }
  // Limits are inclusive and a blank text fails. For types 4 and 5 an hour and a minute are thus
  // required; for type 8 checked() lets a blank one by first.
  auto number_in = [&](int at, int low, int high) {
    const std::string t = lpf::Trimmed(Str(row, at, 3));
    if (t.empty()) return false;
    const int v = std::atoi(t.c_str());
    return v >= low && v <= high;
  };
  if (valid && strict && checked(198, 3) && !number_in(198, 0, 24)) {
    fail("hour_invalid", nullptr, "hour_of_ship");
  }
  if (valid && strict && checked(201, 3) && !number_in(201, 0, 60)) {
    fail("min_invalid", nullptr, "min_of_ship");
  }
  // Not tied to the strict types: only type 8 may leave the surcharge blank, all others need "1"
  // or "2".
  if (valid && checked(212, 2)) {
    const std::string s = Str(row, 212, 2);
    if (s != "1" && s != "2") fail("surcharge_invalid", nullptr, "surcharge");
  }
  if (valid && strict && checked(283, 3) &&
      !lp_state_read(state_handle, Str(row, 283, 3).c_str(), 1)) {
    valid = 0;
    *field = FieldNumber(mode, "vehicle_state");
  }
  if (valid && checked(11, 11) && !nacode_check("024", Str(row, 11, 11).c_str(), 1, 0)) {
    valid = 0;
    *field = FieldNumber(mode, "doc_type");
  }
  if (valid) {
    // The operation code is the transit digit followed by the use code in two blank-padded
    // characters: "5" and "12" make "512", "5" and "1" make "51 ". Type 8 is not excused from this
    // check.
    char code[8];
    std::snprintf(code, sizeof code, "%-1.1s%-2.2s", Str(row, 64, 2).c_str(),
                  Str(row, 66, 3).c_str());
    if (!lp_opcode_check(opcode_handle, code, 1)) {
      valid = 0;
      *field = FieldNumber(mode, "transit_code");
    }
  }
  // The document always counts as a sale here, and type 8 as inbound. Delivery in the own state
  // therefore needs "1" for type 8 and "5" for the other types.
  if (valid && !lp_transit_check(Str(row, 64, 2).c_str(), Str(saved_row.data(), 69, 3).c_str(), 1,
                                 document_type == 8)) {
    valid = 0;
    *field = FieldNumber(mode, "transit_code");
  }
  if (valid && document_type != 8 && strict && Blank(header, kHdLicence, 11)) {
    fail("blank_vehicle_ref", nullptr, "licence");
  }
  if (valid && document_type != 8 && Blank(row, 22, 11)) {
    fail("blank_doc_layout", nullptr, "doc_layout");
  }
  if (valid && strict && !(relaxed && Blank(header, kHdCarrier, 9))) {
    std::vector<char> scratch;
    if (!ReadKey(kSupplierTable, 1, Str(header, kHdCarrier, 9), &scratch, kSupplierLength)) {
      fail("invalid_freight_co", nullptr, "freight_comp");
    }
  }
  if (valid && checked(230, 21) && !nacode_check("047", Str(row, 230, 21).c_str(), 1, 1)) {
    valid = 0;
    *field = FieldNumber(mode, "mode_of_tran");
  }
  if (entry2) {
    // Puts back the caller's first set, carrier and licence after a pass or a failure alike. The
    // second set was only read, so nothing typed is lost.
    std::memcpy(row, saved_row.data(), kRowLength);
    std::memcpy(header + kHdCarrier, saved_carrier.data(), 9);
    std::memcpy(header + kHdLicence, saved_licence.data(), 11);
  }
  return valid;
}

void lp_details_lookup(int field, char* header, char* row, int state_handle,
                       int opcode_handle) {
  // `field` is looked up in `g_names`, which lp_details_form() fills before its loop; a number
  // outside the list gives an empty name, and nothing is offered.
  const std::string name =
      field >= 1 && field <= static_cast<int>(g_names.size()) ? g_names[field - 1] : "";
  // Transit digit and use code are picked as one operation code and split again: "512" goes back
  // as "5" and "12". Nothing changes unless the browse ends with F9.
  auto opcode = [&](int transit_at, int use_at) {
    char code[8];
    std::snprintf(code, sizeof code, "%-1.1s%-2.2s", Str(row, transit_at, 2).c_str(),
                  Str(row, use_at, 3).c_str());
    if (lp_opcode_browse(code, opcode_handle)) {
      std::snprintf(row + transit_at, 2, "%-1.1s", code);
      std::snprintf(row + use_at, 3, "%-2.2s", code + 1);
    }
  };
  if (name == "vehicle_state") {
    lp_state_browse(row + 283, state_handle);
  } else if (name == "freight_comp") {
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", Str(header, kHdCarrier, 9).c_str());
    ShipperBlock block{};
    if (shipper_select(code, &block)) lpf::Put(header, kHdCarrier, 9, code);
  } else if (name == "doc_type") {
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", Str(row, 11, 11).c_str());
    if (nacode_select("024", code, nullptr)) lpf::Put(row, 11, 11, lpf::Trimmed(code));
  } else if (name == "transit_code" || name == "use_code") {
    opcode(64, 66);
  } else if (name == "mode_of_tran") {
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", Str(row, 230, 21).c_str());
    if (nacode_select("047", code, nullptr)) lpf::Put(row, 230, 21, lpf::Trimmed(code));
  }
}

void lp_details_lookup2(int field, char* header, char* row, int state_handle,
                        int opcode_handle) {
  (void)header;
  // Same scheme as lp_details_lookup(), but on the second set's offsets. The carrier comes from
  // the row at 360, so the header is not used.
  const std::string name =
      field >= 1 && field <= static_cast<int>(g_names.size()) ? g_names[field - 1] : "";
  if (name == "vehicle_state") {
    lp_state_browse(row + 472, state_handle);
  } else if (name == "del_state2") {
    lp_state_browse(row + 369, state_handle);
  } else if (name == "freight_comp") {
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", Str(row, 360, 9).c_str());
    ShipperBlock block{};
    if (shipper_select(code, &block)) lpf::Put(row, 360, 9, code);
  } else if (name == "doc_type" || name == "mode_of_tran") {
    const bool doc = name == "doc_type";
    const int at = doc ? 302 : 419;
    const int width = doc ? 11 : 21;
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", Str(row, at, width).c_str());
    if (nacode_select(doc ? "024" : "047", code, nullptr)) {
      lpf::Put(row, at, width, lpf::Trimmed(code));
    }
  } else if (name == "transit_code" || name == "use_code") {
    char code[8];
    std::snprintf(code, sizeof code, "%-1.1s%-2.2s", Str(row, 355, 2).c_str(),
                  Str(row, 357, 3).c_str());
    if (lp_opcode_browse(code, opcode_handle)) {
      std::snprintf(row + 355, 2, "%-1.1s", code);
      std::snprintf(row + 357, 3, "%-2.2s", code + 1);
    }
  } else if (name == "third_party") {
    const int h = file_handle(kCustomerTable, 1);
    std::vector<char> customer(kCustomerLength + 1);
    char code[11] = {};
    std::snprintf(code, sizeof code, "%s", Str(row, 475, 9).c_str());
    if (h >= 0 && customer_browse(h, code, fw::fmsg("customers", nullptr), 2, 99, "", 0, 0, 0,
                                  customer.data())) {
      lpf::Put(row, 475, 9, lpf::Trimmed(Str(customer.data(), 0, 10)));
    }
  } else if (name == "comment1" || name == "comment2") {
    const int at = name == "comment1" ? 485 : 492;
    // The comment browse may copy back 8 bytes, so the pick goes through this 9-byte buffer and
    // not straight into the 7-byte field.
    char code[9] = {};
    std::snprintf(code, sizeof code, "%s", Str(row, at, 7).c_str());
    const int h = file_handle(kOpCommTable, 1);
    if (h >= 0 && lp_comment_browse(code, h)) lpf::Put(row, at, 7, lpf::Trimmed(code));
  }
}

int lp_details_form(const char* mode, char* header, char* row, int decimals, int line_handle,
                    char* freight, char* insurance, int document_type) {
  // The text fields are declared straight on the caller's buffers, so these copies are what F1
  // puts back. `header` must hold 1542 bytes and `row` 511.
  const std::vector<char> header_copy(header, header + kHeaderLength);
  const std::vector<char> row_copy(row, row + kRowLength);
  const bool entry2 = Entry2(mode);
  const bool editing = Editing(mode);
  fw::saveapp();
  fw::setapp("ce", "ce_legal_paper_dets");
  const char* form = document_type == 16   ? "legal_paper_dets_ord"
                     : document_type == 64 ? "legal_paper_dets_quo"
                     : document_type == 4  ? "legal_paper_dets_inv"
                     : document_type == 5  ? "legal_paper_dets_des"
                                           : "legal_paper_dets";
  fw::openform(form);
  const int state_handle = file_handle(kCeStateTable, 1);
  const int opcode_handle = file_handle(kCeOpcodTable, 1);

  // The editable amounts as texts, from the set being edited.
  const int set_freight = entry2 ? 382 : 204;
  const int set_insurance = entry2 ? 392 : 214;
  const int set_other = entry2 ? 400 : 222;
  const int set_gross = entry2 ? 499 : 286;
  char money_picture[16];
  std::snprintf(money_picture, sizeof money_picture, "N20.%d", decimals);
  // Amounts are edited as text in buffers of their own; what the user types there becomes a double
  // only after the loop.
  auto text = [](const std::string& s) {
    std::vector<char> b(32, '\0');
    std::snprintf(b.data(), b.size(), "%s", s.c_str());
    return b;
  };
  std::vector<char> sub_val = text(Money(decimals, GetD(row, 190)));
  std::vector<char> sub_base = text(Money(decimals, GetD(row, 182)));
  std::vector<char> freight_val = text(Money(decimals, GetD(row, set_freight)));
  std::vector<char> insurance_val = text(Money(decimals, GetD(row, set_insurance)));
  std::vector<char> other_val = text(Money(decimals, GetD(row, set_other)));
  std::vector<char> gross_wt = text(Weight(GetD(row, set_gross)));
  const double zero = 0;
  const std::string totals[4] = {
      Money(decimals, entry2 ? zero : GetD(row, 158)), Money(decimals, entry2 ? zero : GetD(row, 166)),
      Money(decimals, entry2 ? zero : GetD(row, 174)), Money(decimals, entry2 ? zero : GetD(row, 84))};
  const std::string nett = Weight(GetD(header, kHdNettWt));

  const int use_at = entry2 ? 357 : 66;
  const int layout_at = entry2 ? 313 : 22;
  const int surcharge_at = entry2 ? 390 : 212;
  // Only blank fields take the form's initial value, so details entered earlier survive.
  if (Blank(row, use_at, 3)) fw::getinitval(form, "use_code", row + use_at, 3);
  if (Blank(row, layout_at, 11)) fw::getinitval(form, "doc_layout", row + layout_at, 11);
  if (Blank(row, surcharge_at, 2)) fw::getinitval(form, "surcharge", row + surcharge_at, 2);
  // The transit digit at offset 64 is set anew from the state of delivery on each opening,
  // whatever was stored; type 8 gets the inbound digits. Leaving with F1 brings the old digit back
  // from `row_copy`.
  lp_transit_default(row, document_type == 8);

  // Has to be filled before the loop: the lookups turn the current field number into a name with
  // it.
  g_names = FieldNames(mode);
  int current = 1;
  int key = 0;
  for (;;) {
    // What the fields show besides themselves.
    const int transit_at = entry2 ? 355 : 64;
    char op_key[kMaxKeyLength + 1];
    // Rebuilt on every pass, so that the description, the carrier's name and its state follow what
    // was just typed or picked.
    std::snprintf(op_key, sizeof op_key, "%-1.1s%-2.2s", Str(row, transit_at, 2).c_str(),
                  Str(row, use_at, 3).c_str());
    std::vector<char> op_row(kCeOpcodLength + 1, '\0');
    // Type 11 is the operation-code table 83 with rows of 156 bytes, which fits `op_row`. The
    // buffer starts as zeros, so the description is empty when nothing is read.
    lp_read(1, 0, op_key, 0, op_row.data(), 11);
    const std::string carrier = entry2 ? Str(row, 360, 9) : Str(header, kHdCarrier, 9);
    std::vector<char> supplier;
    ReadKey(kSupplierTable, 1, carrier, &supplier, kSupplierLength);
    char lp_key[kMaxKeyLength + 1] = {};
    std::snprintf(lp_key, sizeof lp_key, "%s", carrier.c_str());
    char supplier_lp[plsuppl::kRowLength + 1] = {};
    // The answer is ignored on purpose: a carrier need not have a legal-paper row, and the error
    // cell is cleared straight after.
    lp_read(1, 0, lp_key, 0, supplier_lp, kLpSupplier);
    *fw::Geterrcode() = 0;
    fw::putfield(form, "nature_of_op", Str(op_row.data(), ceopcod::kNatureOfOp, 76).c_str(),
                 "icms_tax_tot", totals[0].c_str(), "icms_disc_tot", totals[1].c_str(),
                 "icms_base_val", totals[2].c_str(), "ipi_tax_tot", totals[3].c_str(),
                 "nett_wt", nett.c_str(), "freight_comp_name", Str(supplier.data(), 20, 34).c_str(),
                 "freight_comp_state", Str(supplier_lp, plsuppl::kState, 3).c_str(), nullptr);
    if (entry2) {
      fw::putfield(form, "del_state_msg", fw::fmsg("del_state2_msg", nullptr), "third_party_msg",
                   fw::fmsg("third_party_msg", nullptr), "comment1_msg",
                   fw::fmsg("comment1_msg", nullptr), "comment2_msg",
                   fw::fmsg("comment2_msg", nullptr), nullptr);
    }
    if (std::strcmp(mode, "ENTRY") == 0) {
      fw::fkeys(fw::fmsg("f1", nullptr), fw::fmsg("f2", nullptr), fw::fmsg("F4_calc_servs", nullptr),
                fw::fmsg("F7_lp2", nullptr), fw::fmsg("f9", nullptr), nullptr);
      // F7 is offered for the first set alone, which is what ties the -1 answer to that mode.
      fw::allowkey(kF1, kF9, kF2, kF4, kF7, 0);
    } else if (entry2) {
      fw::fkeys(fw::fmsg("f1", nullptr), fw::fmsg("f2", nullptr), fw::fmsg("F4_calc_servs", nullptr),
                fw::fmsg("f9", nullptr), nullptr);
      fw::allowkey(kF1, kF9, kF2, kF4, 0);
    } else {
      fw::fkeys(fw::fmsg("f1", nullptr), nullptr);
      fw::allowkey(kF1, 0);
    }
    fw::clear_declarations();
    int n = 0;
    // The two tables differ in length and therefore in type, so both are copied into vectors to
    // let one loop serve them. `n` numbers the fields in FieldNames() order.
    for (const TextField& f : entry2 ? std::vector<TextField>(std::begin(kSecond), std::end(kSecond))
                                     : std::vector<TextField>(std::begin(kFirst), std::end(kFirst))) {
      fw::usefield(++n, f.name, 0, (f.in_header ? header : row) + f.at, f.picture);
    }
    if (!entry2) {
      fw::usefield(++n, "icms_sub_val", 0, sub_val.data(), money_picture);
      fw::usefield(++n, "icms_sub_base", 0, sub_base.data(), money_picture);
    }
    fw::usefield(++n, "freight_val", 0, freight_val.data(), money_picture);
    fw::usefield(++n, "insurance_val", 0, insurance_val.data(), money_picture);
    fw::usefield(++n, "other_expenses", 0, other_val.data(), money_picture);
    fw::usefield(++n, "gross_wt", 0, gross_wt.data(), "N20.6");
    if (editing) {
      fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
      key = fw::get(n, current, 0);
      // Remembers where the cursor was, so that F2 looks up that field and the next pass starts
      // there; a field number of 0 keeps the former one.
      current = fw::Getfieldnum() > 0 ? fw::Getfieldnum() : current;
    } else {
      fw::newput(n);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      key = fw::getkey(0);
    }
    if (key == kF2 && editing) {
      if (entry2) {
        lp_details_lookup2(current, header, row, state_handle, opcode_handle);
      } else {
        lp_details_lookup(current, header, row, state_handle, opcode_handle);
      }
      *fw::Getfnkey() = 0;
      continue;
    }
    if (key == kF4 && editing) {
      double t[7] = {};
      const int control[5] = {1, 0, 0, 0, 0};
      lp_order_totals(t, control, Str(header, 0, 11).c_str(), line_handle, freight, insurance,
                      decimals);
      PutD(row, 204, t[kLpFreight]);
      PutD(row, 214, t[kLpInsurance]);
      PutD(row, 222, t[kLpOther]);
      // The texts have to follow the recalculated amounts: on F7 or F9 the row is filled from the
      // texts, which would otherwise bring the old figures back.
      if (!entry2) {
        freight_val = text(Money(decimals, t[kLpFreight]));
        insurance_val = text(Money(decimals, t[kLpInsurance]));
        other_val = text(Money(decimals, t[kLpOther]));
      }
      fw::fpopmsg("freight_re_calc", nullptr);
      *fw::Getfnkey() = 0;
      continue;
    }
    if (key == kF7 || key == kF9) {
      int field = 0;
      if (lp_details_check(header, row, &field, state_handle, opcode_handle, mode,
                           document_type)) {
        break;
      }
      if (field > 0) current = field;
      if (fw::input_ended()) break;
      continue;
    }
    if (key == kF1 || fw::input_ended()) break;
  }
  if (key != kF9 && key != kF7) {
    // Undoes typed fields, defaults and the transit digit in one go. Display mode ends here too,
    // as F1 is the only key it allows.
    std::memcpy(header, header_copy.data(), kHeaderLength);
    std::memcpy(row, row_copy.data(), kRowLength);
  } else if (std::strcmp(mode, "ENTRY") == 0) {
    // Done for F7 as well as F9, so the first set's amounts are in the row before the caller sees
    // the -1 answer.
    PutD(row, 190, std::strtod(sub_val.data(), nullptr));
    PutD(row, 182, std::strtod(sub_base.data(), nullptr));
    PutD(row, 204, std::strtod(freight_val.data(), nullptr));
    PutD(row, 214, std::strtod(insurance_val.data(), nullptr));
    PutD(row, 222, std::strtod(other_val.data(), nullptr));
    PutD(row, 286, std::strtod(gross_wt.data(), nullptr));
  } else if (entry2 && key == kF9) {
    PutD(row, 382, std::strtod(freight_val.data(), nullptr));
    PutD(row, 392, std::strtod(insurance_val.data(), nullptr));
    PutD(row, 400, std::strtod(other_val.data(), nullptr));
    PutD(row, 499, std::strtod(gross_wt.data(), nullptr));
  }
  *fw::Getfnkey() = key;
  fw::allowkey(0);
  fw::closform(form);
  fw::restapp();
  // F1 and F9 both answer 0; the key left in the function-key cell tells them apart.
  return key == kF7 ? -1 : 0;
}

void lp_details_copy_in(const char* order, const char* source) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", order != nullptr ? order : "");
  std::vector<char> row(kRowLength + 1, '\0');
  // An order without a legal-paper row is passed over. The read takes no lock, because lp_write()
  // reads the row again with one before rewriting it.
  if (!lp_read(1, 1, key, 0, row.data(), kLpOrderHeader)) return;
  for (const Move& m : kMoves) std::memcpy(row.data() + m.first, source + m.first, m.width);
  // Only the first set's places and these five amounts are taken from `source`; apart from offset
  // 507 the rest of the stored row stays.
  for (int at : {84, 142, 150, 158, 166}) PutD(row.data(), at, GetD(source, at));
  lpf::PutI(row.data(), 507, 0);
  lp_write(5, 1, row.data(), kLpOrderHeader);
}

int lp_details_promote(const char* order, char* out) {
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%s", order != nullptr ? order : "");
  std::vector<char> row(kRowLength + 1, '\0');
  if (!lp_read(1, 1, key, 0, row.data(), kLpOrderHeader)) return 0;
  // `out` gets the row as it was before the change. Given to lp_details_copy_in() as `source`, it
  // restores the places overwritten below, since both functions use the same moves and the same
  // five amounts; offset 507 then goes from 1 to 0.
  if (out != nullptr) std::memcpy(out, row.data(), kRowLength);
  for (const Move& m : kMoves) std::memcpy(row.data() + m.first, row.data() + m.second, m.width);
  for (int at : {84, 142, 150, 158, 166}) PutD(row.data(), at, 0);
  lpf::PutI(row.data(), 507, 1);
  // A rewrite the table refused promoted nothing: the answer says so.
  return lp_write(5, 1, row.data(), kLpOrderHeader);
}

int lp_comment_keys_form(const char* mode, char* ipi_object, char* ipi_type, char* icms_object,
                         char* icms_type, char* ipi_comment, char* icms_comment,
                         const char* default_ipi_comment, const char* default_icms_comment,
                         const char* default_icms_type, const char* default_ipi_type,
                         const char* default_icms_object, const char* default_ipi_object,
                         int comment_handle) {
  fw::saveapp();
  fw::setapp("ce", "get_comment_keys");
  fw::openform("get_comment_keys");
  ReadTexts();
  // Turns a stored digit into the text the form shows: "object_" and "2" ask for message
  // "object_2". The copy is cut to 20 characters, the width of the field.
  auto text_of = [](const char* prefix, const char* digit, char* out) {
    char id[32];
    std::snprintf(id, sizeof id, "%s%-1.1s", prefix, digit != nullptr ? digit : "");
    std::snprintf(out, 21, "%s", fw::fmsg(id, nullptr));
  };
  char ipi_c[8] = {};
  char icms_c[8] = {};
  char ipi_o[21] = {};
  char icms_o[21] = {};
  char ipi_t[21] = {};
  char icms_t[21] = {};
  std::snprintf(ipi_c, 7, "%s", ipi_comment);
  std::snprintf(icms_c, 7, "%s", icms_comment);
  text_of("object_", ipi_object, ipi_o);
  text_of("object_", icms_object, icms_o);
  text_of("tax_type_", ipi_type, ipi_t);
  text_of("tax_type_", icms_type, icms_t);
  const bool display = std::strcmp(mode, "DISPLAY") == 0;
  int key = 0;
  int current = 1;
  for (;;) {
    fw::clear_declarations();
    fw::usefield(1, "ipi_tax_comment", 0, ipi_c, "S6");
    fw::usefield(2, "icms_tax_comment", 0, icms_c, "S6");
    fw::usefield(3, "ipi_object", 0, ipi_o, "S20");
    fw::usefield(4, "icms_object", 0, icms_o, "S20");
    fw::usefield(5, "ipi_tax_type", 0, ipi_t, "S20");
    fw::usefield(6, "icms_tax_type", 0, icms_t, "S20");
    if (display) {
      fw::fkeys(fw::fmsg("f1", nullptr), nullptr);
      fw::allowkey(kF1, 0);
      fw::newput(6);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      key = fw::getkey(0);
    } else {
      fw::fkeys(fw::fmsg("f1", nullptr), fw::fmsg("f2", nullptr), fw::fmsg("new_comms", nullptr),
                fw::fmsg("f9", nullptr), nullptr);
      fw::allowkey(kF1, kF9, kF2, kF4, 0);
      fw::WRecordSourceLocation("VALIDGET", __FILE__, __LINE__);
      key = fw::get(6, current, 0);
      if (fw::Getfieldnum() > 0) current = fw::Getfieldnum();
    }
    fw::allowkey(0);
    // Display mode makes one pass only: whatever getkey() returns closes it.
    if (key == kF1 || fw::input_ended() || display) break;
    if (key == kF2) {
      std::vector<char> row(kOpCommLength + 1, '\0');
      char* target = current == 1 ? ipi_c : icms_c;
      if (std_comment_browse(comment_handle, row.data())) {
        std::snprintf(target, 7, "%s", Str(row.data(), 0, 8).c_str());
      }
      continue;
    }
    if (key == kF4) {
      // Defaults go into the working copies alone, so F1 afterwards still leaves the caller's
      // values as they were.
      std::snprintf(ipi_c, 7, "%s", default_ipi_comment);
      std::snprintf(icms_c, 7, "%s", default_icms_comment);
      text_of("object_", default_ipi_object, ipi_o);
      text_of("object_", default_icms_object, icms_o);
      text_of("tax_type_", default_ipi_type, ipi_t);
      text_of("tax_type_", default_icms_type, icms_t);
      fw::fpopmsg("comments_updated", nullptr);
      continue;
    }
    if (key != kF9) continue;
    // The checks: the comments exist, each text is one of its table's.
    bool ok = true;
    auto exists = [&](const char* code) {
      if (lpf::Blank(code)) return true;
      char k[kMaxKeyLength + 1] = {};
      std::snprintf(k, sizeof k, "%s", code);
      std::vector<char> row(kOpCommLength + 1);
      return fw::dbi_read(comment_handle, fw::kReadDirect, k, 1, 0, row.data(), kOpCommLength) == 1;
    };
    // The ICMS comment is tested only when the IPI comment passed, and the texts further down only
    // when both did, so the cursor lands on the first bad comment.
    if (!exists(ipi_c)) {
      fw::fpopmsg("invalid_ipitaxcomm", nullptr);
      ok = false;
      current = 1;
    } else if (!exists(icms_c)) {
      fw::fpopmsg("invalid_icmstaxcomm", nullptr);
      ok = false;
      current = 2;
    }
    if (ok) {
      // Each entry gives the text, its range in `g_texts`, the message and the field number. All
      // four are tested, so several messages may appear and the cursor goes to the last one that
      // failed.
      const struct {
        const char* text;
        int first;
        int count;
        const char* id;
        int field;
      } checks[] = {{ipi_o, 0, 3, "invalid_ipi_obj", 3},
                    {ipi_t, 3, 4, "invalid_ipi_tax", 5},
                    {icms_o, 0, 3, "invalid_icms_obj", 4},
                    {icms_t, 3, 4, "invalid_icms_tax", 6}};
      for (const auto& c : checks) {
        if (TextPosition(c.text, c.first, c.count) == 0) {
          fw::fpopmsg(c.id, nullptr);
          ok = false;
          current = c.field;
        }
      }
    }
    if (ok) break;
  }
  int result = 0;
  if (key == kF9 && !display) {
    std::snprintf(ipi_comment, 7, "%s", ipi_c);
    std::snprintf(icms_comment, 7, "%s", icms_c);
    // The position is what gets stored, as one character in a 2-byte field: the text of "object_2"
    // comes back as "2".
    std::snprintf(ipi_object, 2, "%d", TextPosition(ipi_o, 0, 3));
    std::snprintf(icms_object, 2, "%d", TextPosition(icms_o, 0, 3));
    std::snprintf(ipi_type, 2, "%d", TextPosition(ipi_t, 3, 4));
    std::snprintf(icms_type, 2, "%d", TextPosition(icms_t, 3, 4));
    result = -1;
  }
  fw::allowkey(0);
  fw::closform("get_comment_keys");
  fw::restapp();
  return result;
}

}  // namespace tp
