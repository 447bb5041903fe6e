# Written by scripts/unity-groups: the unity batches of the sources below.
# A source that no batch lists compiles alone. Run scripts/unity-groups
# again after adding, renaming or removing a source.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/audit/audit_notes_forms_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/audit/sop_audit_test.cpp
  PROPERTIES UNITY_GROUP tests_audit_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/audit/linked_enquiries_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/audit/stored_enquiries_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/audit/table_browse_test.cpp
  PROPERTIES UNITY_GROUP tests_audit_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/bills/bank_details_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/bill_accounts_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/bill_charges_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/bill_nl_post_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/bill_print_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/contract_bills_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/installments_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/order_terms_test.cpp
  PROPERTIES UNITY_GROUP tests_bills_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/bills/bill_records_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/pay_details_screen_test.cpp
  PROPERTIES UNITY_GROUP tests_bills_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/bills/pl_letters_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/bills/sl_letters_test.cpp
  PROPERTIES UNITY_GROUP tests_bills_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/cashbook/brw_payee_browse_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_batch_entry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_history_update_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_module_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_print_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cbe_entry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cbr_receipt_print_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cbx_nlpt_test.cpp
  PROPERTIES UNITY_GROUP tests_cashbook_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_post_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_receipts_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/slc_refund_print_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/vl_apportion_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/vl_documents_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/vote_ledger_test.cpp
  PROPERTIES UNITY_GROUP tests_cashbook_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cb_posting_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/vl_cashbook_test.cpp
  PROPERTIES UNITY_GROUP tests_cashbook_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cbv_votes_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/sl_cash_letters_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/sl_cheque_print_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/sl_journal_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/sla_journal_conlist_test.cpp
  PROPERTIES UNITY_GROUP tests_cashbook_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/cashbook/cheque_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/cashbook/vl_batch_post_test.cpp
  PROPERTIES UNITY_GROUP tests_cashbook_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/extensions/fx_definition_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/extensions/fx_gates_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/extensions/fx_layout_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/extensions/fx_tables_test.cpp
  PROPERTIES UNITY_GROUP tests_extensions_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/foundation/analysis_codes_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/code_browses_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/fixed_format_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/ledger_checks_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/line_tax_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/list_browse_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/posting_period_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/spill_runs_test.cpp
  PROPERTIES UNITY_GROUP tests_foundation_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/foundation/analysis_po_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/base_helpers_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/code_structure_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/currency_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/project_validation_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/transaction_names_test.cpp
  PROPERTIES UNITY_GROUP tests_foundation_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/foundation/calendar_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/company_dirs_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/features_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/general_helpers_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/refno_test.cpp
  PROPERTIES UNITY_GROUP tests_foundation_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/foundation/closeall_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/foundation/date_helpers_test.cpp
  PROPERTIES UNITY_GROUP tests_foundation_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/framework/admin_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/browse_db_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/browse_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/cbm_print_status_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_check_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_define_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_dict_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_paths_test.cpp
  PROPERTIES UNITY_GROUP tests_framework_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/framework/dates_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_engine_pg_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_process_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/dictionary_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/ledger_period_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/message_ids_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/popups_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/screen_form_test.cpp
  PROPERTIES UNITY_GROUP tests_framework_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/framework/db_engine_sqlite_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/files_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/screen_input_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/sleep_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/syskeys_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/text_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/vlr_db_span_test.cpp
  PROPERTIES UNITY_GROUP tests_framework_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/framework/db_semantics_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/memory_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/slp_print_area_test.cpp
  PROPERTIES UNITY_GROUP tests_framework_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/framework/db_sql_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/db_upgrade_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/messages_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/framework/user_test.cpp
  PROPERTIES UNITY_GROUP tests_framework_4)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/maintenance/addr_browse_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/app_utils_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/brw_party_browse_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/contract_terms_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/doc_numbers_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/excise_codes_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/fa_slinv_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/gen_browse_test.cpp
  PROPERTIES UNITY_GROUP tests_maintenance_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/maintenance/mask_step_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/nl_account_ensure_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/party_services_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/plnbank_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/plsupp_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/ref_tables_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/rl_checks_test.cpp
  PROPERTIES UNITY_GROUP tests_maintenance_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/maintenance/pb_links_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/maintenance/supplier_maint_test.cpp
  PROPERTIES UNITY_GROUP tests_maintenance_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/nominal/account_filters_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/authorisation_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/group_enquiry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/intercompany_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_error_report_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_journal_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_project_postings_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/posting_file_test.cpp
  PROPERTIES UNITY_GROUP tests_nominal_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/nominal/deferred_updates_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_account_gen_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_services_test.cpp
  PROPERTIES UNITY_GROUP tests_nominal_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_acc_amount_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/nl_journal_post_test.cpp
  PROPERTIES UNITY_GROUP tests_nominal_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/nominal/sla_conlist_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/stock_list_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/nominal/vat_register_update_test.cpp
  PROPERTIES UNITY_GROUP tests_nominal_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/posting/plcpst_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/posting/sl_item_browse_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/posting/sl_xref_test.cpp
  PROPERTIES UNITY_GROUP tests_posting_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/posting/plipst_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/posting/vat_registers_test.cpp
  PROPERTIES UNITY_GROUP tests_posting_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/programs/cbpmtif_attended_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/programs/program_frame_test.cpp
  PROPERTIES UNITY_GROUP tests_programs_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/programs/input_readers_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/programs/interface_files_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/programs/program_entry_test.cpp
  PROPERTIES UNITY_GROUP tests_programs_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/projects/cbproj_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/projects/com_entry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/projects/com_history_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/projects/fa_entry_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/projects/fa_line_of_field_test.cpp
  PROPERTIES UNITY_GROUP tests_projects_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/projects/com_closeoff_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/projects/com_gross_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/projects/fa_lookups_test.cpp
  PROPERTIES UNITY_GROUP tests_projects_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/reportlang/access_plan_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/reportlang/input_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/reportlang/param_screen_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/reportlang/syslog_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/reportlang/table_desc_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/reportlang/transfer_master_test.cpp
  PROPERTIES UNITY_GROUP tests_reportlang_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/ec_forms_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/free_stock_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/legal_paper_rules_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/po_keys_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/rate_times_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/sales_tax_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/setdisc_docs_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/stock_status_test.cpp
  PROPERTIES UNITY_GROUP tests_salesdocs_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/ec_legal_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/order_units_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/price_contexts_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/unit_conv_test.cpp
  PROPERTIES UNITY_GROUP tests_salesdocs_1)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/ec_line_form_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/stock_audit_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/stock_settings_test.cpp
  PROPERTIES UNITY_GROUP tests_salesdocs_2)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/ec_rows_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/salesdocs/prices_test.cpp
  PROPERTIES UNITY_GROUP tests_salesdocs_3)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/table/accessors_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/table/cash_key_codecs_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/table/clear_down_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/table/dict_helpers_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/table/key_codecs_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/table/rb_keys_test.cpp
  PROPERTIES UNITY_GROUP tests_table_0)
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/tests/table/cash_layouts_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/table/layout_converters_test.cpp
  PROPERTIES UNITY_GROUP tests_table_1)
