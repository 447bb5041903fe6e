#include "projects/pb_actuals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/calendar.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/text.h"
#include "projects/com_rows.h"
#include "projects/pb_link_standin.h"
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
  char version[4] = "001";
  char last_code[10] = {};
};
Posting g_post;

int g_prexpstr = -1;  // PREXPSTR, read once per run

bool ChildHoldsDetails(pb_cursor* cursor) { return pb_link_check(cursor) != 0; }

// Posts to the first usable automatic line of the list of `list`, or
// creates one. `parent` is the parent line's cursor when searching its
// child list; `root_row` the version row when the list is the root list.
int pb_auto_line_create(const std::string& purpose, pb_cursor* list, pb_cursor* parent,
                        char* version_row);

}  // namespace

const char* pb_actuals_last_code() { return g_post.last_code; }

void pb_actuals_reset() {
  g_post = Posting{};
  g_prexpstr = -1;
}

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

int pb_line_has_actuals(const char* detail) {
  if (fw::veskround(GetD(detail, pbdetrow::kActualValue), 8) != 0 ||
      fw::veskround(GetD(detail, pbdetrow::kActualQty), 8) != 0) {
    return -1;
  }
  // prtrpb.m: key 2 begins with the pb line code.
  char key[256];
  std::snprintf(key, sizeof key, "%-9.9s", detail);
  char row[2048];
  file_findkey(kPrtrpbTable, 1, 'D', 2, key);
  if (file_read(kPrtrpbTable, 1, 'N', 2, key, 0, row, 0) == 1 &&
      std::strncmp(key, detail, 9) == 0) {
    return 1;
  }
  return 0;
}

bool pb_line_is_target(const char* line) {
  if (line == nullptr || Blank(std::string(line, strnlen(line, 9)))) return false;
  char detail[pbdetrow::kRowLength];
  if (!pb_ldet_read(line, g_post.version, detail)) return false;
  if (!Same(GetT(detail, pbdetrow::kProject, 20), g_post.project) ||
      !Same(GetT(detail, pbdetrow::kExpCode, 20), g_post.code)) {
    return false;
  }
  char link[kPbLinkRowLength];
  if (!pb_link_read(line, g_post.version, link)) return false;
  if (detail[pbdetrow::kLineType] == '5') return false;
  if (Blank(GetT(link, 39, 9))) return true;
  pb_cursor* cursor = pb_link_new(line, g_post.version);
  if (cursor == nullptr) return true;
  bool leaf = true;
  if (pb_link_walk(cursor)) {
    // The named line itself: is there a detail line in its child list?
    pb_cursor* own = pb_link_new(line, g_post.version);
    if (own != nullptr) {
      std::memcpy(own->detail, detail, sizeof detail);
      own->detail_loaded = -1;
      std::snprintf(own->kind, sizeof own->kind, "D");
      leaf = !ChildHoldsDetails(own);
      pb_free(own);
    }
  }
  pb_free(cursor);
  return leaf;
}

int pb_line_post(const char* line) {
  std::snprintf(g_post.last_code, sizeof g_post.last_code, "%.9s", line);
  char detail[pbdetrow::kRowLength];
  if (!pb_ldet_read(line, g_post.version, detail)) {
    pb_post_log("pbom_link_read_error", g_post.last_code);
    return 0;
  }
  char key[32];
  std::snprintf(key, sizeof key, "%.12s", detail);
  if (file_read(kPbldetTable, 2, 'D', 1, key, 1, detail, 0) != 1) {
    pb_post_log("pbom_link_locked", g_post.last_code);
    return 0;
  }
  PutD(detail, pbdetrow::kActualValue, GetD(detail, pbdetrow::kActualValue) + g_post.value);
  PutD(detail, pbdetrow::kActualQty, GetD(detail, pbdetrow::kActualQty) + g_post.quantity);
  if (detail[pbdetrow::kLineType] == '0') {
    PutD(detail, pbdetrow::kAutoValue, GetD(detail, pbdetrow::kAutoValue) + g_post.value);
    PutD(detail, pbdetrow::kAutoQty, GetD(detail, pbdetrow::kAutoQty) + g_post.quantity);
  }
  file_rewrite(kPbldetTable, 2, detail);
  file_unlock(kPbldetTable, 2);
  if (using_da0556()) {
    prun_add(g_post.project.c_str(), GetT(detail, pbdetrow::kUnitCode, 10).c_str(),
             g_post.quantity);
  }
  return -1;
}

