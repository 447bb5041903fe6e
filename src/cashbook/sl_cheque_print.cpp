/*
 * Prints remittance advices and cheques for customer refunds into spools. A run is opened once;
 * each refund is then begun, given its lines and ended, which prints the total page and the
 * cheque; closing or discarding finishes the run. RefundPrintRun carries the spools, page count,
 * cheque form and cheque counter between these calls, so their order matters. Amounts and currency
 * come from the refund row or, in payment-currency mode, from its extension record. A cheque is
 * first gathered in a ChequeRecord, which cheque_print turns into numbered field declarations for
 * one printout.
 */
#include "cashbook/sl_cheque_print.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "cashbook/cheque_fill.h"
#include "extensions/fx_layout.h"
#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/syskeys.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kRefundTable = 793;  // slrefd.m: the extension record's layout
constexpr int kCashDate = 30;
constexpr int kCurrency = 88;
// Slots count from 1: slot n is read at 162 + 12 * n, so slot 1 is at 174 and slot 30 ends at 534,
// where the amounts begin.
constexpr int kAllocRef = 162;
// Doubles of 8 bytes under the same slot numbers as kAllocRef: slot 1 is at 542, slot 30 at 774.
constexpr int kAllocAmount = 534;
// slcust.m
constexpr int kCustLength = 1807;
constexpr int kCustName = 20;
constexpr int kCustAddress = 54;  // four lines of 65
// slitem.m
constexpr int kItemReference = 20;
constexpr int kItemDate = 33;
constexpr int kItemType = 51;

const char* const kBoxesP[8] = {"ten_millions", "millions", "hundred_thou", "ten_thou",
                                "thousands",    "hundreds", "tens",         "units"};
// Highest place first. The index is also the position in the right-aligned whole part, so the
// order must stay: of "   1234", character 3 is the "1" and goes to "thousands".
const char* const kBoxes7[7] = {"million", "hun_thou", "ten_thou", "thousands",
                                "hundreds", "tens",    "units"};

// Trailing blanks and NULs go, but only blanks at the front; an all-blank text becomes empty,
// which callers test as "not filled in".
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}
std::string Field(const char* row, int offset, int width) {
  // strnlen stops at the field's width, so a field that fills its width without a terminator does
  // not run into the next one.
  return Trim(std::string(row + offset, strnlen(row + offset, static_cast<size_t>(width))));
}
double GetD(const char* row, int offset) {
  double v;
  // Copied bytewise because row offsets such as 534 are not multiples of 8, and a double must not
  // be read through a misaligned pointer.
  std::memcpy(&v, row + offset, sizeof v);
  return v;
}
void Copy(char* to, size_t size, const std::string& from) {
  // Cuts the text to size - 1 characters and terminates it, so `size` must be the real size of the
  // target array.
  std::snprintf(to, size, "%s", from.c_str());
}

bool PaymentCurrencyMode() { return using_da0814_and_0659() != 0; }

// An amount of the refund: from the extension in payment-currency mode,
// else from the row. `name` names the extension column, `slot` its element.
double Amount(const char* row, int row_offset, const void* extension, const char* name,
              int slot = 0) {
  if (extension != nullptr && PaymentCurrencyMode()) {
    const int at = fx_x_offset(kRefundTable, name);
    // Elements are doubles, so slot 3 is 24 bytes past the column's start; single-value columns
    // use slot 0. A column the layout does not have falls through to the row's amount.
    if (at >= 0) return GetD(static_cast<const char*>(extension), at + 8 * slot);
  }
  return GetD(row, row_offset);
}

std::string Money(double v, int decimals) {
  char text[64];
  // Left-aligned and padded to 20 characters: 12.5 with 2 decimals gives "12.50" and 15 blanks.
  std::snprintf(text, sizeof text, "%-20.*f", decimals, v);
  return text;
}

// The customer of a cash row (characters 7-14), read into `row`.
void ReadCustomer(const char* cash_row, int handle, char* row) {
  std::memset(row, 0, kCustLength);
  // The key is put at the start of the row, where customer_address_read looks for it. It stays
  // there when the customer is not found, so the account still prints.
  std::snprintf(row, 11, "%.8s", cash_row + 6);
  customer_address_read(handle, row);
}

