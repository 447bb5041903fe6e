#include "nominal/deferred_updates.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/closeall.h"
#include "foundation/features.h"
#include "foundation/fixed_format.h"
#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/run_state.h"
#include "framework/settings.h"
#include "framework/syskeys.h"
#include "nominal/gen_text.h"
#include "nominal/nl_services.h"
#include "nominal/nl_transactions.h"
#include "table/catalogue.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kSysdirTable = 0;
constexpr int kSysdirNameWidth = 12;
constexpr int kSequenceWidth = 10;
constexpr int kNlaccRowLength = 1190;

// Offsets of the balance columns in the rows of "nlmast.m" and "nlacc.m".
struct BalanceOffsets {
  int opening_year_bal, current_balance, prev_year_adj, open_year_bal_rep, current_bal_rep;
  int prev_adj_rep, open_per_bal, open_per_bal_rep;  // the last two kind N only
  int period_actual, futr_year_moveme, period_actual_re, futr_year_rep;  // + 8p
};
constexpr BalanceOffsets kMast = {248, 256, 560, 712, 720, 1168, 232, 240, 264, 560, 728, 872};
constexpr BalanceOffsets kAcc = {204, 212, 660, 668, 676, 1124, -1, -1, 220, 364, 684, 828};

void AddAt(char* row, int offset, double amount) {
  double value;
  std::memcpy(&value, row + offset, sizeof value);
  value += amount;
  std::memcpy(row + offset, &value, sizeof value);
}

// Reads the row of `key` through `handle` with lock, retrying a locked row
// up to kNlLockRetries times a second apart after the pop-up `locked_msg`.
// True when read.
bool ReadLocked(int handle, const char* key_text, void* row, int length, const char* locked_msg) {
  for (int attempt = 0;; ++attempt) {
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, key_text);
    if (ARead(handle, fw::kReadDirect, key, 1, 1, row, length) >= 0) return true;
    if (*fw::Geterrcode() != -8 || attempt >= kNlLockRetries) return false;
    if (attempt == 0 && locked_msg) fw::fpopmsg(locked_msg, key_text, nullptr);
    sleep_seconds(1);
  }
}

std::string SysdirPath() { return std::string(FilePrefix(kSysdirTable)) + FileName(kSysdirTable); }

// Reads system key `name` through `handle` with lock into `row`.
bool ReadKey(int handle, const char* name, char* row) {
  char key[kSysdirNameWidth + 1];
  ff::CopyPad(key, sizeof key, name, 12);
  return ReadLocked(handle, key, row, kSysdirRowLength, "system_key_locked");
}

// The value of a key row, left-justified in `width` characters.
std::string Value(const char* row, int width) {
  char value[kSysdirRowLength];
  std::snprintf(value, sizeof value, "%-*.*s", width, width, row + kSysdirValueOffset);
  return value;
}

// Steps `value` `count` times over its width (in one pass: a batch's
// register numbers are each the block's start advanced by their place).
void Advance(std::string* value, int count) {
  seq_advance(value->data(), 1, static_cast<int>(value->size()), count);
}

// Reserves `count` numbers of `name` through `handle`: `start` gets the value
// before the block. False when the key cannot be read or rewritten.
bool Reserve(int handle, const char* name, int count, int width, std::string* start,
             std::string* end) {
  char row[kSysdirRowLength] = {};
  if (!ReadKey(handle, name, row)) return false;
  *start = Value(row, width);
  std::string value = *start;
  Advance(&value, count);
  ff::Copy(row + kSysdirValueOffset, kSysdirValueLength + 1, value.c_str());
  bool ok = ARewrite(handle, row, kSysdirRowLength, 0) >= 0;
  fw::dbi_unlock(handle);
  if (end) *end = value;
  return ok;
}

// The four period columns of each period (1-18), as UpdateBySql names them
// for rows of one kind: worked out once per process, not for every entry.
using BalancePeriodNames = std::array<std::array<std::string, 4>, kNlPeriods>;

