// The fixed-asset templates that sales-invoice lines refer to: each line of
// "slinv.m" carries, in its "slinvfa.m" extension, ten template slots (a
// flag and a template number each) and, in its main row, ten line amounts.
// These routines delete, save, restore and re-amount the templates of one
// document's lines. A save table (opened by the caller) keeps copies of
// templates: 650-byte rows keyed "%-28s%4d" (the line row's first 28
// characters and the slot number 1-10), the template row from byte 34, its
// extension from byte 534.
//
// Results are the framework status of the last operation (also in the error
// cell).
#ifndef TP_MAINTENANCE_FA_SLINV_H_
#define TP_MAINTENANCE_FA_SLINV_H_

namespace tp {

namespace fa_slinv {
inline constexpr int kInvoiceTable = 156;
inline constexpr int kInvoiceExtTable = 622;
inline constexpr int kTemplateExtTable = 624;
inline constexpr int kInvoiceLength = 1376;
inline constexpr int kLineAmounts = 982;   // ten doubles
inline constexpr int kAssetLetter = 1080;  // "N": the line's templates are the document's own
inline constexpr int kSlots = 10;
inline constexpr int kSaveLength = 650;
inline constexpr int kSaveTemplate = 34;
inline constexpr int kSaveExtension = 534;
inline constexpr int kSaveExtensionLength = 116;
}  // namespace fa_slinv

// Offsets of the slot flags (2 bytes each) and template numbers (10 bytes
// each) in the invoice's extension record, from the extension definition.
int fa_slinv_flag_offset();
int fa_slinv_tempno_offset();

// Deletes the templates of the lines of `inv_handle` whose first
// `key_length` characters are those of `key` and whose asset letter is "N":
// with `mode` 0 every non-blank template number, otherwise the slots flagged
// "y". Then, with mode -1 and a save table, fa_slinv_restore. `row` is the
// caller's row buffer (1376 bytes).
int fa_slinv_delete(int inv_handle, char* row, const char* key, const char* company,
                    int key_length, int mode, int save_handle, int inv_handle2);
// Puts back, from the save table, the templates of the slots flagged "c" of
// the document's lines (first 24 characters of `key`).
int fa_slinv_restore(const char* company, const char* key, int save_handle, int inv_handle);
// Saves a copy of every template of the document's lines that the save
// table does not hold yet.
int fa_slinv_save(const char* company, int inv_handle, int save_handle, const char* key);
// Gives every template of the document's lines its line's amount; a missing
// template comes back from the save table (fa_template_restore) when one is
// given. The status of the first template that could not be rewritten or
// restored, else the last operation's.
int fa_slinv_amounts(const char* company, int inv_handle, int save_handle, const char* key);

// Puts the ten template numbers of an invoice line's extension record `x`
// into elements 1-10 of the array field "fa_tempno" of `form`.
void fa_tempno_show(const char* form, const char* x);

// A non-blank `text` is remembered; a blank one is filled with the
// remembered template number. REQUIRES: `text` holds 11 bytes.
void fa_tempno_cell(char* text);

}  // namespace tp

#endif  // TP_MAINTENANCE_FA_SLINV_H_
