// The side-ledger posting routines that the ledger posting engines hand
// their posting files to, inside the engine's transaction: job costing
// (jc_post_file) and projects (project_postings). Each routine begins no
// transaction of its own and deletes the file it was given.
//
// Stand-ins until the job-costing and project postings are built: they post
// nothing, write "not posted" with the file to the run log when the file
// holds lines, delete the file and answer success ("nothing to do").
#ifndef TP_CASHBOOK_SIDE_POSTINGS_H_
#define TP_CASHBOOK_SIDE_POSTINGS_H_

namespace tp {

// Posts job-costing posting file `file`. 0 posted (stand-in: nothing to do).
int jc_post_file(const char* file);

// Posts project posting file `file`. True on success (stand-in: nothing to
// do).
bool project_postings(const char* file);

}  // namespace tp

#endif  // TP_CASHBOOK_SIDE_POSTINGS_H_
