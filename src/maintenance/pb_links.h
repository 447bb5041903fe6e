// The link library of project structures. A project's cost structure is a
// versioned tree of links in the PB tables (PBFILESDD): versions
// "pbvers.m", links "pblink.m", link details "pbldet.m", attached
// commitments "pbattcom.m", unattached lines "pbunatt.m" and bookmarks
// "pbbookmk.m". A row starts in a version and holds up to its end version
// (blank while open); a change made in a later version ends the old row and
// starts a new one, so every version of the structure can still be read.
//
// This unit reads the tree (rows valid in a version, a cursor that steps
// through a sibling list with the commitments attached before (B) and
// after (A) each link, walks over subtrees and ancestors), changes it
// (creating, placing, amending and ending links and commitments, rolling
// each change of the six amounts of a detail up to every ancestor) and
// keeps the per-project running amounts of "prun.m".
//
// Results: -1 for success or true, 0 for failure or false, null for a
// missing cursor or row; the reason of a failure is in pb_status(). Version
// arguments are three-character texts, or null for any version. Row
// arguments are caller buffers of the table's row length. Reads and writes
// go through slot 2 of the catalogue tables ("prpj.m" through slot 1).
#ifndef TP_MAINTENANCE_PB_LINKS_H_
#define TP_MAINTENANCE_PB_LINKS_H_

