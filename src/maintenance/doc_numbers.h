// Document numbers stepped by a picture: each position of a number is a
// letter position, a digit position or a literal, and a step works from the
// right with carry like an odometer. next_doc_number takes the last number
// given out from a system key under lock, steps it past every number already
// used in the document table and writes it back.
#ifndef TP_MAINTENANCE_DOC_NUMBERS_H_
#define TP_MAINTENANCE_DOC_NUMBERS_H_

namespace tp {

// Size of the number buffer next_doc_number fills (30 characters and NUL).
inline constexpr int kDocNumberSize = 31;

// Steps the one number character `c` of picture character `picture`.
// `markers` names the picture character of letter positions (first) and of
// digit positions (second). A letter position steps a letter (a blank
// counts as the one before 'A'; past 'Z' it is 'A', past 'z' 'a', with
// carry), a digit position a digit (a blank counts as the one before '0';
// past '9' it is '0' with carry). Returns -1 when the position stepped
// without carry, 0 when it wrapped or is a literal position (unchanged).
int ref_increment_char(char picture, const char* markers, char* c);

// Steps `number` once under `picture` (both aligned at their right ends):
// from the last character of each leftwards until a position steps without
// carry or either text ends. A carry out of the leftmost position is
// dropped. Returns -1.
int ref_increment(const char* picture, const char* markers, char* number);

// Document table selectors of next_doc_number on the master database.
inline constexpr int kDocCheckNone = -1;
inline constexpr int kDocCheckSchedules = -2;

// Steps the number kept in system key `number_key` and stores it back:
// `number` (kDocNumberSize bytes) receives the new number. The picture is
// "######" unless system key `picture_key` (when given and not blank) holds
// one; only then a non-blank `marker_key` replaces the markers "@#". The
// number steps on past every number that table `selector` already has: on
// the master database -1 checks nothing, -2 "posched.m", any other value
// "poreq.m" (both in POFILESDD); elsewhere `selector` is the caller's open
// handle of the document table and a negative value checks nothing. A
// locked key is waited for (a second at a time; at once with the
// environment variable SLEEP set). Returns 1 when a number was stored; 0
// for a missing key (silently) and when every number is in use (after the
// pop-up "no_more_numbers" naming the key).
int next_doc_number(const char* number_key, const char* picture_key, const char* marker_key,
                    char* number, int selector);

}  // namespace tp

#endif  // TP_MAINTENANCE_DOC_NUMBERS_H_
