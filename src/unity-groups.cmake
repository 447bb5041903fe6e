# Written by scripts/unity-groups: the unity batches of the sources below.
# A source that no batch lists compiles alone. Run scripts/unity-groups
# again after adding, renaming or removing a source.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/audit/archive_runs.cpp
  ${CMAKE_SOURCE_DIR}/src/audit/audit_notes_forms.cpp
  ${CMAKE_SOURCE_DIR}/src/audit/audit_shadow.cpp
  PROPERTIES UNITY_GROUP src_audit_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/audit/audit_records.cpp
  ${CMAKE_SOURCE_DIR}/src/audit/sop_audit.cpp
  PROPERTIES UNITY_GROUP src_audit_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/audit/audit_report.cpp
  ${CMAKE_SOURCE_DIR}/src/audit/linked_enquiries.cpp
  PROPERTIES UNITY_GROUP src_audit_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/audit/stored_enquiries.cpp
  ${CMAKE_SOURCE_DIR}/src/audit/table_browse.cpp
  PROPERTIES UNITY_GROUP src_audit_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/bills/bank_details.cpp
  ${CMAKE_SOURCE_DIR}/src/bills/bill_accounts.cpp
  PROPERTIES UNITY_GROUP src_bills_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/bills/bill_charges.cpp
  ${CMAKE_SOURCE_DIR}/src/bills/bill_nl_post.cpp
  PROPERTIES UNITY_GROUP src_bills_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_batch_entry.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_curr_check.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cbr_receipt_post.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cbx_nl_table.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cheque_fill.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/period_window.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/posting_steps.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/sl_cash_letters.cpp
  PROPERTIES UNITY_GROUP src_cashbook_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_history.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cbm_state.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/sla_conlists.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/vld_vote_apportion.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/vote_ledger.cpp
  PROPERTIES UNITY_GROUP src_cashbook_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_history_update.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_print.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cbm_parties.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/vl_batch_post.cpp
  PROPERTIES UNITY_GROUP src_cashbook_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_module.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_receipts.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/cheque_words.cpp
  PROPERTIES UNITY_GROUP src_cashbook_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/cb_post_run.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/job_costing.cpp
  PROPERTIES UNITY_GROUP src_cashbook_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/cbe_lines.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/payment_schedules.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/vote_entry.cpp
  PROPERTIES UNITY_GROUP src_cashbook_5)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/sl_cash_lines.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/slc_refund_print.cpp
  PROPERTIES UNITY_GROUP src_cashbook_6)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/cashbook/sla_advances.cpp
  ${CMAKE_SOURCE_DIR}/src/cashbook/vl_cashbook.cpp
  PROPERTIES UNITY_GROUP src_cashbook_7)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/extensions/fx_defaults.cpp
  ${CMAKE_SOURCE_DIR}/src/extensions/fx_gates.cpp
  ${CMAKE_SOURCE_DIR}/src/extensions/fx_keys.cpp
  PROPERTIES UNITY_GROUP src_extensions_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/foundation/analysis_codes.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/code_browses.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/date_helpers.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/ledger_forms.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/list_browse.cpp
  PROPERTIES UNITY_GROUP src_foundation_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/foundation/base_helpers.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/closeall.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/code_structure.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/company_dirs.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/features.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/narratives.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/posting_period.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/sales_xref.cpp
  PROPERTIES UNITY_GROUP src_foundation_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/foundation/calendar.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/nl_validation.cpp
  PROPERTIES UNITY_GROUP src_foundation_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/foundation/currency.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/line_tax.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/transaction_names.cpp
  PROPERTIES UNITY_GROUP src_foundation_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/foundation/currency_codes.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/general_helpers.cpp
  PROPERTIES UNITY_GROUP src_foundation_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/foundation/fixed_format.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/ledger_checks.cpp
  ${CMAKE_SOURCE_DIR}/src/foundation/project_validation.cpp
  PROPERTIES UNITY_GROUP src_foundation_5)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/browse.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/company_store.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/db_dict.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/ledger_period.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/library_versions.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/link.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/memory.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/report_defs.cpp
  PROPERTIES UNITY_GROUP src_framework_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/browse_db.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/dates.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/files.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/form_slots.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/passwords.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/popups.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/sleep.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/spooler.cpp
  PROPERTIES UNITY_GROUP src_framework_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/db.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/screen_script.cpp
  PROPERTIES UNITY_GROUP src_framework_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/db_sql.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/messages.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/screen_term.cpp
  PROPERTIES UNITY_GROUP src_framework_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/db_sqlite.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/program.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/text.cpp
  PROPERTIES UNITY_GROUP src_framework_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/dictionary.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/user.cpp
  PROPERTIES UNITY_GROUP src_framework_5)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/framework/globals.cpp
  ${CMAKE_SOURCE_DIR}/src/framework/settings.cpp
  PROPERTIES UNITY_GROUP src_framework_6)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/maintenance/addr_browse.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/app_utils.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/column_types.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/contract_terms.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/disc_display.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/doc_numbers.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/mask_step.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/nl_master_audit.cpp
  PROPERTIES UNITY_GROUP src_maintenance_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/maintenance/excise.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/fa_slinv.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/party_services.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/plcont.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/supplier_log.cpp
  PROPERTIES UNITY_GROUP src_maintenance_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/maintenance/gen_browse.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/pb_link_maint.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/text_maint.cpp
  PROPERTIES UNITY_GROUP src_maintenance_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/maintenance/pb_links.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/plnbank.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/ref_tables.cpp
  PROPERTIES UNITY_GROUP src_maintenance_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/maintenance/plsupp.cpp
  ${CMAKE_SOURCE_DIR}/src/maintenance/setdisc.cpp
  PROPERTIES UNITY_GROUP src_maintenance_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/nominal/account_filters.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/conlist.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/desc_show.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/gen_text.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/ie_services.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_acc_amount.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/posting_interco.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/vlr_sysdir_keys.cpp
  PROPERTIES UNITY_GROUP src_nominal_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/nominal/deferred_updates.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/journal_register.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_error_report.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/posting_file.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/stock_list.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/vote_suspense.cpp
  PROPERTIES UNITY_GROUP src_nominal_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/nominal/ie_journal.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_account_gen.cpp
  PROPERTIES UNITY_GROUP src_nominal_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_create_journal.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_project_postings.cpp
  PROPERTIES UNITY_GROUP src_nominal_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_journal.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_services.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_transactions.cpp
  PROPERTIES UNITY_GROUP src_nominal_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/nominal/nl_journal_post.cpp
  ${CMAKE_SOURCE_DIR}/src/nominal/vat_register_update.cpp
  PROPERTIES UNITY_GROUP src_nominal_5)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/cont_read_h.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/order_advances.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/order_line_fields.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/order_pay_fields.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/plcit.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/plipst_cash.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/plipst_forms.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/ret_codes.cpp
  PROPERTIES UNITY_GROUP src_posting_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/control_accounts.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/plcit_bands.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/plipst_support.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/plxref.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/sl_next_invoice.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/split_files.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/vat_cash.cpp
  PROPERTIES UNITY_GROUP src_posting_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/plcpst.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/slitem.cpp
  PROPERTIES UNITY_GROUP src_posting_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/plipst_projects.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/vat_lines.cpp
  PROPERTIES UNITY_GROUP src_posting_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/plipst_register.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/sl_credit_ref.cpp
  PROPERTIES UNITY_GROUP src_posting_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/posting_totals.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/sl_credit_check.cpp
  PROPERTIES UNITY_GROUP src_posting_5)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/posting/sl_reconcile.cpp
  ${CMAKE_SOURCE_DIR}/src/posting/sl_xref.cpp
  PROPERTIES UNITY_GROUP src_posting_6)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/programs/cash_import.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/cbrecif.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/party_import.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/plinvsql.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/program_frame.cpp
  PROPERTIES UNITY_GROUP src_programs_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/programs/cbpmtif.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/invoice_import.cpp
  PROPERTIES UNITY_GROUP src_programs_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/programs/customer_layout.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/import_progress.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/package_id.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/staging_poll.cpp
  PROPERTIES UNITY_GROUP src_programs_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/programs/interface_files.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/posting_queue.cpp
  PROPERTIES UNITY_GROUP src_programs_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/programs/plcshif.cpp
  ${CMAKE_SOURCE_DIR}/src/programs/slinvsql.cpp
  PROPERTIES UNITY_GROUP src_programs_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/projects/cbproj.cpp
  ${CMAKE_SOURCE_DIR}/src/projects/docrow31.cpp
  PROPERTIES UNITY_GROUP src_projects_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/access_plan.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/dump.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/forms.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/param_screen.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/parser.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/report_blocks.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/syslog.cpp
  PROPERTIES UNITY_GROUP src_reportlang_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/actions.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/builtins.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/picture.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/source_input.cpp
  PROPERTIES UNITY_GROUP src_reportlang_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/columns.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/declarations.cpp
  PROPERTIES UNITY_GROUP src_reportlang_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/compile_errors.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/heap.cpp
  PROPERTIES UNITY_GROUP src_reportlang_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/convert.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/parameters.cpp
  PROPERTIES UNITY_GROUP src_reportlang_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/driver.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/events.cpp
  PROPERTIES UNITY_GROUP src_reportlang_5)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/exec.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/print_forms.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/table_desc.cpp
  PROPERTIES UNITY_GROUP src_reportlang_6)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/input.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/rdef_register.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/units.cpp
  PROPERTIES UNITY_GROUP src_reportlang_7)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/money.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/tree.cpp
  PROPERTIES UNITY_GROUP src_reportlang_8)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/reportlang/rsl_messages.cpp
  ${CMAKE_SOURCE_DIR}/src/reportlang/symtab.cpp
  PROPERTIES UNITY_GROUP src_reportlang_9)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/salesdocs/address_lines.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/alloc_switches.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/branches.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/legal_paper.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/price_entry.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/screen_fields.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/ship_flag.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/stock_audit.cpp
  PROPERTIES UNITY_GROUP src_salesdocs_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/salesdocs/ec_forms.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/order_units.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/stock_settings.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/work_times.cpp
  PROPERTIES UNITY_GROUP src_salesdocs_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/salesdocs/ec_line_form.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/po_keys.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/rate_conv.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/setdisc_docs.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/stock_status.cpp
  PROPERTIES UNITY_GROUP src_salesdocs_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/salesdocs/ec_trade.cpp
  ${CMAKE_SOURCE_DIR}/src/salesdocs/free_stock.cpp
  PROPERTIES UNITY_GROUP src_salesdocs_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/table/audit_hook.cpp
  ${CMAKE_SOURCE_DIR}/src/table/cash_key_codecs.cpp
  ${CMAKE_SOURCE_DIR}/src/table/cash_layouts.cpp
  ${CMAKE_SOURCE_DIR}/src/table/validation_messages.cpp
  PROPERTIES UNITY_GROUP src_table_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/table/audit_notes.cpp
  ${CMAKE_SOURCE_DIR}/src/table/converting_accessors.cpp
  PROPERTIES UNITY_GROUP src_table_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/table/batch_scans.cpp
  ${CMAKE_SOURCE_DIR}/src/table/catalogue_data.cpp
  PROPERTIES UNITY_GROUP src_table_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/table/catalogue.cpp
  ${CMAKE_SOURCE_DIR}/src/table/layout_converters.cpp
  PROPERTIES UNITY_GROUP src_table_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/table/clear_down.cpp
  ${CMAKE_SOURCE_DIR}/src/table/dict_helpers.cpp
  PROPERTIES UNITY_GROUP src_table_4)