BalancePeriodNames MakeBalancePeriodNames(const std::array<const char*, 4>& stems) {
  BalancePeriodNames names;
  for (size_t p = 0; p < names.size(); ++p) {
    char pp[3];
    std::snprintf(pp, sizeof pp, "%02d", static_cast<int>(p + 1));
    for (size_t i = 0; i < stems.size(); ++i) names[p][i] = std::string(stems[i]) + pp;
  }
  return names;
}

const BalancePeriodNames& BalancePeriodColumns(bool master) {
  static const BalancePeriodNames kMaster = MakeBalancePeriodNames(
      {"futr_year_rep", "period_actual", "futr_year_moveme", "period_actual_re"});
  static const BalancePeriodNames kAccount = MakeBalancePeriodNames(
      {"futr_year_moveme", "futr_year_rep", "period_actual", "period_actual_re"});
  return master ? kMaster : kAccount;
}

// One entry applied by SQL: the single columns and those of each flagged
// period, all of the account's row, in one statement.
bool UpdateBySql(int handle, const NlBalanceEntry& e, const int* flags) {
  char key[20];
  ff::CopyMax(key, sizeof key, e.code, 16);
  const bool n = e.kind == 'N';
  // The single columns (at most 8) and four of each flagged period.
  std::array<const char*, 8 + 4 * kNlPeriods> columns;
  std::array<double, 8 + 4 * kNlPeriods> amounts;
  int count = 0;
  auto add = [&](const char* name, double amount) {
    columns[static_cast<size_t>(count)] = name;
    amounts[static_cast<size_t>(count)] = amount;
    ++count;
  };
  if (n) {
    add("opening_year_bal", e.opening_year_bal);
    add("current_balance", e.current_balance);
    add("prev_year_adj", e.prev_year_adj);
    add("open_year_bal_rep", e.open_year_bal_rep);
    add("current_bal_rep", e.current_bal_rep);
    add("open_per_bal", e.open_per_bal);
    add("open_per_bal_rep", e.open_per_bal_rep);
    add("prev_adj_rep", e.prev_adj_rep);
  } else {
    add("current_balance", e.current_balance);
    add("opening_year_bal", e.opening_year_bal);
    add("prev_year_adj", e.prev_year_adj);
    add("open_year_bal_rep", e.open_year_bal_rep);
    add("current_bal_rep", e.current_bal_rep);
    add("prev_adj_rep", e.prev_adj_rep);
  }
  const BalancePeriodNames& names = BalancePeriodColumns(n);
  for (int p = 0; p < kNlPeriods; ++p) {
    if (!flags[p]) continue;
    const std::array<std::string, 4>& period = names[static_cast<size_t>(p)];
    if (n) {
      add(period[0].c_str(), e.futr_rep_n[p]);
      add(period[1].c_str(), e.period_actual[p]);
      add(period[2].c_str(), e.futr_n[p]);
      add(period[3].c_str(), e.period_actual_re[p]);
    } else {
      add(period[0].c_str(), e.futr_a[p]);
      add(period[1].c_str(), e.futr_rep_a[p]);
      add(period[2].c_str(), e.period_actual[p]);
      add(period[3].c_str(), e.period_actual_re[p]);
    }
  }
  if (fw::DBAddToColumns(handle, 1, key, columns.data(), amounts.data(), count) < 0) {
    return false;
  }
  return *fw::Geterrcode() == 1;  // exactly the account's row
}

