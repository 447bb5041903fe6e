// Purchase-order commitments: the history tables in currency and gross form
// (nlcohis.m, nlcohisg.m), the invoice commitments waiting for release
// (nlintcom.m), the steering settings, and the release of an invoice's
// commitments when the purchase-invoice posting engine posts it.
//
// With feature switch DA0585 the currency form (system key NLCOMMCURR
// "YES") and the gross form (NLCOMMGRS "YES") are kept independently;
// without it only the currency history and prco.m are held. Everything runs
// inside the caller's transaction.
#ifndef TP_PROJECTS_COMMITMENTS_H_
#define TP_PROJECTS_COMMITMENTS_H_

#include <string>

#include "foundation/analysis_codes.h"  // kPoinvdTable
#include "projects/com_summaries.h"
#include "salesdocs/po_keys.h"

namespace tp {

// Catalogue numbers of the commitment tables.
inline constexpr int kNlcohisTable = 725;
inline constexpr int kNlcohisgTable = 981;
inline constexpr int kNlintcomTable = 1176;
inline constexpr int kPodetTable = 47;

// Commitment history row (nlcohis.m, nlcohisg.m; 286 bytes) and its 20-byte
// exchange-rate extension record.
namespace cohisrow {
inline constexpr int kRowLength = 286;
inline constexpr int kXLength = 20;
inline constexpr int kKey = 0;  // 43 characters: NL code 16, stage 1, line ref 14, split 6, seq 6
inline constexpr int kOrderKey = 44;
inline constexpr int kNlCodeKey = 87;
inline constexpr int kReqKey = 130;
inline constexpr int kTranstype = 173;
inline constexpr int kSource = 175;
inline constexpr int kTransdate = 178;
inline constexpr int kFulfilled = 182;
inline constexpr int kPoPeriod = 184;
inline constexpr int kYear = 187;
inline constexpr int kGrninvno = 190;
inline constexpr int kDescription = 201;
inline constexpr int kCurrency = 242;
inline constexpr int kExrate = 246;
inline constexpr int kTransvalue = 254;
inline constexpr int kBasevalue = 262;
inline constexpr int kOsTransvalue = 270;
inline constexpr int kOsBasevalue = 278;
// In the extension record.
inline constexpr int kXExrate1 = 0;
inline constexpr int kXExrate2 = 8;
inline constexpr int kXExop1 = 16;
inline constexpr int kXExop2 = 18;
}  // namespace cohisrow

// Invoice commitment row (nlintcom.m, 415 bytes).
namespace intcomrow {
inline constexpr int kRowLength = 415;
inline constexpr int kBatchPrefix = 0;    // 6
inline constexpr int kInvoiceLine = 6;    // 22: the poinvd.m key
inline constexpr int kCommitmentKey = 28; // 43
inline constexpr int kDocument = 72;
inline constexpr int kOrderKey = 84;
inline constexpr int kNlCodeKey = 127;
inline constexpr int kReqKey = 170;
inline constexpr int kSource = 213;
inline constexpr int kFulfilled = 220;
inline constexpr int kPoPeriod = 222;
inline constexpr int kYear = 225;
inline constexpr int kGrninvno = 228;
inline constexpr int kDescription = 239;
inline constexpr int kCurrency = 280;
inline constexpr int kProject = 284;
inline constexpr int kExpense = 306;
inline constexpr int kProjectPeriod = 328;
inline constexpr int kExrate = 336;
inline constexpr int kTransvalue = 344;
inline constexpr int kBasevalue = 352;
inline constexpr int kOsTransvalue = 360;
inline constexpr int kOsBasevalue = 368;
inline constexpr int kExrate1 = 376;
inline constexpr int kExrate2 = 384;
inline constexpr int kExop1 = 392;
inline constexpr int kExop2 = 394;
inline constexpr int kReqLineRef = 396;
inline constexpr int kDecimals = 411;
}  // namespace intcomrow

// ---------------------------------------------------------------------------
// Settings

// The commitment period into `out` (5 bytes): "%02d%02d" of POYEAR and
// POPERIOD of the purchase settings block; with PR_INSTAL "YES", PRPERIOD
// instead when its period starts later.
void com_period(const PoKeys* keys, char* out);
// POCOMMST: 4 "NLCODE", 5 "FINAL", 6 "PORDER"; 0 when missing, empty, any
// other value, or when NL_INSTAL is not "YES".
int com_stage_setting();
// The same without NL_INSTAL; "PORDER" gives 0.
int com_stage_code();
// 1 when a change between the two status characters crosses the threshold
// of the stage setting (read once per run): "NLCODE" between "3" or lower
// and "4" or higher, "FINAL" between "4" or lower and "5" or higher.
int com_stage_crossed(char a, char b);
// Forgets the cached stage setting (a new run).
void com_stage_reset();

// Stamps a document header before commitment work: refreshes the date and
// time cells, stores today's day number at header position 1038 and copies
// `text` (at most 10 characters) to position 895.
void com_stamp_document(char* header, const char* text);

// Opens the history tables of one document (the document record: kind byte,
// then the header row) into the given handle cells (null: not wanted): the
// vote-ledger history in VLFILESDD when VL_INSTAL is "YES" (else -1); with
// POPLMULTI "YES" the tables of the document's company; else the table
// layer's slot 2 handles (DA0585: the currency form under NLCOMMCURR, the
// gross form under NLCOMMGRS; without DA0585 the currency form only, the
// gross cell stays -1). With PR_INSTAL "YES" also prepares prco.m / prcog.m.
void com_open_files(const char* document, int* currency, int* vote, int* gross);

// ---------------------------------------------------------------------------
// Release at purchase-invoice posting

// -1 when nlintcom.m holds a row whose first `length` characters equal
// `reference`, else 0. `start` is not used. The engine passes the batch
// prefix and the 18 characters of the invoice's batch key that follow it
// ("%-6.6s%-18.18s"), length 24.
int com_exists(const char* reference, int start, int length);

// Releases and erases every invoice commitment row of `reference` (24
// characters): the commitment rows of both forms and their project rows get
// their new outstanding values, an invoiced ("A") row is written per form,
// gross receipt rows shrink, the summaries move. The release values and the
// found indications are reset for each invoice commitment row.
void com_release(const char* reference);

// The key of the next movement row of the commitment that R's commitment key
// names, into `out` (44 bytes): kind "C" the currency history, any other the
// gross history.
void com_next_history_key(const char* kind, const char* R, char* out);

// Reads the history row keyed `key` (its first 43 characters; the row goes
// into `key`, a 286-byte buffer) with lock through slot 2, with its
// extension record into `x`; a row locked elsewhere is read again at once.
// 1 found; 0 missing (with `show` set after the "commitment_missing" box).
int com_history_read(char* key, char* x, int show);
int com_history_read_g(char* key, char* x, int show);

// Receipt rows of the gross form (transtype "R") against an invoice.
// com_receipt_check: whether the gross commitment row of `key` is to be
// rewritten: not when its receipt row is larger than the invoice `value`;
// with `raise` the outstanding value grows by the receipt's value.
bool com_receipt_check(const std::string& key, double* os_trans, double value, bool raise);
// Reduces (or erases) the first receipt row of the gross commitment of
// `key`, or of the project commitment line of `k`, by an invoice's values.
void com_receipt_reduce(const std::string& key, double value, double base);
void com_project_receipt_reduce(const ProjectKey& k, double value, double base);

// Marks every row of the commitment of `key` (kind "C" the currency form,
// else the gross form), or of the project commitment line of `k`, fulfilled.
void com_mark_fulfilled(const std::string& key, const char* kind);
void com_project_mark_fulfilled(const ProjectKey& k, const char* kind);

}  // namespace tp

#endif  // TP_PROJECTS_COMMITMENTS_H_
