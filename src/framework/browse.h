// The framework browse: a paged pick list over the rows of a table in the
// order of one key.
//
// A caller declares the columns (BrFormat, brformat, brfmtfld) and optional
// settings (BrTitle, brrange, BrNodupl, BrSelect, BrSelrec, BrEmpty, brfunc,
// brmsg), then calls browse() with the table handle, the start key and its
// row buffer. The
// settings hold for that one browse and are cleared when it ends.
//
// Keys: Up and Down move the highlight (scrolling at the page ends), F6 or
// Page-down the next page, F7 or Page-up the previous, F3 the first; a typed
// text moves to the first row whose key is at or after it. F9 chooses the
// highlighted row (Return too, unless multiple selection is on, where Return
// marks or unmarks the row); F1 leaves without a choice. A key bound with
// brfunc runs its routine with the highlighted row in the row buffer; a
// routine that returns non-zero (brexit) ends the browse with that key.
#ifndef TP_FRAMEWORK_BROWSE_H_
#define TP_FRAMEWORK_BROWSE_H_

#include <functional>
#include <memory>
#include <string>

namespace fw {

// The rows a browse walks, in key order. A move that fails leaves the cursor
// where it was.
class BrowseSource {
 public:
  virtual ~BrowseSource() = default;
  // Moves to the first row whose key is at or after `key` (bytewise). False
  // when there is none.
  virtual bool seek(const std::string& key) = 0;
  // Moves to the first or the last row. False when there are no rows.
  virtual bool first() = 0;
  virtual bool last() = 0;
  // Moves one row on or back. False at the end or the start.
  virtual bool next() = 0;
  virtual bool previous() = 0;
  // The current row's key and its bytes.
  // REQUIRES: a move has succeeded.
  virtual std::string key() const = 0;
  virtual std::string row() const = 0;
};

// Makes the source over table `handle` read by key `keyno` (key length
// `keylen`, rows of `rowlen` bytes); null when it cannot.
using BrowseSourceFactory =
    std::function<std::unique_ptr<BrowseSource>(int handle, int keyno, int keylen, int rowlen)>;
// Installs the factory browse() uses (the database's: use_db_browse_source()
// in browse_db.h). Returns the one it replaces.
BrowseSourceFactory set_browse_source_factory(BrowseSourceFactory factory);

// Column text from a routine given the row buffer; the text is used at once.
using BrFormatter = const char* (*)(const char* row);
// Row filter: non-zero shows the row (given in the row buffer).
using BrRowFilter = int (*)(const char* row);
// Routine bound to a key: non-zero ends the browse with that key.
using BrKeyRoutine = int (*)();

// Declares column `column` (from 1): its heading, type ('S' text, 'D' date
// text, 'L' 32-bit int, 'H' 16-bit int, 'N' double with `decimals`), width,
// and the address of its value in the row buffer given to browse(). Returns 0,
// or -1 for a column below 1.
int BrFormat(int column, const char* heading, char type, int width, int decimals,
             const char* field);
// Declares the next column (after the highest declared) with `type` ("S").
// Returns its number.
int brformat(const char* heading, const char* type, const char* field, int width);
// Gives column `column` its text from `formatter` instead of its field.
// Returns 0, or -1 when the column is not declared.
int brfmtfld(int column, BrFormatter formatter);
// Sets the title shown above the columns.
void BrTitle(const char* title);
// Shows only rows whose key, compared over the length of each bound, is not
// below `low` nor above `high` (an empty or null bound is open).
void brrange(const char* low, const char* high);
// Shows one row for each distinct first `length` characters of the key (the
// first such row shown; rows rejected by the filter or range do not count).
// 0 turns it off.
void BrNodupl(int length);
// Puts `prefix` before every text the user types to move to a key (a browse
// of keys that all begin with it). Null or "" turns it off.
void BrSearchPrefix(const char* prefix);
// Lets the user mark up to `count` rows (Return marks and unmarks); the
// others are unused.
void BrSelect(int a, int count, int b, int c);
// The key of the n-th row marked (from 1) in the last browse; "" past the last.
const char* brselkey(int n);
// Sets the row filter.
void BrSelrec(BrRowFilter filter);
// Runs `routine` when the browse finds no row to show at its start; a
// routine that returns non-zero ends the browse at once as F1 does, zero
// shows the empty list. Null turns it off.
void BrEmpty(BrKeyRoutine routine);
// Binds `key` to `routine` (null unbinds).
void brfunc(int key, BrKeyRoutine routine);
// The routine that ends the browse with the key it is bound to. Returns 1.
int brexit();
// Sets message line `line` (1-3) shown under the rows.
void brmsg(int line, const char* text);

// Runs the browse over table `handle` by key `keyno`, showing declared
// columns 1..columns and starting at the row at or after the text in `key`
// (at most keylen bytes). Returns the ending key, also in *Getfnkey() and
// *Getgotkey(): 9 when a row was chosen; then `row` holds it (rowlen bytes)
// and `key` its key (at most keylen bytes, NUL-terminated when shorter). A
// key bound with brfunc that ended the browse leaves the highlighted row the
// same way; F1 leaves both buffers as they were. Without a driver (or without
// a source for the handle) it answers 1 at once.
int browse(int columns, int handle, char* key, int keylen, int keyno, char* row, int rowlen);
// The same over a given source.
int browse_source(int columns, BrowseSource* source, char* key, int keylen, char* row, int rowlen);

// Rows per page of a browse.
inline constexpr int kBrowsePageRows = 14;

}  // namespace fw

#endif  // TP_FRAMEWORK_BROWSE_H_
