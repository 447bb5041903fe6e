/*
 * Turns document lines and warehouse transfers that cross a border between EC states into
 * Intrastat statistics rows. Both builders first settle our state and the partner state, with
 * blanks standing for the home state, and drop movements that stay within one state or fail the EC
 * test. They then fill a zeroed row and hand it to a common writer. That writer stores it in the
 * plain table, or under using_isuk2001() widens it, has it numbered and stores it in the numbered
 * table. Numbering reads the states, dates and commodity out of the row, so these must be in place
 * first.
 */
#include "salesdocs/intrastat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/refno.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "salesdocs/ec_trade.h"
#include "salesdocs/ec_validation.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kWriteSlot = 2;
constexpr int kSearchSlot = 1;

std::string Trim(const char* text) {
  std::string s = text ? text : "";
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool Blank(const char* text) { return Trim(text).empty(); }

// The text at `offset` of a row, within `width` bytes.
std::string Field(const char* row, int offset, int width) {
  // strnlen stops at `width`, so a field that fills its bytes without a NUL does not run into the
  // next one.
  return std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width)));
}

// Puts `text` at `offset`: at most `width` - 1 characters and a NUL.
void Put(char* row, int offset, int width, const std::string& text) {
  // A `width` of 4 stores three characters at most. Bytes behind the NUL keep their old content,
  // which is why the rows start out zeroed.
  const size_t n = std::min(text.size(), static_cast<size_t>(width - 1));
  std::memcpy(row + offset, text.data(), n);
  row[offset + static_cast<int>(n)] = '\0';
}

void PutDouble(char* row, int offset, double value) { ec_set_double(row, offset, value); }

// A state fails the EC test: with the state table a non-blank code that is
// no Intrastat country, without it the non-EC code.
bool FailsEcTest(const std::string& state) {
  // With the table in use a blank state passes; the look-up shows no message, so a rejected
  // movement is dropped silently.
  if (using_da0370()) return !state.empty() && !ec_country_check(state.c_str(), 0);
  return state == Trim(ec_nonec_state());
}

// The base-currency amount of `amount`: itself for the base currency, else
// converted with the current conversion record (newer scheme) or divided
// by the rate.
double BaseAmount(double amount, const char* currency, double rate, int base_decimals) {
  // A blank currency stands for the base currency and returns the amount unrounded. Otherwise the
  // older scheme divides: 150 at rate 1.5 gives 100. `rate` must not be 0 there;
  // is_doc_line_record replaces 0 by 1 beforehand.
  if (Blank(currency)) return amount;
  if (using_da0659()) return cur_convert(amount, cur_conv_last(), -1);
  return fw::veskround(amount / rate, base_decimals);
}

// Three characters of state and twelve of commodity make 15, and the sixteenth byte copied is the
// NUL. The blank padding matters because numbering later takes the commodity as a fixed twelve
// characters.
void Fill(char* row, const std::string& our, const std::string& commodity) {
  char head[32];
  std::snprintf(head, sizeof head, "%-*.*s%-*.*s", 3, 3, our.c_str(), 12, 12, commodity.c_str());
  std::memcpy(row, head, 16);
}

// A date that datchk does not accept becomes day 0, which keeps a minus sign out of the
// eight-digit report keys.
int DayNumber(const char* date) {
  const int day = fw::datchk(date ? date : "");
  return day > 0 ? day : 0;
}

// Writes a finished statistics row, numbering it under the numbered
// scheme. True when a row was written.
bool WriteStatistics(const char* row, const char* stat_date) {
  if (using_isuk2001()) {
    char numbered[isrow::kNumberedLength] = {};
    // The plain row becomes the start of the longer one, so the offsets used by the builders hold
    // in both layouts.
    std::memcpy(numbered, row, isrow::kRowLength);
    std::memset(numbered + 188, ' ', 3);
    std::memset(numbered + 192, ' ', 3);
    // Must precede is_next_seqno, which uses this date for the number allocation and the second
    // report key.
    Put(numbered, isrow::kStatDate, 10, Field(stat_date ? stat_date : "", 0, 9));
    Put(numbered, isrow::kFlagY, 2, "Y");
    Put(numbered, isrow::kFlagN, 2, "N");
    std::memset(numbered + 210, ' ', 11);
    std::memset(numbered + 222, ' ', 9);
    // Without a sequence number no row is written; is_next_seqno has already shown the message.
    if (!is_next_seqno(numbered)) return false;
    const int h = file_handle(isrow::kNumberedTable, kWriteSlot);
    return h >= 0 && AWrite(h, numbered, isrow::kNumberedLength, 0) >= 0;
  }
  const int h = file_handle(isrow::kStatTable, kWriteSlot);
  return h >= 0 && AWrite(h, row, isrow::kRowLength, 0) >= 0;
}

