// Keyed lists: the in-memory table. A list holds fixed-size records in sorted
// order on up to six keys at once; records are read by position (first,
// last, next, previous), by key or by number, and updated in place.
//
// The caller owns the control block (`llist`) and fills in its definition
// (record size, rule of key 0, key count, key offsets and lengths), then calls
// ll_create; the list owns copies of the records written. Each key keeps its
// own position: on a record, or in the gap between two records (or before
// the first, after the last). Every operation returns -1 for success or
// found and 0 for failure or not found.
//
// Keys compare as texts: the key's bytes are cut at the key length and at the
// first NUL, and ordered by text_collate (trailing blanks ignored). Equal
// keys keep their order of arrival. A key of length 0 keeps insertion order.
// Writes, reads by key and by number take logarithmic time; stepping,
// rewriting and erasing take (amortised) constant or logarithmic time.
//
// Misuse (a list not created or created twice, a bad definition, a bad read
// mode or key number, a duplicate on a unique list in a plain write, ...)
// ends the program through fw::aborterr with
// "linked list error : <text, at most 30 characters> (data size <record size>)".
// When the environment variable TEST_LINKEDLIST is set the message is shown
// in a pop-up instead and the operation returns 0 having done nothing.
#ifndef TP_FOUNDATION_LINKEDLIST_H_
#define TP_FOUNDATION_LINKEDLIST_H_

#include <memory>

namespace tp {

inline constexpr int kListMaxKeys = 6;
inline constexpr int kListMaxRecordSize = 100000;
inline constexpr int kListMaxKeyLength = 200;
// The state of a created list.
inline constexpr int kListCreated = 0x568d;

// The records, their indexes and the key positions of a created list.
struct ListStore;
struct ListStoreDeleter {
  void operator()(ListStore* store) const;
};

// The control block of a keyed list. The caller sets the definition fields
// before ll_create (a value-initialised block is "not created"):
//   tp::llist lines{.record_size = sizeof(Line), .key0_rule = 'U', .key_count = 1,
//                   .key_offset = {0}, .key_length = {10}};
// Movable, not copyable (never memset it); the records are released when the
// block is destroyed or closed.
struct llist {
  int record_size = 0;                // bytes per record, 1 to 100000
  char key0_rule = 0;                 // 'U' key 0 unique, 'D' duplicates allowed
  int key_count = 0;                  // 0 to 6; 0 means one key of length 0
  int key_offset[kListMaxKeys] = {};  // offset of each key in the record
  int key_length[kListMaxKeys] = {};  // 0 to 200; 0 keeps insertion order
  int record_count = 0;               // number of records held (read only)
  int state = 0;                      // kListCreated while created (read only)
  int current_key = -1;               // key of the last record found or written (read only)
  std::unique_ptr<ListStore, ListStoreDeleter> store = nullptr;  // owned by the list functions
};

// Validates the definition and initialises an empty list. A key count of 0
// becomes one key of length 0. Errors: "create : list exists",
// "create : invalid data size", "create : invalid keys",
// "create : invalid key length", "create : invalid key".
int ll_create(llist* list);
// Frees every record and re-creates the list on the same definition.
// Error: "clear : list not created".
int ll_clear(llist* list);
// Frees every record and marks the list not created. Returns 0 (no error)
// when it was not created.
int ll_close(llist* list);

// Inserts a copy of `record` (record_size bytes) on every key, after any
// equal keys; every key's position is then on the new record and the current
// key is the last key. A duplicate key 0 on a unique list is the error
// "write : duplicate record". Errors also "write : list not created",
// "write : out of memory".
int ll_write(llist* list, const void* record);
// As ll_write, but a duplicate key 0 on a unique list returns 0 and changes
// nothing.
int ll_write_if_new(llist* list, const void* record);
// ll_write.
int ll_put(llist* list, const void* record);

// Reads by `mode` on key `keyno` (0 to key_count - 1) and copies the record
// found into `record` (when not null):
//   'F' / 'L'  first / last record;
//   'N' / 'P'  the record after / before the position; from a gap at the front
//              'N' gives the first record, from a gap at the end 'P' the last;
//   'D'        the record whose key equals `key` (cut at the key length and
//              the first NUL; when `key` is null the key is taken from
//              `record` at the key's offset). A miss leaves the position in
//              the gap before the first greater key. Only for keys with a
//              length.
// For every mode but 'D' a record found also gives its key in `key` (when
// not null and the key has a length): the key's bytes, NUL-terminated when
// the last is not NUL (REQUIRES: key holds length + 1 bytes). Found: the
// current key becomes keyno. Errors: "read : list not created",
// "read : invalid key no.", "read : invalid mode".
int ll_read(llist* list, char mode, int keyno, char* key, void* record);
// ll_read on key 0 without a key buffer.
int ll_read_k0(llist* list, char mode, void* record);
// Positions on the n-th record (1-based) in the order of key `keyno` and
// reads it as ll_read does. 0 when n < 1 or n > record_count (the position is
// then unchanged).
int ll_read_nth(llist* list, int n, int keyno, char* key, void* record);
// ll_read_nth on key 0 without a key buffer.
int ll_read_nth_k0(llist* list, int n, void* record);

// Overwrites the record at the current key's position with `record`. The key
// fields must not change: the record keeps its place on every key.
// Errors: "rewrite : list not created", "rewrite : no current link".
int ll_rewrite(llist* list, const void* record);
// Removes the record at the current key's position. On every key a position
// on it becomes the gap it leaves, so 'N' then gives the record after it and
// 'P' the one before. Errors: "erase : list not created",
// "erase : no current link".
int ll_erase(llist* list);

// Unkeyed lists only (one key of length 0): inserts `record` so that it
// becomes number n (1 to record_count + 1) and positions on it. Errors:
// "write : list not created", "write : list is indexed",
// "write : invalid number" (nothing inserted).
int ll_insert_at(llist* list, int n, const void* record);
// As ll_insert_at, but an n outside 1..record_count + 1 inserts at the front
// (n < 1) or the end and returns 0.
int ll_insert_near(llist* list, int n, const void* record);
// Unkeyed lists only: moves the record at key 0's position to the front
// ('F') or the back ('L'); the position stays on it. Errors:
// "move : list not created", "move : list is indexed",
// "move : no current link", "move : invalid mode".
int ll_move(llist* list, char mode);

// The list's own copy of the record at the current key's position, or null
// (list not created, no current key, position in a gap). Valid until the
// record is erased or the list cleared or closed.
void* ll_current_data(llist* list);

}  // namespace tp

#endif  // TP_FOUNDATION_LINKEDLIST_H_
