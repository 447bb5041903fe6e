/*
 * Keeps the receipts of payments taken, keyed by payer and receipt number and found per ledger and
 * batch through a second key. Entry claims a number by writing a bare receipt, collects the
 * payment details on a form, checks them and rewrites the row under lock. Deletion and printing
 * later walk the receipts of one batch, locking each row by its first key before changing it.
 * Printing uses the cash reference stored at entry to find the distribution lines, in the
 * cash-book batches or through the sales-ledger cross-references. Entry, deletion and printing
 * open their own file handles, so what they share is the rows on disk.
 */
#include "cashbook/cb_receipts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/currency.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/narratives.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/dates.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/program.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/text.h"
#include "framework/user.h"
#include "table/rowops.h"

namespace tp {

namespace {

inline constexpr int kKeySize = kMaxKeyLength + 1;
// How often a locked receipt is asked for again before it is left.
inline constexpr int kLockTries = 20;
// Customer rows: name and five address lines.
inline constexpr int kSlcustRowLength = 1807;
inline constexpr int kSlcustNameOffset = 20;
// Address line i starts at 54 + i * 65, so the fifth starts at 314. Readers take 64 characters of
// each, leaving out the last byte of the slot.
inline constexpr int kSlcustAddressOffset = 54;
inline constexpr int kSlcustAddressWidth = 65;
// Cash-book batch rows: ten lines of code and amount.
inline constexpr int kCbbatchRowLength = 1632;
inline constexpr int kCbbatchCodeOffset = 859;
inline constexpr int kCbbatchCodeWidth = 18;
inline constexpr int kCbbatchAmountOffset = 1259;
// Sales-invoice batch rows (slinv.m): the customer and reference of the
// document key, the ten line codes and amounts; read by the reference key.
inline constexpr int kSlinvRowLength = 1376;
inline constexpr int kSlinvCustomerOffset = 6;
inline constexpr int kSlinvReferenceOffset = 14;
inline constexpr int kSlinvCodeOffset = 142;
inline constexpr int kSlinvAmountOffset = 902;
inline constexpr int kSlinvReferenceKey = 3;
// Sales-ledger cross-references (slxref.m): customer (8) and document
// reference (10), then the reference of the item allocated.
inline constexpr int kSlxrefRowLength = 79;
inline constexpr int kSlxrefItemOffset = 20;
inline constexpr int kSlxrefItemWidth = 12;

// Reads at most n characters and stops earlier at a zero byte, so it also works on row fields that
// are filled to the end without a terminator. Only blanks are stripped, at both ends; a field of
// blanks gives an empty string.
std::string Trim(const char* s, size_t n) {
  std::string t(s, strnlen(s, n));
  size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return t.substr(b, t.find_last_not_of(' ') - b + 1);
}

// Takes the width from the array type, so it fits fields declared as arrays but not pointers into
// a raw row; those go through Trim with an explicit width.
template <size_t N>
std::string Text(const char (&field)[N]) {
  return Trim(field, N);
}

// Cuts the text to N - 1 characters and clears the rest of the field, so the result is terminated
// and no bytes of a longer earlier value stay in the row.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

bool Blank(const char* s) {
  for (; *s; ++s) {
    if (*s != ' ') return false;
  }
  return true;
}

std::string Dir(const char* key) { return syskey_val(key, "00"); }

// Both parts are padded or cut to fixed widths, because the file compares whole keys: payer "C1"
// and number "42" give "C1" with six blanks, then "42" with eight. Keys built any other way would
// not find the row.
std::string PrimaryKey(const char* payer, const char* number) {
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%-8.8s%-10.10s", payer, number);
  return key;
}

// The key of index 2, ten characters wide. It is also used to compare rows with a batch, since
// padding makes a short batch number equal to its stored form.
std::string LedgerKey(const char* ledger, const char* batch) {
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%-2.2s%-8.8s", ledger, batch);
  return key;
}

// Sets the key columns of a row from its key texts.
void SetKeys(CerectRow* row, const char* payer, const char* number) {
  // The padded text is built in a local buffer because snprintf adds a terminator, and only the
  // width of the payer field is copied from it. Readers of that field therefore pass its length of
  // 8 to Trim.
  char payer_text[9];
  std::snprintf(payer_text, sizeof payer_text, "%-8.8s", payer);
  std::memcpy(row->payer, payer_text, sizeof row->payer);
  std::snprintf(row->number, sizeof row->number, "%-10.10s", number);
}

int OpenReceipts(int mode) {
  const std::string path = fw::evalpath(Dir("CEFILESDD").c_str(), "cerect.m");
  int h = fw::dbi_genopen(path.c_str(), "cerect", mode);
  // A failed open leads to one attempt to create the file and a second open, so the first receipt
  // ever entered needs no set-up. The result can still be negative, and callers have to test it.
  if (h < 0) {
    fw::dbi_gencreate(path.c_str(), "cerect", kCerectRowLength);
    h = fw::dbi_genopen(path.c_str(), "cerect", mode);
  }
  return h;
}

// Reads the receipt at `key` with lock; while another user holds it the
// user is told ("record_locked") and it is read again, a bounded number of
// times. 1 when read, 0 when missing or still locked.
int ReadLocked(int h, const std::string& key, CerectRow* row) {
  for (int tries = 0; tries < kLockTries; ++tries) {
    // The read takes a writable key buffer, so each try starts from a fresh copy of the wanted
    // key.
    char k[kKeySize];
    std::snprintf(k, sizeof k, "%s", key.c_str());
    if (fw::dbi_read(h, fw::kReadDirect, k, 1, 1, row, kCerectRowLength)) return 1;
    // Error -8 is the locked case and is the one worth another try; any other failure ends the
    // loop at once. The caller cannot tell a missing row from one that stayed locked, as both give
    // 0.
    if (*fw::Geterrcode() != -8) return 0;
    fw::fpopmsg("record_locked", key.c_str(), nullptr);
  }
  return 0;
}

// Looks for the code as a substring, so the list can use any separator. The empty code is ruled
// out first because find would report it at position 0 of every list.
bool Contains(const std::string& list, const std::string& code) {
  return !code.empty() && list.find(code) != std::string::npos;
}

// A date text "dd/mm/yy" is a date of the calendar.
bool ValidDate(const std::string& text) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  for (size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  const int day = std::atoi(text.substr(0, 2).c_str());
  const int month = std::atoi(text.substr(3, 2).c_str());
  // Two-digit years all fall in 2000 to 2099. The digits have been checked by now, and dmytodate
  // rejects days such as 31/02 with a negative result.
  const int year = 2000 + std::atoi(text.substr(6, 2).c_str());
  return fw::dmytodate(day, month, year) >= 0;
}

void ShowNumber(const char* ledger, const char* number) {
  if (std::strcmp(ledger, "sl") == 0) {
    const char* form = using_da0814_and_0659() ? "detail_mc" : "detail";
    fw::putfield(form, "cash_ref", number, nullptr);
  } else {
    fw::putfield("main", "reference", number, nullptr);
  }
}

// Fills the payer's name and addresses from the customer table; the name
// the caller gave when the payer is not on file.
void PayerDetails(const char* payer, const char* given_name, CerectRow* row) {
  const std::string path = fw::evalpath(Dir("SLFILESDD").c_str(), "slcust.m");
  const int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
  char cust[kSlcustRowLength] = {};
  bool found = false;
  if (h >= 0) {
    char key[kKeySize];
    // The customer file is read with a key of ten characters, although a receipt keeps only eight
    // of the payer.
    std::snprintf(key, sizeof key, "%-10.10s", payer);
    found = fw::dbi_read(h, fw::kReadDirect, key, 1, 0, cust, kSlcustRowLength) == 1;
    fw::dbi_close(h);
  }
  if (!found) {
    Put(row->name, given_name ? given_name : "");
    // The addresses are cleared as well, so a receipt edited again does not keep the address of an
    // earlier lookup beside the name given now.
    std::memset(row->address, 0, sizeof row->address);
    return;
  }
  Put(row->name, Trim(cust + kSlcustNameOffset, 33));
  for (int i = 0; i < 5; ++i) {
    Put(row->address[i], Trim(cust + kSlcustAddressOffset + i * kSlcustAddressWidth,
                              kSlcustAddressWidth - 1));
  }
}

}  // namespace

// Only the text before the first blank counts as the code. The cheque list is tested before the
// cash list, so a code in both is a cheque, and a code in neither, even an empty one, is treated
// as a card.
ReceiptClass receipt_class(const char* type, const char* cheque_types, const char* cash_types) {
  std::string code = type ? type : "";
  const size_t blank = code.find(' ');
  if (blank != std::string::npos) code.resize(blank);
  if (Contains(cheque_types ? cheque_types : "", code)) return ReceiptClass::kCheque;
  if (Contains(cash_types ? cash_types : "", code)) return ReceiptClass::kCash;
  return ReceiptClass::kCard;
}

// Returns null when the receipt is acceptable, otherwise a message id with *field naming the entry
// to correct; *field is untouched on success. The first failure wins, so the order of the tests
// decides which field the user is sent to.
const char* receipt_check(const CerectRow& row, const char* cheque_types, const char* cash_types,
                          bool check_type, const char** field) {
  auto fail = [&](const char* at, const char* id) {
    *field = at;
    return id;
  };
  const std::string type = Text(row.type);
  if (type.empty()) return fail("receipt_type", "may_not_be_blank");
  // The empty id still means failure, unlike null: the caller moves to the field but shows no
  // message of its own.
  if (check_type && !nacode_check("023", type.c_str(), 1, 0)) return fail("receipt_type", "");
  const ReceiptClass kind = receipt_class(type.c_str(), cheque_types, cash_types);
  const bool card = !Text(row.card_number).empty();
  const bool expiry = !Text(row.expiry).empty();
  const bool auth = !Text(row.auth_code).empty();
  const bool cheque_no = !Text(row.cheque_number).empty();
  const bool cheque_date = !Text(row.cheque_date).empty();
  // Details that belong to another class of payment must be blank, so a type changed from card to
  // cash is refused until the card fields are emptied.
  if (kind != ReceiptClass::kCard) {
    if (card) return fail("card_number", "card_num_not_blank");
    if (expiry) return fail("expiry_date", "expiry_dat_not_blank");
    if (auth) return fail("auth_code", "auth_not_blank");
  }
  if (kind == ReceiptClass::kCheque) {
    if (!cheque_no) return fail("cheque_number", "cheque_num_blank");
    if (!cheque_date) return fail("cheque_date", "cheque_dat_blank");
  } else {
    if (cheque_no) return fail("cheque_number", "cheque_num_not_blank");
    if (cheque_date) return fail("cheque_date", "cheque_dat_not_blank");
  }
  if (kind == ReceiptClass::kCard) {
    // The expiry is taken untrimmed, so a leading blank fails the format. "09/27" is tested as the
    // date "01/09/27", which checks the month; it is not compared with today. A blank expiry fails
    // the length test and gets the format message too.
    const std::string exp(row.expiry, strnlen(row.expiry, sizeof row.expiry));
    if (exp.size() < 3 || exp[2] != '/' || !ValidDate("01/" + exp)) {
      return fail("expiry_date", "card_num_bad_format");
    }
    if (!card) return fail("card_number", "card_num_blank");
    if (!auth) return fail("auth_code", "auth_blank");
  }
  return nullptr;
}

// Counts digits from the right and replaces those after the fourth, leaving separators in place:
// "1234-5678-9012" becomes "****-****-9012". Masking an already masked number changes nothing, so
// a stored receipt can be edited and saved again.
void receipt_mask_card(char* number) {
  int digits = 0;
  for (char* c = number + std::strlen(number); c-- > number;) {
    if (!std::isdigit(static_cast<unsigned char>(*c))) continue;
    if (++digits > 4) *c = '*';
  }
}

// Returns -1 to go on with the payer and 0 to refuse. With SLCONFCUST off the answer is -1 without
// any lookup. The handle belongs to the caller and stays open.
int receipt_payer_confirm(const char* payer, int customer_handle) {
  if (!syskey_yes("SLCONFCUST", "00")) return -1;
  char cust[kSlcustRowLength] = {};
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%-10.10s", payer);
  if (customer_handle < 0 ||
      !fw::dbi_read(customer_handle, fw::kReadDirect, key, 1, 0, cust, kSlcustRowLength)) {
    fw::fpopmsg("payer_not_found", payer, nullptr);
    return 0;
  }
  fw::openform("cust_details");
  fw::putfield("cust_details", "payer", payer, "payer_name",
               Trim(cust + kSlcustNameOffset, 33).c_str(), nullptr);
  for (int i = 0; i < 5; ++i) {
    const std::string field = "payer_addr" + std::to_string(i + 1);
    fw::putfield("cust_details", field.c_str(),
                 Trim(cust + kSlcustAddressOffset + i * kSlcustAddressWidth,
                      kSlcustAddressWidth - 1)
                     .c_str(),
                 nullptr);
  }
  fw::fkeys(fw::fmsg("receipt_confirm_keys", nullptr), nullptr);
  fw::allowkey(1, 9, 0);
  const int key_pressed = fw::getkey(0);
  fw::allowkey(0);
  fw::fkeys(nullptr);
  fw::closform("cust_details");
  return key_pressed == 9 ? -1 : 0;
}

// The caller's buffer must hold 11 bytes: ten characters and the terminator. A call uses up a
// number of the ledger's counter and shows it on the current screen; on failure the buffer is
// emptied and 0 returned.
int receipt_next_number(char* number, const char* ledger) {
  const bool sl = std::strcmp(ledger, "sl") == 0;
  char buffer[11] = "";
  const int ok =
      syskey_next_fmt(sl ? "SLLASTRECP" : "CBLASTRECP", sl ? "SLFORMRECP" : "CBFORMRECP", buffer, 10);
  if (!ok) {
    number[0] = '\0';
    return 0;
  }
  std::snprintf(number, 11, "%s", Trim(buffer, sizeof buffer).c_str());
  ShowNumber(ledger, number);
  return 1;
}

// Returns -1 when the receipt was accepted and 0 otherwise. The number buffer is input and output:
// blank asks for the next free number, which is written back, while a filled one reopens that
// receipt or creates it when it is not on file.
int receipt_entry(const char* ledger, const char* payer, char* number, const char* default_type,
                  const char* batch, const char* bank, const char* date, const char* code,
                  const char* cash_ref, double amount, int decimals, const char* payer_name) {
  const std::string cheque_types = syskey_val("CHEQRTYPE", "00");
  const std::string cash_types = syskey_val("CASHRTYPE", "00");
  const int h = OpenReceipts(fw::kOpenUpdate);
  if (h < 0) return 0;
  CerectRow row;
  bool is_new = false;
  if (Blank(number)) {
    // The next number not yet used for this payer; a counter that comes back
    // to its first number after a full round of used ones stops.
    std::string first;
    for (int round = 0;; ++round) {
      const bool given = receipt_next_number(number, ledger) != 0;
      // If the counter gives 7, 8, 9 and then 7 again, all used by this payer, the fourth number
      // equals the first and the search stops. The limit on rounds covers a counter that never
      // returns to its first number.
      const bool cycled = given && round > 0 && first == number;
      if (round == 0) first = number;
      if (!given || cycled || round > 100000) {
        fw::fpopmsg("next_rec_no_failed", nullptr);
        fw::dbi_close(h);
        number[0] = '\0';
        return 0;
      }
      char key[kKeySize];
      std::snprintf(key, sizeof key, "%s", PrimaryKey(payer, number).c_str());
      // The key is free for this payer when the read fails. Nothing is locked here; the number is
      // really taken by the write further down, which reports failure if the key exists by then.
      if (!fw::dbi_read(h, fw::kReadDirect, key, 1, 0, &row, kCerectRowLength)) break;
    }
    is_new = true;
  } else {
    char key[kKeySize];
    std::snprintf(key, sizeof key, "%s", PrimaryKey(payer, number).c_str());
    if (fw::dbi_read(h, fw::kReadDirect, key, 1, 0, &row, kCerectRowLength)) {
      // An existing receipt may be edited only from the ledger and batch that hold it; the same
      // number in another batch is refused.
      if (LedgerKey(row.ledger, row.batch) != LedgerKey(ledger, batch) ||
          std::strncmp(row.ledger, ledger, 2) != 0) {
        fw::fpopmsg("receipt_exists", number, nullptr);
        fw::dbi_close(h);
        return 0;
      }
    } else {
      is_new = true;
    }
  }
  const std::string key = PrimaryKey(payer, number);
  fw::openform("receipt_details");
  if (is_new) {
    // A new receipt is written with its key at once and committed, so that
    // its number is taken; the entry then runs in a transaction of its own.
    std::memset(&row, 0, sizeof row);
    SetKeys(&row, payer, number);
    std::memcpy(row.ledger, ledger, 2);
    Put(row.batch, batch);
    Put(row.printed, "n");
    Put(row.type, default_type ? default_type : "");
    fw::dbi_beginx();
    const int written = fw::dbi_write(h, &row, kCerectRowLength);
    fw::dbi_commitx();
    if (!written) {
      fw::fpopmsg("receipt_exists", number, nullptr);
      fw::closform("receipt_details");
      fw::dbi_close(h);
      return 0;
    }
    // This transaction is ended on each way out: by the commit after a failed lock, or by the one
    // at the end. A receipt already on file is edited without one.
    fw::dbi_beginx();
  }
  // The row is read again under lock, since the earlier read took none. The lock is then held
  // while the user types, so others wait on this receipt until the unlock.
  if (!ReadLocked(h, key, &row)) {
    fw::closform("receipt_details");
    if (is_new) fw::dbi_commitx();
    fw::dbi_close(h);
    return 0;
  }
  // Changes go to this copy and to the text buffers, so leaving without accepting keeps an
  // existing receipt on file as it was.
  CerectRow entered = row;
  PayerDetails(payer, payer_name, &entered);
  fw::putfield("receipt_details", "payer", payer, "payer_name", Text(entered.name).c_str(),
               "receipt_number", number, nullptr);

  // The entry works on text buffers as wide as the pictures.
  char type[11], card[21], expiry[6], auth[9], cheque_no[11], cheque_date[9];
  // Each buffer is one byte longer than its picture to hold the terminator: 11 for "S10", 21 for
  // "S20", 6 for "S5" and 9 for "S8".
  Put(type, Text(row.type));
  Put(card, Text(row.card_number));
  Put(expiry, Text(row.expiry));
  Put(auth, Text(row.auth_code));
  Put(cheque_no, Text(row.cheque_number));
  Put(cheque_date, Text(row.cheque_date));
  const char* const kFields[] = {"receipt_type", "card_number", "expiry_date",
                                 "auth_code",    "cheque_number", "cheque_date"};
  // A field number counted from 1 in the order of kFields, which must match the order of the
  // fields given to getfield, or a failed check would put the user in the wrong place.
  int start = 1;
  int result = 0;
  fw::fkeys(fw::fmsg("receipt_keys", nullptr), nullptr);
  for (;;) {
    fw::allowkey(1, 2, 9, 0);
    fw::getfield("receipt_details", start, 0, "receipt_type", type, "S10", "card_number", card,
                 "S20", "expiry_date", expiry, "S5", "auth_code", auth, "S8", "cheque_number",
                 cheque_no, "S10", "cheque_date", cheque_date, "S8", nullptr);
    const int key_pressed = *fw::Getfnkey();
    const int at = fw::Getfieldnum();
    fw::allowkey(0);
    if (key_pressed == 2) {
      if (at == 1) {
        char chosen[11];
        Put(chosen, type);
        if (nacode_select("023", chosen, nullptr)) Put(type, Trim(chosen, sizeof chosen));
      } else {
        fw::fpopmsg("no_browse", nullptr);
      }
      // Entry resumes in the field where the key was pressed, keeping what was typed, and falls
      // back to the first when no field number is known.
      start = at >= 1 ? at : 1;
      continue;
    }
    // Once input has ended, key 9 is not taken as acceptance and the entry is abandoned; otherwise
    // a failing check could loop with nobody to correct it.
    if (key_pressed == 9 && !fw::input_ended()) {
      Put(entered.type, type);
      Put(entered.card_number, card);
      Put(entered.expiry, expiry);
      Put(entered.auth_code, auth);
      Put(entered.cheque_number, cheque_no);
      Put(entered.cheque_date, cheque_date);
      const char* field = "receipt_type";
      const char* failure =
          receipt_check(entered, cheque_types.c_str(), cash_types.c_str(), true, &field);
      if (failure) {
        if (*failure) fw::fpopmsg(failure, nullptr);
        start = 1;
        for (int i = 0; i < 6; ++i) {
          if (std::strcmp(kFields[i], field) == 0) start = i + 1;
        }
        continue;
      }
      // Accepted: the receipt takes the item's details; the card number is
      // kept with only its last four digits readable.
      std::memcpy(entered.ledger, ledger, 2);
      Put(entered.batch, batch);
      Put(entered.printed, "n");
      // Must come after the check and before the rewrite: it is this step that keeps the full
      // number out of the file.
      receipt_mask_card(entered.card_number);
      Put(entered.user, fw::ch_getuser());
      Put(entered.bank, bank ? bank : "");
      Put(entered.date, date ? date : "");
      {
        std::string c = code ? code : "";
        const size_t b = c.find_first_not_of(' ');
        // Keeps three characters after leading blanks, so "  ABCD" is stored as "ABC".
        Put(entered.code, b == std::string::npos ? "" : c.substr(b, 3));
      }
      // Without a cash reference the receipt's own number stands in, so the row still has a
      // reference for deletion by item and for finding its distributions.
      Put(entered.cash_ref, (cash_ref && !Blank(cash_ref)) ? cash_ref : number);
      entered.amount = amount;
      entered.decimals = decimals;
      fw::dbi_rewrt(h, &entered, kCerectRowLength);
      fw::dbi_unlock(h);
      result = -1;
      break;
    }
    // F1 (or no more input): a new receipt is taken back.
    if (is_new) fw::dbi_erase(h);
    fw::dbi_unlock(h);
    break;
  }
  fw::fkeys(nullptr);
  fw::closform("receipt_details");
  fw::dbi_close(h);
  // The commit serves both outcomes for a new receipt: the completed row after acceptance, or its
  // removal after the user gave up.
  if (is_new) fw::dbi_commitx();
  return result;
}

// Kind 1 removes the receipts of one payer and cash reference, 2 and 4 the whole batch, and 3 the
// single receipt of payer and number; other kinds match nothing. The result is 1 in every case, so
// it does not tell whether anything was removed.
int receipt_delete(int kind, const char* ledger, const char* batch, const char* payer,
                   const char* cash_ref, const char* number) {
  const int h = OpenReceipts(fw::kOpenUpdate);
  if (h < 0) return 1;
  const std::string scope = LedgerKey(ledger, batch);
  const std::string wanted = PrimaryKey(payer ? payer : "", number ? number : "");
  std::string passed;  // receipts left because they stayed locked
  // The scan restarts after each match because locking and erasing use the same handle and move
  // its position. It ends because each restart has either erased a receipt or added one to the
  // passed list, which later scans skip.
  for (bool again = true; again;) {
    again = false;
    char key[kKeySize];
    std::snprintf(key, sizeof key, "%s", scope.c_str());
    CerectRow row;
    // A direct read that misses is followed by a read of the next key, so the scan starts with the
    // first row at or after the batch. The test on ledger and batch then stops it at the first row
    // of another batch.
    int ok = fw::dbi_read(h, fw::kReadDirect, key, 2, 0, &row, kCerectRowLength);
    if (!ok) ok = fw::dbi_read(h, fw::kReadNext, key, 2, 0, &row, kCerectRowLength);
    for (; ok; ok = fw::dbi_read(h, fw::kReadNext, key, 2, 0, &row, kCerectRowLength)) {
      if (LedgerKey(row.ledger, row.batch) != scope) break;
      const std::string primary = PrimaryKey(Trim(row.payer, 8).c_str(), Text(row.number).c_str());
      bool match = false;
      if (kind == 1) {
        match = Trim(row.payer, 8) == Trim(payer, 8) && Text(row.cash_ref) == Trim(cash_ref, 10);
      } else if (kind == 2 || kind == 4) {
        match = true;
      } else if (kind == 3) {
        match = primary == wanted;
      }
      // The bars around each key make the search match whole keys only, not a piece running from
      // one key into the next.
      if (!match || passed.find("|" + primary + "|") != std::string::npos) continue;
      CerectRow locked;
      if (ReadLocked(h, primary, &locked)) {
        fw::dbi_erase(h);
        fw::dbi_unlock(h);
      } else {
        passed += "|" + primary + "|";
      }
      again = true;  // the scan starts again from the beginning of the batch
      break;
    }
  }
  fw::dbi_close(h);
  return 1;
}

void receipt_sync_cash(const char* batch, const char* customer, const char* reference) {
  const std::string path = fw::evalpath(Dir("SLFILESDD").c_str(), "slcash.m");
  const int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
  // When the cash file cannot be opened nothing is deleted, because only a completed lookup can
  // show that the document is gone.
  if (h < 0) return;
  char doc[25];
  // Batch, customer and reference take 6 + 8 + 10 = 24 characters. The four blanks added to the
  // search key start before any suffix, and only the first 24 characters of the key found are
  // compared.
  std::snprintf(doc, sizeof doc, "%-6.6s%-8.8s%-10.10s", batch, customer, reference);
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%s    ", doc);
  std::string row(1266, '\0');
  bool exists = false;
  if (fw::dbi_read(h, fw::kReadDirect, key, 1, 0, row.data(), 1266) ||
      fw::dbi_read(h, fw::kReadNext, key, 1, 0, row.data(), 1266)) {
    exists = std::strncmp(key, doc, 24) == 0;
  }
  fw::dbi_close(h);
  // The receipt number is left empty because kind 1 selects by payer and cash reference.
  if (!exists) receipt_delete(1, "sl", batch, customer, reference, "");
}

namespace {

// The distributions of a cash-book receipt: the ten lines of each batch row
// of its item.
void CashBookDistributions(int batches, const CerectRow& r) {
  // The order is batch, reference, payer: 8 + 10 + 8 = 26 characters and a terminator. An item can
  // have several batch rows, and the loop runs while the key read still begins with this text.
  char prefix[27];
  std::snprintf(prefix, sizeof prefix, "%-8.8s%-10.10s%-8.8s", Text(r.batch).c_str(),
                Text(r.cash_ref).c_str(), Trim(r.payer, 8).c_str());
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%s", prefix);
  std::string row(kCbbatchRowLength, '\0');
  int ok = fw::dbi_read(batches, fw::kReadDirect, key, 1, 0, row.data(), kCbbatchRowLength);
  if (!ok) ok = fw::dbi_read(batches, fw::kReadNext, key, 1, 0, row.data(), kCbbatchRowLength);
  for (; ok && std::strncmp(key, prefix, 26) == 0;
       ok = fw::dbi_read(batches, fw::kReadNext, key, 1, 0, row.data(), kCbbatchRowLength)) {
    for (int i = 0; i < 10; ++i) {
      const std::string text =
          Trim(row.data() + kCbbatchCodeOffset + i * kCbbatchCodeWidth, kCbbatchCodeWidth);
      if (text.empty()) continue;
      double value = 0;
      // The amount is copied out because its offset in the row is not a multiple of 8, so reading
      // it through a double pointer would be misaligned.
      std::memcpy(&value, row.data() + kCbbatchAmountOffset + i * 8, sizeof value);
      char amount[64];
      std::snprintf(amount, sizeof amount, "%.*lf", r.decimals, value);
      fw::printfld("distributions", "distribution", text.substr(0, 18).c_str(), "dist_amount",
                   amount, nullptr);
    }
  }
}

// Section "distributions" for each of the ten lines of batch row `row`
// whose text (18 characters at `codes`) is not blank, with its amount
// (doubles at `amounts`) at the receipt's decimals.
void PrintLines(const CerectRow& r, const char* row, int codes, int amounts) {
  for (int i = 0; i < 10; ++i) {
    const std::string text = Trim(row + codes + i * kCbbatchCodeWidth, kCbbatchCodeWidth);
    if (text.empty()) continue;
    double value = 0;
    std::memcpy(&value, row + amounts + i * 8, sizeof value);
    char amount[64];
    std::snprintf(amount, sizeof amount, "%.*lf", r.decimals, value);
    fw::printfld("distributions", "distribution", text.substr(0, 18).c_str(), "dist_amount",
                 amount, nullptr);
  }
}

// The distributions of a sales-ledger receipt: for each cross-reference of
// its payer and cash reference, the lines of the sales invoice it names
// (read by its reference), when that invoice is the payer's.
void SalesLedgerDistributions(int xrefs, int invoices, const CerectRow& r) {
  // Without either file the distributions are left out, while the header of the receipt is still
  // printed.
  if (xrefs < 0 || invoices < 0) return;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%-8.8s%-10.10s", Trim(r.payer, 8).c_str(),
                Text(r.cash_ref).c_str());
  char key[kKeySize];
  std::snprintf(key, sizeof key, "%s", prefix);
  std::string xref(kSlxrefRowLength, '\0');
  int ok = fw::dbi_read(xrefs, fw::kReadDirect, key, 1, 0, xref.data(), kSlxrefRowLength);
  if (!ok) ok = fw::dbi_read(xrefs, fw::kReadNext, key, 1, 0, xref.data(), kSlxrefRowLength);
  // The match is made on the row itself, whose first 18 characters are payer and reference.
  // Comparing them ends the loop at the first cross-reference of another item.
  for (; ok && std::strncmp(xref.data(), prefix, 18) == 0;
       ok = fw::dbi_read(xrefs, fw::kReadNext, key, 1, 0, xref.data(), kSlxrefRowLength)) {
    // The item field is 12 characters wide but the invoice reference is 10, so the text is
    // trimmed, then padded or cut to the width compared below.
    char reference[16];
    std::snprintf(reference, sizeof reference, "%-10.10s",
                  Trim(xref.data() + kSlxrefItemOffset, kSlxrefItemWidth).c_str());
    char inv_key[kKeySize];
    std::snprintf(inv_key, sizeof inv_key, "%s", reference);
    std::string row(kSlinvRowLength, '\0');
    int found = fw::dbi_read(invoices, fw::kReadDirect, inv_key, kSlinvReferenceKey, 0, row.data(),
                             kSlinvRowLength);
    if (!found) {
      found = fw::dbi_read(invoices, fw::kReadNext, inv_key, kSlinvReferenceKey, 0, row.data(),
                           kSlinvRowLength);
    }
    for (; found && std::strncmp(row.data() + kSlinvReferenceOffset, reference, 10) == 0;
         found = fw::dbi_read(invoices, fw::kReadNext, inv_key, kSlinvReferenceKey, 0, row.data(),
                              kSlinvRowLength)) {
      // Another customer's invoice of the same reference is not this one.
      if (Trim(row.data() + kSlinvCustomerOffset, 8) != Trim(r.payer, 8)) continue;
      PrintLines(r, row.data(), kSlinvCodeOffset, kSlinvAmountOffset);
    }
  }
}

// Each receipt gets a print output of its own, opened and closed here. If it cannot be opened the
// receipt is skipped without a message; by then the caller has already marked it as printed.
void PrintReceipt(const CerectRow& r, int batches, int xrefs, int invoices) {
  int spool = -1, out = -1;
  if (fw::spoolopn(fw::kSpoolReport, nullptr, &spool, &out, "") != 0) return;
  fw::useprint("report_main", spool);
  char amount[64];
  std::snprintf(amount, sizeof amount, "%.*lf", r.decimals, r.amount);
  fw::printfld("header", "receipt_number", Text(r.number).c_str(), "receipt_date",
               Text(r.date).c_str(), "payer_name", Text(r.name).c_str(), "amount", amount,
               "bank_code", Text(r.bank).c_str(), "payment_type", Text(r.type).c_str(),
               "payer_ref", Trim(r.payer, 8).c_str(), "cheque_number",
               Text(r.cheque_number).c_str(), "cheque_date", Text(r.cheque_date).c_str(),
               "credit_card_number", Text(r.card_number).c_str(), "card_expiry_date",
               Text(r.expiry).c_str(), "authrstn_code", Text(r.auth_code).c_str(), nullptr);
  // The ledger is compared over two characters because it is stored as two bytes without a
  // terminator.
  if (std::strncmp(r.ledger, "cb", 2) == 0) {
    if (batches >= 0) CashBookDistributions(batches, r);
  } else if (std::strncmp(r.ledger, "sl", 2) == 0) {
    SalesLedgerDistributions(xrefs, invoices, r);
  } else {
    fw::fpopmsg("invalid_rec_src", nullptr);
  }
  fw::endprint("report_main");
  fw::spoolcl(spool, out);
}

}  // namespace