// The values a declaration points at, kept until printout.
class Declarations {
 public:
  void Add(const char* field, const std::string& value) {
    values_.push_back(value);
    // Fields are numbered from 1 in the order they are added, and the framework gets a pointer
    // into the stored copy, not the caller's text.
    fw::usefield(++count_, field, 0, values_.back().data(), "");
  }
  int count() const { return count_; }

 private:
  // A deque, because push_back leaves the elements already there in place. A vector would move its
  // strings when it grows, and the pointers given to usefield would dangle.
  std::deque<std::string> values_;
  int count_ = 0;
};

}  // namespace

// Loads the words once per run; the array index is the digit itself, which is how cheque_print
// picks a box's word. Each word is cut to eight characters.
void cheque_digit_words(ChequeDigitWords* words) {
  static const char* const kIds[10] = {"word_zero", "word_one", "word_two", "word_three",
                                       "word_four", "word_five", "word_six", "word_seven",
                                       "word_eight", "word_nine"};
  for (int d = 0; d < 10; ++d) {
    std::snprintf(words->word[d], sizeof words->word[d], "%.8s", fw::fmsg(kIds[d], nullptr));
  }
}

// Splits at the first point: "1234.56" gives "1234" and "56"; without a point the fraction is
// empty. Both targets must hold 11 bytes.
void amount_split(const char* amount, char* whole, char* fract) {
  const char* point = std::strchr(amount, '.');
  if (point == nullptr) {
    std::snprintf(whole, 11, "%.10s", amount);
    fract[0] = '\0';
    return;
  }
  const int length = static_cast<int>(point - amount);
  // A whole part longer than ten characters is cut to ten, which is still more than the boxes
  // take, so cheque_print refuses it in box mode.
  std::snprintf(whole, 11, "%.*s", length < 10 ? length : 10, amount);
  std::snprintf(fract, 11, "%.10s", point + 1);
}

// `row` is both input and output: its first ten characters are the key, and it must be the full
// customer row long. Returns 1 with the whole row replaced, or 0 with the name and address blanked
// and the rest kept.
int customer_address_read(int handle, char* row) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%.10s", row);
  // Read into a buffer of its own, so that a failed read cannot disturb the key in the caller's
  // row.
  std::string buffer(kCustLength, '\0');
  if (handle >= 0 && ARead(handle, fw::kReadDirect, key, 1, 0, buffer.data(), kCustLength) >= 0) {
    std::memcpy(row, buffer.data(), kCustLength);
    return 1;
  }
  std::memset(row + kCustName, 0, 34);
  std::memset(row + kCustAddress, 0, 4 * 65);
  return 0;
}

std::string refund_payment_currency(const char* cash_row, const void* extension) {
  if (extension != nullptr && PaymentCurrencyMode()) {
    const int at = fx_x_offset(kRefundTable, "trn_currency");
    // The extension's currency is returned even when it is blank; the fallback to the base
    // currency below applies only to the row's own field.
    if (at >= 0) return Field(static_cast<const char*>(extension), at, 4);
  }
  std::string currency = Field(cash_row, kCurrency, 4);
  if (currency.empty()) {
    // A blank currency on the row stands for the base currency: BASECURR first, NLBASECURR if that
    // is empty.
    currency = syskey_val("BASECURR", "00");
    if (currency.empty()) currency = syskey_val("NLBASECURR", "00");
  }
  return currency;
}

// Printed when a refund begins and again on each page that follows an overflow. When the customer
// cannot be read, the name and address are blank but the account is still given.
void remittance_head_print(const char* cash_row, int customer_handle) {
  fw::printfld("companyname", "name_line1", "", "name_line2", "", "name_line3", "", "name_line4",
               "", "name_line5", "", "name_line6", "", nullptr);
  std::string row(kCustLength, '\0');
  ReadCustomer(cash_row, customer_handle, row.data());
  const std::string name = Field(row.data(), kCustName, 34);
  std::string address[4];
  for (int i = 0; i < 4; ++i) address[i] = Field(row.data(), kCustAddress + 65 * i, 65);
  const std::string account = Field(row.data(), 0, 10);
  const std::string date = Field(cash_row, kCashDate, 10);
  fw::printfld("suppliername", "supplier_name", name.c_str(), "address1", address[0].c_str(),
               "address2", address[1].c_str(), "address3", address[2].c_str(), "address4",
               address[3].c_str(), "account", account.c_str(), "rem_date", date.c_str(), nullptr);
}