namespace {

int pb_auto_line_create(const std::string& purpose, pb_cursor* list, pb_cursor* parent,
                        char* version_row) {
  char exp[1024] = {};
  char key[32];
  std::snprintf(key, sizeof key, "%s", Pad(g_post.code, 20).c_str());
  prer_read(exp, 0, 1, 'D', 1, key);
  if (g_prexpstr < 0) g_prexpstr = syskey_int("PREXPSTR", "00");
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
  if (list != nullptr) {
    inserted = pb_link_last(list) ? pb_link_insert_after(list, detail, nullptr, version)
                                  : pb_link_append(list, detail, nullptr, version);
    if (inserted) code = GetT(list->link, 0, 9);
  } else if (parent != nullptr) {
    inserted = pb_link_add_child(parent, detail, nullptr, version);
    if (inserted) code = GetT(parent->link, 39, 9);
  } else {
    pb_cursor* fresh = pb_link_create(detail, nullptr, version);
    if (fresh != nullptr) {
      inserted = -1;
      code = GetT(fresh->link, 0, 9);
      pb_free(fresh);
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
  std::snprintf(name, sizeof name, "PBPOST%-4.4s", g_post.source.c_str());
  const std::string purpose = GetT(syskey_val(name, "00"), 0, 22);
  if (Blank(purpose)) {
    pb_post_log("syskey_missing", purpose.c_str());
    return 0;
  }
  pb_cursor* parent = nullptr;
  pb_cursor* list = nullptr;
  char pdetail[pbdetrow::kRowLength];
  if (parent_code != nullptr && !Blank(GetT(parent_code, 0, 9)) &&
      pb_ldet_read(parent_code, g_post.version, pdetail) &&
      Same(GetT(pdetail, pbdetrow::kProject, 20), g_post.project) &&
      pdetail[pbdetrow::kLineType] != '0' && pb_line_has_actuals(pdetail) == 0) {
    parent = pb_link_new(parent_code, g_post.version);
    if (parent != nullptr) {
      std::memcpy(parent->detail, pdetail, sizeof pdetail);
      parent->detail_loaded = -1;
      std::snprintf(parent->kind, sizeof parent->kind, "D");
      list = pb_link_load(parent);
    }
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
  int result = -2;
  if (list != nullptr && pb_link_walk(list)) {
    do {
      const char* kind = pb_link_kind(list);
      const char* detail = pb_link_detail(list);
      if (kind != nullptr && kind[0] == 'D' && detail != nullptr &&
          detail[pbdetrow::kLineType] == '0' &&
          Same(GetT(detail, pbdetrow::kReference, 22), purpose) &&
          Same(GetT(detail, pbdetrow::kExpCode, 20), g_post.code) && !pb_link_check(list)) {
        result = pb_line_post(GetT(list->link, 0, 9).c_str());
        break;
      }
    } while (pb_link_step(list));
  }
  if (result == -2) result = pb_auto_line_create(purpose, list, list ? nullptr : parent, version_row);
  pb_free(list);
  pb_free(parent);
  return result;
}

int pb_actuals_post(const char* project, const char* code, const char* source, const char* named,
                    const char* parent, double quantity, double value) {
  g_post.project = comrow::Trim(GetT(project, 0, 20));
  g_post.code = comrow::Trim(GetT(code, 0, 20));
  g_post.source = GetT(source, 0, 2);
  g_post.quantity = quantity;
  g_post.value = value;
  char version_row[kPbVersionRowLength] = {};
  if (!pb_version_current(g_post.version, g_post.project.c_str(), version_row)) return 0;
  fw::saveapp();
  fw::setapp("pb", "pb_actuals_posting");
  int result;
  if (pb_line_is_target(named)) {
    result = pb_line_post(named);
  } else {
    result = pb_auto_line_post(parent, version_row + 98, version_row);
  }
  fw::restapp();
  return result;
}

int finper_to_date(const char* period, char* date) {
  const std::string p = Pad(GetT(period, 0, 4), 4);
  const std::string yy = p.substr(0, 2);
  const std::string pp = p.substr(2, 2);
  return period_dates_cal(pp.c_str(), yy.c_str(), date, syskey_val("FINPERCAL", "01"));
}

int pb_order_read(const char* /*order_key*/, double* /*amount*/) { return 0; }

}  // namespace tp