// Weight and units stay positive even for a negative quantity: -4 pieces of 2.5 weigh 10.
// Direction and credits are carried by the flow and the values instead.
void PutWeights(char* row, double quantity, double unit_weight, double scalar) {
  PutDouble(row, isrow::kWeight, fw::veskround(std::fabs(quantity) * unit_weight, ec_kg_decimals()));
  PutDouble(row, isrow::kUnits, fw::veskround(std::fabs(quantity) * scalar, ec_su_decimals()));
}

}  // namespace

// Gives the row its sequence number and report keys, answering -1, or 0 after a message. The row's
// own fields are written after the number has passed the duplicate test, so a failure leaves the
// row unchanged, though the system keys may already have moved on.
int is_next_seqno(char* row) {
  if (!syskey_exists("ISSUMMRUN")) {
    fw::fpopmsg("system_key_missing", "ISSUMMRUN", nullptr);
    return 0;
  }
  // Reset ahead of the numbering, so it stays "NO" even when a later step fails.
  syskey_put("ISSUMMRUN", "NO");
  if (!syskey_exists("ISUNIQUENO")) {
    fw::fpopmsg("system_key_missing", "ISUNIQUENO", nullptr);
    return 0;
  }
  char number[32];
  // A key whose value is its own name means that the number comes from refno_allocate; another
  // value is taken as the last number used.
  if (Trim(syskey_val("ISUNIQUENO", "00")) == "ISUNIQUENO") {
    char doc_text[kRefnoDocTextSize] = {};
    char reference[kRefnoReferenceSize] = {};
    const std::string date = Field(row, isrow::kStatDate, 10);
    if (!refno_allocate("ISUNIQUENO", "", doc_text, "is", reference, date.c_str(), "", "")) {
      fw::fpopmsg("seqno_failed", nullptr);
      return 0;
    }
    std::snprintf(number, sizeof number, "%-10.10s", reference);
  } else {
    char sysrow[128] = {};
    int missing = 0;
    const std::string value = sysdir_read_upd("ISUNIQUENO", sysrow, &missing);
    if (missing || *fw::Geterrcode() < 0) {
      fw::fpopmsg("system_key_missing", "ISUNIQUENO", nullptr);
      return 0;
    }
    // The precision fills up with zeros: a stored "41" gives "0000000042". The same ten characters
    // go back into the key as the new last number.
    std::snprintf(number, sizeof number, "%-10.10d", std::atoi(value.c_str()) + 1);
    // A number whose rewrite failed stays with the key: handing it out would
    // number the next row the same.
    if (!syskey_put("ISUNIQUENO", number)) {
      fw::fpopmsg("seqno_failed", nullptr);
      return 0;
    }
  }
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.11s", number);
  const int h = file_handle(isrow::kNumberedTable, kSearchSlot);
  char found[isrow::kNumberedLength];
  // The number goes on just when ARead answers -2. A row found, another error or a missing handle
  // all refuse it with "seqno_duplicate".
  if (h < 0 || ARead(h, fw::kReadDirect, key, 3, 0, found, isrow::kNumberedLength) != -2) {
    fw::fpopmsg("seqno_duplicate", key, nullptr);
    return 0;
  }
  const std::string our = Field(row, isrow::kOurState, 3);
  const std::string commodity(row + isrow::kCommodity, 12);
  char report[40];
  char day[16];
  // Leading zeros make text order follow date order in the report keys.
  std::snprintf(day, sizeof day, "%08d", DayNumber(Field(row, isrow::kDate, 9).c_str()));
  std::snprintf(report, sizeof report, "%-3.3s%-8.8s%-12.12s", our.c_str(), day, commodity.c_str());
  // State 3, day 8 and commodity 12 make 23 characters, copied without the NUL. The first key uses
  // the document date, the second the statistics date.
  std::memcpy(row + isrow::kReportKey1, report, 23);
  std::snprintf(day, sizeof day, "%08d", DayNumber(Field(row, isrow::kStatDate, 10).c_str()));
  std::snprintf(report, sizeof report, "%-3.3s%-8.8s%-12.12s", our.c_str(), day, commodity.c_str());
  std::memcpy(row + isrow::kReportKey2, report, 23);
  Put(row, isrow::kCommodity8, 10, commodity.substr(0, 8));
  Put(row, isrow::kSeqno, 12, key);
  return -1;
}