// One entry applied to its row: read with lock, add, rewrite.
bool UpdateByRow(int handle, const NlBalanceEntry& e, const int* flags) {
  const bool n = e.kind == 'N';
  const int length = n ? kNlMastRowLength : kNlaccRowLength;
  const BalanceOffsets& o = n ? kMast : kAcc;
  std::vector<char> row(static_cast<size_t>(length));
  char code[20];
  ff::CopyMax(code, sizeof code, e.code, 16);
  if (!ReadLocked(handle, code, row.data(), length, n ? "account_locked" : "account_code_locked")) {
    return false;
  }
  char* r = row.data();
  AddAt(r, o.opening_year_bal, e.opening_year_bal);
  AddAt(r, o.current_balance, e.current_balance);
  AddAt(r, o.prev_year_adj, e.prev_year_adj);
  AddAt(r, o.open_year_bal_rep, e.open_year_bal_rep);
  AddAt(r, o.current_bal_rep, e.current_bal_rep);
  AddAt(r, o.prev_adj_rep, e.prev_adj_rep);
  if (n) {
    AddAt(r, o.open_per_bal, e.open_per_bal);
    AddAt(r, o.open_per_bal_rep, e.open_per_bal_rep);
  }
  for (int p = 0; p < kNlPeriods; ++p) {
    if (!flags[p]) continue;
    const int at = 8 * (p + 1);
    AddAt(r, o.period_actual + at, e.period_actual[p]);
    AddAt(r, o.period_actual_re + at, e.period_actual_re[p]);
    AddAt(r, o.futr_year_moveme + at, n ? e.futr_n[p] : e.futr_a[p]);
    AddAt(r, o.futr_year_rep + at, n ? e.futr_rep_n[p] : e.futr_rep_a[p]);
  }
  bool ok = ARewrite(handle, r, length, 0) >= 0;
  fw::dbi_unlock(handle);
  return ok;
}

// VAT-register numbering cells.
llist* g_vatreg_list = nullptr;
llist* g_vatreg_other = nullptr;
int g_vatreg_count = 0;

void ResetVatreg() {
  g_vatreg_list = nullptr;
  g_vatreg_other = nullptr;
  g_vatreg_count = 0;
}

// Register rows: the 18 characters before the number and the number.
constexpr int kCevatregTable = 10;
constexpr int kCevatrgTable = 224;
constexpr int kCevatregPrefix = 42;
constexpr int kCevatrgPrefix = 55;
constexpr int kRegisterPrefixWidth = 18;
constexpr int kProtocolWidth = 6;

}  // namespace

void nl_balance_list_create(llist* list) {
  list->record_size = sizeof(NlBalanceEntry);
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = kNlBalanceKeyLength;
  ll_create(list);
}

void nl_balance_entry_show(const NlBalanceEntry* entry, const char* title) {
  const std::string head = title ? title : "";
  char code[sizeof entry->code + 1];
  std::snprintf(code, sizeof code, "%.*s", static_cast<int>(sizeof entry->code), entry->code);
  std::string single;
  char line[96];
  std::snprintf(line, sizeof line, "%c %s", entry->kind ? entry->kind : ' ', code);
  single += line;
  // Plain copies: the entry's doubles may lie unaligned in its packed row,
  // where a reference (as std::pair's constructor takes) must not bind.
  struct Amount {
    const char* name;
    double value;
  };
  const Amount amounts[] = {
      {"opening_year_bal", entry->opening_year_bal}, {"current_balance", entry->current_balance},
      {"prev_year_adj", entry->prev_year_adj},       {"open_year_bal_rep", entry->open_year_bal_rep},
      {"current_bal_rep", entry->current_bal_rep},   {"open_per_bal", entry->open_per_bal},
      {"open_per_bal_rep", entry->open_per_bal_rep}, {"prev_adj_rep", entry->prev_adj_rep}};
  for (const auto& [name, amount] : amounts) {
    std::snprintf(line, sizeof line, "\n%-18s %20.5f", name, amount);
    single += line;
  }
  fw::poplist("nl list check", head.c_str(), single.c_str(), nullptr);
  const bool account = entry->kind == 'A';
  // The arrays by their offsets in the packed entry, each value copied out:
  // they may lie unaligned.
  const std::pair<const char*, size_t> arrays[] = {
      {"nlfumov_for", account ? offsetof(NlBalanceEntry, futr_rep_a)
                              : offsetof(NlBalanceEntry, futr_rep_n)},
      {"nlfumove", account ? offsetof(NlBalanceEntry, futr_a) : offsetof(NlBalanceEntry, futr_n)},
      {"nlmove", offsetof(NlBalanceEntry, period_actual)},
      {"nlmove_for", offsetof(NlBalanceEntry, period_actual_re)}};
  const char* bytes = reinterpret_cast<const char*>(entry);
  for (const auto& [name, offset] : arrays) {
    std::string text;
    for (int row = 0; row < 6; ++row) {
      if (row > 0) text += "\n";
      for (int col = 0; col < 3; ++col) {
        const int p = row * 3 + col;
        double value;
        std::memcpy(&value, bytes + offset + p * sizeof(double), sizeof value);
        std::snprintf(line, sizeof line, "%s%02d %18.5f", col ? "  " : "", p + 1, value);
        text += line;
      }
    }
    fw::poplist(name, head.c_str(), text.c_str(), nullptr);
  }
}

