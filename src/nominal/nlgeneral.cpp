/*
 * Reads the nominal transactions of a group or batch, pages through them on a form, prints them,
 * and views or edits the notes attached to them. transaction_enquiry reads the rows once, and
 * group_enquiry, ShowPage and group_print then work on that copy, so later changes on file show
 * only when the enquiry is started again. Screen and print share tran_group_fields, which turns a
 * stored row into named texts and leaves the amounts blank when tran_secured says so. Text and
 * dispute notes share one stored row and one dialogue, NoteEntry, which reads the whole note but
 * changes just the part it was called for.
 */
#include "nominal/nlgeneral.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <set>

#include "foundation/currency.h"
#include "foundation/features.h"
#include "foundation/narratives.h"
#include "foundation/nl_validation.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/report.h"
#include "framework/program.h"
#include "framework/screen.h"
#include "framework/sleep.h"
#include "framework/user.h"
#include "nominal/gen_text.h"
#include "nominal/nl_services.h"
#include "nominal/nl_transactions.h"
#include "table/rowops.h"

namespace tp {

namespace {

// Trailing NULs go as well as blanks, so columns padded with either compare equal; at the front
// only blanks are removed.
std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// Stops at the first NUL or at the column width, so a column without a terminator, such as the
// 10-byte group number, does not run into the next one.
std::string Text(const char* p, int width) {
  return Trim(std::string(p, strnlen(p, static_cast<size_t>(width))));
}

// Amounts lie at odd offsets such as 189, so the bytes are copied out instead of being read
// through a double pointer.
double GetDouble(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// The enquiry's form: with currency conversion (DA0659) the one that also
// shows each transaction's currency amount, rate and account amount.
const char* EnquiryForm() { return using_da0659() ? "group_enquiry_emu" : "group_enquiry"; }

// When the account is not found the result is "" and both output strings keep what they held, so
// callers start them empty.
std::string AccountDescription(const std::string& code, std::string* currency,
                               std::string* security = nullptr) {
  std::vector<char> row(kNlMastRowLength + 1, '\0');
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-16.16s", code.c_str());
  if (file_read(kNlmastTable, 3, 'D', 1, key, 0, row.data(), 0) != 1) return "";
  if (currency) *currency = Text(row.data() + kNlmastCcFieldOffset, 4);
  if (security) *security = Text(row.data() + kNlmastSecurityOffset, 4);
  return Text(row.data() + kNlmastDescOffset, kNlmastDescSize);
}

// Segment `n` (0-4) of the nominal code of transaction row `row`: the part of
// the code (n 0) or of its n-th tail up to the next "-".
std::string CodeElement(const char* row, int n) {
  // Each part starts where the one before ends: 22 + 18 = 40, 40 + 16 = 56, 56 + 14 = 70, 70 + 12
  // = 82, and the last ends at 92, the account part.
  static constexpr int kOffsets[] = {kTrCode, 40, 56, 70, 82};
  static constexpr int kWidths[] = {18, 16, 14, 12, 10};
  const std::string text = Text(row + kOffsets[n], kWidths[n]);
  // Without a "-" find returns npos and the whole text is kept; "100-20" gives "100".
  return text.substr(0, text.find('-'));
}

std::string Figure(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The value of `name` in `fields` ("" when it has none).
const std::string& FieldValue(const TranFieldList& fields, const char* name) {
  // Static, so the returned reference stays valid after the call and group_print can take its
  // c_str().
  static const std::string kNone;
  for (const auto& [field, value] : fields) {
    if (field == name) return value;
  }
  return kNone;
}

const char* ModeText(int mode) {
  return fw::fmsg(mode == 0 ? "base" : mode == 2 ? "transaction" : "reporting", nullptr);
}

// A given batch is the heading as it stands. Otherwise the rows decide: one common batch reference
// is shown, while several, or no rows, give the "various" text. A blank reference counts as a
// value of its own, so a mix of blank and filled rows is "various" too.
std::string GroupHeading(const char* batch, const TranGroup& rows) {
  if (!Trim(batch ? batch : "").empty()) return Trim(batch);
  std::set<std::string> refs;
  for (const auto& r : rows) refs.insert(Text(r.data() + kTrBatchRef, 11));
  if (refs.size() == 1) return *refs.begin();
  return fw::fmsg("various", nullptr);
}

void ShowPage(const char* batch, const TranGroup& rows, int mode, int page, int pages,
              int per_page) {
  char nitems[16], page_text[16], total_text[16];
  std::snprintf(nitems, sizeof nitems, "%6.6d", static_cast<int>(rows.size()));
  std::snprintf(page_text, sizeof page_text, "%5.5d", page);
  std::snprintf(total_text, sizeof total_text, "%5.5d", pages);
  fw::putfield(EnquiryForm(), "group", GroupHeading(batch, rows).c_str(), "nitems", nitems, "currency",
               ModeText(mode), "page", page_text, "total_pages", total_text, nullptr);
  // An empty row yields every field name with an empty value. Writing these to the unused lines
  // wipes what the previous page left there.
  static const TranFieldList kBlank = tran_group_fields(std::vector<char>(), 0);
  for (int line = 1; line <= per_page; ++line) {
    const size_t index = static_cast<size_t>((page - 1) * per_page + line - 1);
    const TranFieldList fields =
        index < rows.size() ? tran_group_fields(rows[index], mode) : kBlank;
    // A form shows the fields it holds; the others are passed over.
    for (const auto& [field, value] : fields) {
      // The amounts come formatted 20 or so characters wide; trimming takes off their leading
      // blanks before they go into the form.
      fw::putarray(EnquiryForm(), field.c_str(), line, Trim(value).c_str());
    }
  }
  fw::scrflush(0);
}

// Asks for a page on form "get_page": the page, or 0 when abandoned.
int AskPage(int pages) {
  fw::openform("get_page");
  char text[8] = {};
  int chosen = 0;
  for (;;) {
    fw::allowkey(1, 9, 0);
    fw::usefield(1, "page", 0, text, "N5");
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    const int key = fw::enewget(0, 1, 1, 1, 0);
    fw::allowkey(0);
    if (key == 1) break;
    // An empty field or one without digits converts to 0 and is refused by the range check like
    // any other page outside 1 to `pages`.
    const int page = std::atoi(text);
    if (page < 1 || page > pages) {
      fw::fpopmsg("invalid_page", nullptr);
      continue;
    }
    chosen = page;
    break;
  }
  fw::closform("get_page");
  return chosen;
}

// Reads the note row of `key` into `row` (locked when `lock`), retrying a
// row locked elsewhere after "cegtext_locked" (in an unattended run after a
// pause) a bounded number of times. 1 found, 0 missing, -1 failed.
int ReadNote(int handle, const char* key, int key_index, bool lock, char* row) {
  for (int tries = 0;; ++tries) {
    // Every try starts from a fresh copy of the key, so nothing a failed read leaves in the buffer
    // reaches the next one.
    char at[kMaxKeyLength + 1] = {};
    std::snprintf(at, sizeof at, "%s", key);
    const int status = ARead(handle, fw::kReadDirect, at, key_index > 0 ? key_index : 1,
                             lock ? 1 : 0, row, kGenTextRowLength);
    if (status >= 0) return 1;
    if (status == -2 || status == -4) return 0;
    // Only -8 is tried again. The count starts at 0, so the read is made at most 601 times; in an
    // unattended run that is about ten minutes of one-second pauses before giving up.
    if (status != -8 || tries >= 600) return -1;
    if (fw::is_unattended()) {
      fw::sleep_seconds(1);
    } else {
      // Bytes 6 to 15 of a key built by tran_note_key hold the transaction reference, which is
      // what the user gets to see.
      fw::fpopmsg("cegtext_locked", Text(key + 6, 10).c_str(), nullptr);
    }
  }
}

// The fields of a note on its form, bound to `buffers`.
struct NoteBuffers {
  // Every buffer is larger than the input format NoteEntry binds to it (S60, S2, S8, S30), which
  // leaves room for the NUL. The buffers must outlive the input calls that fill them.
  char lines[kGenTextLines][64] = {};
  char reason[4] = {}, date[12] = {}, time[12] = {};
  char comments[kGenDisputeLines][32] = {};
};

void ToBuffers(const GenNote& note, NoteBuffers* b) {
  for (int i = 0; i < kGenTextLines; ++i) {
    std::snprintf(b->lines[i], sizeof b->lines[i], "%.60s", note.lines[i].c_str());
  }
  std::snprintf(b->reason, sizeof b->reason, "%.2s", note.reason.c_str());
  std::snprintf(b->date, sizeof b->date, "%.8s", note.date.c_str());
  std::snprintf(b->time, sizeof b->time, "%.8s", note.time.c_str());
  for (int i = 0; i < kGenDisputeLines; ++i) {
    std::snprintf(b->comments[i], sizeof b->comments[i], "%.30s", note.comments[i].c_str());
  }
}

// Copies back just the part that was on the form. The other part of `note` keeps the values read
// from file, so saving a dispute does not wipe the text lines, nor the reverse.
void FromBuffers(const NoteBuffers& b, bool dispute, GenNote* note) {
  if (dispute) {
    note->reason = Trim(b.reason);
    note->date = Trim(b.date);
    note->time = Trim(b.time);
    for (int i = 0; i < kGenDisputeLines; ++i) note->comments[i] = Trim(b.comments[i]);
  } else {
    for (int i = 0; i < kGenTextLines; ++i) note->lines[i] = Trim(b.lines[i]);
  }
}

// Clears the text or the dispute part of `note`.
void ClearPart(bool dispute, GenNote* note) {
  if (dispute) {
    note->reason.clear();
    note->date.clear();
    note->time.clear();
    for (std::string& line : note->comments) line.clear();
  } else {
    for (std::string& line : note->lines) line.clear();
  }
}

// Writes `note` under `key`: a new row, a rewrite of the row read with lock,
// or, when the note is empty, the erasure of that row. True when stored.
bool StoreNote(int handle, const char* key, bool exists, const GenNote& note, char* row) {
  // An empty note is not kept as a row: an existing one is erased, and one that never existed
  // counts as stored with nothing done. Erase and rewrite name no key, so with `exists` set the
  // last read through `handle` must have been the locked read of this row.
  if (gen_note_empty(note)) return !exists || AErase(handle) >= 0;
  if (!exists) {
    // A new row starts from zeros and gets its key here; on a rewrite, key and remaining bytes are
    // those already read into `row`.
    std::memset(row, 0, kGenTextRowLength);
    std::snprintf(row, kGenTextKeyLength + 1, "%-46.46s", key);
  }
  gen_note_put(note, row);
  return (exists ? ARewrite(handle, row, kGenTextRowLength, 1)
                 : AWrite(handle, row, kGenTextRowLength, 1)) >= 0;
}

// Runs one note dialogue from open to close; mode 1 edits and any other mode just views. The
// result is true when something was stored, a deletion included, and false after viewing,
// abandoning or a failure. Each way out closes the handle if it was opened and restores the
// caller's application, which has to stay so for any return added later.
bool NoteEntry(bool dispute, const char* key_given, int key_index, int mode) {
  fw::saveapp();
  fw::setapp("nl", "journal_entry");
  char key[kGenTextKeyLength + 1];
  std::snprintf(key, sizeof key, "%-46.46s", key_given ? key_given : "");
  const bool edit = mode == 1;
  // Editing reads the row with a lock and holds it while the user types, so nobody else can change
  // the note in between; viewing opens for reading and locks nothing.
  const int handle = gen_text_open(edit ? fw::kOpenUpdate : fw::kOpenRead);
  if (handle < 0) {
    fw::restapp();
    return false;
  }
  std::vector<char> row(kGenTextRowLength + 1, '\0');
  const int found = ReadNote(handle, key, key_index, edit, row.data());
  if (found < 0) {
    fw::dbi_close(handle);
    fw::restapp();
    return false;
  }
  bool exists = found == 1;
  GenNote note = exists ? gen_note_of(row.data()) : GenNote{};
  // A dispute is new as long as it has no reason, even if the row exists because of its text
  // lines. `fresh` picks the key legend and the preset date, whereas `exists` decides between
  // writing and rewriting, so the two must not be merged.
  const bool fresh = dispute ? note.reason.empty() : !exists || gen_note_empty(note);
  // Set in the note before ToBuffers runs, so that a new dispute opens with the current date and
  // time already filled in and open to change.
  if (dispute && fresh && edit) {
    fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
    note.date = fw::Getsyspdate();
    note.time = fw::Getsystime();
  }
  const char* form = dispute ? "dispute_entry" : "text_entry";
  const char* legend = !edit ? (dispute ? "fkeys_disp_view" : "fkeys_text_view")
                       : fresh ? (dispute ? "fkeys_disp_create" : "fkeys_text_create")
                               : (dispute ? "fkeys_disp_amend" : "fkeys_text_amend");
  fw::openform(form);
  fw::fkeys(fw::fmsg(legend, nullptr), nullptr);
  NoteBuffers b;
  ToBuffers(note, &b);
  bool saved = false;
  for (;;) {
    // The fields are declared again on every pass and numbered from 1; `n` ends as their count and
    // is handed to the input call as its last field.
    fw::clear_declarations();
    int n = 0;
    if (dispute) {
      // Looked up on each pass, so a reason picked with key 2 shows its description when the form
      // comes round again.
      fw::putfield(form, "reason_desc", nacode_desc("065", b.reason), nullptr);
      fw::usefield(++n, "reason_code", 0, b.reason, "S2");
      fw::usefield(++n, "date", 0, b.date, "S8");
      fw::usefield(++n, "time", 0, b.time, "S8");
      for (int i = 0; i < kGenDisputeLines; ++i) {
        fw::usefield(++n, "comment", i + 1, b.comments[i], "S30");
      }
    } else {
      for (int i = 0; i < kGenTextLines; ++i) {
        fw::usefield(++n, "text", i + 1, b.lines[i], "S60");
      }
    }
    // Viewing puts the values out itself, drops the input declarations, waits for the one allowed
    // key and leaves the loop with `saved` still false.
    if (!edit) {
      if (dispute) {
        fw::putfield(form, "reason_code", b.reason, "date", b.date, "time", b.time, nullptr);
        for (int i = 0; i < kGenDisputeLines; ++i) fw::putarray(form, "comment", i + 1, b.comments[i]);
      } else {
        for (int i = 0; i < kGenTextLines; ++i) fw::putarray(form, "text", i + 1, b.lines[i]);
      }
      fw::clear_declarations();
      fw::scrflush(0);
      fw::allowkey(1, 0);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      fw::getkey(0);
      fw::allowkey(0);
      break;
    }
    if (dispute) {
      // Key 2 opens the list of reasons, which the text form does not have.
      fw::allowkey(1, 2, 5, 9, 0);
    } else {
      fw::allowkey(1, 5, 9, 0);
    }
    fw::WRecordSourceLocation("GET", __FILE__, __LINE__);
    const int pressed = fw::enewget(0, n, 1, 1, 0);
    fw::allowkey(0);
    if (pressed == 1) break;
    if (pressed == 2 && dispute) {
      char code[16] = {}, desc[64] = {};
      std::snprintf(code, sizeof code, "%s", b.reason);
      // Only a made choice replaces the reason; after an abandoned list the typed one stays.
      if (nacode_select("065", code, desc)) std::snprintf(b.reason, sizeof b.reason, "%.2s", Trim(code).c_str());
      continue;
    }
    if (pressed == 5) {
      // A scratch copy: `note` still holds what was read from file until the deletion is
      // confirmed.
      GenNote part;
      FromBuffers(b, dispute, &part);
      ClearPart(dispute, &part);
      // Nothing is on file to delete, so the form is just emptied, a preset dispute date and time
      // included. ToBuffers blanks the buffers of the other part too, but FromBuffers does not
      // copy that part back.
      if (!exists) {
        // A note not yet on file: only its lines are cleared.
        ToBuffers(part, &b);
        continue;
      }
      if (!fw::pop_a(fw::fmsg("confirm_delete_note", nullptr), nullptr)) continue;
      // Clears one part only. If the other part still has content StoreNote rewrites the row, and
      // if the note is now empty it erases it.
      ClearPart(dispute, &note);
      if (!StoreNote(handle, key, exists, note, row.data())) {
        fw::fpopmsg("note_not_saved", nullptr);
        break;
      }
      saved = true;
      break;
    }
    if (pressed != 9) continue;
    // For this check -1 is the answer that lets the reason through; any other sends the user back
    // to the form with the entries kept.
    if (dispute && nacode_read("065", Trim(b.reason).c_str(), nullptr) != -1) {
      fw::fpopmsg("invalid_reason", Trim(b.reason).c_str(), nullptr);
      continue;
    }
    FromBuffers(b, dispute, &note);
    if (!StoreNote(handle, key, exists, note, row.data())) {
      fw::fpopmsg("note_not_saved", nullptr);
      break;
    }
    saved = true;
    break;
  }
  fw::fkeys("", nullptr);
  fw::closform(form);
  // Only an editing run asked for a lock, and it is released before the handle is closed.
  if (edit) fw::dbi_unlock(handle);
  fw::dbi_close(handle);
  fw::restapp();
  return saved;
}

}  // namespace

TranFieldList tran_group_fields(const std::vector<char>& r, int mode) {
  // The order matters: the loops below reach element1 to element5 as entries 10 to 14 and the
  // analysis codes as 27 to 29. A name inserted before them shifts the values into the wrong
  // fields.
  static const char* const kNames[] = {
      "posting_code", "posting_code_desc", "origin", "transaction", "debit", "credit",
      "currency_code", "sequence", "tran_period", "tran_year", "element1", "element2",
      "element3", "element4", "element5", "account_code", "journal_date", "journal_desc",
      "post_date", "nl_contra", "vat_code", "from_period", "currency_amount", "history_ref",
      "transaction_date", "currency_type", "revalue_status", "analysis_code1", "analysis_code2",
      "analysis_code3", "source1", "source2", "multidiv", "operator", "exchange_rate",
      "report_amount", "pre_base_amt", "pre_rept_amt", "transaction_group", "batch_reference"};
  TranFieldList f;
  for (const char* name : kNames) f.emplace_back(name, "");
  // Too short for a transaction row: the names come back with empty values, which is what ShowPage
  // uses for its unused lines.
  if (r.size() < static_cast<size_t>(kNltranRowLength)) return f;
  const char* row = r.data();
  // A name missing from the list is ignored silently. The names are unique, so the value is moved
  // out at most once.
  auto set = [&f](const char* name, std::string value) {
    for (auto& [field, text] : f) {
      if (field == name) text = std::move(value);
    }
  };
  const std::string code = Text(row + kTrCode, 18);
  std::string account_currency;
  set("posting_code", code);
  set("posting_code_desc", AccountDescription(code, &account_currency));
  set("origin", Text(row + kTrOrigin, 4));
  set("transaction", Text(row + kTrReference, 12));
  const std::string currency = Text(row + kTrCurrency, 4);
  set("currency_code", currency);
  set("sequence", Text(row + kTrTransNo, 11));
  set("tran_period", tran_period_text(std::string(row + kTrPostingKey + 18, 2)));
  set("tran_year", std::string(row + kTrPostingKey, 2));
  for (int n = 0; n < 5; ++n) set(kNames[10 + n], CodeElement(row, n));
  set("account_code", Text(row + kTrAccountPart, 17));
  set("journal_date", Text(row + kTrTransDate, 10));
  set("journal_desc", Text(row + kTrDescription, 22));
  set("post_date", Text(row + kTrPostingDate, 10));
  set("nl_contra", Text(row + kTrSecondCode, 18));
  set("vat_code", Text(row + kTrVatCode, 4));
  set("from_period", Text(row + kTrPeriodFrom, 4));
  set("history_ref", Text(row + kTrEmpty1, 14));
  set("multidiv", Text(row + kTrEmpty2, 6));
  set("transaction_date", Text(row + kTrLineDate, 10));
  set("currency_type", Text(row + kTrCurrType, 4));
  set("revalue_status", Text(row + kTrRateKind, 2));
  // The three codes lie 12 bytes apart, at 249, 261 and 273.
  for (int n = 0; n < 3; ++n) set(kNames[27 + n], Text(row + kTrAnalysisA + 12 * n, 12));
  set("source1", Text(row + kTrBlanks1, 26));
  set("source2", Text(row + kTrBlanks2, 26));
  set("operator", Text(row + kTrRateOp, 2));
  set("transaction_group", Text(row + kTrGroupNo, 10));
  set("batch_reference", Text(row + kTrBatchRef, 11));
  // Amounts: blank where security forbids the enquiry.
  if (tran_secured(r)) return f;
  // The mode picks both the amount and the currency whose decimals it is shown with. Mode 1 takes
  // the account's currency and mode 2 the transaction's, each falling back to the base currency
  // when blank; any other mode shows the base amount.
  double amount = GetDouble(row + kTrBaseAmount);
  int decimals = curr_decimals(nl_base_curr());
  if (mode == 1) {
    amount = GetDouble(row + kTrRepAmount);
    const std::string acc = account_currency.empty() ? Trim(nl_base_curr()) : account_currency;
    decimals = curr_decimals(acc.c_str());
  } else if (mode == 2) {
    amount = GetDouble(row + kTrTransAmount);
    decimals = curr_decimals(currency.empty() ? nl_base_curr() : currency.c_str());
  }
  char text[48];
  // The sign is expressed by the column, so the figure itself is absolute: with two decimals -12.5
  // becomes "12.50" under credit. Zero is not above 0 and lands under credit too.
  std::snprintf(text, sizeof text, "%20.*f", decimals, std::fabs(amount));
  set(amount > 0 ? "debit" : "credit", text);
  set("currency_amount", Figure("%20.3f", GetDouble(row + kTrTransAmount)));
  set("exchange_rate", Figure("%7.3f", GetDouble(row + kTrRate)));
  set("report_amount", Figure("%20.3f", GetDouble(row + kTrRepAmount)));
  set("pre_base_amt", Figure("%20.3f", GetDouble(row + kTrBaseCopy)));
  set("pre_rept_amt", Figure("%20.3f", GetDouble(row + kTrRepCopy)));
  return f;
}

// The parts are padded to 6 + 10 + 30 = 46 characters, the width NoteEntry pads its key to.
// Changing a width loses the notes already stored and shifts the reference that ReadNote takes
// from byte 6.
std::string tran_note_key(const std::vector<char>& row) {
  char key[kGenTextKeyLength + 1];
  std::snprintf(key, sizeof key, "%-6.6s%-10.10s%-30.30s", "NL001",
                Text(row.data() + kTrReference, 10).c_str(),
                Text(row.data() + kTrTransNo, 11).c_str());
  return key;
}

// The checks run from general to specific. With the SECURITY key off no row is secured; if the
// user fails the access check every row is, without reading the account. Otherwise the account's
// security code decides, where answers 0 and 3 mean refused. An account that is not found is
// judged by an empty code.
bool tran_secured(const std::vector<char>& row) {
  if (!syskey_yes("SECURITY", "00")) return false;
  if (!fw::SecAccessCode(0, 0)) return true;
  std::string security;
  AccountDescription(Text(row.data() + kTrCode, 18), nullptr, &security);
  const int answer = nl_security(security.c_str());
  return answer == 0 || answer == 3;
}

bool text_entry(const char* key, int key_index, int mode) {
  return NoteEntry(false, key, key_index, mode);
}

bool dispute_entry(const char* key, int key_index, int mode) {
  return NoteEntry(true, key, key_index, mode);
}

// Any other period, "07" for example, is returned as it came.
std::string tran_period_text(const std::string& period) {
  if (period == "19") return "A";
  if (period == "20") return "B";
  if (period == "00") return "O";
  return period;
}

// Rounds up: 25 rows at 10 a page give 34 / 10 = 3, and 20 rows give 29 / 10 = 2. No rows still
// make one page, so the enquiry has a page 1 to stand on.
int tran_group_pages(int count, int per_page) {
  if (per_page <= 0) return 1;
  const int pages = (count + per_page - 1) / per_page;
  return pages < 1 ? 1 : pages;
}

// A batch, when given, chooses the index and ends the scan, and the group then merely filters its
// rows; without a batch the group does both. Null arguments count as blank.
TranGroup tran_group_read(const char* group_given, const char* batch_given) {
  TranGroup rows;
  const std::string group = Trim(group_given ? group_given : "");
  const std::string batch = Trim(batch_given ? batch_given : "");
  const bool by_batch = !batch.empty();
  char key[kMaxKeyLength + 1] = {};
  std::snprintf(key, sizeof key, "%-10.10s", (by_batch ? batch : group).c_str());
  const std::string want = key;
  const int keyno = by_batch ? kNltranBatchKey : kNltranGroupKey;
  std::vector<char> row(kNltranRowLength + 1, '\0');
  // With both arguments blank the comparison below would accept rows whose group number is blank,
  // so nothing is read.
  if (want.find_first_not_of(' ') == std::string::npos) return rows;
  char at[kMaxKeyLength + 1] = {};
  std::snprintf(at, sizeof at, "%s", key);
  // The first read goes straight to the key and the following ones step along the same index,
  // where equal values lie together. The first row with another value therefore ends the scan.
  for (char mode = 'D'; file_read(kNltranTable, 3, mode, keyno, at, 0, row.data(), 0) == 1;
       mode = 'N') {
    const std::string value = by_batch ? Text(row.data() + kTrBatchRef, 11)
                                       : Text(row.data() + kTrGroupNo, 10);
    if (value != (by_batch ? batch : group)) break;
    // A row of another group does not end the scan, since more rows of the batch may follow;
    // `continue` still runs the step that switches to reading the next row.
    if (by_batch && !group.empty() && Text(row.data() + kTrGroupNo, 10) != group) continue;
    rows.push_back(row);
  }
  return rows;
}

void transaction_enquiry(const char* group, const char* batch) {
  fw::saveapp();
  fw::setapp("nl", "transaction_enquiry");
  const TranGroup rows = tran_group_read(group, batch);
  if (rows.empty()) {
    fw::fpopmsg("no_trans_for_gr", Trim(group ? group : "").c_str(), nullptr);
  } else {
    group_enquiry(group, batch, rows, 0);
  }
  fw::restapp();
}

// Runs the enquiry until key 1 is pressed. It neither saves nor restores the application, so the
// caller must have set "nl", "transaction_enquiry" before and restore it afterwards, as
// transaction_enquiry does.
void group_enquiry(const char* group, const char* batch, const TranGroup& rows, int mode) {
  fw::openform(EnquiryForm());
  int first = 1, last = 0;
  // The number of lines comes from the form, so a form with more lines needs no change here. The
  // description column is asked when the form has no posting code array.
  if (!fw::arraylim(EnquiryForm(), "posting_code", &first, &last)) {
    fw::arraylim(EnquiryForm(), "posting_code_desc", &first, &last);
  }
  const int per_page = last > 0 ? last : 1;
  const int pages = tran_group_pages(static_cast<int>(rows.size()), per_page);
  const bool notes = project_installed("DA0583") != 0;
  fw::fkeys(fw::fmsg(notes ? "enquiry_keys_notes" : "enquiry_keys", nullptr), nullptr);
  int page = 1;
  int line = 1;
  for (;;) {
    ShowPage(batch, rows, mode, page, pages, per_page);
    int key = 0;
    const int first = (page - 1) * per_page;
    // The last page may be short: with 25 rows and 10 lines page 3 has `first` 20 and shows
    // min(10, 5) = 5.
    const int shown = std::min(per_page, static_cast<int>(rows.size()) - first);
    if (notes && shown > 0) {
      // The user picks a line of the page; codes security forbids stay blank.
      std::vector<std::array<char, 20>> codes(static_cast<size_t>(shown));
      fw::clear_declarations();
      for (int i = 0; i < shown; ++i) {
        const std::vector<char>& r = rows[static_cast<size_t>(first + i)];
        const std::string code = tran_secured(r) ? "" : Text(r.data() + kTrCode, 16);
        std::snprintf(codes[static_cast<size_t>(i)].data(), 20, "%s", code.c_str());
        // The menu fields point into `codes`, which is given its full size beforehand and not
        // resized, so the pointers hold until the menu returns.
        fw::usefield(i + 1, "posting_code", i + 1, codes[static_cast<size_t>(i)].data(), "S16");
      }
      // The chosen line is remembered from page to page; on a shorter page it may no longer exist.
      if (line > shown) line = 1;
      fw::allowkey(1, 3, 6, 7, 8, 9, 10, 11, 0);
      fw::WRecordSourceLocation("MENU", __FILE__, __LINE__);
      key = fw::menu(shown, line, 0);
      fw::allowkey(0);
      if (fw::Getfieldnum() >= 1 && fw::Getfieldnum() <= shown) line = fw::Getfieldnum();
    } else {
      fw::allowkey(1, 3, 6, 7, 10, 11, 0);
      fw::WRecordSourceLocation("GETKEY", __FILE__, __LINE__);
      key = fw::getkey(0);
      fw::allowkey(0);
    }
    if (key == 1) break;
    if (notes && (key == 8 || key == 9)) {
      const size_t index = static_cast<size_t>(first + line - 1);
      if (index >= rows.size()) {
        fw::fpopmsg("option_not_available", nullptr);
        continue;
      }
      const std::vector<char>& r = rows[index];
      // Notes are offered for origin "NJ" only, and the reference must be filled because it is
      // part of the note key.
      if (Text(r.data() + kTrOrigin, 4) != "NJ" || Text(r.data() + kTrReference, 12).empty()) {
        fw::fpopmsg("option_not_available", nullptr);
      } else if (tran_secured(r)) {
        fw::fpopmsg("enquiry_denied", nullptr);
      } else {
        const std::string note_key = tran_note_key(r);
        if (key == 8) {
          text_entry(note_key.c_str(), 1, 0);
        } else {
          dispute_entry(note_key.c_str(), 1, 0);
        }
        // NoteEntry closes with an empty key legend and its own form was the last in use, so
        // application, form and legend are set again before the page is redrawn.
        fw::setapp("nl", "transaction_enquiry");
        fw::useform(EnquiryForm());
        fw::fkeys(fw::fmsg(notes ? "enquiry_keys_notes" : "enquiry_keys", nullptr), nullptr);
      }
      continue;
    }
    if (key == 3) {
      page = 1;
    } else if (key == 6) {
      // Paging stops at the last page instead of wrapping round.
      if (page >= pages) {
        fw::fpopmsg("last_page", nullptr);
      } else {
        ++page;
      }
    } else if (key == 7) {
      const int chosen = AskPage(pages);
      // 0 means the question was abandoned, and the page stays.
      if (chosen > 0) page = chosen;
    } else if (key == 10) {
      group_print(group, batch, mode, rows);
    } else if (key == 11) {
      // Steps from base (0) to reporting (1) to transaction amounts (2) and back to base; the page
      // is kept and redrawn in the new mode.
      mode = (mode + 1) % 3;
    } else {
      fw::bell();
    }
  }
  fw::fkeys("", nullptr);
  fw::closform(EnquiryForm());
}

// Prints every row passed in, not just the page on screen, with the amounts of `mode`. Returns the
// path of the spool file, or "" when the spool could not be opened. Secured rows are printed too,
// with their amounts blank.
std::string group_print(const char* group, const char* batch, int mode, const TranGroup& rows) {
  fw::saveapp();
  fw::setapp("nl", "transaction_enquiry");
  int spool = -1, output = -1;
  if (fw::spoolopn(fw::kSpoolList, nullptr, &spool, &output, "Transaction Group Enquiry") < 0) {
    fw::restapp();
    return "";
  }
  // Taken while the spool is still open, as it is closed before the return.
  const std::string path = fw::spool_path(spool);
  fw::useprint("group_print", spool);
  char count[16];
  std::snprintf(count, sizeof count, "%6d", static_cast<int>(rows.size()));
  (void)batch;
  fw::printfld("header", "date", fw::Getsyspdate(), "time", fw::Getsystime(), "dtgroup",
               Trim(group ? group : "").c_str(), "number_trans", count, nullptr);
  for (const auto& row : rows) {
    const TranFieldList f = tran_group_fields(row, mode);
    // The pointers lead into `f` or the static empty string, and both last until printfld has
    // returned.
    auto v = [&f](const char* name) { return FieldValue(f, name).c_str(); };
    // Name and value alternate and nullptr ends the list. Some names differ between form and
    // print: journal_desc goes out as "description" and post_date as "posted_date".
    fw::printfld(
        "detail", "posting_code", v("posting_code"), "element1", v("element1"), "element2",
        v("element2"), "element3", v("element3"), "element4", v("element4"), "element5",
        v("element5"), "account_code", v("account_code"), "posting_code_desc",
        v("posting_code_desc"), "origin", v("origin"), "transaction", v("transaction"),
        "sequence", v("sequence"), "description", v("journal_desc"), "journal_date",
        v("journal_date"), "posted_date", v("post_date"), "nl_contra", v("nl_contra"),
        "vat_code", v("vat_code"), "from_period", v("from_period"), "currency_code",
        v("currency_code"), "transaction_amount", v("currency_amount"), "history_reference",
        v("history_ref"), "transaction_date", v("transaction_date"), "currency_type",
        v("currency_type"), "revalue_status", v("revalue_status"), "analysis1",
        v("analysis_code1"), "analysis2", v("analysis_code2"), "analysis3", v("analysis_code3"),
        "source1", v("source1"), "source2", v("source2"), "operator", v("operator"),
        "exchange_rate", v("exchange_rate"), "reporting_amount", v("report_amount"),
        "prev_base_amount", v("pre_base_amt"), "prev_rep_amount", v("pre_rept_amt"),
        "transaction_group", v("transaction_group"), "batch_reference", v("batch_reference"),
        "tran_period", v("tran_period"), "tran_year", v("tran_year"), "debit", v("debit"),
        "credit", v("credit"), nullptr);
  }
  fw::spoolcl(spool, output);
  fw::restapp();
  return path;
}

}  // namespace tp
