// Project commitment summaries: the commitment of a project itself and of
// its sub-projects, per period, in four breakdowns (overall prsj.m, by
// expense group prsg.m, by expense type prst.m, by expense code prse.m),
// each in a net and a gross table; the keys of new project commitment rows;
// and the withdrawal of a document's project commitments.
//
// Whoever changes the outstanding base value of a project commitment row
// hands the difference to com_project_update. Everything runs inside the
// caller's transaction; a locked summary or project commitment row shows its
// lock message and is read again.
#ifndef TP_PROJECTS_COM_SUMMARIES_H_
#define TP_PROJECTS_COM_SUMMARIES_H_

namespace tp {

// Update kinds of com_project_update: only kind 1 changes summaries.
inline constexpr int kComUpdateCommitment = 1;
inline constexpr int kComUpdateInvoiced = 3;
inline constexpr int kComUpdateOther = 4;

// Adds `amount` (base currency) to the commitment of `project` itself in its
// four summaries of `period` (six digits: four-digit year, two-digit period)
// and to the sub-project commitment of every ancestor's summaries (update
// kind 1; other kinds change nothing). `gross` -1 names the gross tables,
// 0 the net ones. An expense code that prer.m does not hold shows
// "exp_invalid" and ends the run through the abort path (the caller's
// transaction is rolled back); that check holds for every kind. The walk
// up the tree ends at the first code without a project row.
void com_project_update(const char* project, const char* expense, const char* period, int kind,
                        double amount, int gross);

// One summary row each; `level` 1 adds to the project's own commitment, 2 to
// the commitment of its sub-projects. A missing row is created with its
// other values zero. Amounts are rounded to the NL base currency's decimals.
void com_summary_project(const char* project, const char* period, int level, double amount,
                         int gross);
void com_summary_group(const char* project, const char* group, const char* period, int level,
                       double amount, int gross);
void com_summary_type(const char* project, const char* expense, const char* period, int level,
                      double amount, int gross);
void com_summary_expense(const char* project, const char* expense, const char* period, int level,
                         double amount, int gross);

// The expense type of `expense` into `type` (21 bytes): the text before the
// first "-" (leading "-" skipped). -1 when the type is an expense code of
// prer.m; otherwise 0 after logging "exp_type_missing" in the run log.
int com_expense_type(const char* expense, char* type);

// Project commitment rows (prco.m, prcog.m): 308 bytes with the 20-byte
// exchange-rate extension appended (the record the accessors move).
namespace prcorow {
inline constexpr int kRowLength = 308;
inline constexpr int kRecordLength = 328;
inline constexpr int kKey1 = 0;
inline constexpr int kKey2 = 68;
inline constexpr int kKey3 = 136;
inline constexpr int kKey4 = 157;
inline constexpr int kTranstype = 178;
inline constexpr int kSource = 180;
inline constexpr int kFulfilled = 183;
inline constexpr int kGlCode = 185;
inline constexpr int kPoPeriod = 202;
inline constexpr int kYear = 205;
inline constexpr int kGrninvno = 208;
inline constexpr int kDescription = 219;
inline constexpr int kCurrency = 260;
inline constexpr int kTransdate = 264;
inline constexpr int kExrate = 268;
inline constexpr int kTransvalue = 276;
inline constexpr int kBasevalue = 284;
inline constexpr int kOsTransvalue = 292;
inline constexpr int kOsBasevalue = 300;
inline constexpr int kExrate1 = 308;
inline constexpr int kExrate2 = 316;
inline constexpr int kExop1 = 324;
inline constexpr int kExop2 = 326;
}  // namespace prcorow

// The seven fields of the first key of a project commitment row, as texts.
struct ProjectKey {
  char project[21];
  char expense[21];
  char period[7];
  char stage[2];
  char document[11];
  char line[5];
  char sequence[7];
};
// The packed first key (67 characters) and second key (expense code first).
void com_project_key1(const ProjectKey& k, char* out);
void com_project_key2(const ProjectKey& k, char* out);
// Unpacks a packed first key.
void com_project_key_unpack(const char* packed, ProjectKey* k);
// The next sequence of the line of `k` (project, expense code, document and
// line compared; period and stage digit not) in prco.m (`gross` 0) or
// prcog.m (-1): the previous row's sequence + 1, else 1.
int com_project_next_sequence(const ProjectKey& k, int gross);

// First key of a new project commitment row with the next sequence. `kind`
// "R" a requisition line (stage "1"), else an order line ("2"); `line` is
// the line record (kind byte, then the row: document number at characters
// 2-11, line at 12-15); `split` the split extension row (project at 30,
// expense code at 51); form "C" fills `currency_key`, "G" `gross_key`
// (68 bytes each), any other letter nothing.
void com_project_next_key(const char* kind, const char* line, const char* split,
                          char* currency_key, const char* period, char* gross_key,
                          const char* form);
// Fills keys 2-4 of `row` (first key set) from the split, the line record
// and the requisition reference record (number at characters 16-25, line at
// 26-29).
void com_project_alt_keys(char* row, const char* split, const char* line,
                          const char* requisition_ref, const char* period);

// Deletes the project commitment rows of a document (document record: kind
// byte "R" or "O", then the header row) or of one document line (reference:
// document number 10, line 4), gross form first, then currency form;
// deleting a "C" row reverses its base value in the summaries (and, under
// DA0552, in the pb order line).
void com_project_withdraw_doc(const char* document);
void com_project_withdraw_line(const char* line_reference);

}  // namespace tp

#endif  // TP_PROJECTS_COM_SUMMARIES_H_
