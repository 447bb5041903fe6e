// The project link of a stock price transaction: the commitments module's
// posting link of a price-explosion row to its project and cost code.
#ifndef TP_PROJECTS_PRICE_TR_LINK_H_
#define TP_PROJECTS_PRICE_TR_LINK_H_

namespace tp {

// When the 722-byte stock price transaction row `row` names a project (bytes
// 104-125) and a cost code (bytes 126-147) that both exist and the cost
// code's type is not 'R', writes the project link row (84 bytes, table 1136,
// slot 2) that begins with the row's key. Returns 0 in every case.
int st_price_tr_project_link(const char* row, const char* reference);

}  // namespace tp

#endif  // TP_PROJECTS_PRICE_TR_LINK_H_
