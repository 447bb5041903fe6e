// The detailed vote-ledger posting of cash-book batches and nominal
// journals: their lines go into the run's vote-ledger posting file after its
// HEADER (vl_documents.h, posting types "C..." and "N...").
#ifndef TP_CASHBOOK_VL_CASHBOOK_H_
#define TP_CASHBOOK_VL_CASHBOOK_H_

#include <string>

namespace tp::vld {

// Cash-book batch rows (cbbatch.m, 1632 bytes).
inline constexpr int kCbBatchLength = 1632;
inline constexpr int kCbBatchKeyLength = 8;  // the batch, of the 26-character document key
inline constexpr int kCbDocKeyLength = 26;
inline constexpr int kCbType = 34;         // "P" payment, "R" receipt
inline constexpr int kCbBankAccount = 36;  // 18
inline constexpr int kCbDate = 739;
inline constexpr int kCbTotal = 851;       // double
inline constexpr int kCbAccount = 859;     // 18 x 10
inline constexpr int kCbNarrative = 1039;  // 22 x 10
inline constexpr int kCbAmount = 1259;     // double x 10
inline constexpr int kCbClass = 1519;      // 2 x 10
inline constexpr int kCbVatCode = 1539;    // 4 x 10
inline constexpr int kCbPostingDate = 1615;

// Writes the lines of every document of cash-book batch `batch` and the
// bank line of the batch (on `bank`'s payment vote for type letter "P",
// else its receipt vote). REQUIRES: a run of type "C" is open.
void vl_post_cb_batch(const std::string& batch, const std::string& bank, char type_letter);

// Writes the lines of nominal journal `batch`. REQUIRES: a run of type "N"
// is open.
void vl_post_nl_journal(const std::string& batch);

// The posting period and year indicator of journal `batch`: the journal's
// period when it has one ("19" for year indicator "A", "00" for "O"),
// else *period as it stands.
void vl_journal_period(const std::string& batch, std::string* period, std::string* year_ind);

}  // namespace tp::vld

#endif  // TP_CASHBOOK_VL_CASHBOOK_H_