namespace tp {

// Catalogue numbers and row layouts.
namespace pb {
inline constexpr int kVersTable = 1126;
inline constexpr int kLinkTable = 1128;
inline constexpr int kLdetTable = 1129;
inline constexpr int kAttcomTable = 1130;
inline constexpr int kUnattTable = 1131;
inline constexpr int kBookmarkTable = 1132;
inline constexpr int kProjectTable = 339;
inline constexpr int kPrunTable = 1146;

inline constexpr int kCodeWidth = 9;
inline constexpr int kVersionWidth = 3;
inline constexpr int kIdWidth = 20;

// "pblink.m" (59 bytes; key code + version).
inline constexpr int kLinkLength = 59;
inline constexpr int kLinkCode = 0;
inline constexpr int kLinkVersion = 9;
inline constexpr int kLinkEndVersion = 13;
inline constexpr int kLinkStatus = 17;
inline constexpr int kLinkNext = 19;
inline constexpr int kLinkPrev = 29;
inline constexpr int kLinkChild = 39;
inline constexpr int kLinkParent = 49;

// "pbldet.m" (662 bytes; the first 19 bytes as the link row's).
inline constexpr int kLdetLength = 662;
inline constexpr int kLdetProject = 19;
inline constexpr int kLdetLineType = 40;
inline constexpr int kLdetReference = 42;
inline constexpr int kLdetStartDate = 159;
inline constexpr int kLdetEndDate = 168;
inline constexpr int kLdetPostCode = 197;
inline constexpr int kLdetPrunCode = 261;
inline constexpr int kLdetFirstB = 438;
inline constexpr int kLdetLastB = 442;
inline constexpr int kLdetFirstA = 446;
inline constexpr int kLdetLastA = 450;
inline constexpr int kLdetQuantity = 454;
inline constexpr int kLdetAmount2Unit = 462;
inline constexpr int kLdetAmount1 = 470;
inline constexpr int kLdetAmount2 = 478;
inline constexpr int kLdetAmount3Unit = 486;
inline constexpr int kLdetAmount3 = 494;
inline constexpr int kLdetMargin = 502;
inline constexpr int kLdetMarginPct = 510;
inline constexpr int kLdetAmount4 = 518;
inline constexpr int kLdetPosted0 = 526;
inline constexpr int kLdetAmount5 = 534;
inline constexpr int kLdetAmount6 = 550;
inline constexpr int kLdetPosted1 = 582;
inline constexpr int kLdetPosted2 = 590;
inline constexpr int kLdetEnded1 = 614;
inline constexpr int kLdetEnded2 = 630;
// The six rolled-up amounts (1 to 6).
inline constexpr int kRolledAmounts[6] = {470, 478, 494, 518, 534, 550};

// "pbattcom.m" (328 bytes; key "%-9.9s%c%04d%-3.3s").
inline constexpr int kAttcomLength = 328;
inline constexpr int kAttcomKind = 9;
inline constexpr int kAttcomNumber = 10;
inline constexpr int kAttcomVersion = 14;
inline constexpr int kAttcomEndVersion = 18;
inline constexpr int kAttcomStatus = 22;
inline constexpr int kAttcomField = 24;
inline constexpr int kAttcomText = 31;
inline constexpr int kAttcomData = 72;
inline constexpr int kAttcomDataSize = 246;
inline constexpr int kAttcomFlag = 318;
inline constexpr int kAttcomNext = 320;
inline constexpr int kAttcomPrev = 324;
inline constexpr int kAttcomKeyLength = 17;

// "pbvers.m" (120 bytes; key id + version).
inline constexpr int kVersLength = 120;
inline constexpr int kVersVersion = 20;
inline constexpr int kVersRoot = 98;

// "pbunatt.m" (259 bytes; key link code + version).
inline constexpr int kUnattLength = 259;

// "pbbookmk.m" (72 bytes): link code at 54, commitment number (int) at 64,
// commitment kind at 68.
inline constexpr int kBookmarkLength = 72;
inline constexpr int kBookmarkLink = 54;
inline constexpr int kBookmarkNumber = 64;
inline constexpr int kBookmarkKind = 68;

// "prpj.m": parent project at 21, start date at 187, end date at 196.
// Room for the row with its extension rows (745 bytes of its own).
inline constexpr int kProjectLength = 1024;
inline constexpr int kProjectParent = 21;
inline constexpr int kProjectStart = 187;
inline constexpr int kProjectEnd = 196;

// "prun.m" (39 bytes): project (20), code (10) at 20, amount at 31.
inline constexpr int kPrunLength = 39;
inline constexpr int kPrunCode = 20;
inline constexpr int kPrunAmount = 31;
}  // namespace pb

// The position of a walk over one sibling list, allocated zero-filled by
// the opening calls and released with pb_free.
struct pb_cursor {
  char version[4];            // the cursor's version
  char* version_ptr;          // `version`, or null: any version
  int valid;                  // -1 when the link row is valid in the version
  int detail_loaded;          // -1 when `detail` holds the link's detail
  char kind[2];               // "D" link, "E" new link without detail, "A"/"B" commitment
  char link[pb::kLinkLength];
  char detail[pb::kLdetLength];
  char attcom[pb::kAttcomLength];
};

// ---------------------------------------------------------------------------
// Status cell and switches

// The reason of the last failure: 0 none, 1 no or invalid cursor, 2 not
// found, 3 ended before the version, 4 starts in a later version (the row
// buffer holds its earliest row), 5 wrong kind, 6 out of memory, 7 no new
// link number, 8 write failed, 9 insertion refused, 11 commitment numbers
// exhausted, 12 row locked, 13 structure has no version, 15 no project
// dates. Successful operations leave it alone (except pb_link_is_top and
// pb_link_check, which set 0).
int pb_status();
void pb_status_set(int status);

// The links-only switch: while it is set, movements skip commitments.
void pb_links_only_on();
void pb_links_only_off();
int pb_links_only_get();
void pb_links_only_set(int value);

// Hooks. None is installed by the system; an absent hook does nothing and
// its call returns 0.
using PbAmountHook = int (*)(const char* project);
using PbReassignHook = int (*)(const char* id1, const char* id2, const char* text,
                               const char* message_id);
using PbExtHook1 = int (*)(const char* a);
using PbExtHook2 = int (*)(const char* a, const char* b, const char* c);
using PbExtHook3 = int (*)(const char* a);
using PbExtHook4 = int (*)(const char* a, const char* b);
void pb_hooks_set(PbAmountHook amount, PbReassignHook reassign);
int pb_hook_amount(const char* project);
int pb_hook_reassign(const char* id1, const char* id2, const char* text, const char* message_id);
// Installs the four further hooks and sets the present flag.
void pb_hooks_ext_set(PbExtHook1 h1, PbExtHook2 h2, PbExtHook3 h3, PbExtHook4 h4);
int pb_hooks_ext_present();
int pb_hook_ext1(const char* a);
int pb_hook_ext2(const char* a, const char* b, const char* c);
int pb_hook_ext3(const char* a);
int pb_hook_ext4(const char* a, const char* b);

// Writes nine blanks and a NUL / three blanks and a NUL into `field`.
void pb_blank_code(char* field);
void pb_blank_version(char* field);

// ---------------------------------------------------------------------------
// Versioned reads

// The row of link `code` (first nine characters) valid in `version` (null:
// the open row): -1. Otherwise 0 with status 2 (no row of the code; with a
// version given, 4 when the code starts in a later version, its earliest
// row then in `row`) or 3 (ended before the version, or ended at all with
// no version). `row` keeps what was last read.
int pb_link_read(const char* code, const char* version, char* row);
// The same over "pbldet.m".
int pb_ldet_read(const char* code, const char* version, char* row);
// The same over "pbattcom.m" for the commitment of `code`, `kind` and
// `number`.
int pb_attcom_read(const char* code, char kind, int number, const char* version, char* row);
// The highest version of structure `id` into `version` (4 bytes) and, when
// `vers_row` is given, its row: -1; "001" with status 13 and 0 when the id
// has none.
int pb_version_current(char* version, const char* id, char* vers_row);
// -1 when `end_version` is not blank and is lower than `version`, else 0.
int pb_version_ended(const char* end_version, const char* version);

// ---------------------------------------------------------------------------
// Cursors

// A cursor holding link `code` as valid (-1) in `version`, or not valid
// (0) when the link exists but not there; kind empty, detail not loaded.
// Null with status 2 (no such link) or 6.
pb_cursor* pb_link_new(const char* code, const char* version);
// A cursor with the link and its detail (and commitment `number` of `kind`
// when the number is not 0), valid and detail loaded, kind "D" or `kind`.
// Null when any of the reads fails.
pb_cursor* pb_link_open(const char* code, int number, char kind, const char* version);
// A cursor on the root link of `version` of structure `id` (null: of its
// current version, the cursor then working in any version). Null with
// status 2 when the version row is missing, or the status of
// pb_version_current.
pb_cursor* pb_version_open(const char* id, const char* version);
// A new cursor on the child list of the cursor's link (any version under a
// sub-structure line, type '5'). Null with status 1 or 2.
pb_cursor* pb_link_load(pb_cursor* cursor);
// A new cursor (kind "D", any version) on the parent link. Null with status
// 1 or 2 (or the status of the failing read).
pb_cursor* pb_link_parent(pb_cursor* cursor);
// Releases a cursor; null is ignored.
void pb_free(pb_cursor* cursor);

// ---------------------------------------------------------------------------
// Movement: -1 with the cursor on the new position, or 0.

// To the first / last item of the cursor's sibling list.
int pb_link_walk(pb_cursor* cursor);
int pb_link_last(pb_cursor* cursor);
// One item forward (0 with status 2 after the last) / backward.
int pb_link_step(pb_cursor* cursor);
int pb_link_step_back(pb_cursor* cursor);
// To the first link from `code` in `direction` ('N' forward, else
// backward) that is valid in the cursor's version with a detail there;
// then, unless links only, onto its first B (forward) or last A (backward)
// commitment when it has one.
int pb_link_find_next(pb_cursor* cursor, const char* code, char direction);
// To the first commitment of `code` and `kind` valid in the cursor's
// version, from `number` along the next ('N') or previous numbers.
int pb_attcom_walk(pb_cursor* cursor, const char* code, char kind, int number, char direction);

// ---------------------------------------------------------------------------
// Accessors

const char* pb_link_kind(pb_cursor* cursor);
char* pb_link_row(pb_cursor* cursor);
// The detail row, read (cursor's version) when not loaded. Null with status
// 1 or the read's status.
char* pb_link_detail(pb_cursor* cursor);
// The commitment row on kind A or B; null with status 5 or 1.
char* pb_attcom_row(pb_cursor* cursor);
// The "pbunatt.m" row of the cursor's detail in a static buffer (cleared,
// returned even when nothing is found); null with status 5 when the line
// type is not '7'.
char* pb_unatt_row(pb_cursor* cursor);
// The link code (`code` 10 bytes) and, on a commitment, its number and kind
// (else 0 and 0): -1; 0 with status 1.
int pb_link_position(pb_cursor* cursor, char* code, int* number, char* kind);
// 1 when the parent pointer is blank, else 0 (status 0); 0 with status 1.
int pb_link_is_top(pb_cursor* cursor);
// -1 when the cursor's link (kind D) has a child item in the version.
int pb_link_check(pb_cursor* cursor);

// ---------------------------------------------------------------------------
// Walks. A visitor returns 0 to go on; any other value stops the walk and is
// returned. Depth -1 is unlimited; depth n visits n levels.

using PbVisitor = int (*)(char* detail, void* context, pb_cursor* cursor);
using PbLeafVisitor = int (*)(char* detail);

// Sets links only, runs pb_walk_down_items, clears the switch.
int pb_walk_down(pb_cursor* cursor, int into_sub, int depth, PbVisitor visitor, void* context);
// Visits the details of the descendants of the cursor's link, depth first;
// sub-structures (line type '5') only when `into_sub` is set.
int pb_walk_down_items(pb_cursor* cursor, int into_sub, int depth, PbVisitor visitor,
                       void* context);
// Visits the ancestors' details, nearest first. `flag` is not used.
int pb_walk_up(pb_cursor* cursor, int flag, int depth, PbVisitor visitor, void* context);
// Visits every leaf detail of the project's current structure, with blank
// dates taken from the nearest ancestor or project that has them.
int pb_project_leaves(const char* project, PbLeafVisitor visitor);
int pb_leaves_walk(pb_cursor* cursor, PbLeafVisitor visitor, const char* start,
                   const char* end);
// Sums amount 1 of the top-level links of the version's root list; the
// total is also kept (pb_version_total_value).
double pb_version_total(const char* vers_row);
double pb_version_total_value();

// ---------------------------------------------------------------------------
// Creating and placing links

// A new "pblink.m" row (next PBLASTLINK number, `version`, status "C",
// blank pointers) written into `row`: -1; 0 with status 7 or 8.
int pb_link_number_new(char* row, const char* version);
// A cursor on a new link, with `detail` (and `unatt` for line type '7')
// written when given. Null on failure (the new link row deleted).
pb_cursor* pb_link_create(char* detail, char* unatt, const char* version);
// Inserts a new link after / before the cursor's link, or at the end of its
// list (`mode` 'A', 'B', 'R'); the cursor moves to the new link and the
// detail's amounts roll up to the ancestors.
int pb_link_insert(pb_cursor* cursor, char* detail, char* unatt, const char* version, char mode);
int pb_link_insert_after(pb_cursor* cursor, char* detail, char* unatt, const char* version);
int pb_link_insert_before(pb_cursor* cursor, char* detail, char* unatt, const char* version);
int pb_link_append(pb_cursor* cursor, char* detail, char* unatt, const char* version);
// Creates the first child of the cursor's link (kind D); the parent takes
// the child's six amounts.
int pb_link_add_child(pb_cursor* cursor, char* detail, char* unatt, const char* version);
// Hangs the list of `root` under link `link`.
int pb_link_attach(const char* link, const char* root);
// Makes `code` the root of the version row and hangs it under the parent
// project's sub-structure line. 0 with status 12 (locked) or 2.
int pb_version_set_root(char* vers_row, const char* code);
// Sets the parent of every link of the sibling list of `link`. 0 with status
// 2 when the link cannot be read.
int pb_link_set_parent(const char* parent, const char* link);
// Writes the given pointers (null keeps one) into every version row of
// link `code`.
int pb_link_set_pointers(const char* code, const char* next, const char* previous,
                         const char* child);
// Attaches the sub-project's current root list (the detail's reference)
// under the new link and reports it.
int pb_reassign_add(const char* link_row, const char* detail);
// Whether an item may be inserted at the cursor (`operation` 'D': a link
// on side `kind`), or which kind a new commitment gets (other operations).
int pb_insert_allowed(pb_cursor* cursor, char operation, char kind, char* kind_out);

// ---------------------------------------------------------------------------
// Commitments

int pb_attcom_insert(pb_cursor* cursor, const char* templ, const char* kind, const char* version,
                     char position);
int pb_attcom_insert_after(pb_cursor* cursor, const char* templ, const char* kind,
                           const char* version);
int pb_attcom_insert_before(pb_cursor* cursor, const char* templ, const char* kind,
                            const char* version);
// A new commitment row of `code` and `kind` (the next number, 1-9999)
// written into `row`: -1; 0 with status 11 or 8.
int pb_attcom_new(char* row, const char* kind, const char* code, const char* version);
// The commitment number of a row.
int pb_attcom_number(const char* row);
// Rewrites the commitment at the cursor from `row` (key, end version and
// status kept).
int pb_attcom_amend(pb_cursor* cursor, char* row);

// ---------------------------------------------------------------------------
// Amending and ending

int pb_ldet_write(const char* link_row, char* detail, char* unatt);
int pb_ldet_amend(pb_cursor* cursor, char* detail, char* unatt, const char* version);
// Ends the link (with its descendants) or commitment at the cursor from
// `version` on (its rows end at version - 1).
int pb_item_delete(pb_cursor* cursor, const char* version);
int pb_link_end(char* link_row, char* detail, const char* end_version, const char* letter);
int pb_link_end_cb(char* detail, void* end_version, pb_cursor* cursor);
void pb_bookmark_purge(const char* code, int number, char kind);
// Reporting of reassignments (on at the start).
void pb_reassign_log_on();
void pb_reassign_log_off();

// ---------------------------------------------------------------------------
// Roll-up

int pb_change_list_open(pb_cursor* cursor, int first);
void pb_change_list_close();
int pb_change_list_add(char* detail, void* context, pb_cursor* cursor);
// The roll-ups give -1, or 0 with status 8 when an ancestor's amounts could
// not be rewritten (the ancestors after it are still rolled).
int pb_rollup(const char* new_detail, const char* old_detail);
int pb_rollup_add(const char* detail);
int pb_rollup_remove(const char* detail);
void pb_amounts_copy(char* target, const char* source);
void pb_amounts_add(char* target, const char* source);
void pb_amounts_subtract(char* target, const char* source);
void pb_ldet_recompute(char* detail);
// The net change of amount 1 rolled up during the run.
double pb_change_total();
double st_value_round(double value);
int st_value_decimals();

// ---------------------------------------------------------------------------
// Project amounts

// Adds `amount` to the "prun.m" row of project and code, creating it when
// missing. A row locked elsewhere shows "record_locked" and is read again
// every 10 seconds. -1, or 0 when the row could not be read or written.
int prun_add(const char* project, const char* code, double amount);

}  // namespace tp

#endif  // TP_MAINTENANCE_PB_LINKS_H_
