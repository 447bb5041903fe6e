// Intrastat statistics rows: a reportable sales-order, purchase-invoice or
// stock-transfer line becomes a row of "isstat.m", or under the numbered
// scheme (ISUK2001) a row of "isstatu.m" with a unique sequence number.
#ifndef TP_SALESDOCS_INTRASTAT_H_
#define TP_SALESDOCS_INTRASTAT_H_

namespace tp {

// Statistics row (176 bytes; the first 176 bytes of a numbered row).
namespace isrow {
inline constexpr int kStatTable = 42;
inline constexpr int kNumberedTable = 1193;
inline constexpr int kRowLength = 176;
inline constexpr int kNumberedLength = 290;
inline constexpr int kOurState = 0;          // 3, blank-padded
inline constexpr int kCommodity = 3;         // 12, blank-padded
inline constexpr int kFlow = 16;             // 1: "D" despatch, "A" arrival
inline constexpr int kSource = 17;           // 3: "OP", "PO", "IN"
inline constexpr int kDeliveryTerms = 20;    // 4
inline constexpr int kTransport = 24;        // 2
inline constexpr int kNature = 26;           // 3
inline constexpr int kPartnerState = 29;     // 4
inline constexpr int kReference = 33;        // 11
inline constexpr int kParty = 44;            // 9
inline constexpr int kDate = 53;             // 9
inline constexpr int kWarehouse = 62;        // 3
inline constexpr int kItem = 65;             // 21
inline constexpr int kCurrency = 86;         // 4
inline constexpr int kOne = 90;              // 2: "1"
inline constexpr int kDecimals = 96;         // int32
inline constexpr int kWeight = 100;          // double
inline constexpr int kUnits = 108;           // double
inline constexpr int kBaseValue = 116;       // double
inline constexpr int kDocValue = 124;        // double
inline constexpr int kBaseExtra = 132;       // double
inline constexpr int kDocExtra = 140;        // double
inline constexpr int kGfpWarehouse = 148;    // 3
inline constexpr int kGfpItem = 151;         // 21
inline constexpr int kOrigin = 172;          // 4
// The numbered row beyond the statistics row.
inline constexpr int kSeqno = 176;           // 12
inline constexpr int kStatDate = 196;        // 10
inline constexpr int kFlagY = 206;           // 2
inline constexpr int kFlagN = 208;           // 2
inline constexpr int kCommodity8 = 232;      // 10
inline constexpr int kReportKey1 = 242;      // 24
inline constexpr int kReportKey2 = 266;      // 24
}  // namespace isrow

// Turns a sales-order line (`source` "OP": `order_line_key` is the order
// line's key, `value` its value) or a purchase-invoice line ("PO":
// `pi_line_key` names its EC row, `order_line_key` its purchase-order line or
// blank, `value` the unit price) into a statistics row when it is reportable
// (EC trade in use, indicator not "E"/"N", both states EC states and
// different). -1 when a row was written; 0 when the line is not reportable,
// numbering failed or the write failed.
int is_doc_line_record(const char* source, double quantity, const char* warehouse,
                       const char* item, const char* order_line_key, const char* pi_line_key,
                       const char* flow, const char* reference, const char* doc_date,
                       int value_decimals, int base_decimals, double value, double rate,
                       const char* currency, const char* party, const char* line_type,
                       double default_weight, const char* stat_date);

// Writes the statistics row of a stock-transfer line between two warehouses
// in different EC states; sets *despatch_seen and *movement_seen (each only
// while 0) when the transfer leaves or enters the home state. Always 0.
int is_transfer_record(const char* movement_key, const char* from_warehouse,
                       const char* to_warehouse, const char* product, int value_decimals,
                       const char* reference, const char* doc_date, double quantity,
                       double value, int* despatch_seen, int* movement_seen,
                       double default_weight);

// Numbers the numbered row `row` (290 bytes, statistics part and date
// filled): sets ISSUMMRUN to "NO", takes the next ISUNIQUENO (or the next
// reference of the range "ISUNIQUENO"), refuses a number already in
// isstatu.m, and fills the number and the two reporting keys. -1 done, 0
// failed (message shown).
int is_next_seqno(char* row);

}  // namespace tp

#endif  // TP_SALESDOCS_INTRASTAT_H_
