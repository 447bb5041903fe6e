// Consolidation lists: on the master (consolidation) database a posting run
// keeps the lines of its posting files in memory instead of on disk, so that
// a writer's lines reach the nominal posting routine without a file between
// them. A writer still creates the posting file and writes its HEADER line
// into it; every further line goes to the list registered under the file's
// name. The reader takes the HEADER line from the file and the other lines
// from the list, in the order they were added.
//
// The registry is decided once per run: active when system key CONLINKEDL
// reads "YES" and the run is on the master database (using_master_db);
// otherwise every call answers "inactive" and writers write their files.
// The registry holds at most kConlistSlots lists at once; it is forgotten
// when the run ends (each list's records belong to the control block of the
// writer that created it).
#ifndef TP_NOMINAL_CONLIST_H_
#define TP_NOMINAL_CONLIST_H_

#include <cstdio>

#include "foundation/linkedlist.h"

namespace tp {

inline constexpr int kConlistSlots = 45;
// A line of a list: at most 264 characters and the NUL.
inline constexpr int kConlistLineLength = 264;
inline constexpr int kConlistRecordSize = kConlistLineLength + 1;
// A registered posting file's name: up to 13 characters.
inline constexpr int kConlistNameLength = 13;

// Registry operations and how a slot is matched.
inline constexpr int kConlistFind = 1;
inline constexpr int kConlistFindOrCreate = 2;
inline constexpr int kConlistRemove = 3;
inline constexpr int kConlistByFile = 0;
inline constexpr int kConlistByName = 1;

// The registry. *active (when not null) becomes 1 when the registry is
// active, else 0. Slots are searched from the first; a slot matches by
// `file` (match kConlistByFile) or by `name` (kConlistByName, compared on
// its first kConlistNameLength characters).
// A name is compared without its directory (the part after the last "/").
//  - kConlistFind: the matching slot's list, or null with *active 0 when no
//    slot matches; a match by name also stores `file` in the slot.
//  - kConlistFindOrCreate: the matching slot's list; when none matches, the
//    first free slot takes `file`, `name` and `list`, which is created there
//    (records of kConlistRecordSize bytes in insertion order). All slots
//    taken: the program ends with "conlist_full" (a 46th posting file of one
//    run is a programming error; nothing may be posted half).
//  - kConlistRemove: frees the matching slot and closes its list; null. A
//    list that is not registered is left alone.
// Inactive registry: null and *active 0 for every operation.
llist* conlist_registry(int op, int match, FILE* file, llist* list, const char* name,
                        int* active);

// Appends `line` (cut at kConlistLineLength characters) to `list` and clears
// the first 4 bytes of the caller's buffer, which then reads as "".
// REQUIRES: `line` holds at least kConlistRecordSize bytes.
void conlist_add_line(llist* list, char* line);

// Flag 1 reads the first line of `list`, flag 0 the next, into `buffer`
// (kConlistRecordSize bytes). -1 when a line was read, 0 at the end or for
// any other flag.
int conlist_read_line(int flag, char* buffer, llist* list);

// Writes every line of `list`, in order and unchanged, to "workll.tmp" (for
// the debug switch of the posting routine). 0, or -1 when the file cannot be
// written.
int conlist_dump(llist* list);

}  // namespace tp

#endif  // TP_NOMINAL_CONLIST_H_