int nl_balance_entry(char kind, const char* code, NlBalanceEntry* entry, llist* list) {
  NlBalanceEntry key{};
  key.kind = kind;
  ff::CopyMax(key.code, sizeof key.code, code ? code : "", 16);
  char key_text[kNlBalanceKeyLength + 1] = {};
  std::memcpy(key_text, &key, kNlBalanceKeyLength);
  if (ll_read(list, 'D', 0, key_text, entry)) return 0;
  *entry = key;
  return 1;
}

int nl_balance_update(llist* list, const int* period_flags, const nl_valid_ctx* ctx) {
  const bool by_sql = handle_sql_unaudited(ctx->mast_handle);
  // Nothing reads an account's row back before the posting ends: on
  // PostgreSQL the updates go ahead of their answers, each to change its
  // account's one row, and are waited for once at the end; any that failed
  // or missed its row fails the update as before.
  const int handles[] = {ctx->mast_handle, ctx->acc_handle};
  auto defer = [&](int on) {
    if (!by_sql) return;
    for (int handle : handles) {
      if (handle >= 0) fw::dbi_defer_writes(handle, on);
    }
  };
  defer(1);
  bool ok = true;
  NlBalanceEntry e;
  for (char mode = 'F'; ok && ll_read_k0(list, mode, &e); mode = 'N') {
    const int handle = e.kind == 'N' ? ctx->mast_handle : ctx->acc_handle;
    ok = handle >= 0 &&
         (by_sql ? UpdateBySql(handle, e, period_flags) : UpdateByRow(handle, e, period_flags));
  }
  defer(0);
  if (by_sql && fw::dbi_sync() < 0) ok = false;
  return ok ? 0 : -1;
}

int nl_seq_reserve(char* seq_start, char* group_start, int group_count, int seq_count) {
  std::snprintf(seq_start, kSequenceWidth + 1, "unused");
  std::snprintf(group_start, kSequenceWidth + 1, "unused");
  const int handle = file_handle(kSysdirTable, 2);
  // The numbers are taken from the locked reads; nothing acts on the
  // counters' rewrites but to fail the posting: on PostgreSQL inside the
  // posting's transaction they go with its next statement, and one that
  // fails fails the posting there (its synchronisation or its commit).
  if (handle >= 0) fw::dbi_defer_writes(handle, 1);
  bool ok = true;
  std::string start;
  if (seq_count != 0) {
    if (Reserve(handle, "NLSEQUENCE", seq_count, kSequenceWidth, &start, nullptr)) {
      ff::Copy(seq_start, kSequenceWidth + 1, start.c_str());
    } else {
      ok = false;
    }
  }
  if (group_count != 0) {
    if (Reserve(handle, "NLSEQGROUP", group_count, kSequenceWidth, &start, nullptr)) {
      ff::Copy(group_start, kSequenceWidth + 1, start.c_str());
    } else {
      ok = false;
    }
  }
  if (handle >= 0) fw::dbi_defer_writes(handle, 0);
  return ok ? -1 : 0;
}

