/*
 * Dumps the project commitment table to a text file for reading by eye. com_audit_file opens the
 * file, places a blank key ahead of the rows and reads forward, handing each row to WriteRow.
 * WriteRow expands the row's four packed keys into separate fields, prints them under labels and
 * then prints the data columns. The shapes Key7 and Key3 must match the unpack routines called,
 * since FieldOf finds a field purely from the widths.
 */
#include "projects/com_audit.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/dates.h"
#include "framework/files.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "projects/com_rows.h"
#include "projects/com_summaries.h"
#include "table/accessors.h"
#include "table/key_codecs.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr const char* kFileName = "prcom.out";

// The fields of an unpacked key structure of the seven-field shape (keys 1
// and 2) and of the three-field shape (keys 3 and 4); every field comes back
// at its full width, blank-padded.
using Key7 = RkShape<20, 20, 6, 1, 10, 4, 6>;
using Key3 = RkShape<10, 4, 6>;

// The start of field `n` in a key structure of `widths`.
template <typename Shape>
const char* FieldOf(const char* ks, int n) {
  // An unpacked field takes its width plus one byte. In Key7 field 2 therefore starts at 21 + 21 =
  // 42, and in Key3 at 11 + 5 = 16. `n` must be below the number of fields in the shape.
  int at = 0;
  for (int i = 0; i < n; ++i) at += Shape::kWidths[i] + 1;
  return ks + at;
}

const char* StageText(const char* stage) {
  // Any stage but '1', a blank one included, prints as an order. The text brings its own newline,
  // so callers add none.
  return stage[0] == '1' ? "REQUISITION\n" : "ORDER\n";
}

