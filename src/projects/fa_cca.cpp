/*
 * Supplies shared screen and report pieces for fixed assets: pickers for asset and category rows,
 * progress windows, heading and total lines of a sorted report, and start and end entries on the
 * system log. The pickers use one buffer for both the starting key and the whole row that comes
 * back, so it must be sized for the row. Headings and totals are plain records that a caller
 * clears, sets and then prints; the print routines take spacing and page breaks from the record
 * alone. The one changing value kept between calls is the cached CCA_INSTAL answer.
 */
#include "projects/fa_cca.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/general_helpers.h"
#include "foundation/systemkeys.h"
#include "framework/browse.h"
#include "framework/dates.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "projects/fa_assets.h"
#include "projects/fa_common.h"
#include "table/rowops.h"

namespace tp {

using namespace fa_detail;

namespace {

// Full row lengths. A buffer that receives a chosen row needs one byte more for the terminator:
// 643 for an asset, 67 for a category.
constexpr int kAssetRow = 642;
constexpr int kCategoryRow = 66;

int g_cca = -2;  // -2: not read yet

// Cuts the value to size - 1 characters and terminates it; null gives an empty string. With size
// 5, "ABCDEFG" becomes "ABCD". The size must be at least 1.
void Copy(char* out, size_t size, const char* value) {
  const size_t n = value != nullptr ? std::min(std::strlen(value), size - 1) : 0;
  if (n > 0) std::memcpy(out, value, n);
  out[n] = '\0';
}

// On a selection the full row overwrites key; otherwise key keeps its starting text and the result
// is 0.
int AssetBrowse(int assets, char* key, int keyno) {
  FaApp app("ca", "cca_enquiry");
  std::vector<char> row(kAssetRow, '\0');
  char* r = row.data();
  if (keyno == 1) {
    // The key being browsed takes the first column. The columns point into the local row, so it
    // must live until browse returns.
    fw::BrFormat(1, fw::fmsg("key", nullptr), 'S', 15, 0, r + fa_asset::kNumber);
    fw::BrFormat(2, fw::fmsg("alpha", nullptr), 'S', 9, 0, r + fa_asset::kAlpha);
  } else {
    fw::BrFormat(1, fw::fmsg("alpha", nullptr), 'S', 9, 0, r + fa_asset::kAlpha);
    fw::BrFormat(2, fw::fmsg("key", nullptr), 'S', 15, 0, r + fa_asset::kNumber);
  }
  fw::BrFormat(3, fw::fmsg("desc", nullptr), 'S', 21, 0, r + fa_asset::kDescription);
  char start[kMaxKeyLength + 1] = {};
  std::snprintf(start, sizeof start, "%.16s", key);
  // The key lengths cover the text and the bytes after it: 14 + 2 for the number, 8 + 2 for the
  // alpha.
  if (fw::browse(3, assets, start, keyno == 1 ? 16 : 10, keyno, r, kAssetRow) != 9) return 0;
  std::memcpy(key, r, kAssetRow);
  key[kAssetRow] = '\0';
  return 1;
}

}  // namespace

// Reads the system key on the first call and answers from g_cca afterwards. Anything other than
// exactly "YES" counts as not installed.
int fa_cca_installed() {
  if (g_cca == -2) g_cca = std::strcmp(syskey_val("CCA_INSTAL", "00"), "YES") == 0 ? 1 : 0;
  return g_cca;
}

// Restores the unread mark, so a change to CCA_INSTAL is seen by the next fa_cca_installed call.
void fa_cca_reset() { g_cca = -2; }

// With FANUMBERS at "YES", a typed number is first padded to the stored layout so that the browse
// starts at the right place: "123" becomes "0000000123" and four blanks. Text that does not give a
// number above zero is used as typed.
int asset_browse_by_number(int assets, char* key) {
  if (std::strcmp(syskey_val("FANUMBERS", "00"), "YES") == 0 && key[0] != '\0') {
    const std::string given(key, strnlen(key, 16));
    const double number = std::atof(given.substr(0, 10).c_str());
    if (number > 0) {
      // The add-on suffix starts at the eleventh character. "00000001230002" gives 123 and 2 and
      // is rebuilt unchanged; a suffix of 0 becomes four blanks.
      const int suffix = given.size() > 10 ? std::atoi(given.substr(10, 4).c_str()) : 0;
      char text[40];
      if (suffix >= 1) {
        std::snprintf(text, sizeof text, "%010.0f%04d", number, suffix % 10000);
      } else {
        std::snprintf(text, sizeof text, "%010.0f%-4s", number, "");
      }
      std::memcpy(key, text, 14);
      key[14] = '\0';
    }
  }
  return AssetBrowse(assets, key, 1);
}

int asset_browse_by_alpha(int assets, char* key) { return AssetBrowse(assets, key, 2); }

// Returns 1 for an asset picked by number, 2 for one picked by alpha, and 0 if nothing was chosen
// in the menu or in the browse. The menu's own results for these are 2 and 3.
int asset_enquiry(int assets, char* key) {
  FaApp app("ca", "cca_enquiry");
  std::string by_number = fw::fmsg("browse_assetno", nullptr);
  std::string by_alpha = fw::fmsg("browse_alpha", nullptr);
  const int choice = fw::pcselbrw("", by_number.c_str(), by_alpha.c_str(), nullptr);
  if (choice == 2) return asset_browse_by_number(assets, key) ? 1 : 0;
  if (choice == 3) return asset_browse_by_alpha(assets, key) ? 2 : 0;
  return 0;
}

// Starts from the first four bytes of key, then replaces key with the whole category row, but only
// when browse returns 9.
int cca_category_browse(int categories, char* key) {
  FaApp app("ca", "cat_entry");
  std::vector<char> row(kCategoryRow, '\0');
  fw::BrFormat(1, fw::fmsg("key", nullptr), 'S', 3, 0, row.data());
  fw::BrFormat(2, fw::fmsg("desc", nullptr), 'S', 21, 0, row.data() + 4);
  fw::BrFormat(3, fw::fmsg("type", nullptr), 'S', 3, 0, row.data() + 26);
  char start[kMaxKeyLength + 1] = {};
  std::snprintf(start, sizeof start, "%.4s", key);
  if (fw::browse(3, categories, start, 4, 1, row.data(), kCategoryRow) != 9) return 0;
  std::memcpy(key, row.data(), kCategoryRow);
  key[kCategoryRow] = '\0';
  return 1;
}

// The caller owns the open flag and must start it at 0. The form is opened once, and later calls
// just replace the message.
void cca_tick_show(int* open, const char* text) {
  FaApp app("ca", "cca_dep_calc");
  if (!*open) {
    fw::openform("tick_form");
    fw::putfield("tick_form", "tick_msg", fw::fmsg("tick_msg", nullptr), nullptr);
    *open = 1;
  }
  fw::putfield("tick_form", "mess", text != nullptr ? text : "", nullptr);
}

// Does nothing on screen when the form was never opened, so it can be called on every exit path.
void cca_tick_close(int* open) {
  FaApp app("ca", "cca_dep_calc");
  if (*open) fw::closform("tick_form");
  *open = 0;
}

void cca_progress_confirm(const char* l1, const char* l2, const char* l3, const char* l4,
                          const char* l5, const char* l6) {
  FaApp app("ca", "cca_dep_calc");
  fw::openform("progress");
  const std::string legend = msg_join("f1_continue", "f9_continue", nullptr);
  fw::fkeys(legend.c_str(), nullptr);
  fw::putfield("progress", "progress_msg1", l1 ? l1 : "", "progress_msg2", l2 ? l2 : "",
               "progress_msg3", l3 ? l3 : "", "progress_msg4", l4 ? l4 : "", "progress_msg5",
               l5 ? l5 : "", "progress_msg6", l6 ? l6 : "", nullptr);
  // Both keys simply continue: the key pressed is not passed back to the caller. The allowed keys
  // are reset before the form closes.
  fw::allowkey(1, 9, 0);
  fw::WRecordSourceLocation("GETKEY", "fa_cca.cpp", __LINE__);
  fw::getkey(0);
  fw::allowkey(0);
  fw::closform("progress");
}

// Keeps no open flag, unlike the tick form, so each call needs its own cca_creating_report_close.
void cca_creating_report_show(const char* text) {
  FaApp app("ca", "cca_dep_calc");
  fw::openform("creating_report");
  fw::putfield("creating_report", "message", text != nullptr ? text : "", nullptr);
}

void cca_creating_report_close() {
  FaApp app("ca", "cca_dep_calc");
  fw::closform("creating_report");
}

void cca_heading_clear(CcaHeading* h) { *h = CcaHeading{}; }

void cca_heading_clear_page(CcaHeading* h, int new_page) {
  *h = CcaHeading{};
  // Set after the clear, which would otherwise wipe it. cca_heading_set leaves new_page alone, so
  // this call belongs before it.
  h->new_page = new_page;
}

void cca_heading_set(CcaHeading* h, const char* marker, const char* description,
                     const char* value, int page_breaks, int level) {
  Copy(h->marker, sizeof h->marker, marker);
  Copy(h->description, sizeof h->description, description);
  Copy(h->value, sizeof h->value, value);
  h->page_breaks = page_breaks;
  h->level = level;
}

void cca_totals_clear(CcaTotals* t) { *t = CcaTotals{}; }

// Sets the parts that stay the same from one total to the next; cca_totals_set fills the rest. A
// later cca_totals_clear wipes these too.
void cca_totals_init(CcaTotals* t, const char* short_text, const char* format, int lowest,
                     int layout) {
  Copy(t->short_text, sizeof t->short_text, short_text);
  Copy(t->format, sizeof t->format, format);
  t->lowest = lowest;
  t->layout = layout;
}

// Needs eight values: the period count first, then seven amounts.
void cca_totals_set(CcaTotals* t, const char* marker, const char* text, const char* anal_key,
                    const double* values, int level) {
  Copy(t->marker, sizeof t->marker, marker);
  Copy(t->text, sizeof t->text, text);
  // A grand total, level 11, prints no analysis key, so the old one is left in place.
  if (level != 11) Copy(t->anal_key, sizeof t->anal_key, anal_key);
  t->periods = values[0];
  for (int i = 0; i < 7; ++i) t->amounts[i] = values[i + 1];
  t->level = level;
}

void cca_heading_print(const CcaHeading& h, int channel) {
  std::string text;
  if (std::strcmp(h.marker, "1") != 0) {
    // Indents five blanks per level and cuts at 35 characters. Level 2 with "Dept" and "A1" gives
    // ten blanks and "Dept A1"; from level 7 on, the indent fills the whole width.
    text = std::string(static_cast<size_t>(5 * std::max(h.level, 0)), ' ') + h.description + " " +
           h.value;
    text = text.substr(0, 35);
  }
  // A page break needs a top-level heading, new_page at -1 and page_breaks set. Marker "1" blanks
  // the text but does not prevent the break.
  if (h.level == 0 && h.new_page == -1 && h.page_breaks != 0) {
    fw::print_new_page(channel);
    fw::printfld("blank_line", nullptr);
    fw::printfld("sub_header", nullptr);
  }
  fw::printfld("sort_header", "header_text", text.c_str(), nullptr);
}

void cca_totals_print(const CcaTotals& t) {
  if (std::strcmp(t.marker, "1") == 0) {
    fw::printfld("blank_line", nullptr);
    return;
  }
  // Which amounts each layout prints, and whether the period count shows.
  static const struct {
    bool periods;
    int amounts;
  } kLayouts[] = {{false, 4}, {true, 4}, {true, 3}, {false, 6}, {false, 7}};
  // Layouts count from 1; a number outside 1 to 5 falls back to the first.
  const int layout = t.layout >= 1 && t.layout <= 5 ? t.layout - 1 : 0;
  char totals[8][40] = {};
  // Amounts outside the layout stay empty strings, so layout 3 prints the period count, three
  // amounts and blanks for the rest. A given format must take exactly one double.
  for (int i = 0; i < kLayouts[layout].amounts; ++i) {
    std::snprintf(totals[i], sizeof totals[i], t.format[0] ? t.format : "%14.2f", t.amounts[i]);
  }
  char periods[16] = {};
  if (kLayouts[layout].periods) std::snprintf(periods, sizeof periods, "%5.0f", t.periods);
  // Two blank lines go before a grand total, one before the lowest level and none before the
  // levels between.
  if (t.level == 11) {
    fw::printfld("blank_line", nullptr);
    fw::printfld("blank_line", nullptr);
  } else if (t.level == t.lowest) {
    fw::printfld("blank_line", nullptr);
  }
  if (t.level == 11) {
    fw::printfld("grand_total", "grand_totals_period", periods, "grand_total1", totals[0],
                 "grand_total2", totals[1], "grand_total3", totals[2], "grand_total4", totals[3],
                 "grand_total5", totals[4], "grand_total6", totals[5], "grand_total7", totals[6],
                 "grand_total8", totals[7], nullptr);
  } else {
    fw::printfld("sort_seq_total", "anal_key", t.anal_key, "sort_tot", t.text, "totals_period",
                 periods, "total1", totals[0], "total2", totals[1], "total3", totals[2],
                 "total4", totals[3], "total5", totals[4], "total6", totals[5], "total7",
                 totals[6], "total8", totals[7], nullptr);
  }
  fw::printfld("blank_line", nullptr);
  fw::printfld("blank_line", nullptr);
}

// Type 1 writes the start entry with the run's options; any other type writes the end entry.
void cca_run_log(int type, const CcaRunLog& log) {
  FaApp app("ca", "cca_dep_calc");
  const int channel = fw::sysopen();
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  fw::useprint("system_log", channel);
  // Null or "U" means the option does not apply and is left out. An empty string still counts as
  // given.
  auto given = [](const char* v) { return v != nullptr && std::strcmp(v, "U") != 0; };
  auto text = [](const char* v) { return v != nullptr ? v : ""; };
  if (type == 1) {
    std::vector<std::string> fields = {"date", fw::Getsysdate(), "time", fw::Getsystime(),
                                       "title", text(log.title)};
    if (log.report_type == -1 || log.report_type == 0) {
      fields.insert(fields.end(), {"report_type_text", fw::fmsg("report_type_text", nullptr),
                                   "report_type",
                                   fw::fmsg(log.report_type == -1 ? "ytd_report" : "period_report",
                                            nullptr)});
    }
    // The caption serves both as the field name and as the message key for its text.
    auto flag = [&](const char* caption, const char* name, const char* value) {
      if (!given(value)) return;
      fields.insert(fields.end(), {caption, fw::fmsg(caption, nullptr), name, value});
    };
    flag("print_zeroes_text", "print_zeroes", log.print_zeroes);
    flag("consolidate_text", "consolidate", log.consolidate);
    flag("sort_seq_text", "sort_sequence", log.sort_sequence);
    flag("summary_text", "summary", log.summary);
    fields.insert(fields.end(), {"background_text", fw::fmsg("background_text", nullptr),
                                 "background", text(log.background)});
    if ((log.selection_start && *log.selection_start) || (log.selection_end && *log.selection_end)) {
      fields.insert(fields.end(), {"selection_text", fw::fmsg("selection_text", nullptr), "from",
                                   fw::fmsg("from", nullptr), "selection_start",
                                   text(log.selection_start), "to", fw::fmsg("to", nullptr),
                                   "selection_end", text(log.selection_end)});
    }
    // Up to 20 name and value pairs.
    const char* f[44] = {};
    // Pointers are taken once the list is complete, since growing it could move the strings. The
    // first unused slot is null and ends the argument list: with no options there are 10 entries,
    // so f[10] stops it. With everything given there are 40, which fits.
    for (size_t i = 0; i < fields.size() && i < 42; ++i) f[i] = fields[i].c_str();
    fw::printfld("sys_log_body", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                 f[10], f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20],
                 f[21], f[22], f[23], f[24], f[25], f[26], f[27], f[28], f[29], f[30], f[31],
                 f[32], f[33], f[34], f[35], f[36], f[37], f[38], f[39], f[40], f[41], nullptr);
  } else {
    fw::printfld("sys_log_end", "end_date", fw::Getsysdate(), "end_time", fw::Getsystime(),
                 "title2", text(log.title), nullptr);
  }
  fw::endprint("system_log");
  fw::sysclose(channel);
}

}  // namespace tp