// Builds the row for one sales or purchase invoice line and answers -1 when it was written, 0 when
// the line does not count or the write failed. For sales `value` is the line's amount; for
// purchases it is a unit value that is multiplied by `quantity`.
int is_doc_line_record(const char* source, double quantity, const char* warehouse,
                       const char* item, const char* order_line_key, const char* pi_line_key,
                       const char* flow, const char* reference, const char* doc_date,
                       int value_decimals, int base_decimals, double value, double rate,
                       const char* currency, const char* party, const char* line_type,
                       double default_weight, const char* stat_date) {
  if (!ec_trade_in_use()) return 0;
  const bool sales = std::strncmp(source ? source : "", "OP", 2) == 0;
  // Purchase lines of type 'V' are left out before their EC details are read.
  if (!sales && line_type && line_type[0] == 'V') return 0;
  char line[ecline::kRowLength];
  const bool have_line =
      ec_detail_read(sales ? order_line_key : pi_line_key, line,
                     sales ? kEcOrderLine : kEcPurchaseInvoiceLine, -1, 0) != 0;
  const char indicator = line[ecline::kStatInd];
  // Either letter keeps the line out of the statistics, whatever its states are.
  if (indicator == 'E' || indicator == 'N') return 0;

  const std::string home = Trim(ec_home_state());
  std::string partner;
  if (sales) {
    char header[echeader::kRowLength];
    char order[16];
    // The first ten characters of the order line key select the order's header, which holds the
    // partner state for sales; purchase lines carry their own.
    std::snprintf(order, sizeof order, "%.10s", order_line_key ? order_line_key : "");
    ec_ext_read(order, header, kEcOrderHeader, -1, 0);
    partner = Trim(Field(header, echeader::kClientSsdState, 4).c_str());
  } else {
    partner = Trim(Field(line, ecline::kClientSsdState, 4).c_str());
  }
  if (partner.empty()) partner = home;
  if (FailsEcTest(partner)) return 0;

  std::string our, commodity;
  double unit_weight = 0, scalar = 0;
  const double rounded_default = fw::veskround(default_weight, ec_kg_decimals());
  // Marked details on the line take precedence over item, warehouse and order data, so later
  // changes to those do not alter them.
  if (line[ecline::kDetailsMark] == '1') {
    our = Trim(Field(line, ecline::kOurSsdState, 4).c_str());
    commodity = Field(line, ecline::kCommodity, 13);
    unit_weight = ec_double(line, ecline::kWeight);
    scalar = ec_double(line, ecline::kScalar);
  } else {
    char item_row[ecitem::kRowLength];
    // Without a warehouse the line is a service, and our state comes from the item row; with one
    // it comes from the warehouse.
    if (Blank(warehouse)) {
      ec_item_read(item, item_row, nullptr, nullptr, sales ? kEcSalesService : kEcPurchaseService);
      our = Trim(Field(item_row, ecitem::kOurSsdState, 4).c_str());
    } else {
      char key[32];
      ec_stock_item_key(key, warehouse, item);
      ec_item_read(key, item_row, nullptr, nullptr, kEcStockItem);
      char wh[ecwh::kRowLength];
      ec_wh_read(warehouse, wh);
      our = Trim(Field(wh, ecwh::kOurSsdState, 4).c_str());
    }
    commodity = Field(item_row, ecitem::kCommodity, 13);
    if (sales) {
      // A sales line without an EC row falls back to the rounded default weight.
      unit_weight = have_line ? ec_double(line, ecline::kWeight) : rounded_default;
      scalar = ec_double(line, ecline::kScalar);
    } else if (Blank(order_line_key)) {
      unit_weight = ec_double(item_row, ecitem::kWeight);
      scalar = ec_double(item_row, ecitem::kScalar);
    } else {
      char po_line[ecpodet::kRowLength];
      if (ec_podet_read(order_line_key, nullptr, nullptr, po_line)) {
        unit_weight = ec_double(po_line, ecpodet::kWeight);
        scalar = ec_double(po_line, ecpodet::kScalar);
      } else {
        unit_weight = rounded_default;
        scalar = 0;
      }
    }
  }
  if (our.empty()) our = home;
  // Equal states mean that no border was crossed. Blanks must be replaced by the home state first,
  // or a blank against the home state would look like a crossing.
  if (FailsEcTest(our) || our == partner) return 0;
  // BaseAmount divides by the rate in the older scheme, so 0 is treated as no conversion.
  if (rate == 0) rate = 1;

  char row[isrow::kRowLength] = {};
  Fill(row, our, commodity);
  Put(row, isrow::kFlow, 2, Field(flow ? flow : "", 0, 1));
  Put(row, isrow::kSource, 3, sales ? "OP" : "PO");
  Put(row, isrow::kDeliveryTerms, 4, Field(line, ecline::kDeliveryTerms, 4));
  Put(row, isrow::kTransport, 2, Field(line, ecline::kTransport, 2));
  Put(row, isrow::kNature, 3, Field(line, ecline::kNature, 3));
  Put(row, isrow::kPartnerState, 4, partner);
  Put(row, isrow::kReference, 11, reference ? reference : "");
  Put(row, isrow::kParty, 9, party ? party : "");
  Put(row, isrow::kDate, 9, doc_date ? doc_date : "");
  Put(row, isrow::kWarehouse, 3, warehouse ? warehouse : "");
  Put(row, isrow::kItem, 21, item ? item : "");
  Put(row, isrow::kCurrency, 4, currency ? currency : "");
  Put(row, isrow::kOne, 2, "1");
  const int32_t decimals = value_decimals;
  // Copied bytewise because the offset in the char row need not be aligned for an int32_t.
  std::memcpy(row + isrow::kDecimals, &decimals, sizeof decimals);
  PutWeights(row, quantity, unit_weight, scalar);
  // Sales keys beginning with "CN" turn the values negative, so an amount of 120 is stored as
  // -120. Purchases keep the sign their quantity gives them.
  const double sign =
      sales && std::strncmp(order_line_key ? order_line_key : "", "CN", 2) == 0 ? -1 : 1;
  // For purchases 3 pieces at 2.5 give 7.5, rounded to the document's decimals.
  const double doc_value =
      sales ? sign * value : fw::veskround(quantity * value, value_decimals);
  PutDouble(row, isrow::kDocValue, doc_value);
  PutDouble(row, isrow::kBaseValue, BaseAmount(doc_value, currency, rate, base_decimals));
  const double extra = ec_double(line, ecline::kExtraValue);
  PutDouble(row, isrow::kDocExtra, sign * extra);
  // Sales extras are converted like the value; for purchases the base amount is already on the
  // line and is taken as it stands.
  PutDouble(row, isrow::kBaseExtra,
            sales ? sign * BaseAmount(extra, currency, rate, base_decimals)
                  : ec_double(line, ecline::kBaseExtraValue));
  Put(row, isrow::kGfpWarehouse, 3, Field(line, ecline::kGfpWarehouse, 3));
  Put(row, isrow::kGfpItem, 21, Field(line, ecline::kGfpItem, 21));
  Put(row, isrow::kOrigin, 4, Field(line, ecline::kOrigin, 4));
  // A line counts as written only when its row was.
  return WriteStatistics(row, stat_date) ? -1 : 0;
}

