// Linked enquiries: from a row, the rows of the tables joined to it in the
// data dictionary and the stored enquiries over its table.
//
// Every join that leads from the row's table to another table, or from
// another table to it, and whose columns make a key of the other table, is
// listed on "Ajoins". A one-to-one join shows the related row, a one-to-many
// join browses the related rows in key range, and the first line
// "* LINKED ENQUIRIES *" (present when stored enquiries exist for the table)
// runs stored enquiries with the row.
#ifndef TP_AUDIT_LINKED_ENQUIRIES_H_
#define TP_AUDIT_LINKED_ENQUIRIES_H_

namespace fw {
struct DbDescription;
struct DbKey;
}  // namespace fw

namespace tp {

struct lb_browse;

// The line text of the stored-enquiries entry of the join list.
inline constexpr const char* kLinkedEnquiriesLine = "* LINKED ENQUIRIES *";

// Join columns of one end of a join: up to 8 names, empty after the last.
inline constexpr int kJoinColumns = 8;
using JoinColumns = char[kJoinColumns][21];

// One line of the join list. Entries are keyed on `sequence` ("%3d" of the
// list's count when added), so they keep the order they were added in.
struct JoinEntry {
  char sequence[4];
  char join_or_table[21];  // join name, other table's name, or the enquiries line
  char related_table[21];  // the table at the other end
  char first_column[21];   // this table's first join column
  // The dictionary's join: from table, name, kind ("MO"), related table and
  // the columns of both ends.
  char from_table[21];
  char join_name[21];
  char kind[3];
  char join_table[21];
  JoinColumns from_columns;
  JoinColumns to_columns;
  int direction;        // 0: this table is the from table; -1: the related table
  int key_index;        // key number of the other table to read by (from 1)
  char key[121];        // lower key of the other table built from the row
  char upper_key[121];  // one-to-many: the key followed by the highest characters
  char key_buffer[121];
};

// The related-rows screen of `row` of the described table; `caller` (may be
// null) is the browse redrawn after each linked screen. `unused_text` and
// `unused_flag` are passed by some callers and ignored.
void ShowRelatedRows(const fw::DbDescription& description, const void* row, const char* comment,
                     lb_browse* caller, const char* decimals, const char* unused_text = "",
                     int unused_flag = 0);

// Decides whether `entry`'s join (its dictionary part and direction filled)
// can be followed from `row`: fills the other table's name, this table's
// first column, the key index and the keys. False when the other table is
// not described ("table_not_described" only when AUJOINPOP is YES) or no key
// of it fits the join.
bool join_key_build(const fw::DbDescription& description, const void* row, JoinEntry* entry);

// Builds the entry's key texts from `row`: for each of `mine` up to the first
// empty one, the row's value of that column cut or blank-padded to the length
// of the same position of `others` in the other table. False when a column is
// not found (its pop-ups only when AUJOINPOP is YES).
bool join_key_values(const fw::DbDescription& description, const void* row, JoinEntry* entry,
                     const JoinColumns& mine, const fw::DbDescription& other, const fw::DbKey& key,
                     const JoinColumns& others);

// True when the join leads to one row of the other table: the kind's letter
// for the other end is "O".
bool join_is_one_to_one(const JoinEntry& entry);

// After a linked screen: draws the caller's head again ("Arow_head" with the
// row's key and `comment`), reopens the caller's browse form and refreshes it.
// Does nothing without a browse.
void audit_row_redraw(lb_browse* caller, const fw::DbDescription& description, const void* row,
                      const char* comment);

// Pops up "no_data_found" and answers 0 (the related-row browse runs it when
// it finds no rows).
int audit_no_data();

}  // namespace tp

#endif  // TP_AUDIT_LINKED_ENQUIRIES_H_
