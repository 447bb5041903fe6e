// Job-costing posting: the ledger posting engines hand their job-costing
// posting file to jc_post_file inside their transaction; it begins no
// transaction of its own and deletes the file it was given.
//
// Stand-in until job-costing posting is built: it posts nothing, writes
// "not posted" with the file to the run log when the file holds lines,
// deletes the file and answers success ("nothing to do").
#ifndef TP_CASHBOOK_SIDE_POSTINGS_H_
#define TP_CASHBOOK_SIDE_POSTINGS_H_

namespace tp {

// Posts job-costing posting file `file`. 0 posted (stand-in: nothing to do).
int jc_post_file(const char* file);

}  // namespace tp

#endif  // TP_CASHBOOK_SIDE_POSTINGS_H_