int syskey_reserve_discrete(const char* name, int count, char* start, char* end, int width) {
  if (count <= 0) return 1;
  file_discrete_begin();
  int handle = -1;
  AOpen(SysdirPath().c_str(), nullptr, fw::kOpenUpdate, &handle, 1, 0);
  std::string first, last;
  bool ok = handle >= 0 && Reserve(handle, name, count, width, &first, &last);
  if (handle >= 0) fw::dbi_close(handle);
  if (ok) {
    ff::Copy(start, static_cast<size_t>(width) + 1, first.c_str());
    ff::Copy(end, static_cast<size_t>(width) + 1, last.c_str());
  }
  file_discrete_commit();
  return ok ? 1 : 0;
}

NltranNumbering::NltranNumbering(int nltran_handle, const char* seq_start,
                                 const char* group_start)
    : handle_(nltran_handle), seq_(seq_start), group_(group_start) {
  seq_.resize(kSequenceWidth, ' ');
  group_.resize(kSequenceWidth, ' ');
}

bool NltranNumbering::Write(const char* work_row, char flag) {
  if (flag == kNlRowNotCopied) return true;
  // Only the ledger row is numbered: the rest of the work row is read as it is.
  char tran[kNltranRowLength];
  std::memcpy(tran, work_row + kWkTran, sizeof tran);
  std::string& counter = flag ? seq_ : group_;
  Advance(&counter, 1);
  ff::Copy(tran + kTrTransNo, kSequenceWidth + 1, counter.c_str());
  NlTranCurrency currency;
  nl_tran_currency_unpack(work_row + kWkCurrency, &currency);
  if (!nltran_write_row(handle_, tran, currency)) return false;
  nl_posting_text_stamps(tran, work_row + kWkExtra, &text_stamped_);
  return true;
}

int nltran_write_numbered(int nltran_handle, const std::vector<const char*>& rows,
                          const char* flags, int flag_count, const char* seq_start,
                          const char* group_start) {
  NltranNumbering numbering(nltran_handle, seq_start, group_start);
  for (size_t at = 0; at < rows.size(); ++at) {
    if (static_cast<int>(at) >= flag_count) return -1;
    if (!numbering.Write(rows[at], flags[at])) return -1;
  }
  return 0;
}

llist* vatreg_list_ptr(llist* list, int op) {
  fw::onfinish(1, ResetVatreg);
  switch (op) {
    case 0:
      g_vatreg_other = list;
      return list;
    case 1:
      return g_vatreg_other;
    case 3:
      g_vatreg_list = list;
      return list;
    case 4:
      return g_vatreg_list;
    default:
      return list;
  }
}

int vatreg_count(int op) {
  fw::onfinish(1, ResetVatreg);
  if (op == 0) g_vatreg_count = 0;
  if (op == 1) ++g_vatreg_count;
  return g_vatreg_count;
}

