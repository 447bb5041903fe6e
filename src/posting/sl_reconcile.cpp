/*
 * Works in two passes over the rows of one invoice. The first reads without locks, adds up both
 * totals and remembers the line that would take a difference. If the totals disagree, the second
 * pass locks, changes and rewrites each row inside a transaction, or inside a savepoint when the
 * caller already has one open. The messages are built only after that has been committed or
 * released.
 */
#include "posting/sl_reconcile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "posting/slipst.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {
namespace {

namespace inv = slinvpost;

constexpr int kBatchTable = 156;

// The doubles lie at byte offsets that need not be aligned, so they are copied out instead of read
// through a pointer.
double LineAt(const char* row, int base, int slot) {
  double v = 0;
  std::memcpy(&v, row + base + slot * 8, sizeof v);
  return v;
}

void PutLine(char* row, int base, int slot, double v) {
  std::memcpy(row + base + slot * 8, &v, sizeof v);
}

// A line type takes two bytes per slot; only the first one decides.
bool Goods(const char* row, int slot) { return row[inv::kLineTypes + slot * 2] == 'G'; }

// Restores the caller's application on every way out.
class AppScope {
 public:
  AppScope() {
    fw::saveapp();
    fw::setapp("sl", "system");
  }
  ~AppScope() { fw::restapp(); }
  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;
};

// Reads the invoice's rows one after the other from the start; `visit`
// gets each row and its key and returns false to stop. False when a row
// could not be read with its lock (or `visit` stopped).
template <typename Visit>
bool EachRow(int handle, const char* document, int lock, Visit visit) {
  // The end of the rows counts as success, and so does an invoice without rows; `visit` is then
  // not called at all.
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", document);
  ARead(handle, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(inv::kRowLength + 1, '\0');
  while (ARead(handle, fw::kReadNext, key, 1, 0, row.data(), inv::kRowLength) >= 0 &&
         std::strncmp(row.data(), document, inv::kDocKey) == 0) {
    // The next step continues from the key of the row just read, its first 28 characters: the
    // document and the page.
    std::snprintf(key, sizeof key, "%.28s", row.data());
    if (lock != 0) {
      // The locking read gets its own copy of the key, so the place in the sequence stays as it
      // was. It fills `row` again, so `visit` changes the contents as they are under the lock.
      char locked[kMaxKeyLength + 1];
      std::snprintf(locked, sizeof locked, "%s", key);
      if (ARead(handle, fw::kReadDirect, locked, 1, 1, row.data(), inv::kRowLength) < 0) {
        return false;
      }
    }
    if (!visit(row.data())) return false;
  }
  return true;
}

}  // namespace

int reconcile_invoice(int handle, cur_conv* conversion, const char* batch, const char* customer,
                      const char* item, int popup, int log) {
  AppScope app;
  const int h = handle >= 0 ? handle : file_handle(kBatchTable, 4);
  if (h < 0) return 0;
  char document[inv::kDocKey + 1];
  // Padding and cutting each part to its width gives the exact bytes the rows start with, which
  // the prefix comparison in EachRow relies on.
  std::snprintf(document, sizeof document, "%-6.6s%-8.8s%-10.10s", batch, customer, item);
  const std::string base = syskey_val("BASECURR", "01");
  const int decimals = curr_dec_places(base.c_str(), -1);

  double local_total = 0;
  double total = 0;
  bool goods_seen = false;
  bool any = false;
  std::string target_row;  // key of the row of the remembered line
  int target_page = 0;
  int target_slot = 0;
  double target_size = 0;
  EachRow(h, document, 0, [&](const char* row) {
    for (int slot = 0; slot < inv::kSlots; ++slot) {
      const double local = LineAt(row, inv::kLineBase, slot);
      // The local sum is rounded after each addition so that binary fractions do not build up over
      // many lines.
      local_total = fw::veskround(local_total + local, decimals);
      total += LineAt(row, inv::kLineValues, slot);
      const bool goods = Goods(row, slot);
      if (goods_seen && !goods) continue;
      const double size = std::fabs(local);
      // The first goods line displaces any other line, however large; after that only a larger
      // goods line does, and of equal ones the first stays. With tax 50, goods 20 and goods -30
      // the choice moves from 50 to 20 and ends at -30, as sizes are compared without sign.
      if (!any || (goods && !goods_seen) || size > target_size) {
        any = true;
        goods_seen = goods_seen || goods;
        target_row.assign(row, 28);
        target_page = std::atoi(std::string(row + inv::kDocKey + 1, 3).c_str());
        target_slot = slot;
        target_size = size;
      }
    }
    return true;
  });
  // Even an empty slot sets `any`, so it is still false only when the invoice has no rows.
  if (!any) return 0;

  const double converted = cur_convert(total, conversion, -1);
  // The tolerance keeps noise in the doubles from counting as a difference. Three lines of 33.33
  // against a converted total of 100.00 leave 0.01, and the chosen line becomes 33.34.
  if (std::fabs(converted - local_total) < 1e-9) return 0;
  const double difference = fw::veskround(converted - local_total, decimals);

  // All rows change or none: a row that cannot be locked or rewritten
  // takes back the rows already rewritten, and the invoice is reported as
  // not reconciled.
  const bool own = !fw::dbi_in_transaction();
  // Inside a caller's transaction a savepoint is used, so that a failure here takes back these
  // rewrites and not the caller's earlier work.
  const bool begun = own ? fw::dbi_beginx() == 0 : fw::dbi_savepointx() == 0;
  const bool rewritten = begun && EachRow(h, document, 1, [&](char* row) {
    PutLine(row, inv::kBaseValue, 0, converted);
    // Every row gets the converted total, but only the row with the remembered key gets the
    // difference, so it is added once.
    if (target_row.compare(0, 28, row, 28) == 0) {
      PutLine(row, inv::kLineBase, target_slot,
              LineAt(row, inv::kLineBase, target_slot) + difference);
    }
    return ARewrite(h, row, inv::kRowLength, 0) >= 0;
  });
  if (!rewritten) {
    // When the start itself failed there is nothing to take back, and neither call is made.
    if (begun && own) fw::dbi_abortx();
    if (begun && !own) fw::dbi_rollback_savepointx();
    return -1;
  }
  if ((own ? fw::dbi_commitx() : fw::dbi_release_savepointx()) != 0) return -1;

  if (popup != 0 || log != 0) {
    const std::string fmt = curr_amount_fmt(base.c_str(), -1);
    auto amount = [&](double v) {
      char text[64];
      std::snprintf(text, sizeof text, fmt.c_str(), v);
      // The format pads to 20 places; the message needs only the digits.
      const char* digits = text;
      while (*digits == ' ') ++digits;
      return std::string(digits);
    };
    char page[16];
    char line[16];
    std::snprintf(page, sizeof page, "%d", target_page);
    // Slots count from 0, the line in the message from 1.
    std::snprintf(line, sizeof line, "%d", target_slot + 1);
    // Codes without their padding, so that the text fits one pop-up line.
    auto code = [](const char* text, int width) {
      std::string s(text, strnlen(text, static_cast<size_t>(width)));
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    // These strings own the text that the pointers below refer to, so they must live until both
    // messages are made.
    const std::string bs = code(batch, 6), cs = code(customer, 8), is = code(item, 10);
    const char* b = bs.c_str();
    const char* c = cs.c_str();
    const char* i = is.c_str();
    const std::string diff = amount(difference), local = amount(local_total),
                      conv = amount(converted);
    const std::string text = fw::fmsg("reconcile_invoice", b, c, i, page, line, diff.c_str(),
                                      local.c_str(), conv.c_str(), nullptr);
    if (popup != 0) fw::fpopmsg("reconcile_invoice", b, c, i, page, line, diff.c_str(),
                                local.c_str(), conv.c_str(), nullptr);
    if (log != 0) fw::printlog(text.c_str(), nullptr);
  }
  return 1;
}

}  // namespace tp