void remittance_line_print(const char* cash_row, const char* item_row, int kind, int decimals,
                           const void* extension) {
  // `item_row` may be null; date, type and reference are then blank.
  const std::string date = item_row != nullptr ? Field(item_row, kItemDate, 8) : "";
  const std::string type = item_row != nullptr ? Field(item_row, kItemType, 4) : "";
  const std::string batch = Field(cash_row, 0, 6);
  std::string item, reference;
  double amount = 0;
  // 1 to 30 are allocation slots and kLineUnallocated is the unallocated rest; any other kind is
  // printed as the discount.
  if (kind >= 1 && kind <= 30) {
    item = Field(cash_row, kAllocRef + 12 * kind, 12);
    reference = item_row != nullptr ? Field(item_row, kItemReference, 11) : "";
    amount = Amount(cash_row, kAllocAmount + 8 * kind, extension, "alloc_trn", kind);
  } else if (kind == slrefund::kLineUnallocated) {
    item = batch;
    reference = fw::fmsg("unallocated", nullptr);
    amount = Amount(cash_row, slrefund::kUnallocated, extension, "trn_unalloc");
  } else {
    item = batch;
    reference = fw::fmsg("discount", nullptr);
    // The discount is shown with its sign reversed: a stored 5.00 prints as -5.00.
    amount = -Amount(cash_row, slrefund::kDiscount, extension, "trn_discount");
  }
  const std::string currency = refund_payment_currency(cash_row, extension);
  fw::printfld("rem_detail", "date", date.c_str(), "type", type.c_str(), "item", item.c_str(),
               "reference", reference.c_str(), "amount", Money(amount, decimals).c_str(),
               "payment_currency", currency.c_str(), nullptr);
}

// Ends a remittance page. With `final_flag` it shows the refund's total; without it, the
// "continued" text and no amount, so that only the last page states what was paid.
void remittance_total_print(const char* cash_row, int customer_handle, int decimals, int page,
                            int final_flag, const char* cheque_no, const void* extension) {
  if (final_flag) fw::scrollcr("rem_detail");
  std::string row(kCustLength, '\0');
  ReadCustomer(cash_row, customer_handle, row.data());
  const std::string name = Field(row.data(), kCustName, 34);
  std::string address[4];
  for (int i = 0; i < 4; ++i) address[i] = Field(row.data(), kCustAddress + 65 * i, 65);
  const std::string account = Field(row.data(), 0, 10);
  const std::string date = Field(cash_row, kCashDate, 10);
  char page_text[16];
  std::snprintf(page_text, sizeof page_text, "%6d", page);
  const std::string currency = refund_payment_currency(cash_row, extension);
  const std::string amount =
      final_flag ? Money(Amount(cash_row, slrefund::kAmount, extension, "trn_amount"), decimals)
                 : std::string();
  const std::string continued = final_flag ? std::string() : fw::fmsg("continued", nullptr);
  // The field name and its value near the end of this list both switch on `final_flag` and must do
  // so together. The null pointer ends the list.
  fw::printfld("rem_total", "supplier_name", name.c_str(), "address1", address[0].c_str(),
               "address2", address[1].c_str(), "address3", address[2].c_str(), "address4",
               address[3].c_str(), "account", account.c_str(), "rem_date", date.c_str(), "page",
               page_text, "cheque_no", cheque_no != nullptr ? cheque_no : "",
               final_flag ? "total_amount" : "continued",
               final_flag ? amount.c_str() : continued.c_str(), "payment_currency",
               currency.c_str(), nullptr);
}

// Stars over the cheque area so that it cannot serve as a cheque. Used for a cheque whose amount
// does not fit its boxes and for the remittance pages that are continued.
void cheque_area_cancel() {
  const std::string stars(slrefund::kCancelWidth, '*');
  fw::printfld("cheques", "cancel_field1", stars.c_str(), "cancel_field2", stars.c_str(), nullptr);
}

