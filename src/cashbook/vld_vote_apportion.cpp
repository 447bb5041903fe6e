// The manual apportionment of a part payment over its vote lines.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cashbook/vl_apportion.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/text.h"

namespace tp {

namespace {

constexpr const char* kForm = "apportion";

// The text is left-justified and blank-filled to 20 characters, so 12.5 becomes "12.50" and 15
// blanks; a shorter amount thus covers the remains of a longer one shown before it.
std::string Money(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%-20.2f", value);
  return text;
}

// The apportionment screen over the rows of `table`.
class ApportionScreen {
 public:
  // The screen edits the caller's rows in place and keeps no copy, so an amount typed before the
  // input ends stays in the table until vote_apportion puts the computed ones back.
  explicit ApportionScreen(VlWorkTable* table) : table_(table) {}

  // Runs the screen until the lines are accepted with their total (F1);
  // false when no one is left to answer.
  bool Run() {
    if (!fw::arraylim(kForm, "vote_account", &first_, &last_) || last_ < first_) {
      first_ = last_ = 1;
    }
    // The target is taken once, before any line is edited; F1 later compares the edited lines with
    // this figure. Both sides go through the same rounding, which is what makes the plain == there
    // dependable.
    target_ = fw::veskround(vl_work_total(*table_), 2);
    current_ = first_;
    ShowPage();
    for (;;) {
      ShowTotals();
      // The reference stays good through the pass because nothing here adds or removes rows. The
      // key handling below keeps current_ on an existing row.
      VlWorkRow& row = table_->rows[Index(current_)];
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%s", Money(row.amount).c_str());
      fw::clear_declarations();
      fw::usefield(1, "line_amount", current_, buffer, "N20.2");
      fw::fkeys(fw::fmsg("list_13678", nullptr), nullptr);
      fw::allowkey(1, 3, 6, 7, 8, 0);
      const int key = fw::get(1, 1, 0);
      fw::allowkey(0);
      if (fw::input_ended()) return false;
      // The value typed is taken whatever key ends the field, F1 included:
      // a value typed and ended with F1 counts in the total it checks.
      const double value = std::atof(buffer);
      // Sizes are compared without their sign, with a small allowance for binary fractions: a
      // limit of -50.00 lets -50.00 through and refuses -50.01. A refused value also drops the key
      // that ended the field, so F1 cannot accept it.
      if (std::fabs(value) > std::fabs(row.limit) + 0.000001) {
        fw::fpopmsg("greater_than", nullptr);
        fw::putarray(kForm, "line_amount", current_, Money(row.amount).c_str());
        continue;
      }
      row.amount = value;
      fw::putarray(kForm, "line_amount", current_, Money(row.amount).c_str());
      switch (key) {
        case 1:
          if (fw::veskround(vl_work_total(*table_), 2) == target_) return true;
          fw::fpopmsg("control_total", nullptr);
          break;
        case 3:
          page_start_ = 0;
          current_ = first_;
          ShowPage();
          break;
        case 6:
          // With 12 rows and 5 lines to a page, page_start_ goes 0, 5, 10; the next step would be
          // 15, past the end, so the bell sounds instead.
          if (page_start_ + Rows() < table_->rows.size()) {
            page_start_ += Rows();
            current_ = first_;
            ShowPage();
          } else {
            fw::bell();
          }
          break;
        case 7:
          if (current_ > first_) {
            --current_;
          } else {
            fw::bell();
          }
          break;
        case 8:
          // The cursor stops at the page's last line or, on a part-filled page, at the last row.
          // It does not turn the page; F6 does that.
          if (current_ < last_ && Index(current_) + 1 < table_->rows.size()) {
            ++current_;
          } else {
            fw::bell();
          }
          break;
        default:
          break;
      }
    }
  }

 private:
  size_t Rows() const { return static_cast<size_t>(last_ - first_ + 1); }
  // Screen elements count from first_, rows from 0: with page_start_ 10 and first_ 1, element 3 is
  // row 12.
  size_t Index(int element) const { return page_start_ + static_cast<size_t>(element - first_); }

  void ShowPage() {
    for (int e = first_; e <= last_; ++e) {
      const size_t n = Index(e);
      // Lines past the last row are blanked, otherwise a short last page would still show rows of
      // the page before.
      if (n >= table_->rows.size()) {
        for (const char* f : {"vote_account", "nom_account", "original", "maximum", "line_amount",
                              "vat_indicator"}) {
          fw::putarray(kForm, f, e, "");
        }
        continue;
      }
      const VlWorkRow& w = table_->rows[n];
      char indicator[8];
      // "G" marks a kind 0 row that is not tax; a tax row of kind 0 shows "0", and other kinds
      // show their number.
      if (w.kind == 0 && !w.tax) {
        std::snprintf(indicator, sizeof indicator, "G");
      } else {
        std::snprintf(indicator, sizeof indicator, "%-1.1d", w.kind);
      }
      fw::putarray(kForm, "vote_account", e, w.vote.c_str());
      fw::putarray(kForm, "nom_account", e, w.account.c_str());
      fw::putarray(kForm, "original", e, Money(w.computed).c_str());
      fw::putarray(kForm, "maximum", e, Money(w.limit).c_str());
      fw::putarray(kForm, "line_amount", e, Money(w.amount).c_str());
      fw::putarray(kForm, "vat_indicator", e, indicator);
    }
    // The blanks appended let substr reach positions 6 and 14 even when the invoice key is short
    // or empty. front() needs at least one row, which vote_apportion checks first.
    const std::string key = table_->rows.front().invoice_key + std::string(32, ' ');
    fw::putfield(kForm, "code", key.substr(6, 8).c_str(), "invoice", key.substr(14, 10).c_str(),
                 nullptr);
  }

  void ShowTotals() {
    fw::putfield(kForm, "user_total", Money(target_).c_str(), "control_total",
                 Money(vl_work_total(*table_)).c_str(), nullptr);
  }

  VlWorkTable* table_;
  int first_ = 1, last_ = 1, current_ = 1;
  size_t page_start_ = 0;
  double target_ = 0;
};

}  // namespace

// Returns 9 when the amounts in the table are to be used as they stand. Any first answer but F4
// goes straight back to the caller with the rows untouched; F4 opens the screen, and its outcome
// is confirmed by a second question.
int vote_apportion(VlWorkTable* table) {
  // No one to ask: the system's apportionment stands.
  if (table == nullptr || table->rows.empty() || fw::is_unattended() ||
      fw::active_driver() == nullptr) {
    return 9;
  }
  fw::allowkey(4, 9, 0);
  fw::fkeys(fw::fmsg("F9_or_F4", nullptr), nullptr);
  const int key = fw::fpopmsg("accept_system", nullptr);
  fw::allowkey(0);
  fw::fkeys(nullptr);
  if (key != 4) return key;
  // This value stands when the form does not open or the input ends before the lines are accepted,
  // so both count as not confirmed.
  int result = 1;
  if (fw::openform(kForm) == 0) {
    ApportionScreen screen(table);
    if (screen.Run()) {
      fw::allowkey(1, 9, 0);
      fw::fkeys(fw::fmsg("F9_or_F1", nullptr), nullptr);
      result = fw::fpopmsg("accept_changes", nullptr);
      fw::allowkey(0);
    }
    fw::fkeys(nullptr);
    fw::closform(kForm);
  }
  // Without a confirming F9 the typed amounts are dropped and each row returns to its computed
  // amount.
  if (result != 9) {
    for (VlWorkRow& w : table->rows) w.amount = w.computed;
  }
  return result;
}

}  // namespace tp
