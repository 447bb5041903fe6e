/*
 * Adds actual cost and quantity to pb lines and keeps the rows that tie orders and postings to
 * those lines. pb_actuals_post puts the posting into the shared g_post and looks up the project's
 * version; pb_line_post then updates the named line if pb_line_is_target accepts it, otherwise
 * pb_auto_line_post finds or creates an automatic line. The order functions reach their line
 * through pb_order_line_op, which goes from an order row to a detail row. The last group writes
 * posting links, and pb_post_set_journal_line can complete one only after it has been written
 * under the same key.
 */
#include "projects/pb_actuals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/text.h"
#include "projects/com_rows.h"
#include "maintenance/pb_links.h"
#include "table/accessors.h"
#include "table/rowops.h"

namespace tp {
namespace {

using comrow::Blank;
using comrow::GetD;
using comrow::GetT;
using comrow::Pad;
using comrow::PutD;
using comrow::PutT;
using comrow::Same;

constexpr int kPrtrpbTable = 1137;

// The posting in hand.
struct Posting {
  std::string project;
  std::string code;
  std::string source;
  double quantity = 0;
  double value = 0;
  // Three characters and a NUL; "001" stands until pb_version_current fills in the project's
  // version.
  char version[4] = "001";
  char last_code[10] = {};
};
// Shared by the posting and logging functions, so one posting is handled at a time. The helpers
// take project, code and version from here, not from parameters.
Posting g_post;

// -1 means not read yet; pb_actuals_reset restores it so that the key is read again.
int g_prexpstr = -1;  // PREXPSTR, read once per run


// Posts to the first usable automatic line of the list of `list`, or
// creates one. `parent` is the parent line's cursor when searching its
// child list; `root_row` the version row when the list is the root list.
int pb_auto_line_create(const std::string& purpose, pb_cursor* list, pb_cursor* parent,
                        char* version_row);

}  // namespace

// Points into g_post, so the text changes with later postings. pb_line_post stores the code before
// it reads the line, so after a failed read or lock this names the line that was tried.
const char* pb_actuals_last_code() { return g_post.last_code; }

void pb_actuals_reset() {
  g_post = Posting{};
  g_prexpstr = -1;
}

// The caller gives only the reason and its argument; project, code, source and amounts come from
// g_post, which must be filled first.
void pb_post_log(const char* message_id, const char* argument) {
  char q[32], v[32];
  std::snprintf(q, sizeof q, "%20.4f", g_post.quantity);
  std::snprintf(v, sizeof v, "%20.4f", g_post.value);
  const std::string failed = fw::fmsg("pbom_post_failed", nullptr);
  const std::string what = fw::fmsg(message_id, argument, nullptr);
  const std::string details =
      fw::fmsg("pbom_post_details", g_post.project.c_str(), g_post.code.c_str(), nullptr);
  const std::string amounts = fw::fmsg("pbom_post_quantities", g_post.source.c_str(), q, v, nullptr);
  fw::printlog(failed.c_str(), what.c_str(), details.c_str(), amounts.c_str(), nullptr);
}

// Has two nonzero answers: -1 when the row itself carries an actual value or quantity, 1 when only
// a prtrpb row refers to the line. Rounding to 8 decimals keeps a floating-point remainder such as
// 0.000000001 from counting as an actual.
int pb_line_has_actuals(const char* detail) {
  if (fw::veskround(GetD(detail, pbdetrow::kActualValue), 8) != 0 ||
      fw::veskround(GetD(detail, pbdetrow::kActualQty), 8) != 0) {
    return -1;
  }
  // prtrpb.m: key 2 begins with the pb line code.
  char key[256];
  std::snprintf(key, sizeof key, "%-9.9s", detail);
  char row[2048];
  // The next key from this position may belong to another line, so its first 9 characters are
  // compared before the row counts.
  file_findkey(kPrtrpbTable, 1, 'D', 2, key);
  if (file_read(kPrtrpbTable, 1, 'N', 2, key, 0, row, 0) == 1 &&
      std::strncmp(key, detail, 9) == 0) {
    return 1;
  }
  return 0;
}

// A refusal is not an error: pb_actuals_post then turns to an automatic line. The line must carry
// the posting's project and code in the current version and must not be of type '5'.
bool pb_line_is_target(const char* line) {
  if (line == nullptr || Blank(std::string(line, strnlen(line, 9)))) return false;
  char detail[pbdetrow::kRowLength];
  if (!pb_ldet_read(line, g_post.version, detail)) return false;
  if (!Same(GetT(detail, pbdetrow::kProject, 20), g_post.project) ||
      !Same(GetT(detail, pbdetrow::kExpCode, 20), g_post.code)) {
    return false;
  }
  char link[pb::kLinkLength];
  if (!pb_link_read(line, g_post.version, link)) return false;
  if (detail[pbdetrow::kLineType] == '5') return false;
  // Offset 39 of the link row holds the code of the list beneath the line. Blank means there is no
  // such list, so no cursor has to be opened.
  if (Blank(GetT(link, 39, 9))) return true;
  // Only a line without detail lines under it takes actuals.
  pb_cursor* own = pb_link_open(line, 0, 'D', g_post.version);
  if (own == nullptr) return true;
  const bool leaf = pb_link_check(own) == 0;
  pb_free(own);
  return leaf;
}

// Reads the row twice: by line code and version to learn its 12-character key, then by that key
// under lock. The second read refills `detail`, so the sums build on the locked amounts and a
// posting made in between is not lost. Returns -1 when posted, 0 after logging the cause.
int pb_line_post(const char* line) {
  std::snprintf(g_post.last_code, sizeof g_post.last_code, "%.9s", line);
  char detail[pbdetrow::kRowLength];
  if (!pb_ldet_read(line, g_post.version, detail)) {
    pb_post_log("pbom_link_read_error", g_post.last_code);
    return 0;
  }
  char key[32];
  std::snprintf(key, sizeof key, "%.12s", detail);
  if (file_read(pb::kLdetTable, 2, 'D', 1, key, 1, detail, 0) != 1) {
    pb_post_log("pbom_link_locked", g_post.last_code);
    return 0;
  }
  PutD(detail, pbdetrow::kActualValue, GetD(detail, pbdetrow::kActualValue) + g_post.value);
  PutD(detail, pbdetrow::kActualQty, GetD(detail, pbdetrow::kActualQty) + g_post.quantity);
  // Automatic lines (type '0') carry the amounts a second time: a posting of 50.00 raises both the
  // actual and the automatic value by 50.00.
  if (detail[pbdetrow::kLineType] == '0') {
    PutD(detail, pbdetrow::kAutoValue, GetD(detail, pbdetrow::kAutoValue) + g_post.value);
    PutD(detail, pbdetrow::kAutoQty, GetD(detail, pbdetrow::kAutoQty) + g_post.quantity);
  }
  file_rewrite(pb::kLdetTable, 2, detail);
  file_unlock(pb::kLdetTable, 2);
  if (using_da0556()) {
    prun_add(g_post.project.c_str(), GetT(detail, pbdetrow::kUnitCode, 10).c_str(),
             g_post.quantity);
  }
  return -1;
}

namespace {

// The new row is inserted without amounts and its code handed to pb_line_post, so the posting is
// added once, by the same locked path as for an existing line.
int pb_auto_line_create(const std::string& purpose, pb_cursor* list, pb_cursor* parent,
                        char* version_row) {
  constexpr int kPrerTable = 335;
  std::vector<char> exp_row(static_cast<size_t>(accessor_row_length(kPrerTable)), '\0');
  const char* exp = exp_row.data();
  char key[32];
  std::snprintf(key, sizeof key, "%s", Pad(g_post.code, 20).c_str());
  prer_read(exp_row.data(), 0, 1, 'D', 1, key);
  if (g_prexpstr < 0) g_prexpstr = syskey_int("PREXPSTR", "00");
  // Kept within 0 to 20, the width of a code. With PREXPSTR at 3, code "LAB100" gives the prefix
  // "LAB"; at 0 the prefix is empty.
  const int prefix_len = std::max(0, std::min(20, g_prexpstr));
  char detail[pbdetrow::kRowLength] = {};
  PutT(detail, pbdetrow::kLineType, 2, "0");
  PutT(detail, pbdetrow::kReference, 23, purpose);
  PutT(detail, pbdetrow::kDescription, 41, GetT(exp, 34, 40));
  PutT(detail, pbdetrow::kProject, 21, g_post.project);
  PutT(detail, pbdetrow::kExpCode, 21, g_post.code);
  PutT(detail, pbdetrow::kExpGroup, 11, GetT(exp, 21, 10));
  PutT(detail, pbdetrow::kExpPrefix, 21, g_post.code.substr(0, static_cast<size_t>(prefix_len)));
  PutT(detail, pbdetrow::kPurpose, 61, fw::fmsg("purpose_string", nullptr));
  const char* version = g_post.version;
  int inserted = 0;
  std::string code;
  // The line goes to the end of an existing list, under a parent that has no list yet, or into a
  // new root list. The new code is then read from different places: offset 0 of the list cursor's
  // row, or the parent's child field at offset 39.
  if (list != nullptr) {
    inserted = pb_link_last(list) ? pb_link_insert_after(list, detail, nullptr, version)
                                  : pb_link_append(list, detail, nullptr, version);
    if (inserted) code = GetT(pb_link_row(list), 0, 9);
  } else if (parent != nullptr) {
    inserted = pb_link_add_child(parent, detail, nullptr, version);
    if (inserted) code = GetT(pb_link_row(parent), 39, 9);
  } else {
    pb_cursor* fresh = pb_link_create(detail, nullptr, version);
    if (fresh != nullptr) {
      inserted = -1;
      code = GetT(pb_link_row(fresh), 0, 9);
      pb_free(fresh);
      // The version row must name the new list, or a later posting would find no root to search. A
      // failure here is logged, and the line, which already exists, still receives the posting.
      if (!pb_version_set_root(version_row, code.c_str())) pb_post_log("pbom_set_list_id_err", "");
    }
  }
  if (!inserted) {
    pb_post_log("pbom_insert_error", "");
    return 0;
  }
  return pb_line_post(code.c_str());
}

}  // namespace

// Finds or creates the automatic line of the posting's source and posts.
int pb_auto_line_post(const char* parent_code, const char* root_code, char* version_row) {
  char name[16];
  // Source "PI" reads the key "PBPOSTPI  ", padded to four characters. The key's text becomes the
  // reference by which the automatic line is found again, so a blank text stops the posting.
  std::snprintf(name, sizeof name, "PBPOST%-4.4s", g_post.source.c_str());
  const std::string purpose = GetT(syskey_val(name, "00"), 0, 22);
  if (Blank(purpose)) {
    pb_post_log("syskey_missing", purpose.c_str());
    return 0;
  }
  pb_cursor* parent = nullptr;
  pb_cursor* list = nullptr;
  char pdetail[pbdetrow::kRowLength];
  // The parent serves only if it is in the posting's project, is not itself automatic and has no
  // actuals. Otherwise the posting goes to the root list, because a line with something posted to
  // it should not gain detail lines: pb_line_is_target accepts only lines without them.
  if (parent_code != nullptr && !Blank(GetT(parent_code, 0, 9)) &&
      pb_ldet_read(parent_code, g_post.version, pdetail) &&
      Same(GetT(pdetail, pbdetrow::kProject, 20), g_post.project) &&
      pdetail[pbdetrow::kLineType] != '0' && pb_line_has_actuals(pdetail) == 0) {
    parent = pb_link_open(parent_code, 0, 'D', g_post.version);
    if (parent != nullptr) list = pb_link_load(parent);
  }
  if (parent == nullptr) {
    const std::string root = GetT(root_code, 0, 9);
    if (!Blank(root)) {
      list = pb_link_new(root.c_str(), g_post.version);
      if (list == nullptr) {
        pb_post_log("pbom_id_open_error", root.c_str());
        return 0;
      }
    }
  }
  // pb_line_post answers 0 or -1, so -2 can only mean that no line matched. A matching line whose
  // update fails ends with 0 and does not cause a second automatic line to be created.
  int result = -2;
  if (list != nullptr && pb_link_walk(list)) {
    do {
      const char* kind = pb_link_kind(list);
      const char* detail = pb_link_detail(list);
      // The expense code must match as well as the reference, so one source has separate automatic
      // lines for separate codes.
      if (kind != nullptr && kind[0] == 'D' && detail != nullptr &&
          detail[pbdetrow::kLineType] == '0' &&
          Same(GetT(detail, pbdetrow::kReference, 22), purpose) &&
          Same(GetT(detail, pbdetrow::kExpCode, 20), g_post.code) && !pb_link_check(list)) {
        result = pb_line_post(GetT(pb_link_row(list), 0, 9).c_str());
        break;
      }
    } while (pb_link_step(list));
  }
  if (result == -2) result = pb_auto_line_create(purpose, list, list ? nullptr : parent, version_row);
  pb_free(list);
  pb_free(parent);
  return result;
}

// Returns -1 when posted, else 0. A project without a current version ends the call before a row
// is changed.
int pb_actuals_post(const char* project, const char* code, const char* source, const char* named,
                    const char* parent, double quantity, double value) {
  g_post.project = comrow::Trim(GetT(project, 0, 20));
  g_post.code = comrow::Trim(GetT(code, 0, 20));
  g_post.source = GetT(source, 0, 2);
  g_post.quantity = quantity;
  g_post.value = value;
  char version_row[pb::kVersLength] = {};
  if (!pb_version_current(g_post.version, g_post.project.c_str(), version_row)) return 0;
  fw::saveapp();
  fw::setapp("pb", "pb_actuals_posting");
  int result;
  if (pb_line_is_target(named)) {
    result = pb_line_post(named);
  } else {
    // Offset 98 of the version row holds the code that opens the root list; blank there leads
    // pb_auto_line_create to start the list.
    result = pb_auto_line_post(parent, version_row + 98, version_row);
  }
  fw::restapp();
  return result;
}

// The text holds the year first and the period second, while the calendar call wants them the
// other way round: "2403" is passed as period "03", year "24".
int finper_to_date(const char* period, char* date) {
  const std::string p = Pad(GetT(period, 0, 4), 4);
  const std::string yy = p.substr(0, 2);
  const std::string pp = p.substr(2, 2);
  return period_dates_cal(pp.c_str(), yy.c_str(), date, syskey_val("FINPERCAL", "01"));
}

namespace {

constexpr int kPborderTable = 1133;
constexpr int kPbpostTable = 1136;
// Byte offsets in the pb detail row; the first three address doubles. The flag's two bytes end
// where the text begins (423 + 2 = 425), so clearing the 29 text bytes leaves the flag alone.
constexpr int kOrderedValue = 614;
constexpr int kCommittedValue = 598;
constexpr int kOrderingBase = 454;
constexpr int kOrderFlag = 423;
constexpr int kOrderText = 425;
constexpr int kOrderTextLength = 29;

// Reads the order row of `kind` and line number of `order_key` through
// slot 2, with lock when `lock` is set. 1 found.
int OrderRow(const char* kind, const char* order_key, char* row, int lock) {
  // The key is ten characters of order number followed by the line number. Lines are compared as
  // numbers, so "3   " matches "   3" and a blank line number counts as 0.
  const std::string key = Pad(GetT(order_key, 0, 24), 24);
  const std::string order = key.substr(0, 10);
  const int line = std::atoi(key.substr(10).c_str());
  char k[256];
  std::snprintf(k, sizeof k, "%s", order.c_str());
  file_findkey(kPborderTable, 2, 'D', 2, k);
  while (file_read(kPborderTable, 2, 'N', 2, k, lock, row, 0) == 1) {
    if (std::strncmp(row + 12, order.c_str(), 10) != 0) break;
    if (Same(GetT(row, 22, 1), kind) && std::atoi(GetT(row, 24, 4).c_str()) == line) return 1;
    // Rows passed over are released at once. A matching row stays locked, and the caller must
    // delete or unlock it.
    if (lock) file_unlock(kPborderTable, 2);
  }
  if (lock) file_unlock(kPborderTable, 2);
  return 0;
}

}  // namespace

// The first 12 characters of the order row are the key of its detail row, which is locked for the
// operation. `amount` is input for operations 0, 1, 3, 4 and 9 and output for 2; operation 5
// answers in `order_key`. Returns -1 when done, 0 when either row cannot be read.
int pb_order_line_op(const char* kind, char* order_key, double* amount, int operation) {
  char order[64] = {};
  // Only operation 1 changes the order row, so only it takes that lock.
  if (!OrderRow(kind, order_key, order, operation == 1 ? 1 : 0)) return 0;
  char detail[pbdetrow::kRowLength];
  char key[32];
  std::snprintf(key, sizeof key, "%.12s", order);
  if (file_read(pb::kLdetTable, 2, 'D', 1, key, 1, detail, 0) != 1) {
    // The order row is released without being deleted, so neither row has changed when 0 is
    // returned.
    if (operation == 1) file_unlock(kPborderTable, 2);
    return 0;
  }
  bool rewrite = true;
  switch (operation) {
    case 0:
      PutD(detail, kOrderedValue, GetD(detail, kOrderedValue) + *amount);
      break;
    case 1:
      file_delete(kPborderTable, 2);
      // Deleting a "W" row that has a line number removes just the link. A "W" row with a blank
      // line number, like a row of another kind, also gives its amount back and has the order flag
      // and text reset.
      if (kind[0] == 'W' && !Blank(GetT(order, 24, 4))) {
        rewrite = false;
      } else {
        PutD(detail, kOrderedValue, GetD(detail, kOrderedValue) - *amount);
        PutT(detail, kOrderFlag, 2, "n");
        std::memset(detail + kOrderText, 0, kOrderTextLength);
      }
      break;
    // Reports what is left to order and changes nothing: a base of 1000 with 350 ordered gives
    // 650.
    case 2:
      *amount = GetD(detail, kOrderingBase) - GetD(detail, kOrderedValue);
      rewrite = false;
      break;
    case 3:
      PutD(detail, pbdetrow::kActualValue, GetD(detail, pbdetrow::kActualValue) + *amount);
      break;
    case 4:
      PutD(detail, pbdetrow::kActualQty, GetD(detail, pbdetrow::kActualQty) + *amount);
      break;
    // Overwrites the caller's order key with the detail key, so the buffer needs at least 13 bytes
    // and the order key must be rebuilt before it is used again.
    case 5:
      std::memcpy(order_key, detail, 12);
      order_key[12] = '\0';
      rewrite = false;
      break;
    case 9:
      PutD(detail, kCommittedValue, GetD(detail, kCommittedValue) + *amount);
      break;
    default:
      rewrite = false;
      break;
  }
  if (rewrite) file_rewrite(pb::kLdetTable, 2, detail);
  file_unlock(pb::kLdetTable, 2);
  return -1;
}

int pb_order_remaining(const char* kind, char* order_key, double* amount) {
  return pb_order_line_op(kind, order_key, amount, 2);
}

// Operation 9 adds *amount to the line's committed value; *amount itself is unchanged. The key is
// copied because pb_order_line_op takes a writable one.
int pb_order_read(const char* order_key, double* amount) {
  char key[32];
  std::snprintf(key, sizeof key, "%s", GetT(order_key, 0, 24).c_str());
  return pb_order_line_op("P", key, amount, 9);
}

// Quantity and value are two separate locked updates: 4 units at 12.50 add 4 to the actual
// quantity, then 50.00 to the actual value. When the first finds no line, the second is not tried.
int pb_order_qty_price_add(const PbOrderLine* line) {
  char key[32];
  std::snprintf(key, sizeof key, "%-10.10s%-4.4s", line->order, line->line);
  double qty = line->quantity;
  if (!pb_order_line_op("P", key, &qty, 4)) return 0;
  double value = line->quantity * line->unit_price;
  std::snprintf(key, sizeof key, "%-10.10s%-4.4s", line->order, line->line);
  return pb_order_line_op("P", key, &value, 3);
}

// Turns the first 'R' row found for the requisition into a 'P' row of the order; one call converts
// one row.
int pb_order_requisition_to_po(const char* requisition, const char* order) {
  char row[64] = {};
  char key[32];
  std::snprintf(key, sizeof key, "%-10.10s", requisition);
  for (;;) {
    char k[256];
    std::snprintf(k, sizeof k, "%s", key);
    file_findkey(kPborderTable, 2, 'D', 2, k);
    int got = 0;
    while ((got = file_read(kPborderTable, 2, 'N', 2, k, 1, row, 0)) == 1) {
      if (std::strncmp(row + 12, key, 10) != 0) {
        got = 0;
        break;
      }
      if (row[22] == 'R') break;
      file_unlock(kPborderTable, 2);
    }
    if (got == 1) break;
    // Error -8 shows the lock message and starts the search again from the requisition's first
    // row, with `k` rebuilt because the reads may have moved it. Other endings give 0.
    if (*fw::Geterrcode() != -8) {
      file_unlock(kPborderTable, 2);
      return 0;
    }
    fw::fpopmsg("pb_order_locked", key, nullptr);
  }
  const int line = std::atoi(GetT(row, 24, 4).c_str());
  std::memcpy(row + 12, Pad(order, 10).c_str(), 10);
  PutT(row, 22, 2, "P");
  char number[8];
  std::snprintf(number, sizeof number, "%4d", line % 10000);
  PutT(row, 24, 5, number);
  file_rewrite(kPborderTable, 2, row);
  file_unlock(kPborderTable, 2);
  return -1;
}

// Lines may share a reference, so the scan goes on until the reference changes and takes the first
// type '4' line with status 'C' in the project. `line` needs 10 bytes and is left untouched when 0
// is returned.
int pb_line_find_by_ref(const char* project, const char* reference, char* line) {
  const std::string ref = Pad(GetT(reference, 0, 22), 22);
  char k[256];
  std::snprintf(k, sizeof k, "%s", ref.c_str());
  file_findkey(pb::kLdetTable, 1, 'D', 3, k);
  char detail[pbdetrow::kRowLength];
  while (file_read(pb::kLdetTable, 1, 'N', 3, k, 0, detail, 0) == 1) {
    if (!Same(GetT(detail, pbdetrow::kReference, 22), ref)) break;
    if (detail[pbdetrow::kLineType] == '4' && detail[pbdetrow::kStatus] == 'C' &&
        Same(GetT(detail, pbdetrow::kProject, 20), GetT(project, 0, 20))) {
      std::snprintf(line, 10, "%.9s", detail);
      return -1;
    }
  }
  return 0;
}

// Four blanks as line number select the row of the work order itself. The quantity goes in first,
// then the sum of the four costs as one value.
int pb_order_cost_add(const PbWorkOrder* order) {
  char key[32];
  std::snprintf(key, sizeof key, "%-10.10s    ", order->order);
  double quantity = order->quantity;
  if (!pb_order_line_op("W", key, &quantity, 4)) return 0;
  double value = order->costs[0] + order->costs[1] + order->costs[2] + order->costs[3];
  std::snprintf(key, sizeof key, "%-10.10s    ", order->order);
  return pb_order_line_op("W", key, &value, 3);
}

// Updates the first type '4' line of the project with this reference and stops there; unlike
// pb_line_find_by_ref it does not look at the status.
int pb_line_add_actuals_by_ref(const char* reference, const PbActuals* posting) {
  const std::string ref = Pad(GetT(reference, 0, 22), 22);
  char k[256];
  std::snprintf(k, sizeof k, "%s", ref.c_str());
  file_findkey(pb::kLdetTable, 1, 'D', 3, k);
  char detail[pbdetrow::kRowLength];
  while (file_read(pb::kLdetTable, 1, 'N', 3, k, 0, detail, 0) == 1) {
    if (!Same(GetT(detail, pbdetrow::kReference, 22), ref)) break;
    if (detail[pbdetrow::kLineType] != '4' ||
        !Same(GetT(detail, pbdetrow::kProject, 20), GetT(posting->project, 0, 20))) {
      continue;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%.12s", detail);
    // The scan through slot 1 takes no lock, so the row is read again under lock through slot 2
    // before the amounts are added.
    if (file_read(pb::kLdetTable, 2, 'D', 1, key, 1, detail, 0) != 1) return 0;
    PutD(detail, pbdetrow::kActualValue, GetD(detail, pbdetrow::kActualValue) + posting->value);
    PutD(detail, pbdetrow::kActualQty, GetD(detail, pbdetrow::kActualQty) + posting->quantity);
    file_rewrite(pb::kLdetTable, 2, detail);
    file_unlock(pb::kLdetTable, 2);
    return -1;
  }
  return 0;
}

namespace {

// A posting may have a pb link when it names a project, its expense/revenue
// code exists and is not a revenue code ("R"), and the project has a pb
// version.
bool PostLinkAllowed(const std::string& project, const std::string& code) {
  if (Blank(project) || Blank(code)) return false;
  constexpr int kPrerTable = 335;
  std::vector<char> exp(static_cast<size_t>(accessor_row_length(kPrerTable)) + 16, '\0');
  char key[32];
  std::snprintf(key, sizeof key, "%s", Pad(comrow::Trim(code), 20).c_str());
  if (prer_read(exp.data(), 0, 1, 'D', 1, key) != 1) return false;
  if (exp[32] == 'R') return false;
  char version[4] = {};
  return pb_version_current(version, comrow::Trim(project).c_str(), nullptr) == -1;
}

// The pb line code (9) of the order row of `kind` and `order_key`; blank
// when there is none.
std::string OrderLine(const char* kind, const std::string& order_key) {
  char key[32];
  std::snprintf(key, sizeof key, "%s", order_key.substr(0, 24).c_str());
  double none = 0;
  // Operation 5 has put the 12-character detail key over `key`; its first 9 characters are the
  // line code.
  if (pb_order_line_op(kind, key, &none, 5) != -1) return "";
  return GetT(key, 0, 9);
}

int WritePostLink(const std::string& key, const std::string& line, const std::string& line2,
                  double amount) {
  // The key fills 0-31, the two line codes start at 34 and 44, and the amount takes the last 8 of
  // the 84 bytes. The journal reference at 54 stays zero until pb_post_set_journal_line writes it.
  char row[84] = {};
  PutT(row, 0, 33, key.substr(0, 32));
  PutT(row, 34, 10, line);
  PutT(row, 44, 10, line2);
  PutD(row, 76, amount);
  return file_write(kPbpostTable, 2, row, 1) == 1 ? 1 : 0;
}

}  // namespace

int pb_post_write_pi(const char* text, const char* reference, int page, int line,
                     const PbInvoiceLine* invoice_line) {
  if (!PostLinkAllowed(GetT(invoice_line->project, 0, 20), GetT(invoice_line->expense, 0, 20))) {
    return 0;
  }
  char key[64];
  // The parts add up to the 32 characters of a link key: 2 + 4 + 18 + 1 + 3 + 4. The remainders
  // keep page and line within their three and four digits.
  std::snprintf(key, sizeof key, "PI%-4.4s%-18.18s/%03d%04d", text, reference, page % 1000,
                line % 10000);
  char order_key[32];
  std::snprintf(order_key, sizeof order_key, "%-10.10s%-4.4s", invoice_line->order,
                invoice_line->order_line);
  return WritePostLink(key, OrderLine("P", order_key), "", invoice_line->amount);
}

int pb_post_write(const char* movement, const char* order_key) {
  constexpr int kType = 34, kProject = 104, kCode = 126;
  if (!PostLinkAllowed(GetT(movement, kProject, 22), GetT(movement, kCode, 22))) return 0;
  const char type = movement[kType];
  const std::string key = order_key != nullptr ? GetT(order_key, 0, 24) : "";
  std::string line, line2;
  // Type 'F' records two lines: that of the exact order line and that of the work order itself,
  // found with a blank line number. Type 'Z' records only the second, and other types leave both
  // blank.
  if (type == 'F') line = OrderLine("W", key);
  if (type == 'F' || type == 'Z') {
    char whole[32];
    std::snprintf(whole, sizeof whole, "%-10.10s    ", key.c_str());
    line2 = OrderLine("W", whole);
  }
  return WritePostLink(GetT(movement, 0, 32), line, line2, 0);
}

// `key` must be the 32-character key the link was written with; 0 means that the row could not be
// read and locked.
int pb_post_set_journal_line(const char* key, const char* journal, int line) {
  char k[64];
  std::snprintf(k, sizeof k, "%-32.32s", key);
  char row[84];
  if (file_read(kPbpostTable, 2, 'D', 1, k, 1, row, 0) != 1) return 0;
  const int per_page = fw::Ansisql() ? 10 : 30;
  const int page = (line - 1) / per_page;
  char text[40];
  if (page == 0) {
    std::snprintf(text, sizeof text, "%-10.10s%4.4s%04d", journal, "    ", line % 10000);
  } else {
    std::snprintf(text, sizeof text, "%-10.10s/%03d%04d", journal, page % 1000, line % 10000);
  }
  PutT(row, 54, 19, text);
  const int result = file_rewrite(kPbpostTable, 2, row);
  file_unlock(kPbpostTable, 2);
  return result;
}

}  // namespace tp