// Gathers the row, customer and extension values into a ChequeRecord and prints it. Returns what
// cheque_print returns: 1 when printed, 0 when the cheque was voided.
int refund_cheque_print(const char* cash_row, int words_flag, int customer_handle, int decimals,
                        const char* language, const ChequeDigitWords& words,
                        const char* cheque_no, const void* extension) {
  ChequeRecord record;
  // Zeroing makes every text in the record an empty string, including the boxes and word lines
  // that only one of the two cheque styles fills.
  std::memset(&record, 0, sizeof record);
  const double amount = Amount(cash_row, slrefund::kAmount, extension, "trn_amount");
  char text[64];
  std::snprintf(text, sizeof text, "%20.*f", decimals, amount);
  Copy(record.amount, sizeof record.amount, Trim(text));
  std::string row(kCustLength, '\0');
  ReadCustomer(cash_row, customer_handle, row.data());
  Copy(record.payee, sizeof record.payee, Field(row.data(), kCustName, 34));
  for (int i = 0; i < 4; ++i) {
    Copy(record.address[i], sizeof record.address[i], Field(row.data(), kCustAddress + 65 * i, 65));
  }
  Copy(record.language, sizeof record.language, language != nullptr ? language : "");
  Copy(record.form, sizeof record.form, "cheque_form2");
  // Must follow the filling of `amount` and come before cheque_print: there cheque_words may
  // replace the point, and the split looks for a point.
  amount_split(record.amount, record.whole, record.fract);
  Copy(record.date, sizeof record.date, Field(cash_row, kCashDate, 10));
  record.words_flag = words_flag;
  const std::string currency = refund_payment_currency(cash_row, extension);
  return cheque_print(&record, words, cash_row, cheque_no, currency.c_str());
}

// Prints one cheque in one of two styles: the amount in words, or one digit word per box. A voided
// cheque returns 0 before anything is declared; otherwise the result is 1.
int cheque_print(ChequeRecord* record, const ChequeDigitWords& words, const char* cash_row,
                 const char* cheque_no, const char* payment_currency) {
  const char method = cash_row[slrefund::kMethod];
  const bool split = syskey_val("SLSPLITCHQ", "00") == std::string("YES");
  if (!record->words_flag) {
    // Each box takes one digit of the whole part: a longer whole part or a
    // sign would print a different amount than the cheque is for.
    const int boxes = method == 'P' ? 9 : 7;
    // With seven boxes "1234567" fits, while "12345678" and "-50" void the cheque.
    const std::string whole = Trim(record->whole);
    bool fits = static_cast<int>(whole.size()) <= boxes;
    for (char c : whole) fits = fits && std::isdigit(static_cast<unsigned char>(c));
    if (!fits) {
      cheque_area_cancel();
      fw::printlog(fw::fmsg("cheque_voided", cheque_no != nullptr ? cheque_no : "",
                            record->amount, nullptr),
                   nullptr);
      return 0;
    }
  }
  // Clears what an earlier form left behind, because the declarations below are numbered from 1
  // again.
  fw::clear_declarations();
  fw::print_unbind_fields();
  Declarations d;
  d.Add("date", record->date);
  d.Add("cust_name", cheque_fill_payee(record->payee, "cust_name"));
  for (int i = 0; i < 4; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "address%d", i + 1);
    d.Add(name, record->address[i]);
  }
  d.Add("payment_currency", payment_currency != nullptr ? payment_currency : "");
  d.Add("cheque_no", cheque_no != nullptr ? cheque_no : "");
  if (record->words_flag) {
    // The amount text itself: cheque_words puts the language's decimal
    // separator in place of its ".", and the cheque prints it so.
    char amount[32];
    Copy(amount, sizeof amount, record->amount);
    cheque_words(record->words, record->language, amount, "cheque_form2", 1);
    // Written back so that the security line and cheque_amount_s below show the same separator as
    // the words; both must therefore come after cheque_words.
    Copy(record->amount, sizeof record->amount, amount);
    if (using_cheqlayout() != 0) {
      char first[64], security_amount[32];
      Copy(first, sizeof first, record->words[0]);
      Copy(security_amount, sizeof security_amount, record->amount);
      d.Add("security_line", cheque_security_line(first, security_amount, "security_line"));
    }
    if (split) {
      d.Add("whole_part", record->whole);
      d.Add("fract_part", record->fract);
    }
    char amount_s[32];
    Copy(amount_s, sizeof amount_s, record->amount);
    d.Add("cheque_amount_s", cheque_fill_amount(amount_s, "cheque_amount_s"));
    for (int i = 0; i < kChequeLines; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "line%d", i + 1);
      char line[kChequeLineSize];
      Copy(line, sizeof line, record->words[i]);
      // Line fields count from 1 and the word lines from 0: line1 takes words[0].
      d.Add(name, cheque_fill_line(line, name, i + 1));
    }
  } else {
    const int boxes = method == 'P' ? 9 : 7;
    char aligned[16];
    // Right-aligns the whole part so that units fall in the last box: "1234" in seven boxes
    // becomes "   1234".
    std::snprintf(aligned, sizeof aligned, "%*.*s", boxes, boxes, Trim(record->whole).c_str());
    for (int i = 0; i < boxes; ++i) {
      const char c = aligned[i];
      // The blanks in front count as zero, so "   1234" prints zero, zero, zero, one, two, three,
      // four.
      const int digit = c >= '0' && c <= '9' ? c - '0' : 0;
      Copy(record->boxes[i], sizeof record->boxes[i], words.word[digit]);
    }
    if (split) {
      d.Add("whole_part", record->whole);
      d.Add("fract_part", record->fract);
    }
    if (method == 'P') {
      // The date parts are taken by position, characters 1-2, 4-5 and 7-8: "05/03/24" gives 05, 03
      // and 24. A date too short for a part leaves that part empty.
      d.Add("date_day", std::string(record->date, strnlen(record->date, 2)));
      d.Add("date_month", std::strlen(record->date) > 3 ? std::string(record->date + 3, 2) : "");
      d.Add("date_year", std::strlen(record->date) > 6 ? std::string(record->date + 6, 2) : "");
      char amount[32];
      Copy(amount, sizeof amount, record->amount);
      // Method P shows the amount with a dash for the point: "1234.50" becomes "1234-50".
      if (char* point = std::strchr(amount, '.')) *point = '-';
      d.Add("cheque_amount_s", cheque_fill_amount(amount, "cheque_amount_s"));
      for (int i = 1; i < 9; ++i) {
        char box[16];
        Copy(box, sizeof box, record->boxes[i]);
        d.Add(kBoxesP[i - 1], cheque_fill_line(box, kBoxesP[i - 1], i));
      }
      d.Add("chq_name", cheque_fill_payee(record->payee, "chq_name"));
      d.Add("chq_name2", record->payee);
    } else {
      char amount[32];
      Copy(amount, sizeof amount, record->amount);
      d.Add("cheque_amount", cheque_fill_amount(amount, "cheque_amount"));
      for (int i = 0; i < 7; ++i) d.Add(kBoxes7[i], record->boxes[i]);
      // The fraction prints as digits, unlike the boxes, which hold words.
      d.Add("pence", record->fract);
    }
  }
  // The count must equal the number of fields declared, which is why all of them go through `d`.
  fw::printout("cheques", d.count());
  fw::print_unbind_fields();
  // The declarations point into the strings of `d`, so they are dropped before it goes out of
  // scope.
  fw::clear_declarations();
  return 1;
}