int vatreg_number(int count, llist* list, const char* counter_key) {
  // A counter key not yet on file starts at 0: the first batch numbers its
  // rows from 000001 and leaves the key behind for the next.
  if (!syskey_exists(counter_key) && fw::syskey_write(counter_key, "000000") != 0) return -1;
  std::string start;
  if (!Reserve(file_handle(kSysdirTable, 2), counter_key, count, kProtocolWidth, &start,
               nullptr)) {
    return -1;
  }
  const bool newer = using_da0370() != 0;
  const int table = newer ? kCevatrgTable : kCevatregTable;
  const int prefix_at = newer ? kCevatrgPrefix : kCevatregPrefix;
  const int number_at = prefix_at + kRegisterPrefixWidth;
  std::vector<char> record(static_cast<size_t>(list->record_size));
  const int length = file_reclen(table);
  if (length < number_at + kProtocolWidth) return -1;
  std::vector<char> row(static_cast<size_t>(length));
  for (char mode = 'F'; ll_read_k0(list, mode, record.data()); mode = 'N') {
    char key[kMaxKeyLength + 1];
    ff::Copy(key, sizeof key, record.data() + kVatregEntryKeyLength);
    const int handle = file_handle(table, 2);
    const char* shown = record.data() + kVatregEntryKeyLength;
    if (handle < 0 || !ReadLocked(handle, shown, row.data(), length, "record_locked")) {
      return -1;
    }
    char ordinal_text[kProtocolWidth + 1];
    ff::CopyMax(ordinal_text, sizeof ordinal_text, row.data() + number_at, 6);
    std::string number = start;
    Advance(&number, std::atoi(ordinal_text));
    char stored[kRegisterPrefixWidth + kProtocolWidth + 1];
    std::snprintf(stored, sizeof stored, "%18.18s%6.6s", row.data() + prefix_at, number.c_str());
    std::memcpy(row.data() + prefix_at, stored, sizeof stored - 1);
    const bool ok = ARewrite(handle, row.data(), length, 0) >= 0;
    fw::dbi_unlock(handle);
    if (!ok) return -1;
  }
  return 0;
}

namespace {

// The supplier row fields the balance update changes.
constexpr int kSupplierRowLength = 1369;
constexpr int kSupplierLastDate = 774;  // 12
constexpr int kSupplierTotals = 836;    // two doubles

}  // namespace

void pl_supp_bal_list_create(llist* list) {
  list->record_size = sizeof(PlSuppBalEntry);
  list->key0_rule = 'U';
  list->key_count = 1;
  list->key_offset[0] = 0;
  list->key_length[0] = kPlSuppBalKeyLength;
  ll_create(list);
}

void pl_supp_bal_add(const char* supplier, double amount, const char* date, const char* our_ref,
                     const char* invoice, llist* list) {
  PlSuppBalEntry entry{};
  ff::CopyMax(entry.supplier, sizeof entry.supplier, supplier, 10);
  if (ll_read_k0(list, 'D', &entry)) {
    entry.amount += amount;
    ll_rewrite(list, &entry);
    return;
  }
  entry = PlSuppBalEntry{};
  ff::CopyMax(entry.supplier, sizeof entry.supplier, supplier, 10);
  entry.amount = amount;
  ff::CopyMax(entry.date, sizeof entry.date, date, 12);
  ff::CopyMax(entry.our_ref, sizeof entry.our_ref, our_ref, 10);
  ff::CopyMax(entry.invoice, sizeof entry.invoice, invoice, 10);
  ll_write(list, &entry);
}

int pl_supp_bal_apply(llist* list, int supplier_handle, int* refused) {
  fw::dbi_unlock(supplier_handle);
  int failed = 0;
  if (refused != nullptr) *refused = 0;
  PlSuppBalEntry entry{};
  std::vector<char> row(kSupplierRowLength);
  for (char mode = 'F'; ll_read_k0(list, mode, &entry); mode = 'N') {
    bool ok = supplier_handle >= 0 && ReadLocked(supplier_handle, entry.supplier, row.data(),
                                                 kSupplierRowLength, "record_locked");
    if (ok) {
      AddAt(row.data(), kSupplierTotals, entry.amount);
      AddAt(row.data(), kSupplierTotals + 8, entry.amount);
      std::memset(row.data() + kSupplierLastDate, 0, 12);
      ff::CopyMax(row.data() + kSupplierLastDate, 12, entry.date, 11);
      ok = ARewrite(supplier_handle, row.data(), kSupplierRowLength, 0) >= 0;
      if (!ok && refused != nullptr) ++*refused;
      fw::dbi_unlock(supplier_handle);
    }
    if (!ok) {
      ++failed;
      fw::printfld("supplier_error", "supplier_no_error", entry.supplier, "invoice_no_error",
                   entry.invoice, "ourref_no_error", entry.our_ref, nullptr);
    }
  }
  return failed;
}

