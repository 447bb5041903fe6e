/*
 * Prints the journal error table as a spooled report, one detail line for each row in key order.
 * nl_error_report switches to the error form's application, opens the spool, walks the table and
 * restores the caller's application on both ways out. Each row is unpacked from fixed offsets by
 * two small readers, and nl_error_text turns its error number into a message.
 */
#include "nominal/nl_error_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/systemkeys.h"
#include "framework/db.h"
#include "framework/messages.h"
#include "framework/report.h"
#include "framework/text.h"
#include "nominal/nl_journal_post.h"

namespace tp {

namespace {

std::string Field(const char* row, int offset, int size) {
  // strnlen stops at the field's width, so a value that fills its field without a NUL does not run
  // into the next one.
  std::string text(row + offset, strnlen(row + offset, static_cast<size_t>(size)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

double Number(const char* row, int offset) {
  // Copied into a local because a double at a packed row offset may not be aligned.
  double value;
  std::memcpy(&value, row + offset, sizeof value);
  return value;
}

}  // namespace

char* nl_error_text(char* buffer, int size, int code) {
  static const char* const kIds[] = {"nl_code_not_found",    "jrn_curr_not_found",
                                     "rept_curr_not_found",  "interco_not_found",
                                     "itco_contl_not_found", "journal_unbalanced",
                                     "vat_code_not_found",   "vat_nl_invalid",
                                     "fromco_rept_invalid",  "toco_rept_invalid",
                                     "nl_code_not_map_up",   "nl_code_suspended"};
  // Codes count from 1 and the table from 0, so code 6 takes entry 5, "journal_unbalanced". The
  // range test keeps any other number from indexing outside the table.
  const char* id = code >= 1 && code <= 12 ? kIds[code - 1] : "unknown_error";
  std::snprintf(buffer, static_cast<size_t>(size), "%s", fw::fmsg(id, nullptr));
  return buffer;
}

void nl_error_report(int err_handle, int base_dec, const char* kind) {
  fw::saveapp();
  char ledger_kind = kind != nullptr ? kind[0] : '\0';
  const char* vote = std::getenv("VOTE");
  // An unset VOTE leaves the caller's kind alone; a set one not starting with 'Y' forces the "nl"
  // ledger even for kind "V".
  if (vote != nullptr && vote[0] != 'Y') ledger_kind = 'N';
  fw::setapp(ledger_kind == 'V' ? "vl" : "nl", "spool_errors");
  char format[16];
  // Builds the format at run time: the doubled percent sign leaves one, so base_dec 2 gives
  // "%20.2f".
  std::snprintf(format, sizeof format, "%%20.%df", base_dec);
  int spool = -1, output = -1;
  if (fw::spoolopn(fw::kSpoolList, nullptr, &spool, &output, fw::fmsg("error_report", nullptr)) <
      0) {
    fw::restapp();
    return;
  }
  fw::useprint("error_report", spool);
  fw::printfld("header", nullptr);
  const std::string proj_text = fw::fmsg("proj_text", nullptr);
  const std::string exp_text = fw::fmsg("exp_text", nullptr);
  const bool projects = syskey_yes("PR_INSTAL", "00") != 0;
  // Has to agree with nljrn_lines_per_page, or the printed page and line would not match the
  // stored journal.
  const int per_page = fw::Ansisql() ? 10 : 30;
  char key[32] = "";
  char row[kJrnErrRowLength];
  for (int mode = fw::kReadFirst; fw::dbi_read(err_handle, mode, key, 1, 0, row,
                                               kJrnErrRowLength) > 0;
       mode = fw::kReadNext) {
    const std::string journal = Field(row, 0, 10);
    // Exactly five bytes are copied out before the conversion, so digits of a neighbouring field
    // cannot join the number.
    const int line = std::atoi(std::string(row + kJrnErrLine, 5).c_str());
    int code;
    std::memcpy(&code, row + kJrnErrNumber, sizeof code);
    char message[256];
    nl_error_text(message, sizeof message, code);
    const std::string period = Field(row, kJrnErrPeriod, 3);
    const std::string year_ind = Field(row, kJrnErrYearInd, 4);
    // This error concerns the journal as a whole, so there is no line, account or amount to print.
    if (code == kJeUnbalanced) {
      fw::printfld("detail_line", "journal_no", journal.c_str(), "error_mess", message, "period",
                   period.c_str(), "year_ind", year_ind.c_str(), nullptr);
      continue;
    }
    char page_no[16], line_no[16], base[48], trans[48], rep[48];
    std::snprintf(page_no, sizeof page_no, "%10d", line > 0 ? (line - 1) / per_page + 1 : 0);
    std::snprintf(line_no, sizeof line_no, "%10d", line > 0 ? (line - 1) % per_page + 1 : 0);
    std::snprintf(base, sizeof base, format, Number(row, kJrnErrBase));
    fw::encnum(trans, Number(row, kJrnErrTrans));
    fw::encnum(rep, Number(row, kJrnErrRep));
    const std::string code_text = Field(row, kJrnErrCode, 17);
    const std::string rept_curr = Field(row, kJrnErrReptCurr, 4);
    const std::string curr_code = Field(row, kJrnErrCurrCode, 4);
    const std::string curr_type = Field(row, kJrnErrCurrType, 4);
    const std::string vat_code = Field(row, kJrnErrVatCode, 4);
    const std::string project = Field(row, kJrnErrProject, 21);
    const std::string expense = Field(row, kJrnErrExpense, 21);
    // The list is name and value pairs ended by nullptr. Without projects the four project fields
    // are still passed, as empty text.
    fw::printfld("detail_line", "journal_no", journal.c_str(), "period", period.c_str(),
                 "year_ind", year_ind.c_str(), "page_no", page_no, "line_no", line_no, "nl_code",
                 code_text.c_str(), "trans_amount", trans, "base_amount", base, "rep_amount", rep,
                 "rept_curr", rept_curr.c_str(), "curr_code", curr_code.c_str(), "curr_type",
                 curr_type.c_str(), "vat_code", vat_code.c_str(), "error_mess", message,
                 "project_text", projects ? proj_text.c_str() : "", "project",
                 projects ? project.c_str() : "", "expense_text",
                 projects ? exp_text.c_str() : "", "expense_code",
                 projects ? expense.c_str() : "", nullptr);
  }
  fw::spoolcl(spool, output);
  fw::restapp();
}

}  // namespace tp