// ---------------------------------------------------------------------------
// Cheque numbers

std::string cheque_no_text(double counter, int width) {
  char text[40];
  // Pads with zeros on the left: 42 at width 6 gives "000042". A longer number is not cut;
  // cheque_no_next keeps the counter within the width.
  std::snprintf(text, sizeof text, "%0*.0f", width, counter);
  return text;
}

// After the largest number of the width the count restarts at 1, not 0: at width 6, 999999 is
// followed by 1.
double cheque_no_next(double counter, int width) {
  const double largest = std::pow(10.0, width) - 1;
  const double next = counter + 1;
  return next > largest ? 1 : next;
}

// Method P steps before a number is taken, and cheque_p_number subtracts the 1 again, so the first
// cheque bears the number that was entered. The two functions belong together.
double cheque_p_step(double counter) {
  const double next = counter + 1;
  return next > 999999 ? 1 : next;
}

std::string cheque_p_number(double counter) {
  char digits[16];
  // Six digits from counter - 1. The counter must be at least 1, since a minus sign would enter
  // the digit sum; cheque_p_step gives 1 to 999999 for a counter that is not negative.
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(counter) - 1);
  static const int kWeights[6] = {7, 3, 1, 7, 3, 1};
  int sum = 0;
  for (int i = 0; i < 6; ++i) sum += (digits[i] - '0') * kWeights[i];
  // The check digit is the last digit of the weighted sum. Counter 123457 gives "123456": 7 + 6 +
  // 3 + 28 + 15 + 6 = 65, so the number is "1234565".
  return std::string(digits, 6) + static_cast<char>('0' + sum % 10);
}

// ---------------------------------------------------------------------------
// The print run

