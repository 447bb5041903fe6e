/*
 * Reduces a posting file to the lines that matter for VAT and turns those lines into VAT-register
 * entries. The filter builds its result in a string, and posting_file_filter only writes that
 * string to disk. The two update functions cut a file or a string into the same lines and pass
 * them to UpdateFromLines. There one record is filled from the first detail line, changed for each
 * further line and handed to the writer, which is called in the order begin, add, flush.
 */
#include "nominal/vat_register_update.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/vat_codes.h"
#include "framework/files.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/text.h"
#include "nominal/conlist.h"
#include "nominal/nl_services.h"
#include "nominal/posting_file.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kFilterLineLength = 270;
constexpr int kUpdateLineLength = 259;

// Rounding comes first, so 0.0000004 counts as zero while 0.000001 does not; the tolerance is half
// a unit of the sixth decimal.
bool Zero6(double value) { return std::fabs(fw::veskround(value, 6)) < 5e-7; }

void Chomp(char* line) {
  const size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

// Cuts `text` to size - 1 characters and terminates it. `size` must be at least 1, because size -
// 1 is unsigned and would wrap.
void Put(char* at, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(at, text.data(), n);
  at[n] = '\0';
}

// The register update over the lines of a filtered file.
int UpdateFromLines(const std::vector<std::string>& lines, const char* source, int count,
                    int cevat_handle, const char* reg, int option,
                    const VatRegisterWriter& writer);

}  // namespace

bool posting_file_filter_text(const char* file, std::string* filtered) {
  filtered->clear();
  FILE* in = posting_file_open(file ? file : "");
  if (in == nullptr) return false;
  // The lines as a file of them would hold them.
  auto out_line = [filtered](const std::string& text) {
    filtered->append(text);
    filtered->push_back('\n');
  };
  int active = 0;
  llist* list = conlist_registry(kConlistFind, kConlistByName, in, nullptr, file, &active);
  // The list is used only when the lookup both reports it active and returns one.
  const bool in_list = active != 0 && list != nullptr;
  int first = 1;
  const bool da0659 = using_da0659() != 0;
  std::string held;
  bool has_held = false;
  // Two bytes beyond the line length leave room for the newline and the terminator.
  char buffer[kFilterLineLength + 2] = "";
  if (std::fgets(buffer, sizeof buffer, in) != nullptr) {
    Chomp(buffer);
    if (std::strncmp(buffer, "HEADER", 6) == 0) {
      out_line(buffer);
    } else {
      // A first line that is no HEADER is already a detail line, so it is held back for next() to
      // hand out first; otherwise it would be lost.
      held = buffer;
      has_held = true;
    }
  }
  // Reads with one line of push-back: a held line goes out before anything more is read. The
  // look-ahead for an " EMU" line depends on this.
  auto next = [&](std::string* line) {
    if (has_held) {
      *line = held;
      has_held = false;
      return true;
    }
    char text[kPostLineSize] = "";
    if (!post_read_line(in_list, in, text, &first, list)) return false;
    *line = text;
    return true;
  };
  std::string line;
  while (next(&line)) {
    if (is_emu_line(line.c_str())) continue;  // an " EMU" line of a dropped line
    const bool keep = !post_field(line.c_str(), 175, 3).empty() &&
                      !Zero6(post_amount(line.c_str(), 55, 20));
    if (keep) out_line(line);
    if (!da0659) continue;
    std::string emu;
    // The look-ahead runs for dropped lines too, so that the " EMU" line of a dropped line is
    // consumed together with it.
    const bool more = next(&emu);
    if (more && is_emu_line(emu.c_str())) {
      if (keep) out_line(emu);
    } else {
      if (keep) {
        char zeros[160];
        std::snprintf(zeros, sizeof zeros, kEmuFormat, 0.0, 0.0, "", "", 0.0, 0.0, "", "");
        // Appended without the newline out_line adds, so the line end has to come from kEmuFormat
        // itself.
        filtered->append(zeros);
      }
      if (more) {
        // The line read ahead is the next detail line, so it is pushed back and filtered in its
        // turn.
        held = emu;
        has_held = true;
      }
    }
  }
  fw::tclose(in);
  return true;
}

void posting_file_filter(const char* file, const char* filtered) {
  std::string text;
  // The output is opened only after the filter has succeeded, so an unreadable posting file leaves
  // an existing filtered file as it was.
  if (!posting_file_filter_text(file, &text)) return;
  FILE* out = fw::topen(filtered ? filtered : "", "w");
  if (out == nullptr) return;
  std::fputs(text.c_str(), out);
  fw::tclose(out);
}

const VatRegisterWriter& vat_register_writer() {
  // A local static lives until the program ends, so the returned reference can serve as a default
  // argument.
  static const VatRegisterWriter kWriter{vatreg_begin, vatreg_add, vatreg_flush};
  return kWriter;
}

void vat_protocol_message(const char* reference, const char* reg) {
  fw::printlog(fw::fmsg("cb_vat_protocol", reference ? reference : "", reg ? reg : "", nullptr),
               nullptr);
}

int vat_register_update(const char* filtered, const char* source, int count, int cevat_handle,
                        const char* reg, int option, const VatRegisterWriter& writer) {
  FILE* in = fw::topen(filtered ? filtered : "", "r");
  if (in == nullptr) return -1;
  std::vector<std::string> lines;
  // With 261 bytes fgets takes at most 260 characters a call, so a longer line arrives in several
  // pieces.
  char buffer[kUpdateLineLength + 2];
  while (std::fgets(buffer, sizeof buffer, in) != nullptr) {
    Chomp(buffer);
    lines.emplace_back(buffer);
  }
  fw::tclose(in);
  return UpdateFromLines(lines, source, count, cevat_handle, reg, option, writer);
}