// Returns the number of receipts marked, which is counted even when AUTORECPRT is off and nothing
// is printed. The printed mark is not tested, so a second call for the batch marks and prints its
// receipts again.
int receipt_print(const char* ledger, const char* batch) {
  const bool print = syskey_yes("AUTORECPRT", "00") != 0;
  // Two handles are needed: the reader keeps its place in the batch index while the writer locks
  // and rewrites rows by their first key. With one handle the locked read would disturb the walk.
  const int reader = OpenReceipts(fw::kOpenRead);
  const int writer = OpenReceipts(fw::kOpenUpdate);
  const std::string cb_path = fw::evalpath(Dir("CBFILESDD").c_str(), "cbbatch.m");
  const int batches = fw::dbi_open(cb_path.c_str(), fw::kOpenRead);
  const int invoices =
      fw::dbi_open(fw::evalpath(Dir("SLFILESDD").c_str(), "slinv.m").c_str(), fw::kOpenRead);
  const int xrefs =
      fw::dbi_open(fw::evalpath(Dir("SLFILESDD").c_str(), "slxref.m").c_str(), fw::kOpenRead);
  int marked = 0;
  if (reader >= 0 && writer >= 0) {
    const std::string scope = LedgerKey(ledger, batch);
    char key[kKeySize];
    std::snprintf(key, sizeof key, "%s", scope.c_str());
    CerectRow row;
    int ok = fw::dbi_read(reader, fw::kReadDirect, key, 2, 0, &row, kCerectRowLength);
    if (!ok) ok = fw::dbi_read(reader, fw::kReadNext, key, 2, 0, &row, kCerectRowLength);
    for (; ok && LedgerKey(row.ledger, row.batch) == scope;
         ok = fw::dbi_read(reader, fw::kReadNext, key, 2, 0, &row, kCerectRowLength)) {
      CerectRow locked;
      const std::string primary = PrimaryKey(Trim(row.payer, 8).c_str(), Text(row.number).c_str());
      if (!ReadLocked(writer, primary, &locked)) {
        // A receipt that is missing or stays locked through all tries is not passed over: the run
        // goes to aborterr with its key, so the batch is not reported as complete.
        fw::aborterr(fw::fmsg("receipt_unreadable", primary.c_str(), nullptr));
      }
      Put(locked.printed, "y");
      fw::dbi_rewrt(writer, &locked, kCerectRowLength);
      fw::dbi_unlock(writer);
      ++marked;
      // Prints from the row read under lock rather than the one met in the scan, so a change made
      // in between appears on paper. The lock is released first and is not held during printing.
      if (print) PrintReceipt(locked, batches, xrefs, invoices);
    }
  }
  if (xrefs >= 0) fw::dbi_close(xrefs);
  if (invoices >= 0) fw::dbi_close(invoices);
  if (batches >= 0) fw::dbi_close(batches);
  if (writer >= 0) fw::dbi_close(writer);
  if (reader >= 0) fw::dbi_close(reader);
  return marked;
}

// Remembers the last currency asked for, since the lookup may open a file and callers tend to
// repeat the same code. Null counts as the empty code.
int receipt_curr_decimals(const char* currency) {
  static std::string last_code;
  static int last_decimals = -1;
  const std::string code = currency ? currency : "";
  // The starting value -1 means nothing is remembered yet. A negative result is not reused either,
  // so it is looked up again on the next call.
  if (last_decimals >= 0 && code == last_code) return last_decimals;
  int decimals;
  if (using_da0848()) {
    decimals = curr_decimals(code.c_str());
  } else {
    const std::string path = fw::evalpath(Dir("CEFILESDD").c_str(), "cencur.m");
    const int h = fw::dbi_open(path.c_str(), fw::kOpenRead);
    decimals = ce_curr_decimals(h, code.c_str());
    if (h >= 0) fw::dbi_close(h);
  }
  last_code = code;
  last_decimals = decimals;
  return decimals;
}

}  // namespace tp