namespace {

// Asks the remittance question: true for yes; F1 or F9 end the question.
bool AskRemittances() {
  char answer[4] = "";
  fw::openform("cash_posting");
  for (;;) {
    fw::usefield(1, "printrem", 0, answer, "Y1");
    fw::useform("cash_posting");
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    const int key = fw::get(1, 1, 0);
    // Any answer ends the loop, while an empty one is asked again unless F1 or F9 was pressed.
    if (key == 1 || key == 9 || answer[0] != '\0') break;
  }
  fw::clear_declarations();
  // Leaving the question without an answer counts as no.
  return std::toupper(static_cast<unsigned char>(answer[0])) == 'Y';
}

// Asks the first cheque number; false after F1.
bool AskFirstNumber(int width, std::string* number) {
  const char* form = PaymentCurrencyMode() ? "main_mc" : "main";
  char picture[8];
  std::snprintf(picture, sizeof picture, "S%d", width);
  char buffer[16] = "";
  fw::openform(form);
  int key = 0;
  for (;;) {
    fw::usefield(1, "cheqno", 0, buffer, picture);
    fw::useform(form);
    fw::WRecordSourceLocation("GETFIELD", __FILE__, __LINE__);
    key = fw::get(1, 1, 0);
    // Only F1 and F9 leave the loop; any other key shows the field again with what was typed. F9
    // accepts the number and F1 gives up.
    if (key == 1 || key == 9) break;
  }
  fw::clear_declarations();
  *number = Trim(buffer);
  return key != 1;
}

}  // namespace

// Prepares a run; a null `remittances` or `first_no` means the operator is asked. The questions
// come before the spools are opened, so a false result, from F1 at the number question, leaves no
// spool open.
bool refund_print_open(RefundPrintRun* run, char method, const bool* remittances,
                       const char* first_no) {
  run->method = method;
  run->cheques = method == 'C' || method == 'P';
  run->separate = syskey_val("SLSEPCHEQ", "00") == std::string("YES");
  run->words_flag = syskey_val("CHEQLANG", "00") == std::string("YES");
  run->width = cheque_no_width();
  cheque_digit_words(&run->words);
  run->remittances = remittances != nullptr ? *remittances : AskRemittances();
  if (run->cheques) {
    std::string number;
    if (first_no != nullptr) {
      number = first_no;
    } else if (!AskFirstNumber(run->width, &number)) {
      return false;
    }
    run->first_no = number;
    // Text that does not start with a number gives 0.
    run->counter = std::atof(number.c_str());
  }
  // The spools: the remittances' own, or one shared with the cheques.
  if (run->remittances) {
    // 18 is used only when method C cheques share the remittances' spool; method P, separate
    // spools and runs without cheques use 6.
    const int kind = run->cheques && run->separate ? 6 : method == 'C' ? 18 : 6;
    fw::spoolopn(kind, nullptr, &run->rem_spool, &run->rem_output, "remittance");
    fw::useprint("remittance_header", run->rem_spool);
    fw::useprint("remittance_form", run->rem_spool);
  }
  if (run->cheques) {
    if (!run->remittances || run->separate) {
      fw::spoolopn(5, nullptr, &run->chq_spool, &run->chq_output, "cheques");
    } else {
      // Both numbers now name the same spool, and refund_print_close relies on that to close it
      // once. chq_output is not set in this case.
      run->chq_spool = run->rem_spool;
    }
    // The words setting outranks the method: a method P run with words also uses cheque_form2.
    run->cheque_form = run->words_flag ? "cheque_form2" : method == 'P' ? "cheque_form3"
                                                                        : "cheque_form1";
    fw::useprint(run->cheque_form.c_str(), run->chq_spool);
    cheque_fill_form(run->cheque_form.c_str(), 1);
  }
  return true;
}

// Fixes the cheque number before any page is printed, because each remittance total carries it.
void refund_print_begin(RefundPrintRun* run, const char* cash_row, int customer_handle) {
  run->page = 0;
  run->cheque_no.clear();
  if (run->method == 'P') {
    // Method P moves the counter here, before its number is formed; method C uses the counter as
    // it is and moves it in refund_print_end.
    run->counter = cheque_p_step(run->counter);
    run->cheque_no = cheque_p_number(run->counter);
  } else if (run->method == 'C') {
    run->cheque_no = cheque_no_text(run->counter, run->width);
  }
  if (run->remittances) {
    // The form is selected again because the previous refund's cheque left the cheque form
    // current.
    fw::useprint("remittance_form");
    remittance_head_print(cash_row, customer_handle);
  }
}

