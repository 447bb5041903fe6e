// The project-budget link library over pbvers.m, pblink.m and pbldet.m: the
// narrow part the project actuals posting uses (versioned reads, cursors on
// sibling lists, insertion of new lines, prun.m quantities).
//
// Stand-in until the maintenance helpers' link library is built: same names
// and signatures; links only (no attached commitments), no amount roll-up
// into ancestors, no change list and no hooks. Results: -1 success, 0
// failure (pb_status set), null for a missing cursor.
#ifndef TP_PROJECTS_PB_LINK_STANDIN_H_
#define TP_PROJECTS_PB_LINK_STANDIN_H_

namespace tp {

inline constexpr int kPbversTable = 1126;
inline constexpr int kPblinkTable = 1128;
inline constexpr int kPbldetTable = 1129;
inline constexpr int kPrunTable = 1146;
inline constexpr int kPbLinkRowLength = 59;
inline constexpr int kPbDetailRowLength = 662;
inline constexpr int kPbVersionRowLength = 120;

// A position in a sibling list.
struct pb_cursor {
  char version[4];
  char* version_ptr;  // version, or null for any version
  int valid;
  int detail_loaded;
  char kind[2];
  char link[kPbLinkRowLength];
  char detail[kPbDetailRowLength];
};

// The status of the last failing operation.
int* pb_status();

int pb_link_read(const char* code, const char* version, char* row);
int pb_ldet_read(const char* code, const char* version, char* row);
int pb_version_current(char* version, const char* id, char* row);
int pb_version_set_root(char* version_row, const char* code);

pb_cursor* pb_link_new(const char* code, const char* version);
// A cursor on the link with its detail (kind "D"; `number` 0: no attached
// commitment); null when a read fails.
pb_cursor* pb_link_open(const char* code, int number, const char* kind, const char* version);
pb_cursor* pb_link_load(pb_cursor* cursor);
void pb_free(pb_cursor* cursor);
int pb_link_walk(pb_cursor* cursor);
int pb_link_last(pb_cursor* cursor);
int pb_link_step(pb_cursor* cursor);
const char* pb_link_kind(pb_cursor* cursor);
// The cursor's link row (pblink.m layout); null without a valid cursor.
char* pb_link_row(pb_cursor* cursor);
char* pb_link_detail(pb_cursor* cursor);
int pb_link_check(pb_cursor* cursor);

int pb_link_insert_after(pb_cursor* cursor, const char* detail, const char* unatt,
                         const char* version);
int pb_link_append(pb_cursor* cursor, const char* detail, const char* unatt, const char* version);
int pb_link_add_child(pb_cursor* cursor, const char* detail, const char* unatt,
                      const char* version);
pb_cursor* pb_link_create(const char* detail, const char* unatt, const char* version);

// Adds `amount` to the prun.m row of the project and code, creating it when
// missing; a row locked elsewhere shows "record_locked" and is read again.
void prun_add(const char* project, const char* code, double amount);

}  // namespace tp

#endif  // TP_PROJECTS_PB_LINK_STANDIN_H_
