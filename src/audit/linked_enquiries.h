// Linked enquiries: from a row, the rows of the tables joined to it and the
// stored enquiries over its table.
//
// Only the entry point is here so far: it tells the user that no joins can
// be followed ("no_joins").
#ifndef TP_AUDIT_LINKED_ENQUIRIES_H_
#define TP_AUDIT_LINKED_ENQUIRIES_H_

namespace fw {
struct DbDescription;
}  // namespace fw

namespace tp {

struct lb_browse;

// The related-rows screen of `row` of the described table; `caller` (may be
// null) is the browse to redraw afterwards. `unused_text` and `unused_flag`
// are passed by some callers and ignored.
void ShowRelatedRows(const fw::DbDescription& description, const void* row, const char* comment,
                     lb_browse* caller, const char* decimals, const char* unused_text = "",
                     int unused_flag = 0);

}  // namespace tp

#endif  // TP_AUDIT_LINKED_ENQUIRIES_H_