int vat_register_update_text(const std::string* filtered, const char* source, int count,
                             int cevat_handle, const char* reg, int option,
                             const VatRegisterWriter& writer) {
  if (filtered == nullptr) return -1;
  // Read as from a file of the text: lines of at most the reader's length.
  std::vector<std::string> lines;
  // The 260 characters one fgets call takes in vat_register_update. A line of 300 becomes pieces
  // of 260 and 40 on both paths.
  constexpr size_t kPiece = kUpdateLineLength + 1;
  size_t from = 0;
  while (from < filtered->size()) {
    const size_t newline = filtered->find('\n', from);
    const size_t end = newline == std::string::npos ? filtered->size() : newline;
    // The test is >= because a line of exactly 260 characters gives a full piece followed by an
    // empty line, just as fgets leaves the newline for its next call.
    if (end - from >= kPiece) {
      lines.push_back(filtered->substr(from, kPiece));
      from += kPiece;
      continue;
    }
    lines.push_back(filtered->substr(from, end - from));
    from = newline == std::string::npos ? end : end + 1;
  }
  return UpdateFromLines(lines, source, count, cevat_handle, reg, option, writer);
}

namespace {

int UpdateFromLines(const std::vector<std::string>& lines, const char* source, int count,
                    int cevat_handle, const char* reg, int option,
                    const VatRegisterWriter& writer) {
  size_t at = 0;
  if (at < lines.size() && lines[at].compare(0, 6, "HEADER") == 0) ++at;
  // Returns before the writer is touched, so no batch is begun for a file without detail lines.
  if (at >= lines.size()) return 0;
  const bool da0370 = using_da0370() != 0;
  const bool da0659 = using_da0659() != 0;
  const char* first = lines[at].c_str();
  VatregRecord header{};
  Put(header.origin, sizeof header.origin, std::string(source ? source : "").substr(0, 3));
  Put(header.period, sizeof header.period, post_col(first, 96, 2));
  Put(header.source, sizeof header.source, "NL");
  Put(header.tranno, sizeof header.tranno, post_col(first, 17, 10));
  Put(header.defer, sizeof header.defer, "N");
  Put(header.trannoind, sizeof header.trannoind, " ");
  Put(header.trandate_s, sizeof header.trandate_s, post_col(first, 27, 8));
  if (da0370) {
    char row[64] = "";
    if (reg != nullptr && vatreg_valid(reg, row, 0, "N")) {
      Put(header.reg, sizeof header.reg, reg);
      // Without a protocol number the field is emptied and the run log notes it; the entries are
      // still written.
      if (!vatreg_next(header.reg_protno, reg, header.trandate_s, option)) {
        header.reg_protno[0] = '\0';
        vat_protocol_message(header.tranno, reg);
      }
    }
  }
  // Journals are filed under the company's own working directory: the
  // list's multi-company keys are not used; `count` only sized the batch.
  (void)count;
  writer.begin(&header, 0);
  for (; at < lines.size(); ++at) {
    const char* line = lines[at].c_str();
    if (is_emu_line(line)) continue;
    const std::string vat = post_field(line, 175, 3);
    Put(header.vatcode, sizeof header.vatcode, vat);
    // Set anew for each line, since the record is reused and the previous line's rate would
    // otherwise carry over. A negative handle leaves every line at 1.0.
    header.vatrate = 1.0;
    if (cevat_handle >= 0) {
      cevat_row row{};
      char key[8];
      // The key is padded to three characters, so code "S" is looked up as S and two blanks.
      std::snprintf(key, sizeof key, "%-3.3s", vat.c_str());
      if (ARead(cevat_handle, 1, key, 1, 0, &row, sizeof row) >= 0) header.vatrate = row.rate;
    }
    Put(header.tcurrcode, sizeof header.tcurrcode, post_field(line, 148, 3));
    double base = post_amount(line, 55, 20);
    double trans = post_amount(line, 100, 20);
    // Only the base amount decides the type, and both signs flip together: base -120 and currency
    // amount -100 become "REC" with 120 and 100.
    if (fw::veskround(base, 6) > 0) {
      Put(header.trantype, sizeof header.trantype, "PMT");
    } else {
      Put(header.trantype, sizeof header.trantype, "REC");
      base = -base;
      trans = -trans;
    }
    const bool net = post_col(line, 91, 1) == "G";
    header.netbase = net ? base : 0;
    header.vatbase = net ? 0 : base;
    header.nettran = net ? trans : 0;
    header.vattran = net ? 0 : trans;
    // An " EMU" line belongs to the detail line directly before it; the loop later skips it as a
    // line of its own.
    if (da0659 && at + 1 < lines.size() && is_emu_line(lines[at + 1].c_str())) {
      const char* emu = lines[at + 1].c_str();
      if (da0370) {
        header.exrate1 = post_amount(emu, 5, 20);
        header.exrate2 = post_amount(emu, 25, 20);
        Put(header.exop1, sizeof header.exop1, post_field(emu, 45, 1));
        Put(header.exop2, sizeof header.exop2, post_field(emu, 46, 1));
      }
    }
    writer.add(&header, post_field(line, 1, 16).c_str(), da0370 ? "N" : "");
  }
  return writer.flush() ? 0 : -1;
}

}  // namespace

}  // namespace tp