int syskey_set_yesno(const char* name, int value) {
  const char* wanted = value ? "YES" : "NO";
  // The read without lock answers for a flag that is set already and for a
  // missing key; only a flag to change is read again, with lock.
  int missing = 0;
  const char* now = fw::syskey(name, syskey_mode_flags("00"), nullptr, &missing);
  if (missing) return 0;
  if (std::strcmp(now, wanted) == 0) return -1;
  const int handle = file_handle(kSysdirTable, 2);
  char row[kSysdirRowLength] = {};
  if (!ReadKey(handle, name, row)) return 0;
  ff::Copy(row + kSysdirValueOffset, kSysdirValueLength + 1, wanted);
  const bool ok = ARewrite(handle, row, kSysdirRowLength, 0) >= 0;
  fw::dbi_unlock(handle);
  return ok ? -1 : 0;
}

namespace {

// "sysdir.m" kept open for the balance flags' check (PostgreSQL), with the
// filter of the flags still to change among the names last asked for: set
// once while the handle stays open, so that each check is one read.
struct FlagCheck {
  NlKeptTable kept;
  std::string condition;
};
FlagCheck g_flag_check;

void ForgetFlagCheck() { g_flag_check.condition.clear(); }
const fw::RunStateReset kForgetFlagCheck(&ForgetFlagCheck);

// 1 when a key among those of `condition` is still to change, 0 when none
// is, -1 when the check could not be made.
int FlagsToChange(const std::string& condition) {
  const std::string path = SysdirPath();
  const bool fresh = g_flag_check.kept.handle < 0 || g_flag_check.kept.path != path;
  const int handle = nl_kept_open(&g_flag_check.kept, path, fw::kOpenRead);
  if (handle < 0) return -1;
  if (fresh || g_flag_check.condition != condition) {
    g_flag_check.condition.clear();
    if (fw::DBFilter(handle, condition.c_str()) != 0) return -1;
    g_flag_check.condition = condition;
  }
  char key[kMaxKeyLength + 1] = {};
  char row[kSysdirRowLength];
  if (fw::dbi_read(handle, fw::kReadFirst, key, 1, 0, row, kSysdirRowLength)) return 1;
  const int status = *fw::Geterrcode();
  return status == fw::kStatusEndOfFile || status == fw::kStatusMissing ? 0 : -1;
}

}  // namespace

int syskeys_no_check(const char* const* names, int count) {
  // A run that posts one document after another finds the flags set from
  // its first posting on: on PostgreSQL one read (a round trip) tells
  // whether any is still to change, instead of a read of each. SQLite reads
  // a key through its index for less than the filter's pass over the
  // table.
  if (count <= 1) return -1;
  const std::string engine = fw::company_engine();
  if (engine.empty() || engine == "sqlite") return -1;
  std::string list;
  for (int i = 0; i < count; ++i) {
    std::string name = names[i] != nullptr ? names[i] : "";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    list += std::string(i ? ", '" : "'") +
            fw::DBStringToSQL(name.c_str(), static_cast<int>(name.size())) + "'";
  }
  // The error cell stays as the caller left it, as the key reads leave it.
  const int saved = *fw::Geterrcode();
  const int to_change = FlagsToChange("name in (" + list + ") and (value is null or value <> 'NO')");
  *fw::Geterrcode() = saved;
  return to_change;
}

void syskeys_set_no_checked(const char* const* names, int count, int checked) {
  if (count <= 0 || checked == 0) return;
  // A flag to change (or a check not made) goes the usual way, read again
  // one by one.
  for (int i = 0; i < count; ++i) syskey_set_yesno(names[i], 0);
}

void syskeys_set_no(const char* const* names, int count) {
  if (count <= 0) return;
  syskeys_set_no_checked(names, count, syskeys_no_check(names, count));
}

int int_identity(int, int b, int, int) { return b; }

}  // namespace tp
