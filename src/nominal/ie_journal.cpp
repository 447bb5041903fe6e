/*
 * Turns a posted nominal journal into the records that carry it to another company.
 * ie_journal_write takes the status and the companies from the extension columns of the journal's
 * first page, then draws a transfer number and writes the transfer header under it. The same
 * number keys the inter-company journal header and lines, which are copied from the received
 * transfer for status "C" and built from the journal's own pages otherwise. Last, the number is
 * written back into the first page. The order matters, because each later record refers to a
 * number that the transfer header has already claimed.
 */
#include "nominal/ie_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extensions/fx_layout.h"
#include "foundation/analysis_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/sleep.h"
#include "nominal/ie_services.h"
#include "nominal/journal_register.h"
#include "nominal/nl_journal.h"
#include "nominal/nliefunc.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kCegtextTable = 599;
// The row length and the position of the first text repeat kGenTextRowLength and kGenTextLineAt of
// gen_text.h, so a change of the row layout has to be made in both places.
constexpr int kCegtextLength = 575;
constexpr int kCegtextFirstText = 94;
// When the program runs unattended there is one try a second, which makes this about ten minutes
// of waiting for the first page.
constexpr int kLockTries = 600;

std::string Trim(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

std::string Text(const char* p, int width) {
  return Trim(std::string(p, strnlen(p, static_cast<size_t>(width))));
}

// Writes `value` at `p` within `width` bytes, NUL-filled.
void Put(char* p, int width, const std::string& value) {
  // The whole width may be filled and no NUL is added, so callers pass the number of characters
  // without the terminator: 10 for an 11-byte column. Longer values are cut.
  std::memset(p, 0, static_cast<size_t>(width));
  std::memcpy(p, value.data(), std::min(value.size(), static_cast<size_t>(width)));
}

// The amounts lie at offsets such as 66 that are not aligned for a double, so they are copied
// bytewise and not read through a cast pointer.
void PutDouble(char* p, double d) { std::memcpy(p, &d, sizeof d); }
double GetDouble(const char* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

// A column of the transfer header's x struct.
void PutHeader(std::vector<char>* row, const char* column, const std::string& value) {
  const int at = fx_x_offset(kIeauhdrTable, column);
  // A column that the extension definition lacks is passed over, so the header is written without
  // it and no error is raised.
  if (at < 0) return;
  const FxDefinitionData* d = fx_definition_data(kIeauhdrTable);
  int width = 0;
  // The width is found by looking for the column that starts at the same offset, since fx_x_offset
  // gives only the position.
  for (const auto& place : fx_column_places(*d)) {
    if (place.x_offset == at) width = place.column->length;
  }
  if (width <= 0) return;
  Put(row->data() + at, width, value.substr(0, static_cast<size_t>(width)));
}

// The five texts of an extended text row of "cegtext.m" into `out` (five
// 61-byte slots); nothing when the row is missing.
void ExtendedTexts(const std::string& key, char* out) {
  std::vector<char> row(kCegtextLength + 1, '\0');
  char k[kMaxKeyLength + 1] = {};
  std::snprintf(k, sizeof k, "%s", key.c_str());
  // A missing row leaves `out` untouched. The callers pass parts of zeroed buffers, so their text
  // slots then stay empty.
  if (file_read(kCegtextTable, 3, 'D', 1, k, 0, row.data(), 0) != 1) return;
  for (int i = 0; i < 5; ++i) {
    // Slots are 61 bytes apart but only 60 are written, which leaves the last byte of each slot as
    // its NUL.
    Put(out + 61 * i, 60, Text(row.data() + kCegtextFirstText + 61 * i, 61));
  }
}

struct JournalHandles {
  int read = -1;
  int write = -1;
};

bool ReadPage(int handle, const char* journal, int page_no, bool lock, char* page, char* x) {
  char key[kJrKeyLength + 1];
  if (!nljrn_page_key(journal, page_no, key)) return false;
  // Locked, missing and failed reads all come back as false. A caller that must tell them apart
  // looks at Geterrcode, as the last step of ie_journal_write does.
  return nljrn_readx(handle, fw::kReadDirect, key, lock ? 1 : 0, page, x) == 1;
}

// Writes a line row under the next line key of `seqno`; a duplicate key
// takes the next key, a bounded number of times.
bool WriteLine(int table, const char* seqno, char* row) {
  for (int tries = 0; tries < kIeWriteTries; ++tries) {
    // Each call of ie_line_key moves its counter on, so a retry after a duplicate gets a new key
    // without further work here.
    char key[21];
    ie_line_key(seqno, key);
    Put(row, 21, key);
    if (file_write(table, 2, row, 1) == 1) return true;
    // Only a duplicate key (-3) can be cured by another number; any other error ends the attempts.
    if (*fw::Geterrcode() != -3) return false;
  }
  return false;
}

// A transfer missing one of its journal's lines would reach the other
// company out of balance: the write fails (the caller undoes the transfer
// with the posting).
int LinesLost(const char* journal) {
  fw::fpopmsg("ie_update_error", journal, nullptr);
  return 0;
}

}  // namespace

bool ie_journal_due(const char* x) {
  // Without a target company there is nowhere to route the journal, whatever its status says.
  if (jrn_x_text(x, "orig_target_co", 4).empty()) return false;
  const std::string status = jrn_x_text(x, "ie_status", 2);
  if (status == "S" || status == "C") return true;
  // The phantom company of a transfer lies in the column the extension
  // definition names "approver".
  return status == "T" &&
         (!jrn_x_text(x, "iec_co", 4).empty() || !jrn_x_text(x, "approver", 11).empty());
}

void ie_line_key(const char* seqno, char* key) {
  // The last transfer number and the counter live on between calls. Asking for another transfer in
  // between restarts the first one at 1, and WriteLine then has to step over the keys already in
  // use.
  static std::string last;
  static long long counter = 0;
  const std::string number = std::string(seqno ? seqno : "").substr(0, 10);
  if (number != last) {
    last = number;
    counter = 0;
  }
  ++counter;
  char text[40];
  // Transfer "0000000042" gives "00000000420000000001" for its first line. The remainder keeps the
  // counter at ten digits, so the 20 bytes copied below hold the whole key.
  std::snprintf(text, sizeof text, "%-10.10s%010llu", number.c_str(),
                static_cast<unsigned long long>(counter) % 10000000000ULL);
  std::memcpy(key, text, 20);
  key[20] = '\0';
}

int ie_journal_write(const char* journal_given, int handle) {
  char journal[11];
  // Keys hold the journal number padded to ten characters, so it is padded once here and trimmed
  // again where a column wants the plain number.
  std::snprintf(journal, sizeof journal, "%-10.10s", journal_given ? journal_given : "");
  const bool ie = using_ie() != 0;
  const int header_table = ie ? kIeglphdTable : kIegljhdTable;
  const int line_table = ie ? kIeglpdtTable : kIegljdtTable;
  JournalHandles h;
  if (handle >= 0) {
    // With the caller's handle both reading and rewriting go through it, and the lock taken at the
    // end is left for the caller to release.
    h.read = h.write = handle;
  } else {
    h.read = file_open_msg(kNljrnTable, 3, 0);
    h.write = file_open_msg(kNljrnTable, 4, 0);
  }
  const NlJournalLayout& m = nl_journal_layout(false);
  std::vector<char> page(kNljrnRowLength), x(kNljrnExtLength);

  // 2. The journal's first page.
  if (h.read < 0 || !ReadPage(h.read, journal, 0, false, page.data(), x.data())) {
    fw::fpopmsg("journal_access_err", journal, nullptr);
    return 0;
  }
  const std::string status = jrn_x_text(x.data(), "ie_status", 2);
  const std::string target = jrn_x_text(x.data(), "orig_target_co", 4);
  const std::string source = jrn_x_text(x.data(), "orig_source_co", 4);
  const std::string iec = jrn_x_text(x.data(), "iec_co", 4);
  const std::string phantom = jrn_x_text(x.data(), "approver", 11);
  const std::string tsn = jrn_x_text(x.data(), "short_name", 4);
  const std::string from_seqno = jrn_x_text(x.data(), "from_trans_seqno", 11);
  std::string orig_seqno = jrn_x_text(x.data(), "orig_trans_seqno", 11);
  // A journal that starts a transfer and has no original number becomes its own origin: orig_seqno
  // then takes the number drawn below.
  const bool new_chain = status == "S" && orig_seqno.empty();

  // 3. The transfer header.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  const std::string today = fw::Getsysdate();
  std::string trans_type;
  // The type is looked up before a transfer number is drawn, so a missing type does not use one
  // up.
  if (!ie_trans_type_of(ie ? "ie_glp_header" : "ie_glj_header", &trans_type)) {
    fw::fpopmsg("cant_find_tran_type", "ie_glj_header", nullptr);
    fw::fpopmsg("ie_update_error", journal, nullptr);
    return 0;
  }
  const FxDefinitionData* d = fx_definition_data(kIeauhdrTable);
  // Without an extension definition the buffer is one byte and the loop below does not run, so the
  // transfer ends as a failed header write.
  std::vector<char> hdr(static_cast<size_t>(d ? fx_x_size(*d) : 0) + 1, '\0');
  std::string final_dest, curr_source, iec_ref;
  // With source A, target B and inter-company C, status "S" routes from A to C with B as
  // reference; without C it goes from A to B with no reference. "C" goes on from C to B. Any other
  // status goes from B to C, or to the phantom company when C is blank, with A as reference.
  if (status == "S") {
    curr_source = source;
    final_dest = iec.empty() ? target : iec;
    iec_ref = iec.empty() ? "" : target;
  } else if (status == "C") {
    curr_source = iec;
    final_dest = target;
    iec_ref = target;
  } else {
    curr_source = target;
    final_dest = iec.empty() ? phantom : iec;
    iec_ref = source;
  }
  char seqno[11] = {};
  bool written = false;
  for (int tries = 0; tries < kIeWriteTries && d != nullptr; ++tries) {
    // A selection lasts for one operation: a retried write selects again.
    file_select_ext(kIeauhdrTable, -1, 0);
    if (!ie_next_seqno(seqno)) break;
    // A retried header has a new number, so a journal that is its own origin must take the new one
    // here too.
    if (new_chain) orig_seqno = seqno;
    PutHeader(&hdr, "trans_seqno", seqno);
    PutHeader(&hdr, "trans_type", trans_type);
    PutHeader(&hdr, "trans_key", Trim(journal));
    PutHeader(&hdr, "sent_from_seqno", "");
    PutHeader(&hdr, "orig_create_date", today);
    PutHeader(&hdr, "orig_source_co", source);
    PutHeader(&hdr, "curr_source_co", curr_source);
    PutHeader(&hdr, "curr_target_co", "");
    PutHeader(&hdr, "final_dest_co", final_dest);
    PutHeader(&hdr, "sent_from_co", "");
    PutHeader(&hdr, "mapping_co", jrn_x_text(x.data(), "mapping_co", 4));
    PutHeader(&hdr, "iec_ref_co", iec_ref);
    PutHeader(&hdr, "mapped_indicator", "N");
    PutHeader(&hdr, "period_map", jrn_x_text(x.data(), "period_map", 3));
    PutHeader(&hdr, "account_map", jrn_x_text(x.data(), "account_map", 5));
    PutHeader(&hdr, "trans_status", "M");
    PutHeader(&hdr, "route_status", "S");
    PutHeader(&hdr, "trans_type_2", trans_type);
    PutHeader(&hdr, "create_date", today);
    PutHeader(&hdr, "orig_trans_seqno", orig_seqno);
    PutHeader(&hdr, "short_name", tsn);
    PutHeader(&hdr, "expense_map", jrn_x_text(x.data(), "expense_map", 5));
    if (file_writex(kIeauhdrTable, 2, -1, nullptr, hdr.data(), 1, 0, 0) == 1) {
      written = true;
      break;
    }
    // Only a transfer number already in use is worth another number.
    if (*fw::Geterrcode() != -3) break;
  }
  // Cleared after success and failure alike, so that a selection left by the last try does not
  // reach a later operation on this table.
  fx_clear_selections(kIeauhdrTable);
  if (!written) {
    fw::fpopmsg("ie_update_error", journal, nullptr);
    return 0;
  }

  if (status == "C") {
    // 4. The journal continues a transfer received from another company.
    std::vector<char> head(kIeJrnHeaderLength + 1, '\0');
    char key[kMaxKeyLength + 1] = {};
    std::snprintf(key, sizeof key, "%-10.10s", from_seqno.c_str());
    // A received header that cannot be read is reported but does not fail the transfer; control
    // goes on to the back-references.
    if (file_read(header_table, 3, 'D', 1, key, 0, head.data(), 0) != 1) {
      fw::fpopmsg("ie_gljhead_missing", from_seqno.c_str(), nullptr);
    } else {
      // The received header is reused as a template: the transfer number, the journal, the type
      // and the two bytes at 121 change, and the other columns travel on as they came.
      Put(head.data(), 10, seqno);
      Put(head.data() + 11, 32, Trim(journal));
      Put(head.data() + 44, 1, "T");
      Put(head.data() + 121, 2, "  ");
      if (file_write(header_table, 2, head.data(), 1) != 1) {
        fw::fpopmsg("ie_gljhead_exists", seqno, nullptr);
      } else {
        std::vector<char> line(kIeJrnLineLength + 1, '\0');
        std::vector<std::vector<char>> copies;
        char at[kMaxKeyLength + 1] = {};
        std::snprintf(at, sizeof at, "%-10.10s", from_seqno.c_str());
        // Line keys are the transfer number and a running number, so a search on the number alone
        // only sets the starting point for the reads that follow.
        file_findkey(line_table, 3, 'D', 1, at);
        while (file_read(line_table, 3, 'N', 1, at, 0, line.data(), 0) == 1 &&
               std::strncmp(line.data(), from_seqno.c_str(), 10) == 0) {
          // The lines are gathered before any copy is written, which keeps the writes to this same
          // table out of the sequential read.
          copies.push_back(line);
        }
        for (auto& copy : copies) {
          Put(copy.data() + 21, 10, journal);
          Put(copy.data() + 49, 16, std::string(16, ' '));
          if (!WriteLine(line_table, seqno, copy.data())) return LinesLost(journal);
        }
      }
    }
  } else {
    // 5. The inter-company journal header and its lines.
    std::vector<char> head(kIeJrnHeaderLength + 1, '\0');
    Put(head.data(), 10, seqno);
    Put(head.data() + 11, 32, Trim(journal));
    // An inter-company company gives "C" for status "S" and "R" for others. A phantom company
    // alone gives "P" unless the status is "S", and what remains is "T".
    std::string type = "T";
    if (!iec.empty()) {
      type = status == "S" ? "C" : "R";
    } else if (!phantom.empty() && status != "S") {
      type = "P";
    }
    Put(head.data() + 44, 1, type);
    Put(head.data() + 46, 3, tsn);
    Put(head.data() + 50, 3, target);
    Put(head.data() + 54, 3, iec);
    Put(head.data() + 58, 3, source);
    Put(head.data() + 61, 10, orig_seqno);
    std::string original = jrn_x_text(x.data(), "original_journal", 11);
    // The first journal of a chain has no original journal recorded, so it names itself.
    if (status == "S" && original.empty()) original = Trim(journal);
    Put(head.data() + 71, 10, original);
    Put(head.data() + 82, 20, Text(page.data() + kJrDesc, 21));
    Put(head.data() + 103, 3, Text(page.data() + kJrAction, 4) == "COM" ? "COM" : "");
    Put(head.data() + 107, 1, std::string(1, page[m.year_ind]));
    Put(head.data() + 109, 4, Trim(nl_year()));
    Put(head.data() + 114, 3, Trim(nl_base_curr()));
    std::string period = Text(page.data() + kJrPeriod, 3);
    if (period.empty()) period = Trim(nl_period());
    Put(head.data() + 118, 2, period);
    // The page spaces its three references 12 bytes apart and the header 11, so they are moved one
    // by one, to 124, 135 and 146.
    for (int r = 0; r < 3; ++r) {
      Put(head.data() + 124 + 11 * r, 10, Text(page.data() + m.references + 12 * r, 12));
    }
    Put(head.data() + 157, 8, Text(page.data() + kJrDate, 10));
    Put(head.data() + 166, 10, Text(page.data() + m.group_no, 11));
    Put(head.data() + 177, 1, Text(page.data() + m.new_group, 2));
    // This is a four-byte binary value and not text, so it is copied as it stands.
    std::memcpy(head.data() + 188, page.data() + m.further_no, 4);
    Put(head.data() + 192, 3, Text(x.data(), 4));
    Put(head.data() + 196, 3, jrn_x_text(x.data(), "iec_short_name", 4));
    Put(head.data() + 200, 2, Trim(nl_period()));
    Put(head.data() + 203, 2, period);
    Put(head.data() + 206, 1, jrn_x_text(x.data(), "approval_ind", 2));
    // Approval days go along only when a starting journal passes through an inter-company company;
    // otherwise the four bytes stay zero.
    if (status == "S" && !iec.empty()) {
      const int at = fx_x_offset(kNljrnTable, "approval_days");
      if (at >= 0) std::memcpy(head.data() + 208, x.data() + at, 4);
    }
    Put(head.data() + 212, 3, phantom);
    const std::string target_tsn = jrn_x_text(x.data(), "target_tsn", 4);
    Put(head.data() + 224, 3, target_tsn.empty() ? tsn : target_tsn);
    const bool texts = ie && project_installed("DA0583") != 0;
    if (texts) {
      char key[64];
      // The key is 6 + 10 + 30 = 46 characters. The five texts start at 228 and end at 228 + 305 =
      // 533, exactly the length of the header row.
      std::snprintf(key, sizeof key, "NL001 %-10.10s%30s", journal, "");
      ExtendedTexts(key, head.data() + 228);
    }
    // Lines are written only under a header that this call has just written, so a refused header
    // leaves the lines of its number alone.
    if (file_write(header_table, 2, head.data(), 1) != 1) {
      fw::fpopmsg("ie_gljhead_exists", seqno, nullptr);
    } else {
      const bool projects = ie && syskey_yes("PR_INSTAL", "00");
      // The handle is -1 when projects are not in use or the table does not open; project and
      // expense codes then stay empty.
      const int prjx = projects ? AOpen((std::string(nl_files_dd()) + "prjx.m").c_str(), nullptr,
                                        fw::kOpenRead, nullptr, 1, 0)
                                : -1;
      if (ie) anal_table("nl", 1, fw::kOpenRead);
      const int first_slot = nljrn_first_slot();
      const int target_at = fx_x_offset(kNljrnTable, "target_project");
      std::vector<char> pg(kNljrnRowLength), px(kNljrnExtLength), prow(kPrjxRowLength);
      for (int p = 0; p <= kNljrnMaxPage; ++p) {
        // Pages are numbered without gaps from 0, so the first one that cannot be read ends the
        // journal.
        if (!ReadPage(h.read, journal, p, false, pg.data(), px.data())) break;
        // Cleared for each page, or a page without a row in "prjx.m" would take over the codes of
        // the page before.
        std::fill(prow.begin(), prow.end(), '\0');
        if (prjx >= 0) {
          char key[kJrKeyLength + 1];
          nljrn_page_key(journal, p, key);
          if (ARead(prjx, fw::kReadDirect, key, 1, 0, prow.data(), kPrjxRowLength) < 0) {
            std::fill(prow.begin(), prow.end(), '\0');
          }
        }
        // The line count is text. atoi turns blanks into 0, and the clamp keeps the slot numbers
        // within the arrays of the page.
        int used = std::atoi(std::string(pg.data() + kJrTotalLines, 3).c_str());
        used = std::clamp(used, 0, nljrn_lines_per_page());
        for (int slot = first_slot; slot < first_slot + used; ++slot) {
          const char letter = jrn_x_letter(px.data(), slot);
          // A slot that carries a letter in the extension columns is left out of the transfer.
          if (letter != '\0' && letter != ' ') continue;
          const std::string account = Text(pg.data() + m.nl_code + 18 * slot, 18);
          // A deleted line may carry the fixed word or the text of the "delete" message, so both
          // are compared.
          if (account.empty() || account == "DELETE" || account == fw::fmsg("delete", nullptr)) {
            continue;
          }
          const int number = nljrn_line_number(p, slot);
          std::vector<char> line(kIeJrnLineLength + 1, '\0');
          Put(line.data() + 21, 10, journal);
          Put(line.data() + 32, 16, account);
          Put(line.data() + 49, 16, std::string(16, ' '));
          PutDouble(line.data() + 66, GetDouble(pg.data() + m.base_amount + 8 * slot));
          Put(line.data() + 74, 3, Text(pg.data() + m.vat_code + 4 * slot, 4));
          Put(line.data() + 78, 20, Text(pg.data() + m.line_desc + 22 * slot, 22));
          std::string curr = Text(pg.data() + m.curr_code + 4 * slot, 4);
          // A blank currency means the base currency; the copied line names it outright, as the
          // reporting currency below does.
          Put(line.data() + 99, 3, curr.empty() ? Trim(nl_base_curr()) : curr);
          Put(line.data() + 103, 2, Text(pg.data() + m.curr_type + 4 * slot, 4));
          Put(line.data() + 106, 1, Text(pg.data() + m.rate_status + 2 * slot, 2));
          Put(line.data() + 108, 1, Text(pg.data() + m.further_flag + 2 * slot, 2));
          PutDouble(line.data() + 110, GetDouble(pg.data() + m.trans_amount + 8 * slot));
          PutDouble(line.data() + 118, GetDouble(pg.data() + m.rate + 8 * slot));
          PutDouble(line.data() + 126, GetDouble(pg.data() + m.rep_amount + 8 * slot));
          std::string line_curr = Text(pg.data() + m.rept_curr + 4 * slot, 4);
          Put(line.data() + 134, 3, line_curr.empty() ? Trim(nl_base_curr()) : line_curr);
          if (ie) {
            Put(line.data() + 142, 20,
                Text(prow.data() + kPrjxProjectOffset + kPrjxCodeSize * slot, kPrjxCodeSize));
            if (target_at >= 0) Put(line.data() + 163, 20, Text(px.data() + target_at + 21 * slot, 21));
            Put(line.data() + 184, 20,
                Text(prow.data() + kPrjxExpenseOffset + kPrjxCodeSize * slot, kPrjxCodeSize));
            if (texts) {
              char key[80];
              std::snprintf(key, sizeof key, "NL001 %-10.10s%10s%4d%16s", journal, "", number, "");
              ExtendedTexts(key, line.data() + 226);
            }
            char a[16] = {}, b[16] = {}, c[16] = {};
            anal_get_codes(anal_key(journal, "", number), a, b, c);
            Put(line.data() + 531, 10, Trim(a));
            Put(line.data() + 543, 10, Trim(b));
            Put(line.data() + 555, 10, Trim(c));
          }
          if (!WriteLine(line_table, seqno, line.data())) {
            // This is an early way out, so the table opened above has to be closed here as well.
            if (prjx >= 0) fw::dbi_close(prjx);
            return LinesLost(journal);
          }
        }
      }
      if (prjx >= 0) fw::dbi_close(prjx);
    }
  }

  // 6. The back-references, once the first page can be locked.
  for (int tries = 0;; ++tries) {
    // The page is read again under lock so that the rewrite starts from its present contents and
    // not from the copy read at the beginning.
    if (ReadPage(h.write, journal, 0, true, page.data(), x.data())) break;
    // Any error other than a lock, or too many refusals, ends with 1 and leaves the page
    // unchanged: the transfer records are already written by then.
    if (*fw::Geterrcode() != -8 || tries >= kLockTries) return 1;
    if (fw::is_unattended()) {
      fw::sleep_seconds(1);
    } else {
      fw::fpopmsg("file_row_locked", "nljrn.m", journal, nullptr);
    }
  }
  jrn_x_put(x.data(), "to_trans_seqno", 11, seqno);
  if (status == "S") jrn_x_put(x.data(), "orig_trans_seqno", 11, orig_seqno);
  nljrn_rewritex(h.write, page.data(), x.data());
  // Only a lock on the catalogue's own handle is released here.
  if (handle < 0) fw::dbi_unlock(h.write);
  return 1;
}

}  // namespace tp
