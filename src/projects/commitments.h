// Commitments: the purchase-order amounts committed against a document
// reference, released when the document is posted.
//
// Stand-in until the commitments subsystem is built: no reference has
// commitments, so nothing is released.
#ifndef TP_PROJECTS_COMMITMENTS_H_
#define TP_PROJECTS_COMMITMENTS_H_

namespace tp {

// True when commitment rows exist for `reference` (compared on `length`
// characters from `start`). Stand-in: false.
bool com_exists(const char* reference, int start, int length);
// Reverses and erases the commitment rows of `reference`. Stand-in: nothing.
void com_release(const char* reference);

}  // namespace tp

#endif  // TP_PROJECTS_COMMITMENTS_H_
