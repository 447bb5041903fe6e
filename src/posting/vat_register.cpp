#include "posting/vat_register.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "bills/bills_tables.h"
#include "bills/pl_letters.h"
#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/linkedlist.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/screen.h"
#include "framework/settings.h"
#include "framework/sleep.h"
#include "framework/text.h"
#include "nominal/deferred_updates.h"
#include "table/audit_hook.h"
#include "table/extension_rows.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kReadSlot = 1;
constexpr int kProtSlot = 2;
constexpr int kProtSlot2 = 4;
constexpr int kWriteSlot = 2;  // an update slot of the register tables
// A protocol row locked by another run is read again this many times, a
// second apart, before the number is refused.
constexpr int kLockTries = 30;
// Tries of the sequence digit of a sequence-numbered transaction type.
constexpr char kLastDigit = '9';

std::string Trim(const char* text, size_t width) {
  if (text == nullptr) return {};
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

// The register as the table keys it: its first three characters.
std::string RegKey(const char* reg) { return Trim(reg, 3); }

// The day number of the date `d`/`m`/`y` (a four-digit year).
int DayNumber(int d, int m, int y) {
  std::string text;
  ff::Int(&text, d, 2, true);
  text += '/';
  ff::Int(&text, m, 2, true);
  text += '/';
  ff::Int(&text, y, 4, true);
  return fw::datchk(text.c_str());
}

// Reads the protocol row of `reg` with lock through `slot`; a row locked by
// another run is waited for a bounded time. The framework status.
int ReadProtLocked(const std::string& reg, int slot, char* row) {
  int status = -8;
  for (int tries = 0; tries < kLockTries && status == -8; ++tries) {
    char key[8];
    ff::Copy(key, sizeof key, reg.c_str());
    status = file_read(kCevprotTable, slot, 'D', 1, key, 1, row, 0) == 1 ? 0 : *fw::Geterrcode();
    if (status == -8) fw::sleep_seconds(1);
  }
  return status >= 0 ? 0 : (status == 0 ? -2 : status);
}

int LastDate(const char* row) {
  int v = 0;
  std::memcpy(&v, row + kVatProtLastDate, sizeof v);
  return v;
}

// Steps the row's number and date and gives the number out.
void StepRow(char* row, int day, char* number) {
  char digits[11];
  std::memset(digits, ' ', 10);
  const size_t n = strnlen(row + kVatProtNumber, 10);
  std::memcpy(digits, row + kVatProtNumber, n);
  digits[10] = '\0';
  digits_increment(digits);
  ff::CopyPad(number, 11, digits, 10);
  std::memcpy(row + kVatProtNumber, digits, 10);
  row[kVatProtNumber + 10] = '\0';
  std::memcpy(row + kVatProtLastDate, &day, sizeof day);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registers and protocol numbers

int vatreg_read(const char* reg, char* row) {
  const std::string code = RegKey(reg);
  if (code.empty()) return 0;
  char buffer[kVatRegRecordLength + 8] = {};
  char key[8];
  ff::Copy(key, sizeof key, code.c_str());
  if (file_read(kCeregsTable, kReadSlot, 'D', 1, key, 0, buffer, 0) != 1) return 0;
  if (row != nullptr) std::memcpy(row, buffer, kVatRegRecordLength);
  return 1;
}

int vatreg_valid(const char* code, char* row, int empty_ok, const char* types) {
  if (RegKey(code).empty()) return empty_ok != 0 ? 1 : 0;
  char buffer[kVatRegRecordLength] = {};
  if (!vatreg_read(code, buffer)) return 0;
  if (row != nullptr) std::memcpy(row, buffer, kVatRegRecordLength);
  const char type = buffer[kVatRegType];
  if (types != nullptr && types[0] != '\0' &&
      (type == '\0' || type == ' ' || std::strchr(types, type) == nullptr)) {
    return 0;
  }
  return 1;
}

void vatreg_normal_of(const char* reg, char* out) {
  char row[kVatRegRecordLength] = {};
  if (!vatreg_read(reg, row)) {
    out[0] = '\0';
    return;
  }
  ff::CopyPad(out, 4, Trim(row + kVatRegNormal, 3).c_str(), 3);
}

void digits_increment(char* number) {
  if (number == nullptr) return;
  const int length = static_cast<int>(strnlen(number, 10));
  for (int i = length - 1; i >= 0; --i) {
    const char c = number[i];
    if (c < '0' || c > '9') continue;
    if (c < '9') {
      number[i] = static_cast<char>(c + 1);
      return;
    }
    number[i] = '0';
  }
}

int vatreg_next(char* number, const char* reg, const char* date, int check_date) {
  if (!vatreg_read(reg, nullptr)) return 1;
  const int day = fw::datchk(date != nullptr ? date : "");
  char row[kVatProtRowLength + 8] = {};
  if (ReadProtLocked(RegKey(reg), kProtSlot, row) < 0) return 0;
  if (check_date != 0 && day < LastDate(row)) {
    file_unlock(kCevprotTable, kProtSlot);
    return 0;
  }
  char given[11];
  StepRow(row, day, given);
  const bool ok = file_rewrite(kCevprotTable, kProtSlot, row) == 1;
  file_unlock(kCevprotTable, kProtSlot);
  if (!ok) return 0;
  std::memcpy(number, given, 11);
  return 1;
}

int vatreg_next_pair(char* number1, char* number2, const char* reg1, const char* reg2,
                     const char* date, int check_date) {
  if (!vatreg_read(reg1, nullptr) || !vatreg_read(reg2, nullptr)) return 0;
  const int day = fw::datchk(date != nullptr ? date : "");
  char row1[kVatProtRowLength + 8] = {};
  char row2[kVatProtRowLength + 8] = {};
  if (ReadProtLocked(RegKey(reg1), kProtSlot, row1) < 0) return 0;
  if (ReadProtLocked(RegKey(reg2), kProtSlot2, row2) < 0) {
    file_unlock(kCevprotTable, kProtSlot);
    return 0;
  }
  auto release = [] {
    file_unlock(kCevprotTable, kProtSlot);
    file_unlock(kCevprotTable, kProtSlot2);
  };
  if (check_date != 0 && (day < LastDate(row1) || day < LastDate(row2))) {
    release();
    return 0;
  }
  char given1[11], given2[11];
  StepRow(row1, day, given1);
  StepRow(row2, day, given2);
  const bool ok = file_rewrite(kCevprotTable, kProtSlot, row1) == 1 &&
                  file_rewrite(kCevprotTable, kProtSlot2, row2) == 1;
  release();
  if (!ok) return 0;
  std::memcpy(number1, given1, 11);
  std::memcpy(number2, given2, 11);
  return 1;
}

int vatreg_date_check(int /*ignored*/, const char* reg, const char* date, char* last_date) {
  char row[kVatProtRowLength + 8] = {};
  char key[8];
  ff::Copy(key, sizeof key, RegKey(reg).c_str());
  if (file_read(kCevprotTable, kReadSlot, 'D', 1, key, 0, row, 0) != 1) return 1;
  const int last = LastDate(row);
  if (fw::datchk(date != nullptr ? date : "") >= last) return 1;
  if (last_date != nullptr) {
    if (last <= 0) {
      last_date[0] = '\0';
    } else {
      fw::datconv(last_date, last);
    }
  }
  return 0;
}

namespace {

// The browse shows only normal registers in mode "N".
int NormalOnly(const char* row) { return row[kVatRegType] == 'N' ? 1 : 0; }

}  // namespace

int vatreg_browse(char* reg, const char* mode) {
  const bool normal = mode != nullptr && mode[0] == 'N';
  const int handle = file_handle(kCeregsTable, kReadSlot);
  char row[kVatRegRecordLength + 1] = {};
  char key[kVatRegRecordLength + 1] = {};
  ff::Copy(key, 4, reg != nullptr ? RegKey(reg).c_str() : "");
  const std::string h_reg = fw::fmsg("register", nullptr);
  const std::string h_desc = fw::fmsg("description", nullptr);
  const std::string h_type = fw::fmsg("type", nullptr);
  const std::string h_normal = fw::fmsg("normal_reg", nullptr);
  fw::BrFormat(1, h_reg.c_str(), 'S', 3, 0, row);
  fw::BrFormat(2, h_desc.c_str(), 'S', 30, 0, row + 4);
  fw::BrFormat(3, h_type.c_str(), 'S', 1, 0, row + kVatRegType);
  int columns = 3;
  if (normal) {
    fw::BrSelrec(NormalOnly);
  } else {
    fw::BrFormat(4, h_normal.c_str(), 'S', 3, 0, row + kVatRegNormal);
    columns = 4;
  }
  if (handle >= 0) fw::browse(columns, handle, key, 4, 1, row, kVatRegRecordLength);
  int* fnkey = fw::Getfnkey();
  if (*fnkey == 9 && reg != nullptr) std::snprintf(reg, 4, "%s", Trim(row, 3).c_str());
  *fnkey = 0;
  return -1;
}

int vatreg_code_check(const char* reg, const char* mode) {
  const bool normal = mode != nullptr && mode[0] == 'N';
  if (RegKey(reg).empty() && !normal) return -1;
  char row[kVatRegRecordLength] = {};
  const bool found = vatreg_read(reg, row) != 0;
  if (normal) {
    if (!found || row[kVatRegType] != 'N') {
      fw::fpopmsg("invalid_normal_reg", RegKey(reg).c_str(), nullptr);
      return 0;
    }
    return -1;
  }
  if (!found) {
    fw::fpopmsg("invalid_reg", RegKey(reg).c_str(), nullptr);
    return 0;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// The entry list

namespace {

constexpr int kEntryKeyLength = 18;

struct VatregEntry {
  char key[kEntryKeyLength + 1];  // company 8, register type 1, VAT code 3, type 3, currency 3
  char protno[7];
  double netbase, vatbase, nettran, vattran;
  double vatrate;
  char vattype[2];
  char posting_date[9];
  double nonrec;
  double amounts[3];
  char letter[2];
  char reg[4], reg2[4];
  char reg_protno[11], reg2_protno[11];
  char tranno[11];
  char further[11];
  double exrate1, exrate2;
  char exop1[2], exop2[2];
};

// The list of the document in hand, the kept record and the company flag.
struct Batch {
  llist list;
  VatregRecord record{};
  bool multi = false;
  bool active = false;
  // Read when the document's list begins: one protocol number for the whole
  // document (VATPROTSAM), and whether this is the master database.
  bool same_number = false;
  bool master = false;
  std::string saved_key;  // master database: the numbering-list key of the row
};

Batch& State() {
  static Batch batch;
  return batch;
}

// The counter the master database's rows are numbered from as they are
// added (vatreg_number_ahead); empty: numbered at the end of the batch.
std::string& NumberAheadKey() {
  static std::string key;
  return key;
}

// Whether the lines are sent ahead of their answer (vatreg_send_ahead).
bool& SendingAhead() {
  static bool on = false;
  return on;
}

// Whether the rows are numbered as they are added: a counter named and
// numbers held for the transaction in hand.
bool NumberingAhead() {
  return !NumberAheadKey().empty() && vatprot_ahead_active() && fw::dbi_in_transaction();
}

// The master database's protocol numbers are six characters.
constexpr int kMasterProtocolWidth = 6;

std::string Company(const VatregRecord& r, const char* nl_code, bool multi) {
  const std::string wd = Trim(r.wdname, 8);
  if (!multi) return wd;
  switch (r.source[0]) {
    case 'C':
      return wd;
    case 'N': {
      std::string code = nl_code != nullptr ? nl_code : "";
      const size_t dash = code.find('-');
      if (dash != std::string::npos) code.resize(dash);
      return code.substr(0, 8);
    }
    case 'P':
    case 'S':
      return std::string(1, r.batno[0] != '\0' && r.batno[1] != '\0' ? r.batno[2] : ' ');
    default:
      return "badmodul";
  }
}

}  // namespace

int vatreg_begin(const VatregRecord* record, int multi_company) {
  Batch& b = State();
  ll_close(&b.list);
  b.list = llist{};
  b.list.record_size = sizeof(VatregEntry);
  b.list.key0_rule = 'U';
  b.list.key_count = 2;
  b.list.key_offset[0] = 0;
  b.list.key_length[0] = kEntryKeyLength;
  b.list.key_offset[1] = 12;
  b.list.key_length[1] = 3;
  ll_create(&b.list);
  b.record = record != nullptr ? *record : VatregRecord{};
  Put(b.record.wdname, sizeof b.record.wdname, Trim(fw::Get_wdname(), 8));
  b.multi = multi_company != 0;
  b.same_number = std::strcmp(syskey_setting("VATPROTSAM"), "YES") == 0;
  b.master = fw::ismasterdb() != 0;
  b.active = true;
  return -1;
}

int vatreg_add(VatregRecord* record, const char* nl_code, const char* letter) {
  Batch& b = State();
  if (!b.active || record == nullptr) return 0;
  const bool da0370 = using_da0370() != 0;
  Put(record->wdname, sizeof record->wdname, Trim(b.record.wdname, 8));
  const char type_letter = da0370 && record->reg_type[0] != '\0' ? record->reg_type[0] : ' ';
  char key[kEntryKeyLength + 8];
  {
    std::string text;
    text.reserve(sizeof key);
    ff::Text(&text, Company(*record, nl_code, b.multi), 8);
    text += type_letter;
    ff::Text(&text, record->vatcode, 3);
    ff::Text(&text, record->trantype, 3);
    ff::Text(&text, record->tcurrcode, 3);
    ff::CopyOut(key, sizeof key, text);
  }

  // The protocol number: one per document with VATPROTSAM "YES", else one
  // per transaction type.
  VatregEntry same{};
  bool needs = false;
  if (b.same_number) {
    needs = b.list.record_count == 0;
    if (!needs) ll_read_k0(&b.list, 'F', &same);
  } else {
    char type[4];
    ff::CopyPad(type, sizeof type, record->trantype, 3);
    needs = ll_read(&b.list, 'D', 1, type, &same) == 0;
  }
  llist* numbering = b.master ? vatreg_list_ptr(nullptr, 4) : nullptr;
  if (needs) {
    char number[16] = "";
    if (numbering != nullptr && NumberingAhead()) {
      // The row's own number at once: nothing to number at the end. A
      // counter that cannot be stepped leaves it blank and fails the run
      // (vatprot_ahead_end).
      vatprot_ahead_text(NumberAheadKey().c_str(), kMasterProtocolWidth, number);
    } else if (numbering != nullptr) {
      std::snprintf(number, sizeof number, "%06d", vatreg_count(1) % 1000000);
    } else {
      // A ledger without its protocol-number keys ends the program: a
      // register line is never written without its number.
      vatprot_next(number, record->source, record->trantype, 1);
    }
    Put(record->protno, sizeof record->protno, std::string(number).substr(0, 6));
  } else {
    std::memcpy(record->protno, same.protno, sizeof record->protno);
  }

  VatregEntry e{};
  const bool found = ll_read(&b.list, 'D', 0, key, &e) != 0;
  if (!found) {
    e = VatregEntry{};
    std::memcpy(e.key, key, kEntryKeyLength);
    std::memcpy(e.protno, record->protno, sizeof e.protno);
    double rate = 0;
    vat_code_rate(record->vatcode, &rate, 0);
    e.vatrate = rate;
    if (da0370) {
      Put(e.letter, sizeof e.letter, Trim(letter, 1));
      std::memcpy(e.reg, record->reg, sizeof e.reg);
      std::memcpy(e.reg2, record->reg2, sizeof e.reg2);
      std::memcpy(e.reg_protno, record->reg_protno, sizeof e.reg_protno);
      std::memcpy(e.reg2_protno, record->reg2_protno, sizeof e.reg2_protno);
      std::memcpy(e.tranno, record->tranno, sizeof e.tranno);
      std::memcpy(e.further, record->further, sizeof e.further);
      e.amounts[2] = record->amounts[2];
    }
    if (using_da0659()) {
      e.exrate1 = record->exrate1;
      e.exrate2 = record->exrate2;
      std::memcpy(e.exop1, record->exop1, sizeof e.exop1);
      std::memcpy(e.exop2, record->exop2, sizeof e.exop2);
    }
  }
  e.netbase += record->netbase;
  e.vatbase += record->vatbase;
  e.nettran += record->nettran;
  e.vattran += record->vattran;
  std::memcpy(e.vattype, record->vattype, sizeof e.vattype);
  if (intphase_check() != 0) {
    std::memcpy(e.posting_date, record->posting_date, sizeof e.posting_date);
  } else {
    std::memset(e.posting_date, 0, sizeof e.posting_date);
  }
  if (da0370) {
    e.nonrec += record->nonrec;
    e.amounts[0] = e.vatbase;
    e.amounts[1] = e.vattran;
  }
  if (found) {
    ll_rewrite(&b.list, &e);
  } else {
    ll_write(&b.list, &e);
  }
  return -1;
}

void vatreg_send_ahead(int on) { SendingAhead() = on != 0; }

void vatreg_number_ahead(const char* counter_key) {
  NumberAheadKey() = counter_key != nullptr ? counter_key : "";
}

void vatreg_reverse_registers(VatregRecord* record, const char* reg, const char* reg2,
                              const char* protno, const char* protno2) {
  std::string type = Trim(record->trantype, 3);
  if (type == "COP") type = "INV";
  const bool keep = (type.compare(0, 2, "IN") == 0 && record->vattran < 0) ||
                    (type.compare(0, 2, "CR") == 0 && record->vattran > 0);
  const char* r1 = keep ? reg : reg2;
  const char* r2 = keep ? reg2 : reg;
  const char* p1 = keep ? protno : protno2;
  const char* p2 = keep ? protno2 : protno;
  Put(record->reg_type, sizeof record->reg_type, keep ? Trim(record->reg_type, 1) : "N");
  if (keep && record->reg_type[0] == '\0') Put(record->reg_type, sizeof record->reg_type, "C");
  Put(record->reg, sizeof record->reg, Trim(r1, 3));
  Put(record->reg2, sizeof record->reg2, Trim(r2, 3));
  Put(record->reg_protno, sizeof record->reg_protno, Trim(p1, 10));
  Put(record->reg2_protno, sizeof record->reg2_protno, Trim(p2, 10));
}

int vatreg_flush() {
  Batch& b = State();
  if (!b.active) return -1;
  int result = -1;
  const bool da0370 = using_da0370() != 0;
  VatregEntry e{};
  for (char mode = 'F'; ll_read_k0(&b.list, mode, &e) != 0; mode = 'N') {
    VatregRecord r = b.record;
    const std::string key(e.key, kEntryKeyLength);
    Put(r.company, sizeof r.company, Trim(key.substr(0, 8).c_str(), 8));
    Put(r.vatcode, sizeof r.vatcode, Trim(key.substr(9, 3).c_str(), 3));
    Put(r.trantype, sizeof r.trantype, key.substr(12, 3));
    Put(r.tcurrcode, sizeof r.tcurrcode, Trim(key.substr(15, 3).c_str(), 3));
    std::memcpy(r.protno, e.protno, sizeof r.protno);
    r.vatrate = e.vatrate;
    r.netbase = fw::veskround(e.netbase, 6);
    r.vatbase = fw::veskround(e.vatbase, 6);
    r.nettran = fw::veskround(e.nettran, 6);
    r.vattran = fw::veskround(e.vattran, 6);
    std::memcpy(r.vattype, e.vattype, sizeof r.vattype);
    std::memcpy(r.posting_date, e.posting_date, sizeof r.posting_date);
    if (da0370) {
      r.nonrec = e.nonrec;
      std::memcpy(r.amounts, e.amounts, sizeof r.amounts);
      if (key[8] != ' ') Put(r.reg_type, sizeof r.reg_type, key.substr(8, 1));
      std::memcpy(r.reg, e.reg, sizeof r.reg);
      std::memcpy(r.reg2, e.reg2, sizeof r.reg2);
      std::memcpy(r.reg_protno, e.reg_protno, sizeof r.reg_protno);
      std::memcpy(r.reg2_protno, e.reg2_protno, sizeof r.reg2_protno);
      std::memcpy(r.tranno, e.tranno, sizeof r.tranno);
      std::memcpy(r.further, e.further, sizeof r.further);
    }
    if (using_da0659()) {
      r.exrate1 = e.exrate1;
      r.exrate2 = e.exrate2;
      std::memcpy(r.exop1, e.exop1, sizeof r.exop1);
      std::memcpy(r.exop2, e.exop2, sizeof r.exop2);
    }
    b.saved_key = key;
    if (vatreg_write_line(&r) == 0) result = 0;
  }
  ll_close(&b.list);
  b.active = false;
  b.saved_key.clear();
  return result;
}

// ---------------------------------------------------------------------------
// The writer

namespace {

// Field places of a register row after its two keys, for the key length of
// its table ("cevatreg.m" 41, "cevatrg.m" 54).
struct RowPlaces {
  int prot;       // protocol key (24)
  int trannoind;  // 2
  int trandate;   // int
  int regdate;    // int
  int vatrate;    // double
  int amounts;    // 4 doubles
  int vattype;    // 2
  int batno;      // 9
  int posting;    // 9
  int length;
  explicit RowPlaces(int key_length)
      : prot(key_length + 1),
        trannoind(prot + kVatregProtKeyLength + 1),
        trandate(trannoind + 2),
        regdate(trandate + 4),
        vatrate(regdate + 4),
        amounts(vatrate + 8),
        vattype(amounts + 32),
        batno(vattype + 2),
        posting(batno + 9),
        length(key_length == kVatregKeyLength ? kCevatregRowLength : kCevatrgRowLength) {}
};

// The DA0370 fields of "cevatrg.m" after the common ones.
constexpr int kRgAmounts = 150;     // 4 doubles: non-recoverable and three more
constexpr int kRgReg = 182;         // 4
constexpr int kRgReg2 = 186;        // 4
constexpr int kRgProtno = 190;      // 11
constexpr int kRgProtno2 = 201;     // 11
constexpr int kRgExtYear = 212;     // 3
constexpr int kRgExtPeriod = 215;   // 3
constexpr int kRgRegType = 218;     // 2
constexpr int kRgFurther = 220;     // 11

double GetD(const char* row, int at) {
  double v = 0;
  std::memcpy(&v, row + at, sizeof v);
  return v;
}
void PutD(char* row, int at, double v) { std::memcpy(row + at, &v, sizeof v); }
void PutI(char* row, int at, int v) { std::memcpy(row + at, &v, sizeof v); }
void PutT(char* row, int at, int width, const std::string& v) { Put(row + at, static_cast<size_t>(width), v); }

std::string RowKey(const VatregRecord& r, const std::string& type, bool da0370) {
  std::string k;
  k.reserve(56);
  ff::Text(&k, r.year, 2);
  ff::Text(&k, r.period, 2);
  ff::Text(&k, r.company, 8);
  ff::Text(&k, r.vatcode, 3);
  ff::Text(&k, r.source, 2);
  ff::Text(&k, type, 3);
  ff::Text(&k, r.tranno, 10);
  ff::Text(&k, r.corscode, 8);
  ff::Text(&k, r.tcurrcode, 3);
  if (da0370) {
    ff::Text(&k, r.reg, 3);
    ff::Text(&k, r.reg_protno, 10);
  }
  return k;
}

std::string ProtKey(const VatregRecord& r, const std::string& type) {
  std::string k;
  k.reserve(32);
  ff::Text(&k, r.year, 2);
  ff::Text(&k, r.period, 2);
  ff::Text(&k, r.wdname, 8);
  ff::Text(&k, r.source, 2);
  ff::Text(&k, type, 3);
  k += r.defer[0] != '\0' ? r.defer[0] : ' ';
  ff::Text(&k, r.protno, 6);
  return k;
}

bool RowExists(int table, const std::string& key, char* row) {
  char k[kMaxKeyLength + 1];
  ff::Copy(k, sizeof k, key.c_str());
  return file_read(table, kReadSlot, 'D', 1, k, 0, row, 0) == 1;
}

}  // namespace

int vatreg_write_line(VatregRecord* record) {
  if (record == nullptr) return 0;
  const bool da0370 = using_da0370() != 0;
  const int table = da0370 ? kCevatrgTableNo : kCevatregTableNo;
  const RowPlaces at(da0370 ? kVatrgKeyLength : kVatregKeyLength);
  VatregRecord& r = *record;
  std::string type = Trim(r.trantype, 3);
  type.resize(3, ' ');
  std::vector<char> row(static_cast<size_t>(std::max(at.length, file_reclen(table))), '\0');
  std::vector<char> base_row(row.size(), '\0');
  // Today, asked once: the row's register date and, where the row takes
  // it, its posting date.
  int d = 0, m = 0, y = 0;
  fw::today(&d, &m, &y);

  // Master database: every row written gets an entry of its own in the
  // numbering list (below).
  Batch& b = State();
  // The key is kept only while the list of a document is written out.
  llist* numbering =
      !b.saved_key.empty() && b.master ? vatreg_list_ptr(nullptr, 4) : nullptr;

  // Sequence-numbered types take the first digit whose base-type row does
  // not exist yet; a reverse-charge row takes the last existing one and the
  // negated amounts of that row. An invoice or credit-note row of the plain
  // register without extension rows, outside the master database's
  // numbering, is its own base-type row: it is written at each digit in
  // turn until its key is free (the only unique key), which gives it that
  // same digit without looking first.
  const bool write_first = (type == "CR0" || type == "IN0") && !da0370 && numbering == nullptr &&
                           !fx_row_path(table);
  const bool sequence = type == "CR0" || type == "IN0" || type == "RC0" || type == "RI0";
  // A line sent ahead is one insert of the whole row: nothing is looked up
  // first, no extension row, no numbering-list entry, no retry.
  const bool ahead = SendingAhead();
  if (ahead && (da0370 || fx_row_path(table) || (sequence && !write_first) ||
                (numbering != nullptr && !NumberingAhead()))) {
    return 0;
  }
  bool from_base = false;
  if (write_first) {
    type[2] = '1';
  } else if (sequence) {
    std::string base = type == "RC0" ? "CR0" : type == "RI0" ? "IN0" : type;
    char digit = '1';
    for (; digit <= kLastDigit; ++digit) {
      base[2] = digit;
      if (!RowExists(table, RowKey(r, base, da0370), base_row.data())) break;
    }
    if (digit > kLastDigit) digit = kLastDigit;
    if (type[0] == 'R') {
      const char last = static_cast<char>(digit - 1);
      type[2] = last;
      base[2] = last;
      if (last >= '1' && RowExists(table, RowKey(r, base, da0370), base_row.data())) {
        from_base = true;
      }
    } else {
      type[2] = digit;
    }
  }

  const std::string key = RowKey(r, type, da0370);
  const std::string prot = ProtKey(r, type);
  std::memcpy(row.data(), key.data(), key.size());
  std::memcpy(row.data() + at.prot, prot.data(), prot.size());
  if (from_base) {
    const char* b = base_row.data();
    std::memcpy(row.data() + at.trannoind, b + at.trannoind, 2);
    std::memcpy(row.data() + at.trandate, b + at.trandate, 4);
    std::memcpy(row.data() + at.batno, b + at.batno, 9);
    std::memcpy(row.data() + at.posting, b + at.posting, 9);
    std::memcpy(row.data() + at.vatrate, b + at.vatrate, 8);
    std::memcpy(row.data() + at.vattype, b + at.vattype, 2);
    for (int i = 0; i < 4; ++i) PutD(row.data(), at.amounts + 8 * i, -GetD(b, at.amounts + 8 * i));
  } else {
    PutT(row.data(), at.trannoind, 2, Trim(r.trannoind, 1));
    PutI(row.data(), at.trandate, std::max(0, fw::datchk(r.trandate_s)));
    PutT(row.data(), at.batno, 9, Trim(r.batno, 8));
    PutD(row.data(), at.vatrate, r.vatrate);
    double amounts[4] = {r.netbase, r.vatbase, r.nettran, r.vattran};
    if (da0370) {
      if (amounts[1] < 0 && amounts[0] > 0) amounts[0] = -amounts[0];
      if (amounts[3] < 0 && amounts[2] > 0) amounts[2] = -amounts[2];
    }
    for (int i = 0; i < 4; ++i) PutD(row.data(), at.amounts + 8 * i, amounts[i]);
    PutT(row.data(), at.vattype, 2, Trim(r.vattype, 1));
    std::string posting = Trim(r.posting_date, 8);
    if (intphase_check() == 0 || posting.empty()) {
      posting.clear();
      ff::Int(&posting, d, 2, true);
      posting += '/';
      ff::Int(&posting, m, 2, true);
      posting += '/';
      ff::Int(&posting, y % 100, 2, true);
    }
    PutT(row.data(), at.posting, 9, posting);
  }
  PutI(row.data(), at.regdate, DayNumber(d, m, y));
  if (da0370) {
    PutD(row.data(), kRgAmounts, r.source[0] == 'S' && r.source[1] == 'L' ? 0 : r.nonrec);
    for (int i = 0; i < 3; ++i) PutD(row.data(), kRgAmounts + 8 * (i + 1), r.amounts[i]);
    PutT(row.data(), kRgReg, 4, Trim(r.reg, 3));
    PutT(row.data(), kRgReg2, 4, Trim(r.reg2, 3));
    PutT(row.data(), kRgProtno, 11, Trim(r.reg_protno, 10));
    PutT(row.data(), kRgProtno2, 11, Trim(r.reg2_protno, 10));
    PutT(row.data(), kRgExtYear, 3, Trim(r.ext_year, 2));
    PutT(row.data(), kRgExtPeriod, 3, Trim(r.ext_period, 2));
    PutT(row.data(), kRgRegType, 2, Trim(r.reg_type, 1));
    PutT(row.data(), kRgFurther, 11, Trim(r.further, 10));
  }

  // Master database: every row written gets an entry of its own in the
  // numbering list, keyed by its place in the batch. (Keyed by the register
  // entry's key, company, VAT code, type and currency, the rows of two
  // documents alike would share one entry, and all but the last would keep
  // their ordinal as protocol number.)
  // Rows numbered as they were added (vatreg_number_ahead) have their
  // numbers already.
  if (NumberingAhead()) numbering = nullptr;
  if (numbering != nullptr) {
    std::vector<char> entry(static_cast<size_t>(std::max(numbering->record_size, 74)), '\0');
    std::snprintf(entry.data(), kVatregEntryKeyLength, "%0*d", kVatregEntryKeyLength - 1,
                  numbering->record_count + 1);
    const size_t room = entry.size() - kVatregEntryKeyLength - 1;
    ff::Copy(entry.data() + kVatregEntryKeyLength, room + 1, key.c_str());
    ll_write(numbering, entry.data());
  }

  if (ahead) {
    const int handle = file_handle(table, kWriteSlot);
    if (handle < 0) return 0;
    fw::dbi_defer_writes(handle, 1);
    const bool sent = file_write(table, kWriteSlot, row.data(), 0) == 1;
    fw::dbi_defer_writes(handle, 0);
    return sent ? -1 : 0;
  }

  // A row numbered at the end of the batch is read again with lock then:
  // the transaction keeps it at hand.
  const int write_handle = numbering != nullptr ? file_handle(table, kWriteSlot) : -1;
  if (write_handle >= 0) fw::dbi_hold_written(write_handle, 1);
  bool ok = false;
  if (da0370) {
    const FxDefinitionData* def = fx_definition_data(table);
    std::vector<char> x(def != nullptr ? static_cast<size_t>(fx_x_size(*def)) : 0, '\0');
    auto put_x = [&](const char* name, const void* value, size_t size) {
      const int offset = fx_x_offset(table, name);
      if (offset >= 0 && static_cast<size_t>(offset) + size <= x.size()) {
        std::memcpy(x.data() + offset, value, size);
      }
    };
    char text[11];
    ff::Copy(text, sizeof text, Trim(r.trans_item, 10).c_str());
    put_x("trans_item", text, sizeof text);
    ff::Copy(text, sizeof text, Trim(r.second_ref, 10).c_str());
    put_x("second_ref", text, sizeof text);
    put_x("exrate1", &r.exrate1, sizeof r.exrate1);
    put_x("exrate2", &r.exrate2, sizeof r.exrate2);
    put_x("exop1", r.exop1, sizeof r.exop1);
    put_x("exop2", r.exop2, sizeof r.exop2);
    file_select_ext(table, -1, 0);
    const int handle = file_handle(table, kWriteSlot);
    ok = handle >= 0 && writex(table, handle, row.data(), x.empty() ? nullptr : x.data(), 0,
                               at.length, static_cast<int>(x.size())) == 1;
  } else {
    // A retry is audited as the one write would have been.
    const bool new_record = audit_new_record_mode();
    ok = file_write(table, kWriteSlot, row.data(), 0) == 1;
    while (write_first && !ok && type[2] < kLastDigit &&
           *fw::Geterrcode() == fw::kStatusDuplicate) {
      ++type[2];
      const std::string next_key = RowKey(r, type, da0370);
      const std::string next_prot = ProtKey(r, type);
      std::memcpy(row.data(), next_key.data(), next_key.size());
      std::memcpy(row.data() + at.prot, next_prot.data(), next_prot.size());
      if (new_record) audit_new_record();
      ok = file_write(table, kWriteSlot, row.data(), 0) == 1;
    }
  }
  if (write_handle >= 0) fw::dbi_hold_written(write_handle, 0);
  if (!ok) {
    fw::fpopmsg("vat_reg_not_updated", Trim(r.tranno, 10).c_str(), nullptr);
    return 0;
  }
  return -1;
}

namespace {

// The common part of both row layouts, the inverse of the writer.
void RowToRecord(VatregRecord* record, const char* row, bool da0370) {
  const RowPlaces at(da0370 ? kVatrgKeyLength : kVatregKeyLength);
  VatregRecord& r = *record;
  r = VatregRecord{};
  Put(r.year, sizeof r.year, Trim(row, 2));
  Put(r.period, sizeof r.period, Trim(row + 2, 2));
  Put(r.company, sizeof r.company, Trim(row + 4, 8));
  Put(r.vatcode, sizeof r.vatcode, Trim(row + 12, 3));
  Put(r.source, sizeof r.source, Trim(row + 15, 2));
  Put(r.trantype, sizeof r.trantype, Trim(row + 17, 3));
  Put(r.tranno, sizeof r.tranno, Trim(row + 20, 10));
  Put(r.corscode, sizeof r.corscode, Trim(row + 30, 8));
  Put(r.tcurrcode, sizeof r.tcurrcode, Trim(row + 38, 3));
  const char* prot = row + at.prot;
  Put(r.wdname, sizeof r.wdname, Trim(prot + 4, 8));
  Put(r.defer, sizeof r.defer, Trim(prot + 17, 1));
  Put(r.protno, sizeof r.protno, Trim(prot + 18, 6));
  Put(r.trannoind, sizeof r.trannoind, Trim(row + at.trannoind, 1));
  std::memcpy(&r.trandate, row + at.trandate, sizeof r.trandate);
  std::memcpy(&r.regdate, row + at.regdate, sizeof r.regdate);
  if (r.trandate > 0) fw::datconv(r.trandate_s, r.trandate);
  if (r.regdate > 0) fw::datconv(r.regdate_s, r.regdate);
  r.vatrate = GetD(row, at.vatrate);
  r.netbase = GetD(row, at.amounts);
  r.vatbase = GetD(row, at.amounts + 8);
  r.nettran = GetD(row, at.amounts + 16);
  r.vattran = GetD(row, at.amounts + 24);
  Put(r.vattype, sizeof r.vattype, Trim(row + at.vattype, 1));
  Put(r.batno, sizeof r.batno, Trim(row + at.batno, 8));
  Put(r.posting_date, sizeof r.posting_date, Trim(row + at.posting, 8));
}

}  // namespace

void vatreg_row_to_record(VatregRecord* record, const char* row) {
  if (record == nullptr || row == nullptr) return;
  RowToRecord(record, row, false);
}

void vatreg_rowx_to_record(VatregRecord* record, const char* row, const char* x) {
  if (record == nullptr || row == nullptr) return;
  RowToRecord(record, row, true);
  VatregRecord& r = *record;
  r.nonrec = GetD(row, kRgAmounts);
  for (int i = 0; i < 3; ++i) r.amounts[i] = GetD(row, kRgAmounts + 8 * (i + 1));
  // The register and its protocol number end the row's key; the copies
  // after the amounts are read only when the key leaves them blank.
  std::string reg = Trim(row + kVatrgKeyLength - 13, 3);
  std::string reg_protno = Trim(row + kVatrgKeyLength - 10, 10);
  if (reg.empty()) reg = Trim(row + kRgReg, 3);
  if (reg_protno.empty()) reg_protno = Trim(row + kRgProtno, 10);
  Put(r.reg, sizeof r.reg, reg);
  Put(r.reg2, sizeof r.reg2, Trim(row + kRgReg2, 3));
  Put(r.reg_protno, sizeof r.reg_protno, reg_protno);
  Put(r.reg2_protno, sizeof r.reg2_protno, Trim(row + kRgProtno2, 10));
  Put(r.ext_year, sizeof r.ext_year, Trim(row + kRgExtYear, 2));
  Put(r.ext_period, sizeof r.ext_period, Trim(row + kRgExtPeriod, 2));
  Put(r.reg_type, sizeof r.reg_type, Trim(row + kRgRegType, 1));
  Put(r.further, sizeof r.further, Trim(row + kRgFurther, 10));
  if (x == nullptr) return;
  auto x_at = [](const char* name) { return fx_x_offset(kCevatrgTableNo, name); };
  if (x_at("trans_item") >= 0) Put(r.trans_item, sizeof r.trans_item, Trim(x + x_at("trans_item"), 10));
  if (x_at("second_ref") >= 0) Put(r.second_ref, sizeof r.second_ref, Trim(x + x_at("second_ref"), 10));
  if (x_at("exrate1") >= 0) r.exrate1 = GetD(x, x_at("exrate1"));
  if (x_at("exrate2") >= 0) r.exrate2 = GetD(x, x_at("exrate2"));
  if (x_at("exop1") >= 0) Put(r.exop1, sizeof r.exop1, Trim(x + x_at("exop1"), 1));
  if (x_at("exop2") >= 0) Put(r.exop2, sizeof r.exop2, Trim(x + x_at("exop2"), 1));
}

int vatreg_screen_fields(VatregRecord* record) {
  VatregRecord& r = *record;
  const int local = syskey_int("LOCALDEC", "00");
  int n = 0;
  auto text = [&](const char* field, char* buffer, const char* picture) {
    fw::AccessScreen(fw::kAccessText, nullptr, picture, ++n, field, 0, 0, buffer, 0, 0);
  };
  auto number = [&](const char* field, double* value, int width, int decimals) {
    fw::AccessScreen(fw::kAccessDouble, nullptr, nullptr, ++n, field, 0, width, value, decimals, 0);
  };
  auto day = [&](const char* field, int* value) {
    fw::AccessScreen(fw::kAccessInt, nullptr, nullptr, ++n, field, 0, 8, value, 0, 0);
  };
  text("year", r.year, "S2");
  text("period", r.period, "S2");
  text("company", r.company, "S8");
  text("wdname", r.wdname, "S8");
  text("vatcode", r.vatcode, "S3");
  text("source", r.source, "S2");
  text("trantype", r.trantype, "S3");
  text("tranno", r.tranno, "S10");
  text("corscode", r.corscode, "S8");
  text("tcurrcode", r.tcurrcode, "S3");
  text("defer", r.defer, "U1");
  text("protno", r.protno, "S6");
  text("trannoind", r.trannoind, "U1");
  day("trandate", &r.trandate);
  text("trandate_s", r.trandate_s, "S8");
  day("regdate", &r.regdate);
  text("regdate_s", r.regdate_s, "S8");
  text("batno", r.batno, "S8");
  number("vatrate", &r.vatrate, 20, 3);
  number("netbase", &r.netbase, 20, local);
  number("vatbase", &r.vatbase, 20, local);
  number("nettran", &r.nettran, 20, 6);
  number("vattran", &r.vattran, 20, 6);
  text("vattype", r.vattype, "U1");
  return n;
}

// ---------------------------------------------------------------------------
// The split of a purchase invoice's VAT over its bills

namespace {

// cecpvat.m: key "CP", bill number (8), VAT code (3) and ledger; the
// document and its transaction type; the share's net and VAT amounts and
// the VAT of the share still pending.
constexpr int kCecpvatTable = 474;
constexpr int kCecpvatLength = 79;
constexpr int kBillKeyLength = 15;
constexpr int kBillDocument = 16;
constexpr int kBillTranType = 27;
constexpr int kBillNetBase = 31;
constexpr int kBillNetTrans = 39;
constexpr int kBillVatBase = 47;
constexpr int kBillVatTrans = 55;
constexpr int kBillPendBase = 63;
constexpr int kBillPendTrans = 71;

}  // namespace

int vatreg_pl_bill_split(const char* supplier, const char* invoice, int base_dec, int trans_dec) {
  Batch& b = State();
  if (!b.active) return -1;
  // The bills of the invoice, in the order of the supplier-and-invoice index.
  std::vector<CmPlLetter> bills;
  double total = 0;
  {
    ScopedHolder letters(cm_pllet_handle, fw::kOpenRead);
    char doc[24];
    std::snprintf(doc, sizeof doc, "%-8.8s%-10.10s", supplier != nullptr ? supplier : "",
                  invoice != nullptr ? invoice : "");
    CmPlLetter bill{};
    if (letters.handle() >= 0 && cm_pllet_read(doc, 2, 0, &bill, nullptr)) {
      do {
        std::string of(bill.supp_doc, strnlen(bill.supp_doc, 18));
        of.resize(18, ' ');
        if (of != doc) break;
        bills.push_back(bill);
        total += bill.amount;
      } while (cm_pllet_next(0, 2, &bill, nullptr));
    }
  }
  int result = -1;
  if (!bills.empty()) {
    const int handle = file_handle(kCecpvatTable, kWriteSlot);
    VatregEntry e{};
    for (char mode = 'F'; ll_read_k0(&b.list, mode, &e) != 0; mode = 'N') {
      const std::string vat_code = Trim(e.key + 9, 3);
      cerrule_row rule{};
      const bool ruled = vat_round_rule(vat_code.c_str(), &rule, 0) == 1 && rule.rule[0] != '\0' &&
                         rule.rule[0] != ' ';
      // What is left of the entry's four sums for the bills still to come.
      double left[4] = {e.netbase, e.vatbase, e.nettran, e.vattran};
      for (size_t i = 0; i < bills.size(); ++i) {
        double share[4];
        if (i + 1 == bills.size()) {
          for (int k = 0; k < 4; ++k) share[k] = left[k];
        } else {
          const double part = total != 0 ? bills[i].amount / total : 0;
          share[0] = fw::veskround(e.netbase * part, base_dec);
          share[1] = fw::veskround(e.vatbase * part, base_dec);
          share[2] = fw::veskround(e.nettran * part, trans_dec);
          share[3] = fw::veskround(e.vattran * part, trans_dec);
          if (ruled) {
            double base = share[1];
            // Only the transaction amount is taken: no conversion record.
            round_by_rule(&share[3], &base, rule.rule, 1, base_dec, trans_dec, "TRANSACTION",
                          Trim(e.key + 15, 3).c_str(), nullptr);
          }
          for (int k = 0; k < 4; ++k) left[k] -= share[k];
        }
        char row[kCecpvatLength + 1] = {};
        std::snprintf(row, kBillKeyLength + 1, "CP%-8.8s%-3.3sPL", bills[i].letter_no,
                      vat_code.c_str());
        PutT(row, kBillDocument, 11, Trim(invoice != nullptr ? invoice : "", 10));
        PutT(row, kBillTranType, 4, "INV");
        PutD(row, kBillNetBase, fw::veskround(share[0], 6));
        PutD(row, kBillNetTrans, fw::veskround(share[2], 6));
        PutD(row, kBillVatBase, fw::veskround(share[1], 6));
        PutD(row, kBillVatTrans, fw::veskround(share[3], 6));
        // The whole VAT of the bill is pending until the bill is paid.
        PutD(row, kBillPendBase, fw::veskround(share[1], 6));
        PutD(row, kBillPendTrans, fw::veskround(share[3], 6));
        // Entries of one VAT code that differ in the rest of their key
        // (transaction type, currency, ...) meet in the bill's one row of
        // that code: the later ones add to it.
        char key[kMaxKeyLength + 1];
        std::snprintf(key, sizeof key, "%.*s", kBillKeyLength, row);
        std::vector<char> held(kCecpvatLength + 8, '\0');
        bool written = false;
        if (handle >= 0 &&
            file_read(kCecpvatTable, kWriteSlot, 'D', 1, key, 1, held.data(), 0) == 1) {
          for (int at : {kBillNetBase, kBillNetTrans, kBillVatBase, kBillVatTrans, kBillPendBase,
                         kBillPendTrans}) {
            PutD(held.data(), at, fw::veskround(GetD(held.data(), at) + GetD(row, at), 6));
          }
          written = file_rewrite(kCecpvatTable, kWriteSlot, held.data()) == 1;
          file_unlock(kCecpvatTable, kWriteSlot);
        } else if (handle >= 0) {
          written = file_write(kCecpvatTable, kWriteSlot, row, 0) == 1;
        }
        if (!written) {
          fw::fpopmsg("vat_reg_not_updated", Trim(invoice != nullptr ? invoice : "", 10).c_str(),
                      nullptr);
          result = 0;
        }
      }
    }
  }
  return vatreg_flush() == 0 ? 0 : result;
}

}  // namespace tp
