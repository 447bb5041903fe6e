/*
 * Builds the fixed-width keys of the contract tables and cuts single parts back out of them. An
 * extractor is a list of spots, one for each table it knows; Extract looks up the table and copies
 * that stretch of the key. A builder formats its parts to their widths, joins them and copies the
 * result into a static buffer of its own. The two sides share no table of layouts, so a changed
 * width has to be carried through both the builder and the positions in the spot lists.
 */
#include "table/rb_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "foundation/base_helpers.h"
#include "framework/messages.h"
#include "framework/program.h"
#include "framework/text.h"
#include "table/catalogue.h"

namespace tp {
namespace {

// Where a part lies in the key of one table (position from 1).
struct Spot {
  // Table number, or 0 for a filler entry, which RB_RANGE produces beyond the end of a short range
  // and Extract passes over.
  int table;
  int position;
  // Must not exceed the size given to the extractor, whose buffer has room for that many
  // characters and a NUL.
  int length;
};

using Spots = std::initializer_list<Spot>;

// The spots of a part over the tables first..last, all at the same place.
#define RB_RANGE(first, last, pos, len)                                               \
  Spot{first, pos, len}, Spot{(first) + 1 <= (last) ? (first) + 1 : 0, pos, len},     \
      Spot{(first) + 2 <= (last) ? (first) + 2 : 0, pos, len},                        \
      Spot{(first) + 3 <= (last) ? (first) + 3 : 0, pos, len},                        \
      Spot{(first) + 4 <= (last) ? (first) + 4 : 0, pos, len},                        \
      Spot{(first) + 5 <= (last) ? (first) + 5 : 0, pos, len},                        \
      Spot{(first) + 6 <= (last) ? (first) + 6 : 0, pos, len},                        \
      Spot{(first) + 7 <= (last) ? (first) + 7 : 0, pos, len}

// Copies the part of `key` that `table`'s spot names into `out` (length + 1
// bytes); unknown table: the "File not defined" box and "".
const char* Extract(const char* routine, Spots spots, const char* key, int table, char* out) {
  // The first spot with the table's number decides, so a second one for the same table would have
  // no effect.
  for (const Spot& s : spots) {
    // The test for 0 keeps a request for table 0 from matching a filler entry and returning a part
    // of no real table.
    if (s.table != table || s.table == 0) continue;
    // A null key counts as an empty one and gives a part of blanks, not an error.
    const size_t have = key != nullptr ? std::strlen(key) : 0;
    // Positions count from 1 and the array from 0: a part at position 16 with length 10 takes
    // key[15] to key[24].
    const size_t from = static_cast<size_t>(s.position - 1);
    size_t n = 0;
    // Stops at the end of the key as well as at the end of the part, so a short key is not read
    // beyond its NUL.
    for (; n < static_cast<size_t>(s.length) && from + n < have; ++n) out[n] = key[from + n];
    // A key shorter than the part gives blanks for the missing characters.
    for (; n < static_cast<size_t>(s.length); ++n) out[n] = ' ';
    out[s.length] = 0;
    return out;
  }
  file_not_defined(routine, table, out);
  // Emptied after the box has been shown, so the caller gets "" whatever the buffer held before.
  out[0] = 0;
  return out;
}

// Defines one extractor with a static buffer of its own. The function's name is also turned into
// text, for the box about an unknown table. For a known table the result has the full width of the
// part, trailing blanks included, so callers must not expect trimmed text.
#define RB_EXTRACTOR(name, size, ...)                           \
  const char* name(const char* key, int table) {                \
    static char out[(size) + 1];                                \
    return Extract(#name, Spots{__VA_ARGS__}, key, table, out); \
  }

// The abort after aborterr guarantees that control does not come back, as noreturn promises;
// Number and Zero6 rely on it and go on to return their text unchecked.
[[noreturn]] void TooLong(const char* builder, const std::string& text) {
  fw::aborterr(fw::fmsg("rb_key_number_too_long", builder, text.c_str(), nullptr));
  std::abort();
}

// A number right-aligned in `width` (EncodeSequenceNumber).
std::string Number(const char* builder, double value, int width) {
  // The text comes back aligned to the width; the next line refuses one that has outgrown it, such
  // as 1000 in a part of 3 characters.
  std::string text = EncodeSequenceNumber(value, width);
  if (static_cast<int>(text.size()) > width) TooLong(builder, text);
  return text;
}

// A long zero-filled in 6 digits.
std::string Zero6(const char* builder, long value) {
  char text[32];
  // Pads with zeros to at least 6 characters but does not cut: 1231 gives "001231", while 1234567
  // keeps its 7 digits and is refused below. A minus sign takes one of the places, so -5 gives
  // "-00005" and passes.
  std::snprintf(text, sizeof text, "%0*ld", 6, value);
  if (std::strlen(text) > 6) TooLong(builder, text);
  return text;
}

// The width is given twice, once to pad with blanks and once to cut, so the result has exactly
// that many characters. A null value gives a part of blanks. The local buffer limits the width to
// 63; the widest part used here is 20.
std::string Text(const char* value, int width) {
  char text[64];
  std::snprintf(text, sizeof text, "%-*.*s", width, width, value != nullptr ? value : "");
  return text;
}

// The band arrives as text but is stored as a right-aligned number of 3 characters, so "7" becomes
// two blanks and 7. A null or empty band counts as 0.
std::string Band(const char* builder, const char* band) {
  // Tested before the conversion, because atof would keep only what reads as a number and the high
  // band would be lost.
  if (band != nullptr && std::strcmp(band, fw::HighChar(3)) == 0) return band;
  return Number(builder, std::atof(band != nullptr ? band : ""), 3);
}

// Copies the built key into the builder's buffer.
const char* Put(char* out, size_t size, const std::string& key) {
  // A key longer than the buffer would be cut here without a message, so the length given to
  // RB_BUILD has to be the sum of the part widths.
  std::snprintf(out, size, "%s", key.c_str());
  return out;
}

// Forms the whole body of a builder. The expression is finished as a string before the static
// buffer is written, so a part may come from an extractor or even from the same builder's previous
// result. The variable self carries the builder's name to the message about a number that is too
// long.
#define RB_BUILD(length, expr)                \
  static char out[(length) + 1];              \
  [[maybe_unused]] const char* self = __func__; \
  return Put(out, sizeof out, expr)

}  // namespace

// Tables 161 and 162 start with a run id of 10 characters, which moves their contract to position
// 11. Table 126 is read in two layouts: the plain extractors follow rb_key_15_8_10_10_10_10_10_n5,
// where the system starts at 15+8+10+10+1 = 44, and the Extract2 ones follow
// rb_key_15_8_10_10_10_10_n6, which has no charge, so the system starts at 34. Choosing the wrong
// family gives a neighbouring part without any message.
RB_EXTRACTOR(ExtractContract, 15, RB_RANGE(105, 112, 1, 15), RB_RANGE(115, 117, 1, 15),
             Spot{119, 1, 15}, Spot{126, 1, 15}, Spot{161, 11, 15}, Spot{162, 11, 15})
RB_EXTRACTOR(Extract2Contract, 15, Spot{126, 1, 15})
RB_EXTRACTOR(ExtractCoverageContract, 15, RB_RANGE(108, 112, 1, 15), Spot{119, 1, 15})
RB_EXTRACTOR(ExtractCoverageGroup, 10, RB_RANGE(107, 112, 16, 10), Spot{119, 16, 10},
             RB_RANGE(115, 117, 24, 10), Spot{126, 24, 10}, Spot{161, 26, 10},
             Spot{162, 26, 10})
RB_EXTRACTOR(Extract2CoverageGroup, 10, Spot{126, 24, 10})
RB_EXTRACTOR(ExtractUser, 8, Spot{106, 16, 8}, RB_RANGE(115, 117, 16, 8), Spot{126, 16, 8},
             Spot{129, 1, 8})
RB_EXTRACTOR(Extract2User, 8, Spot{126, 16, 8})
RB_EXTRACTOR(ExtractActivity, 20, Spot{109, 26, 20})
RB_EXTRACTOR(ExtractCharge, 10, RB_RANGE(110, 112, 26, 10), Spot{126, 34, 10},
             Spot{161, 36, 10}, Spot{162, 36, 10})
RB_EXTRACTOR(ExtractPriceCat, 10, Spot{111, 36, 10}, Spot{112, 36, 10}, Spot{119, 26, 10},
             Spot{161, 46, 10}, Spot{162, 46, 10}, Spot{kRbPriceCategoryAlone, 1, 10})
RB_EXTRACTOR(ExtractPriceCatAndDate, 16, Spot{111, 36, 16}, Spot{112, 36, 16})
RB_EXTRACTOR(ExtractPriceBand, 3, Spot{112, 52, 3}, Spot{162, 62, 3})
RB_EXTRACTOR(ExtractSystem, 10, Spot{113, 1, 10}, Spot{114, 1, 10}, Spot{118, 1, 10},
             Spot{148, 1, 10}, Spot{115, 34, 10}, Spot{117, 34, 10}, Spot{126, 44, 10})
RB_EXTRACTOR(Extract2System, 10, Spot{126, 34, 10})
RB_EXTRACTOR(ExtractComponent, 10, Spot{114, 11, 10}, Spot{118, 11, 10}, Spot{148, 11, 10},
             Spot{115, 44, 10}, Spot{117, 44, 10}, Spot{126, 64, 10})
RB_EXTRACTOR(Extract2Component, 10, Spot{126, 44, 10})
RB_EXTRACTOR(ExtractEquipComponent, 10, Spot{126, 54, 10})
RB_EXTRACTOR(ExtractSerial, 20, Spot{117, 1, 20}, Spot{147, 11, 20}, Spot{148, 11, 20})
RB_EXTRACTOR(ExtractUsageSequence, 6, Spot{117, 64, 6})
RB_EXTRACTOR(Extract2UsageSequence, 6, Spot{126, 64, 6})
RB_EXTRACTOR(ExtractWarnSequence, 6, Spot{146, 11, 6})
RB_EXTRACTOR(ExtractChargeRunId, 10, Spot{118, 1, 10}, Spot{146, 1, 10})
RB_EXTRACTOR(ExtractItemSequence, 5, Spot{123, 21, 5})
RB_EXTRACTOR(ExtractMeterCardNumber, 10, Spot{118, 11, 10})
RB_EXTRACTOR(ExtractActualNumber, 5, Spot{126, 74, 5})
RB_EXTRACTOR(ExtractModel, 10, Spot{122, 1, 10}, Spot{123, 1, 10}, Spot{147, 1, 10},
             Spot{148, 1, 10})
RB_EXTRACTOR(ExtractUsageType, 10, Spot{117, 54, 10}, Spot{126, 54, 10}, Spot{118, 27, 10},
             Spot{122, 11, 10}, Spot{123, 11, 10})
RB_EXTRACTOR(Extract2UsageType, 10, Spot{126, 54, 10})
RB_EXTRACTOR(ExtractComponentHistorySequence, 6, Spot{148, 27, 6})
RB_EXTRACTOR(ExtractGLSetCode, 10, Spot{142, 1, 10})
RB_EXTRACTOR(ExtractIncreaseRunId, 10, Spot{161, 1, 10}, Spot{162, 1, 10})

long ExtractPriceCatDate(const char* key, int table) {
  static char out[7];
  // The date follows the price category: in table 111 it starts at 15+10+10+10+1 = 46, and in
  // tables 161 and 162 the run id in front moves it to 56.
  Extract("ExtractPriceCatDate",
          Spots{Spot{111, 46, 6}, Spot{112, 46, 6}, Spot{161, 56, 6}, Spot{162, 56, 6},
                Spot{kRbPriceCategoryAlone, 11, 6}},
          key, table, out);
  // Base 10 is given so that leading zeros do not make the number octal. Blanks from a short key
  // and the empty text of an unknown table both give 0.
  return std::strtol(out, nullptr, 10);
}

long ExtractEffectiveDate(const char* key, int table) {
  static char out[7];
  // In tables 118 and 148 the date comes after two parts of 10 characters, hence position 21.
  Extract("ExtractEffectiveDate", Spots{Spot{118, 21, 6}, Spot{148, 21, 6}, Spot{161, 56, 6}},
          key, table, out);
  // A result of 0 can mean a zero date, a key too short to reach the date, or an unknown table.
  return std::strtol(out, nullptr, 10);
}

const char* rb_key_15_8(const char* contract, const char* user) {
  RB_BUILD(23, Text(contract, 15) + Text(user, 8));
}
const char* rb_key_15_10(const char* contract, const char* group) {
  RB_BUILD(25, Text(contract, 15) + Text(group, 10));
}
// Same layout as rb_key_15_10, but with a buffer of its own, so a caller can hold a key from both
// at the same time.
const char* rb_key_15_10b(const char* contract, const char* group) {
  RB_BUILD(25, Text(contract, 15) + Text(group, 10));
}
const char* rb_key_15_8_10(const char* contract, const char* user, const char* group) {
  RB_BUILD(33, Text(contract, 15) + Text(user, 8) + Text(group, 10));
}
const char* rb_key_15_10_20(const char* contract, const char* group, const char* activity) {
  RB_BUILD(45, Text(contract, 15) + Text(group, 10) + Text(activity, 20));
}
const char* rb_key_15_10_10(const char* contract, const char* group, const char* charge) {
  RB_BUILD(35, Text(contract, 15) + Text(group, 10) + Text(charge, 10));
}
const char* rb_key_15_10_10b(const char* contract, const char* group, const char* category) {
  RB_BUILD(35, Text(contract, 15) + Text(group, 10) + Text(category, 10));
}
const char* rb_key_15_8_10_10_10_10_10_n5(const char* contract, const char* user,
                                          const char* group, const char* charge,
                                          const char* system, const char* equipment,
                                          const char* component, double actual) {
  // The widths add up to 15+8+10+10+10+10+10+5 = 78, the length of the buffer without its NUL.
  RB_BUILD(78, Text(contract, 15) + Text(user, 8) + Text(group, 10) + Text(charge, 10) +
                   Text(system, 10) + Text(equipment, 10) + Text(component, 10) +
                   Number(self, actual, 5));
}
const char* rb_key_15_8_10_10_10_10_n6(const char* contract, const char* user, const char* group,
                                       const char* system, const char* component,
                                       const char* usage_type, double sequence) {
  RB_BUILD(69, Text(contract, 15) + Text(user, 8) + Text(group, 10) + Text(system, 10) +
                   Text(component, 10) + Text(usage_type, 10) + Number(self, sequence, 6));
}
// Gives the same key as the builder without the b; the second buffer lets a caller keep two such
// keys, for instance both ends of a range.
const char* rb_key_15_8_10_10_10_10_n6b(const char* contract, const char* user, const char* group,
                                        const char* system, const char* component,
                                        const char* usage_type, double sequence) {
  RB_BUILD(69, Text(contract, 15) + Text(user, 8) + Text(group, 10) + Text(system, 10) +
                   Text(component, 10) + Text(usage_type, 10) + Number(self, sequence, 6));
}
const char* rb_key_15_8_10_10_10(const char* contract, const char* user, const char* group,
                                 const char* system, const char* component) {
  RB_BUILD(53, Text(contract, 15) + Text(user, 8) + Text(group, 10) + Text(system, 10) +
                   Text(component, 10));
}
const char* rb_key_10_10(const char* first, const char* second) {
  RB_BUILD(20, Text(first, 10) + Text(second, 10));
}
const char* rb_key_10_10b(const char* first, const char* second) {
  RB_BUILD(20, Text(first, 10) + Text(second, 10));
}
const char* rb_key_10_10c(const char* first, const char* second) {
  RB_BUILD(20, Text(first, 10) + Text(second, 10));
}
const char* rb_key_15_10_10_10_z6(const char* contract, const char* group, const char* charge,
                                  const char* category, long date) {
  RB_BUILD(51, Text(contract, 15) + Text(group, 10) + Text(charge, 10) + Text(category, 10) +
                   Zero6(self, date));
}
const char* rb_key_15_10_10_10_z6_n3(const char* contract, const char* group, const char* charge,
                                     const char* category, long date, const char* band) {
  // The first 51 characters equal the key of rb_key_15_10_10_10_z6 for the same parts; the band is
  // added behind them.
  RB_BUILD(54, Text(contract, 15) + Text(group, 10) + Text(charge, 10) + Text(category, 10) +
                   Zero6(self, date) + Band(self, band));
}
const char* rb_key_n10_15_10_10_10_z6(const char* run_id, const char* contract, const char* group,
                                      const char* charge, const char* category, long date) {
  // The run id is text but is written as a number, so "12" ends up at the right of its 10
  // characters. Null or blank text counts as 0, and leading blanks from an extractor do no harm,
  // since atof skips them.
  RB_BUILD(61, Number(self, std::atof(run_id != nullptr ? run_id : ""), 10) +
                   Text(contract, 15) + Text(group, 10) + Text(charge, 10) +
                   Text(category, 10) + Zero6(self, date));
}
const char* rb_key_n10_15_10_10_10_z6_n3(const char* run_id, const char* contract,
                                         const char* group, const char* charge,
                                         const char* category, long date, const char* band) {
  RB_BUILD(64, Number(self, std::atof(run_id != nullptr ? run_id : ""), 10) +
                   Text(contract, 15) + Text(group, 10) + Text(charge, 10) +
                   Text(category, 10) + Zero6(self, date) + Band(self, band));
}
const char* rb_key_10_10_n5(const char* model, const char* usage_type, double sequence) {
  RB_BUILD(25, Text(model, 10) + Text(usage_type, 10) + Number(self, sequence, 5));
}
const char* rb_key_n10_n10(double run_id, double card) {
  RB_BUILD(20, Number(self, run_id, 10) + Number(self, card, 10));
}
const char* rb_key_10_10_z6_10(const char* system, const char* component, long date,
                               const char* usage_type) {
  RB_BUILD(36, Text(system, 10) + Text(component, 10) + Zero6(self, date) + Text(usage_type, 10));
}
const char* rb_key_10_10_z6_n6(const char* system, const char* component, long date,
                               double sequence) {
  // Six nines compare at or above any date of 6 digits, so a key with a negative date lies at the
  // end of the component's dates. Without this case a negative date would go through Zero6 and put
  // a minus sign into the key.
  RB_BUILD(32, Text(system, 10) + Text(component, 10) +
                   (date < 0 ? std::string("999999") : Zero6(self, date)) +
                   Number(self, sequence, 6));
}
const char* rb_key_10_20(const char* model, const char* serial) {
  RB_BUILD(30, Text(model, 10) + Text(serial, 20));
}
const char* rb_key_10_20b(const char* model, const char* serial) {
  RB_BUILD(30, Text(model, 10) + Text(serial, 20));
}
const char* rb_key_10_n6(const char* run_id, double sequence) {
  // The run id is taken as text here and not turned into a number as in the n10 builders, so its
  // leading blanks must already be in place if the stored key has them.
  RB_BUILD(16, Text(run_id, 10) + Number(self, sequence, 6));
}
// The text is neither padded nor cut, so the key's length varies and a string takes the place of a
// fixed buffer: "AB" and 7 give "AB000007". The next call may move the string's storage, so an
// earlier pointer must not be used after it.
const char* rb_key_s_z6(const char* text, long number) {
  static std::string out;
  out = std::string(text != nullptr ? text : "") + Zero6("rb_key_s_z6", number);
  return out.c_str();
}

}  // namespace tp
