// Nominal transactions: the row of "nltran.m" that the nominal posting
// routine writes for each posting (after summarising), the row of the
// posting run's work table that holds it until the whole file is valid, and
// the one writer of a transaction row with its currency extension rows.
#ifndef TP_NOMINAL_NL_TRANSACTIONS_H_
#define TP_NOMINAL_NL_TRANSACTIONS_H_

namespace tp {

inline constexpr int kNltranTable = 242;
inline constexpr int kNltraneTable = 897;
inline constexpr int kNltrnvpTable = 1028;

// Transaction row of "nltran.m" (403 bytes; texts NUL-terminated inside
// their widths).
inline constexpr int kNltranRowLength = 403;
inline constexpr int kTrPostingKey = 0;     // "%02.2d%-16.16s%2.2s" year, code, period
inline constexpr int kTrCode = 22;          // the code and its four tails: 18, 16, 14, 12, 10
inline constexpr int kTrAccountPart = 92;   // 17
inline constexpr int kTrReference = 109;    // 12
inline constexpr int kTrTransDate = 121;    // 10
inline constexpr int kTrDescription = 131;  // 22
inline constexpr int kTrPostingDate = 153;  // 10
inline constexpr int kTrSecondCode = 163;   // 18
inline constexpr int kTrOrigin = 181;       // 4
inline constexpr int kTrVatCode = 185;      // 4
inline constexpr int kTrBaseAmount = 189;   // double
inline constexpr int kTrPeriodFrom = 197;   // 4
inline constexpr int kTrCurrency = 201;     // 4
inline constexpr int kTrTransAmount = 205;  // double
inline constexpr int kTrEmpty1 = 213;       // 14
inline constexpr int kTrEmpty2 = 227;       // 6
inline constexpr int kTrLineDate = 233;     // 10
inline constexpr int kTrCurrType = 243;     // 4
inline constexpr int kTrRateKind = 247;     // 2
inline constexpr int kTrAnalysisA = 249;    // 12 each, A, B, C
inline constexpr int kTrBlanks1 = 285;      // 26: 24 blanks
inline constexpr int kTrBlanks2 = 311;      // 26: 24 blanks
inline constexpr int kTrRateOp = 337;       // 2
inline constexpr int kTrRate = 339;         // double
inline constexpr int kTrRepAmount = 347;    // double
inline constexpr int kTrBaseCopy = 355;     // double
inline constexpr int kTrRepCopy = 363;      // double
inline constexpr int kTrGroupNo = 371;      // 10, not terminated
inline constexpr int kTrTransNo = 381;      // 11
inline constexpr int kTrBatchRef = 392;     // 11

// The currency extension record of a transaction (60 bytes): the base
// conversion (rate 1, cross rate, operators 1 and 2) and the account-currency
// conversion of the posting's " EMU" line, and the reference and value of its
// "0838" line.
struct NlTranCurrency {
  double base_rate1 = 0;
  double base_rate2 = 0;
  char base_op1[2] = "";
  char base_op2[2] = "";
  double rep_rate1 = 0;
  double rep_rate2 = 0;
  char rep_op1[2] = "";
  char rep_op2[2] = "";
  char ref0838[11] = "";
  char value0838[9] = "";
};

// Work-table row of a posting run (545 bytes): the summary key (65 and NUL),
// the transaction row, its currency record and columns 248-255 of the line.
inline constexpr int kNlWorkRowLength = 545;
inline constexpr int kWkSummaryKey = 0;
inline constexpr int kWkSummaryKeyLength = 65;
inline constexpr int kWkTran = 72;
inline constexpr int kWkCurrency = 475;   // 60 bytes, see NlTranCurrency
inline constexpr int kWkCurrencySize = 60;
inline constexpr int kWkExtra = 535;      // 8 and NUL

// Packs `currency` into its 60-byte stored form and back.
void nl_tran_currency_pack(const NlTranCurrency& currency, char* stored);
void nl_tran_currency_unpack(const char* stored, NlTranCurrency* currency);

// Writes transaction row `row` into "nltran.m" through `handle` with its
// extension rows: "nltrane.m" (the conversions) always, "nltrnvp.m" (the
// "0838" values) as well when switch DA0838 or DA0789 is installed and the
// row's origin is "PI" (each only where its definition is active). Returns
// 1, or 0 when the main row was not written (status in the error cell).
int nltran_write_row(int handle, const char* row, const NlTranCurrency& currency);

}  // namespace tp

#endif  // TP_NOMINAL_NL_TRANSACTIONS_H_
