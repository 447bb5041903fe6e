// Legal-paper details forms of a sales order: the details of the sales
// document (mode "ENTRY") and of a second document of the order (mode
// "ENTRY2", goods sent on to a third party), their look-ups and checks; the
// moves of details between the two sets of an order row and from another
// order; and the form on which a line's IPI and ICMS exemption comments,
// objects and tax types are confirmed.
//
// Rows: the order header ("ophead.m", 1542 bytes) and the order's
// legal-paper row (record type 8, 511 bytes). Document types: 16 order, 64
// quotation, 4 invoice, 5 despatch, 8 a document that brings goods in.
#ifndef TP_SALESDOCS_LEGAL_PAPER_FORMS_H_
#define TP_SALESDOCS_LEGAL_PAPER_FORMS_H_

namespace tp {

// Runs the details form in `mode` ("ENTRY", "ENTRY2", anything else shows
// only). The rows are edited in place and given back as they came on F1.
// -1 when the user left with F7 (go on to the second document), else 0; the
// function-key cell tells F9 from F1.
int lp_details_form(const char* mode, char* header, char* row, int decimals, int line_handle,
                    char* freight, char* insurance, int document_type);
// -1 when every check passes; else 0 with the field number of the first
// failing field in *field (after its message).
int lp_details_check(char* header, char* row, int* field, int state_handle, int opcode_handle,
                     const char* mode, int document_type);
// The F2 look-ups of the first and the second document's fields.
void lp_details_lookup(int field, char* header, char* row, int state_handle,
                       int opcode_handle);
void lp_details_lookup2(int field, char* header, char* row, int state_handle,
                        int opcode_handle);
// Copies the first set's details of `source` into the stored row of order
// `order` (nothing when it has none).
void lp_details_copy_in(const char* order, const char* source);
// Moves the second set's details of order `order` into its first set and
// stores the row (its stored form before the move into `out`, 511 bytes).
// 0 when the order has no row.
int lp_details_promote(const char* order, char* out);

// The comment keys form of one line: -1 when accepted with F9 (the digits
// and comments given back), else 0.
int lp_comment_keys_form(const char* mode, char* ipi_object, char* ipi_type, char* icms_object,
                         char* icms_type, char* ipi_comment, char* icms_comment,
                         const char* default_ipi_comment, const char* default_icms_comment,
                         const char* default_icms_type, const char* default_ipi_type,
                         const char* default_icms_object, const char* default_ipi_object,
                         int comment_handle);

}  // namespace tp

#endif  // TP_SALESDOCS_LEGAL_PAPER_FORMS_H_
