/*
 * Builds history rows and work-table rows from raw records laid out at fixed byte offsets. Each
 * writer fills a zeroed row through the helpers of cashbook/cb_history.h, puts the key over its
 * start, and then writes it. A history transaction and its distribution rows share a key layout of
 * bank, year, month and number, so the number returned for the transaction is the one to pass on
 * for its distributions.
 */
#include "cashbook/cb_history_update.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_history.h"
#include "cashbook/cb_posting.h"
#include "foundation/features.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/text.h"
#include "table/cash_key_codecs.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kCbdisthTable = 407;
constexpr int kUpdateSlot = 2;
constexpr int kCbbatchType = 34;
constexpr int kCbbatchFlags = 1519;  // "G"/"V" of the ten lines, 2 apart

// The doubles lie at offsets such as 34 that need not be aligned, so their bytes are copied
// instead of being read through a cast pointer.
double GetD(const char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void PutD(char* p, double v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

int cb_hist_tran_put(const char* tran_row, char kind, int number) {
  using namespace cbtranhrow;
  char currency[kCurrencyRecord] = {};
  std::vector<char> row(kRowLength + 1, '\0');
  // With a number given, this first fill serves to obtain the bank, year and month of the key; the
  // row itself is not written.
  cb_hist_fill_tran(row.data(), tran_row);
  if (number > 0) {
    CbtranhKey k{};
    cbtranh_key_unpack(row.data() + kKey, &k);
    // The remainder keeps the number within the five digits of the key: 123456 becomes 23456.
    std::snprintf(k.fourth, sizeof k.fourth, "%d", (number % 100000 + 100000) % 100000);
    char key[kMaxKeyLength + 1] = {};
    cbtranh_key_pack(key, &k);
    char read_key[kMaxKeyLength + 1] = {};
    // The read gets its own copy of the key, because the buffer it takes is writable and the
    // original is needed again after the refill.
    std::snprintf(read_key, sizeof read_key, "%s", key);
    std::vector<char> old(kRowLength + 1, '\0');
    if (file_read(kTable, kUpdateSlot, 'D', 1, read_key, 1, old.data(), 0) != 1) return number;
    // Fill the row read again from the transaction, keeping its key.
    cb_hist_fill_tran(old.data(), tran_row);
    // Clearing the field first leaves NULs behind a shorter key, and copying at most 25 bytes
    // keeps its last byte NUL.
    std::memset(old.data() + kKey, 0, 26);
    std::memcpy(old.data() + kKey, key, std::min<size_t>(std::strlen(key), 25));
    file_rewrite(kTable, kUpdateSlot, old.data());
    file_unlock(kTable, kUpdateSlot);
    return number;
  }
  std::memset(row.data(), 0, kRowLength);
  cb_hist_fill_tran(row.data(), tran_row);
  row[kKind] = kind;
  row[kKind + 1] = '\0';
  return cb_history_next(row.data(), currency);
}

int cb_hist_dist_put(const char* record, int number, const char* period_code) {
  std::vector<char> row(kCbDistRowLength + 1, '\0');
  cb_hist_fill_dist(row.data(), record);
  CbtranhKey k{};
  std::snprintf(k.first, sizeof k.first, "%.16s", record + cbdist::kBank);
  for (char* p = k.first + std::strlen(k.first); p > k.first && p[-1] == ' ';) *--p = '\0';
  std::snprintf(k.second, sizeof k.second, "%.2s", period_code);
  // A period code "0512" gives "05" and "12"; one of two characters or fewer leaves the third part
  // empty.
  std::snprintf(k.third, sizeof k.third, "%.2s", std::strlen(period_code) > 2 ? period_code + 2 : "");
  std::snprintf(k.fourth, sizeof k.fourth, "%d", (number % 100000 + 100000) % 100000);
  char key[kMaxKeyLength + 1] = {};
  cbdisth_key_pack(key, &k);
  std::memcpy(row.data(), key, std::min<size_t>(std::strlen(key), kCbDistKey));
  if (using_da0659()) {
    char* part = row.data() + kCbDistKey;
    const double first = GetD(part + cbdist::kAmount);
    // Amounts of 100 and 125 give a rate of 1.25; a first amount of 0 gives rate 0 instead of a
    // division by zero.
    const double rate = first != 0 ? GetD(part + cbdist::kAmount2) / first : 0;
    PutD(part + cbdist::kRate, fw::veskround(rate, 9));
  }
  return file_write(kCbdisthTable, kUpdateSlot, row.data(), 0);
}

int cb_hist_batch_dist(const char* record, const char* batch_row, const CbDistLineTexts* lines,
                       int index) {
  std::vector<char> row(kCbDistWorkLength + 1, '\0');
  char* dist = row.data() + kCbDistWorkKey;
  cb_hist_fill_dist(dist, record);
  char* part = dist + kCbDistKey;
  // Without a line table, or with an index outside 0-9, the texts and flag taken from the record
  // stay.
  if (lines && index >= 0 && index < 10) {
    std::snprintf(part + cbdist::kText1, 21, "%.20s", lines->text1[index]);
    std::snprintf(part + cbdist::kText2, 21, "%.20s", lines->text2[index]);
    std::snprintf(part + cbdist::kFlag, 2, "%.1s", batch_row + kCbbatchFlags + 2 * index);
  }
  CbbatchKey bk{};
  cbbatch_key_unpack(batch_row, &bk);
  auto trim = [](const char* s) {
    const char* b = s;
    while (*b == ' ') ++b;
    std::string t(b);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
  };
  const std::string account = batch_row[kCbbatchType] == 'P' ? trim(bk.third) : std::string();
  // The parts are padded to 8, 10 and 8 characters, so the key is 26 long and its NUL falls on the
  // byte just before the distribution part.
  std::snprintf(row.data(), kCbDistWorkKey, "%-8.8s%-10.10s%-8.8s", trim(bk.batch).c_str(),
                trim(bk.second).c_str(), account.c_str());
  const int handle = cb_hist_work_table(3);
  if (handle < 0) return 0;
  return AWrite(handle, row.data(), kCbDistWorkLength, 0) >= 0 ? 1 : 0;
}

}  // namespace tp