void refund_print_allocation(RefundPrintRun* run, const char* cash_row, const char* item_row,
                             int slot, int customer_handle, int decimals, const void* extension) {
  if (!run->remittances) return;
  fw::useprint("remittance_form");
  remittance_line_print(cash_row, item_row, slot, decimals, extension);
  // -1 reports that the line found no room on the page; anything else means this line is done.
  if (*fw::Getprinterr() != -1) return;
  // The line did not fit: this page is continued on the next one.
  ++run->page;
  remittance_total_print(cash_row, customer_handle, decimals, run->page, 0,
                         run->cheque_no.c_str(), extension);
  // A continued page has no cheque of its own; the cheque comes after the last page.
  cheque_area_cancel();
  remittance_head_print(cash_row, customer_handle);
  // The line is printed a second time because the first attempt did not get onto the full page.
  remittance_line_print(cash_row, item_row, slot, decimals, extension);
}

// `kind` travels as the slot number; remittance_line_print tells the unallocated and discount
// lines from allocations by its value.
void refund_print_other(RefundPrintRun* run, const char* cash_row, const char* item_row, int kind,
                        int customer_handle, int decimals, const void* extension) {
  // Printed through the same overflow as the allocation lines: a full page
  // would otherwise drop the line from the advice.
  refund_print_allocation(run, cash_row, item_row, kind, customer_handle, decimals, extension);
}

// Finishes a refund: the last remittance page first, then the cheque, so on a shared spool the
// cheque follows its advice.
void refund_print_end(RefundPrintRun* run, const char* cash_row, int customer_handle,
                      int decimals, const char* language, const void* extension) {
  if (run->remittances) {
    fw::useprint("remittance_form");
    // Overflow pages were counted already: after one continued page the last page is number 2.
    ++run->page;
    remittance_total_print(cash_row, customer_handle, decimals, run->page, 1,
                           run->cheque_no.c_str(), extension);
  }
  if (!run->cheques) return;
  fw::useprint(run->cheque_form.c_str());
  // The result is not used: a voided cheque uses up its number just like a printed one.
  refund_cheque_print(cash_row, run->words_flag ? 1 : 0, customer_handle, decimals, language,
                      run->words, run->cheque_no.c_str(), extension);
  // Method P already stepped its counter in refund_print_begin; a step here as well would skip a
  // number.
  if (run->method == 'C') {
    run->last_no = run->cheque_no;
    run->counter = cheque_no_next(run->counter, run->width);
  }
}

void refund_print_close(RefundPrintRun* run) {
  // Nothing open (never opened, or closed already): a second close would
  // end the forms twice.
  if (run->rem_spool < 0 && run->chq_spool < 0) return;
  // Forms are ended before the spools they print to are closed, the remittance forms in the
  // reverse of the order in which they were opened.
  if (run->cheques && !run->cheque_form.empty()) fw::endprint(run->cheque_form.c_str());
  if (run->remittances) {
    fw::endprint("remittance_form");
    fw::endprint("remittance_header");
  }
  if (run->rem_spool >= 0) fw::spoolcl(run->rem_spool, run->rem_output);
  // A shared spool was closed just above and must not be closed twice.
  if (run->chq_spool >= 0 && run->chq_spool != run->rem_spool) {
    fw::spoolcl(run->chq_spool, run->chq_output);
  }
  // Resetting the numbers is what lets the test at the top recognise a run that is already closed.
  run->rem_spool = run->rem_output = run->chq_spool = run->chq_output = -1;
}

void refund_print_discard(RefundPrintRun* run) {
  // The paths are fetched first, because closing sets the spool numbers to -1 and the files could
  // no longer be found.
  const std::string rem = run->rem_spool >= 0 ? fw::spool_path(run->rem_spool) : "";
  const std::string chq = run->chq_spool >= 0 ? fw::spool_path(run->chq_spool) : "";
  // The spools are closed before their files are removed. This call closes the run itself, so it
  // takes the place of refund_print_close.
  refund_print_close(run);
  for (const std::string& path : {rem, chq}) {
    if (!path.empty()) fw::tremove(path.c_str());
  }
}

}  // namespace tp
