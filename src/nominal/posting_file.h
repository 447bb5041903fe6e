// The nominal posting file: the one channel through which every posting run
// hands its nominal-ledger entries to the nominal posting routine. A text
// file in the work directory: an optional HEADER line, then one detail line
// per posting, each followed by its " EMU" line (switch DA0659) and its
// "0838" line (switches DA0838 or DA0789, purchase-invoice origin "PI").
// Columns below are 1-based; fields past the end of a line read as empty.
#ifndef TP_NOMINAL_POSTING_FILE_H_
#define TP_NOMINAL_POSTING_FILE_H_

#include <cstdio>
#include <string>

#include "foundation/linkedlist.h"

namespace tp {

// A line as the reader takes it: at most 269 characters.
inline constexpr int kPostLineLength = 269;
inline constexpr int kPostLineSize = kPostLineLength + 1;
// A " EMU" line taken from a consolidation list is cut at 89 characters.
inline constexpr int kEmuLineLength = 89;

// Formats of the lines (writers format each line completely).
inline constexpr const char* kHeaderFormat =
    "%-6.6s%-10.10s%-8.8s%-20.20s%-1.1s%-1.1s%-1.1s%-1.1s%-10.10s\n";
inline constexpr const char* kEmuFormat = " EMU%20.9f%20.9f%1.1s%1.1s%20.9f%20.9f%1.1s%1.1s\n";

// The HEADER fields of a posting file.
struct PostingHeader {
  std::string batch_ref;    // 7-16
  std::string posting_date; // 17-24
  std::string description;  // 25-44
  char summarise = 'N';     // 45: "Y" summarise per account
  char year_ind = ' ';      // 46: " ", "A", "N", "O"; others post no balances
  char journal_on_fail = 'Y';  // 47: "Y" make a journal of a failed file
  char next_year = 'N';     // 48: "Y" lower periods belong to the next year
  std::string group_no;     // 49-58
};

// The header defaults of a file without a HEADER line: today's date, "N",
// blank, "Y", "N", the rest blank.
PostingHeader posting_header_defaults();
// The fields of HEADER line `line`.
PostingHeader posting_header_parse(const char* line);

// A detail line to write: every column of the 247-character form.
struct PostingDetail {
  std::string code, reference, date, description;
  double base = 0;
  std::string second_code, line_type, direct_warning, origin, period, period_from;
  double trans = 0, rept = 0;
  std::string posting_date, currency, curr_type;
  double rate = 0;
  std::string rate_kind = "O", rate_op = "*", vat_code;
  std::string anal_a, anal_b, anal_c, project, expense;
};
// The 247-character detail line of `d` with its "\n"; with `short_form` the
// line ends after column 177 (the VAT code).
std::string posting_detail_line(const PostingDetail& d, bool short_form = false);

// Column `start` (1-based) of `line` for `width` characters, blank-padded to
// the width; "" past the end of the line.
std::string post_col(const char* line, int start, int width);
// post_col(line, start, width) into `dest` of `size` bytes, cut at size - 1
// characters and NUL-terminated, without building the text.
void post_col_copy(char* dest, int size, const char* line, int start, int width);
// The same with leading and trailing blanks removed.
std::string post_field(const char* line, int start, int width);
// A number field: 0 when empty.
double post_amount(const char* line, int start, int width);

// Reads the next line of a posting file into `dest` (kPostLineSize bytes).
// From the consolidation list `list` when `in_list` is set: the first record
// when *first is set (which is then cleared), else the next; the line is cut
// at 269 characters (89 for a " EMU" line under switch DA0659) and every
// "\n" is removed. From `file` otherwise: at most 269 characters, the rest of
// a longer line becoming the next line, the trailing "\n" removed. True when
// a line was read; at the end the error cell is set to -1, `dest` unchanged.
bool post_read_line(bool in_list, FILE* file, char* dest, int* first, llist* list);

// A posting file held in memory for the journal or batch it belongs to, so
// that the steps after its writing (the VAT filter, the posting, its
// failure listing, the journal made of a failed file) do not read it from
// disk again. posting_file_hold creates the file (path through rmc, as
// fw::topen with "w") and returns a stream that writes it and keeps a copy
// of every byte written, under the file's path; the stream is closed with
// fclose (fw::tclose). From then on posting_file_open of the same path
// reads the copy: the same bytes, lines, positions (ftell, fseek, rewind)
// and end as a stream of the file on disk. A file whose writing failed, one
// still being written and one not held are read from disk (fw::topen with
// "r"). posting_file_release lets the copy go (the file on
// disk stays where it is); the end of the run lets every copy go.
// posting_file_hold returns null when the file cannot be created.
FILE* posting_file_hold(const char* path);
FILE* posting_file_open(const char* path);
void posting_file_release(const char* path);

}  // namespace tp

#endif  // TP_NOMINAL_POSTING_FILE_H_