// Answers 0 on each path, whether or not a row was written; what the caller learns comes through
// the two flags. They turn from 0 to -1 and are not cleared here, so they can gather results over
// several calls.
int is_transfer_record(const char* movement_key, const char* from_warehouse,
                       const char* to_warehouse, const char* product, int value_decimals,
                       const char* reference, const char* doc_date, double quantity,
                       double value, int* despatch_seen, int* movement_seen,
                       double default_weight) {
  if (!ec_trade_in_use()) return 0;
  char from_row[ecwh::kRowLength];
  char to_row[ecwh::kRowLength];
  ec_wh_read(from_warehouse, from_row);
  ec_wh_read(to_warehouse, to_row);
  std::string from = Trim(Field(from_row, ecwh::kOurSsdState, 4).c_str());
  std::string to = Trim(Field(to_row, ecwh::kOurSsdState, 4).c_str());
  const std::string home = Trim(ec_home_state());
  const bool from_home = from.empty() || from == home;
  const bool to_home = to.empty() || to == home;
  // Leaving the home state raises both flags, entering it just `movement_seen`. This happens
  // before the indicator test, so a movement marked 'E' or 'N' still raises them without giving a
  // row.
  if (from_home && !to_home && !FailsEcTest(to)) {
    if (*despatch_seen == 0) *despatch_seen = -1;
    if (*movement_seen == 0) *movement_seen = -1;
  }
  if (to_home && !from_home && !FailsEcTest(from)) {
    if (*movement_seen == 0) *movement_seen = -1;
  }
  char line[ecline::kRowLength];
  ec_movement_read(movement_key, line, -1, 0);
  const char indicator = line[ecline::kStatInd];
  if (indicator == 'E' || indicator == 'N') return 0;
  if (from.empty()) from = home;
  if (to.empty()) to = home;
  if (from == to) return 0;
  // A transfer between two foreign states also counts as a despatch, since its target is not the
  // home state.
  const bool despatch = to != home;
  if (FailsEcTest(from) || FailsEcTest(to)) return 0;

  char item_key[32];
  ec_stock_item_key(item_key, from_warehouse, product);
  char item_row[ecitem::kRowLength];
  const bool found = ec_item_read(item_key, item_row, nullptr, nullptr, kEcStockItem) != 0;
  // The default weight replaces just a missing item row; an item found with weight 0 keeps 0.
  const double unit_weight = found ? ec_double(item_row, ecitem::kWeight)
                                   : fw::veskround(default_weight, ec_kg_decimals());
  char row[isrow::kRowLength] = {};
  // Our state is the sending side of a despatch and the receiving side of an arrival. With home
  // "IT", both IT to FR and FR to IT store "IT" here and "FR" as the partner; the flow letter
  // tells them apart.
  Fill(row, despatch ? from : to, Field(item_row, ecitem::kCommodity, 13));
  Put(row, isrow::kFlow, 2, despatch ? "D" : "A");
  Put(row, isrow::kSource, 3, "IN");
  Put(row, isrow::kDeliveryTerms, 4, Field(line, ecline::kDeliveryTerms, 3));
  Put(row, isrow::kTransport, 2, Field(line, ecline::kTransport, 1));
  Put(row, isrow::kNature, 3, Field(line, ecline::kNature, 2));
  Put(row, isrow::kPartnerState, 4, despatch ? to : from);
  Put(row, isrow::kReference, 11, Field(reference ? reference : "", 0, 10));
  Put(row, isrow::kDate, 9, Field(doc_date ? doc_date : "", 0, 8));
  Put(row, isrow::kWarehouse, 3, Field(from_warehouse ? from_warehouse : "", 0, 2));
  Put(row, isrow::kItem, 21, Field(product ? product : "", 0, 20));
  Put(row, isrow::kOne, 2, "1");
  const int32_t decimals = value_decimals;
  std::memcpy(row + isrow::kDecimals, &decimals, sizeof decimals);
  PutWeights(row, quantity, unit_weight, ec_double(item_row, ecitem::kScalar));
  // Transfers carry no currency, so one rounded amount serves as base and document value.
  const double rounded = fw::veskround(value, value_decimals);
  PutDouble(row, isrow::kBaseValue, rounded);
  PutDouble(row, isrow::kDocValue, rounded);
  Put(row, isrow::kOrigin, 4, Field(item_row, ecitem::kOrigin, 4));
  // The document date also serves as the statistics date.
  WriteStatistics(row, doc_date);
  return 0;
}

}  // namespace tp