void WriteRow(FILE* f, const char* row) {
  char k1[Key7::kStructSize], k2[Key7::kStructSize];
  char k3[Key3::kStructSize], k4[Key3::kStructSize];
  rk_unpack_20_20_6_1_10_4_6(row + prcorow::kKey1, k1);
  rk_unpack_20_20_6_1_10_4_6b(row + prcorow::kKey2, k2);
  rk_unpack_10_4_6(row + prcorow::kKey3, k3);
  rk_unpack_10_4_6b(row + prcorow::kKey4, k4);
  auto f1 = [&](int n) { return FieldOf<Key7>(k1, n); };
  auto f2 = [&](int n) { return FieldOf<Key7>(k2, n); };
  auto f3 = [&](int n) { return FieldOf<Key3>(k3, n); };
  auto f4 = [&](int n) { return FieldOf<Key3>(k4, n); };

  std::fprintf(f, "%s\n", std::string(80, '-').c_str());
  std::fputs("KEY 1   :- \n\n", f);
  std::fprintf(f, "PROJECT :- |%s|\n", f1(0));
  std::fprintf(f, "EXPENSE :- |%s|\n", f1(1));
  std::fprintf(f, "PERIOD  :- |%s|\n", f1(2));
  std::fputs("TYPE    :- ", f);
  std::fputs(StageText(f1(3)), f);
  std::fprintf(f, "REQ/ORDER :-|%s|\n", f1(4));
  std::fprintf(f, "LINE NO   :-|%s|\n", f1(5));
  std::fprintf(f, "SEQ  NO   :-|%s|\n\n\n", f1(6));

  // Key 2 leads with the expense code.
  std::fputs("KEY 2   :-  \n\n", f);
  std::fprintf(f, "EXPENSE :- |%s|-\n", f2(0));
  std::fprintf(f, "PROJECT :- |%s|-\n", f2(1));
  std::fprintf(f, "PERIOD  :- |%s|\n", f2(2));
  std::fputs("TYPE    :- ", f);
  std::fputs(StageText(f2(3)), f);
  std::fprintf(f, "REQ/ORDER :-|%s|\n", f2(4));
  std::fprintf(f, "LINE NO   :-|%s|\n", f2(5));
  std::fprintf(f, "SEQ  NO   :-|%s|\n\n\n", f2(6));

  std::fputs("KEY 3:- \n\n", f);
  std::fprintf(f, "REQUISITION/ORDER :- |%s|\n", f3(0));
  std::fprintf(f, "LINE NO :-|%s|\n", f3(1));
  std::fprintf(f, "SEQ  NO :-|%s|\n\n\n", f3(2));

  std::fputs("KEY 4:- \n\n", f);
  std::fprintf(f, "REQUISITION :- |%s|\n", f4(0));
  std::fprintf(f, "LINE NO :-|%s|\n", f4(1));
  std::fprintf(f, "SEQ  NO :-|%s|\n\n\n", f4(2));

  using comrow::GetD;
  using comrow::GetI;
  using comrow::GetT;
  std::fputs("DATA :-\n\n", f);
  std::fprintf(f, "TRANS TYPE  :- |%s|\n", GetT(row, prcorow::kTranstype, 2).c_str());
  std::fprintf(f, "SOURCE      :- |%s|\n", GetT(row, prcorow::kSource, 3).c_str());
  std::fprintf(f, "FULFILLED   :- |%s|\n", GetT(row, prcorow::kFulfilled, 2).c_str());
  std::fprintf(f, "G/L CODE    :- |%s|\n", GetT(row, prcorow::kGlCode, 17).c_str());
  std::fprintf(f, "PERIOD      :- |%s|\n", GetT(row, prcorow::kPoPeriod, 3).c_str());
  std::fprintf(f, "YEAR        :- |%s|\n", GetT(row, prcorow::kYear, 3).c_str());
  std::fprintf(f, "GRN/INV/NO  :- |%s|\n", GetT(row, prcorow::kGrninvno, 11).c_str());
  std::fprintf(f, "DESCRIPTION :- |%s|\n", GetT(row, prcorow::kDescription, 41).c_str());
  std::fprintf(f, "CURRENCY    :- |%s|\n", GetT(row, prcorow::kCurrency, 4).c_str());
  char date[16] = "";
  const int day = GetI(row, prcorow::kTransdate);
  // Day 0 stands for no date: the buffer stays empty and nothing is printed between the bars.
  if (day != 0) fw::datconv(date, day);
  std::fprintf(f, "TRANSDATE :- |%s|\n", date);
  std::fprintf(f, "EXCHANGE RATE        :- %f\n", GetD(row, prcorow::kExrate));
  std::fprintf(f, "TRANSCTION VALUE     :- %f\n", GetD(row, prcorow::kTransvalue));
  std::fprintf(f, "BASE VALUE           :- %f\n", GetD(row, prcorow::kBasevalue));
  std::fprintf(f, "TRANSCTION O/S VALUE :- %f\n", GetD(row, prcorow::kOsTransvalue));
  std::fprintf(f, "BASE O/S VALUE       :- %f\n", GetD(row, prcorow::kOsBasevalue));
}

}  // namespace

int com_audit_file() {
  FILE* f = fw::topen(kFileName, "w+");
  // `f` is not tested again further down, so the abort call must not come back.
  if (f == nullptr) {
    fw::poplist("Failed to open prcom.out", nullptr);
    // The run ends as a failure: nothing was written.
    fw::aborterr("Failed to open prcom.out");
  }
  fw::popup("Writing audit file", nullptr);
  std::fputs("\n\t\tPROJECT COMMITMENTS RECORDS :-\n\n", f);
  std::fflush(f);

  // Reads copy the whole key back, up to the longest key of any table.
  char key[kMaxKeyLength + 1] = {};
  // The first key is 20 + 20 + 6 + 1 + 10 + 4 + 6 = 67 characters. Blanks sort ahead of printable
  // text, so the walk starts at the first row, and byte 67 keeps the zero of the initialiser as
  // terminator.
  std::memset(key, ' ', 67);
  // Sets the position on slot 3 from which the 'N' reads below go on; another use of slot 3 inside
  // the loop would move it.
  prco_findkey(key, 3, 'D', 1);
  char row[prcorow::kRecordLength];
  while (prco_read(row, 0, 3, 'N', 1, key) == 1) WriteRow(f, row);

  fw::popdown();
  fw::poplist("Write to audit finished !!", nullptr);
  return fw::tclose(f);
}

}  // namespace tp
