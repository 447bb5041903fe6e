// The table extension definitions as data: for every base table the disk
// row it knows, the key area of its extension rows and its extension tables in
// declaration order, each with its gate and its columns in row order.
// Generated; checked against the rules of the definitions by the tests.
#include "extensions/fx_tables.h"

namespace tp {

// One flat pool of columns: the numeric ranges in kFxExtensions cut it into tables, so an entry's
// position is part of the data. Adding, removing or moving one means correcting the first index of
// each later extension row. Lengths are in bytes and add up to offsets: slcustc.m has a 10-byte
// key area, so forbid_dates (3) lies at 10, charge_exempt (2) at 13 and maximum_value (8) at 15,
// and a wrong length shifts every column after it in that row. Names are matched as spelled,
// including the space in "op_expense [0]" of wsroutp.m, which wswoppr.m writes without one.
const FxColumnSpec kFxColumns[] = {
    // slcustp.m (181), of slcust.m
    {"partial_release", 2, nullptr},
    // slcustt.m (199), of slcust.m
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    {"tax_reg_no", 21, nullptr},
    // slcustg.m (218), of slcust.m
    {"vat_register", 4, nullptr},
    // slcustc.m (265), of slcust.m
    {"forbid_dates", 3, nullptr},
    {"charge_exempt", 2, nullptr},
    {"maximum_value", 8, nullptr},
    {"payment_category", 5, nullptr},
    {"bank_country", 4, nullptr},
    {"bank_sorting_code", 11, nullptr},
    {"cop_credit_check", 2, nullptr},
    // slcsttp.m (1029), of slcust.m
    {"working_days", 8, nullptr},
    {"start_time_window", 12, nullptr},
    {"end_time_window", 12, nullptr},
    {"def_transport_priority", 4, nullptr},
    {"def_vehicle_type", 6, nullptr},
    {"ban_vehicle_type", 90, nullptr},
    {"def_plan_level", 2, nullptr},
    {"def_bookin_time", 6, nullptr},
    {"calendar", 4, nullptr},
    {"plan_zone", 11, nullptr},
    // slcusti.m (304), of slcust.m
    {"intcat", 4, nullptr},
    // slcusta.m (526), of slcust.m
    {"stax_code", 12, nullptr},
    {"wtax_code", 12, nullptr},
    // slcusthl.m (529), of slcust.m
    {"hierarchy_code", 11, nullptr},
    // slcusto.m (576), of slcust.m
    {"output_format", 11, nullptr},
    // slcusth.m (594), of slcust.m
    {"channel_number", 12, nullptr},
    // slcustloc.m (643), of slcust.m
    {"internal", 2, nullptr},
    {"location", 11, nullptr},
    // slctax.m (873), of slcust.m
    {"cst_reg_no", 31, nullptr},
    {"cst_reg_date", 11, nullptr},
    {"sst_reg_no", 31, nullptr},
    {"sst_reg_date", 11, nullptr},
    {"et_reg_no", 31, nullptr},
    {"et_reg_date", 11, nullptr},
    // slcadv.m (874), of slcust.m
    {"min_adv_req", 8, nullptr},
    // slcusteu.m (891), of slcust.m
    {"alt_currcode", 4, nullptr},
    {"print_base_curr", 2, nullptr},
    // slddebi.m (1192), of slcust.m
    {"bacs_prev", 3, nullptr},
    {"bacs_next", 3, nullptr},
    // slcustu.m (1013), of slcust.m
    {"geo_code", 12, nullptr},
    {"country_ind", 4, nullptr},
    {"in_city_ind", 2, nullptr},
    // slcustw.m (1093), of slcust.m
    {"show", 2, nullptr},
    {"country", 11, nullptr},
    // slcustck.m (1181), of slcust.m
    {"ck_status", 12, nullptr},
    {"next_call", 10, nullptr},
    {"ck_memo", 104, nullptr},
    {"ck_contact", 22, nullptr},
    {"ck_tel", 22, nullptr},
    {"ck_fax", 22, nullptr},
    {"chq_promised", 30, nullptr},
    {"chq_value", 24, nullptr},
    {"chq_currency", 12, nullptr},
    // slinvg.m (219), of slinv.m
    {"vat_register", 4, nullptr},
    {"normal_register", 4, nullptr},
    {"vat_type", 2, nullptr},
    // slinvc.m (266), of slinv.m
    {"payment_category", 5, nullptr},
    // slinvi.m (305), of slinv.m
    {"interest_inv", 4, nullptr},
    {"closed_item_int", 4, nullptr},
    // slinvvc.m (509), of slinv.m
    {"assess_value", 80, nullptr},
    // slinva.m (534), of slinv.m
    {"stax_code", 40, nullptr},
    // slinvag.m (540), of slinv.m
    {"chargekey", 79, nullptr},
    // slinvfa.m (622), of slinv.m
    {"det_fa_flag", 20, nullptr},
    {"det_fa_tempno", 100, nullptr},
    // slinve.m (894), of slinv.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // slitemg.m (220), of slitem.m
    {"vat_register", 4, nullptr},
    {"vat_type", 2, nullptr},
    {"vat_protocol", 11, nullptr},
    // slitemc.m (267), of slitem.m
    {"payment_category", 5, nullptr},
    // slitemi.m (306), of slitem.m
    {"date_closed", 9, nullptr},
    {"interest_item", 4, nullptr},
    {"closed_item_int", 4, nullptr},
    {"last_calc_date", 9, nullptr},
    // slitema.m (871), of slitem.m
    {"advance_flag", 2, nullptr},
    // sliteme.m (905), of slitem.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // slitemmc.m (992), of slitem.m
    {"mc_extension", 2, nullptr},
    {"delivery_account", 9, nullptr},
    {"invoice_account", 9, nullptr},
    {"trn_currency", 4, nullptr},
    {"bank_code", 4, nullptr},
    {"bank_account", 17, nullptr},
    {"bank_currency", 4, nullptr},
    {"bank_amount", 8, nullptr},
    {"trn_amount", 8, nullptr},
    {"trn_uamount", 8, nullptr},
    {"trn_discount", 8, nullptr},
    {"trn_discval", 24, nullptr},
    {"trn_charge", 8, nullptr},
    {"trn_acc_fixedrate", 2, nullptr},
    {"trn_base_fixedrate", 2, nullptr},
    // cmlettc.m (412), of cmletts.m
    {"bankcode", 11, nullptr},
    {"pay_type", 5, nullptr},
    {"charge_code", 3, nullptr},
    {"payment_category", 6, nullptr},
    {"net_amount", 8, nullptr},
    // cmlette.m (952), of cmletts.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // plsuppg.m (214), of plsupp.m
    {"retention_code", 4, nullptr},
    {"first_name", 21, nullptr},
    {"surname", 31, nullptr},
    {"tax_id_no", 17, nullptr},
    {"tax_id_no_val", 11, nullptr},
    {"place_of_birth", 21, nullptr},
    {"birth_date", 7, nullptr},
    {"vat_register", 4, nullptr},
    // plsuppt.m (226), of plsupp.m
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    {"tax_reg_no", 21, nullptr},
    // plsuppc.m (263), of plsupp.m
    {"bank_country", 4, nullptr},
    {"control_digit", 3, nullptr},
    {"forbidden_date", 3, nullptr},
    {"paydays", 9, nullptr},
    {"copstat_ind", 2, nullptr},
    // plsusf.m (282), of plsupp.m
    {"turnover", 8, nullptr},
    {"number_of_employees", 8, nullptr},
    // plsuppa.m (527), of plsupp.m
    {"stax_code", 12, nullptr},
    {"wtax_code", 12, nullptr},
    // plsuppcx.m (560), of plsupp.m
    {"parent_supplier", 10, nullptr},
    // plsuppo.m (577), of plsupp.m
    {"output_format", 11, nullptr},
    // plsuppeu.m (921), of plsupp.m
    {"alt_currcode", 4, nullptr},
    // plsuppmc.m (997), of plsupp.m
    {"pref_payment_curr", 4, nullptr},
    // plsuppw.m (1094), of plsupp.m
    {"country", 11, nullptr},
    // plinvg.m (209), of plinv.m
    {"default_ret_code", 4, nullptr},
    {"retention_type", 110, nullptr},
    {"retention_code", 40, nullptr},
    {"vat_register", 4, nullptr},
    {"normal_register", 4, nullptr},
    {"vat_type", 2, nullptr},
    {"non_rec_vat_trans", 80, nullptr},
    {"non_rec_vat_loc", 80, nullptr},
    {"ret_amt_calculated", 8, nullptr},
    // plpifax.m (469), of plinv.m
    {"det_fa_flag", 20, nullptr},
    {"det_fa_tempno", 100, nullptr},
    // plinvc.m (589), of plinv.m
    {"payment_category", 5, nullptr},
    // plinva.m (541), of plinv.m
    {"stax_code", 40, nullptr},
    // plinve.m (899), of plinv.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // plinviv.m (1188), of plinv.m
    {"entered", 80, nullptr},
    {"goodsvalue", 80, nullptr},
    {"vatvalue", 80, nullptr},
    // plitemg.m (211), of plitem.m
    {"vat_register", 4, nullptr},
    {"vat_type", 2, nullptr},
    {"vat_protocol", 11, nullptr},
    // plitemc.m (264), of plitem.m
    {"payment_category", 5, nullptr},
    {"payment_type", 5, nullptr},
    // plitemp.m (567), of plitem.m
    {"payment_list", 3, nullptr},
    // pliteme.m (901), of plitem.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // plitemmc.m (995), of plitem.m
    {"mc_extension", 2, nullptr},
    {"trn_currency", 4, nullptr},
    {"bank_code", 4, nullptr},
    {"bank_account", 17, nullptr},
    {"bank_currency", 4, nullptr},
    {"bank_amount", 8, nullptr},
    {"trn_amount", 8, nullptr},
    {"trn_uamount", 8, nullptr},
    {"trn_discount", 8, nullptr},
    {"trn_discval", 24, nullptr},
    {"trn_retention", 8, nullptr},
    {"trn_acc_fixedrate", 2, nullptr},
    {"trn_base_fixedrate", 2, nullptr},
    // plreghsg.m (213), of plreghst.m
    {"default_ret_code", 4, nullptr},
    {"retention_type", 110, nullptr},
    {"retention_code", 40, nullptr},
    {"vat_register", 4, nullptr},
    {"normal_register", 4, nullptr},
    {"vat_type", 2, nullptr},
    {"non_rec_vat_trans", 80, nullptr},
    {"non_rec_vat_loc", 80, nullptr},
    {"ret_amt_calculated", 8, nullptr},
    // plreghse.m (900), of plreghst.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // cbtrnac.m (230), of cbtran.m
    {"account_name", 33, nullptr},
    // cbtrpt.m (486), of cbtran.m
    {"receipt_type", 11, nullptr},
    // cbtranmc.m (988), of cbtran.m
    {"trn_mc_extension", 2, nullptr},
    {"trn_currency", 4, nullptr},
    {"trn_amount", 8, nullptr},
    {"stat_mc_extension", 2, nullptr},
    {"stat_trn_currency", 4, nullptr},
    {"stat_trn_amount", 8, nullptr},
    // cbbatchg.m (201), of cbbatch.m
    {"vat_register", 4, nullptr},
    {"non_recov_vat", 80, nullptr},
    {"base_vat_amount", 80, nullptr},
    // cbbatchp.m (487), of cbbatch.m
    {"receipt_type", 11, nullptr},
    // cbbatche.m (912), of cbbatch.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // cbbatchiv.m (1187), of cbbatch.m
    {"entered", 80, nullptr},
    {"goodsvalue", 80, nullptr},
    {"vatvalue", 80, nullptr},
    // cbbanke.m (234), of cbbank.m
    {"presented_acc", 18, nullptr},
    // cbbankc.m (272), of cbbank.m
    {"bank_country", 4, nullptr},
    {"branch_code", 9, nullptr},
    {"dishon_code", 17, nullptr},
    {"honoured_code", 17, nullptr},
    {"loan_code", 17, nullptr},
    {"discount_code", 17, nullptr},
    {"loan_limit", 8, nullptr},
    {"agreement_ref", 16, nullptr},
    {"agreement_date", 9, nullptr},
    {"amount_avail", 8, nullptr},
    {"interest", 3, nullptr},
    {"interest_amount", 8, nullptr},
    {"charge", 3, nullptr},
    {"charge_amount", 8, nullptr},
    {"interest_code", 17, nullptr},
    {"charge_code", 17, nullptr},
    {"control_digit", 3, nullptr},
    // cevatg.m (202), of cevat.m
    {"round_rule", 4, nullptr},
    {"line_code", 4, nullptr},
    {"ledger", 1, nullptr},
    {"pending_account", 17, nullptr},
    {"contra_account", 17, nullptr},
    {"non_recov_rate", 8, nullptr},
    // cevatrx.m (473), of cevat.m
    {"podebit", 17, nullptr},
    {"pocredit", 17, nullptr},
    // cevatcv.m (505), of cevat.m
    {"vat_type", 1, nullptr},
    // cevatmmi.m (544), of cevat.m
    {"custom_perc", 8, nullptr},
    {"gl_customs_acc", 17, nullptr},
    // cevati.m (1186), of cevat.m
    {"inclusive", 2, nullptr},
    // cevatrgi.m (475), of cevatrg.m
    {"trans_item", 11, nullptr},
    {"second_ref", 11, nullptr},
    // cevatrge.m (910), of cevatrg.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // cecontx.m (300), of cecont.m
    {"unrealised_gains", 17, nullptr},
    {"unrealised_losses", 17, nullptr},
    {"ex_diff_gains_bs", 17, nullptr},
    {"ex_diff_losses_bs", 17, nullptr},
    {"unacc_comm_pap", 17, nullptr},
    {"acc_comm_pap", 17, nullptr},
    {"inv_rounding_acc", 17, nullptr},
    {"cash_rounding_acc", 17, nullptr},
    {"spare_acc3", 17, nullptr},
    {"spare_acc4", 17, nullptr},
    // nljrng.m (206), of nljrn.m
    {"vat_register", 4, nullptr},
    // nljrnie.m (424), of nljrn.m
    {"ie_status", 2, nullptr},
    {"short_name", 4, nullptr},
    {"orig_target_co", 4, nullptr},
    {"orig_source_co", 4, nullptr},
    {"iec_co", 4, nullptr},
    {"mapping_co", 4, nullptr},
    {"account_type", 4, nullptr},
    {"iec_short_name", 4, nullptr},
    {"period_map", 3, nullptr},
    {"account_map", 5, nullptr},
    {"source_journal", 11, nullptr},
    {"original_journal", 11, nullptr},
    {"orig_trans_seqno", 11, nullptr},
    {"to_trans_seqno", 11, nullptr},
    {"from_trans_seqno", 11, nullptr},
    {"ie_indicator", 62, nullptr},
    {"src_create_per", 3, nullptr},
    {"src_post_per", 3, nullptr},
    {"approval_ind", 2, nullptr},
    {"approval_days", 4, nullptr},
    {"approver", 11, nullptr},
    // nljrnauth.m (575), of nljrn.m
    {"authoriser", 9, nullptr},
    {"authoriser_name", 31, nullptr},
    {"creator", 9, nullptr},
    {"creator_name", 31, nullptr},
    {"modifier", 9, nullptr},
    {"modifier_name", 31, nullptr},
    {"authorised_by", 9, nullptr},
    {"authorised_name", 31, nullptr},
    {"poster", 9, nullptr},
    {"poster_name", 31, nullptr},
    {"create_date", 9, nullptr},
    {"modify_date", 9, nullptr},
    {"auth_date", 9, nullptr},
    {"post_date", 9, nullptr},
    {"error_flag", 62, nullptr},
    {"def_post_code", 17, nullptr},
    {"def_expense", 21, nullptr},
    {"def_project", 21, nullptr},
    {"def_target_project", 21, nullptr},
    {"target_project", 651, nullptr},
    {"expense_map", 5, nullptr},
    {"target_tsn", 4, nullptr},
    // nljrne.m (896), of nljrn.m
    {"txn_rate1", 248, nullptr},
    {"txn_rate2", 248, nullptr},
    {"txn_op1", 62, nullptr},
    {"txn_op2", 62, nullptr},
    {"rep_rate1", 248, nullptr},
    {"rep_rate2", 248, nullptr},
    {"rep_op1", 62, nullptr},
    {"rep_op2", 62, nullptr},
    // nljrngv.m (1178), of nljrn.m
    {"gorv", 62, nullptr},
    // nlxdifx.m (302), of nlexdiff.m
    {"ex_diff_gains_pl", 17, nullptr},
    {"ex_diff_losses_pl", 17, nullptr},
    {"ex_diff_gains_bs", 17, nullptr},
    {"ex_diff_losses_bs", 17, nullptr},
    {"ex_diff_desc_gpl", 31, nullptr},
    {"ex_diff_desc_lpl", 31, nullptr},
    {"ex_diff_desc_gbs", 31, nullptr},
    {"ex_diff_desc_lbs", 31, nullptr},
    // opheadp.m (179), of ophead.m
    {"partial_release", 2, nullptr},
    // opheadg.m (207), of ophead.m
    {"vat_register", 4, nullptr},
    // opheadt.m (252), of ophead.m
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    // opheadc.m (262), of ophead.m
    {"payment_category", 5, nullptr},
    // opheada.m (533), of ophead.m
    {"stax_code", 12, nullptr},
    {"stax_amount", 24, nullptr},
    // opheadf.m (634), of ophead.m
    {"order_type", 12, nullptr},
    {"channel_number", 12, nullptr},
    // opheadn.m (663), of ophead.m
    {"acn_from_order", 12, nullptr},
    {"acn_created", 12, nullptr},
    {"from_acn", 12, nullptr},
    {"auto_inv_created", 12, nullptr},
    {"return_reason", 11, nullptr},
    {"match_items", 2, nullptr},
    // opheads.m (869), of ophead.m
    {"tot_surcharge", 8, nullptr},
    {"tot_assess_value", 8, nullptr},
    // ophadv.m (872), of ophead.m
    {"advance_amnt", 8, nullptr},
    // opheadu.m (947), of ophead.m
    {"check_no", 22, nullptr},
    // opheadeu.m (895), of ophead.m
    {"alt_currcode", 4, nullptr},
    {"alt_rate1", 8, nullptr},
    {"alt_rate2", 8, nullptr},
    {"alt_op1", 2, nullptr},
    {"alt_op2", 2, nullptr},
    // opheadas.m (939), of ophead.m
    {"stax_amountf", 24, nullptr},
    // opheadus.m (1015), of ophead.m
    {"ship_to", 12, nullptr},
    {"order_acceptance", 12, nullptr},
    {"store_code", 11, nullptr},
    {"division_code", 11, nullptr},
    {"customer_tax_ind", 11, nullptr},
    {"ord_acc_in_city", 2, nullptr},
    {"ship_to_in_city", 2, nullptr},
    {"oa_address", 155, nullptr},
    // ophdlot.m (1001), of ophead.m
    {"calc_date", 10, nullptr},
    // ophdrpc.m (1026), of ophead.m
    {"postcode", 34, nullptr},
    // ophdtp.m (1034), of ophead.m
    {"planning_level", 2, nullptr},
    {"planning_status", 2, nullptr},
    // opdetr.m (155), of opdet.m
    {"contracted", 2, nullptr},
    {"contract_number", 16, nullptr},
    {"coverage_group", 11, nullptr},
    {"model_number", 11, nullptr},
    {"serial_number", 21, nullptr},
    {"usage_type", 11, nullptr},
    {"temp_system_number", 11, nullptr},
    {"main_component", 2, nullptr},
    {"system_number", 11, nullptr},
    {"to_system_number", 11, nullptr},
    // opdetp.m (180), of opdet.m
    {"partial_release", 2, nullptr},
    // opdetco.m (196), of opdet.m
    {"customer_order_no", 22, nullptr},
    // opdett.m (253), of opdet.m
    {"use_code", 11, nullptr},
    {"excise_code", 4, nullptr},
    {"excise_included", 2, nullptr},
    {"excise_exempt", 2, nullptr},
    {"number_in_pack", 4, nullptr},
    {"excise_amount", 8, nullptr},
    {"excise_rate", 8, nullptr},
    {"assessed_value", 8, nullptr},
    // opdetc.m (307), of opdet.m
    {"attach_comment_to", 2, nullptr},
    // opdetpg.m (503), of opdet.m
    {"dtanald", 12, nullptr},
    {"dtanale", 12, nullptr},
    {"dtanalf", 12, nullptr},
    {"dtpick", 8, nullptr},
    {"dttrpick", 8, nullptr},
    // opdetcv.m (506), of opdet.m
    {"assess_value", 8, nullptr},
    // opdmmi.m (548), of opdet.m
    {"customs_rate", 8, nullptr},
    {"gl_customs_acc", 17, nullptr},
    {"cost_for_customs", 8, nullptr},
    // opdetfa.m (633), of opdet.m
    {"fa_integration", 2, nullptr},
    {"templates_attached", 2, nullptr},
    {"template_type", 2, nullptr},
    {"no_templates", 4, nullptr},
    {"cn_contract_number", 16, nullptr},
    {"cn_system_number", 12, nullptr},
    {"cn_component_number", 12, nullptr},
    {"cn_new_main_comp", 12, nullptr},
    {"order_type", 12, nullptr},
    // opdetn.m (664), of opdet.m
    {"update_stk", 2, nullptr},
    {"return_reason", 11, nullptr},
    // opdets.m (875), of opdet.m
    {"surcharge_perc", 8, nullptr},
    {"surcharge", 8, nullptr},
    {"assessable_value", 8, nullptr},
    // opdttp.m (1033), of opdet.m
    {"planning_required", 2, nullptr},
    {"planning_status", 2, nullptr},
    // opdetus.m (1016), of opdet.m
    {"ship_from", 12, nullptr},
    {"product_tax_ind", 11, nullptr},
    {"ship_from_ici", 2, nullptr},
    // opservr.m (154), of opserv.m
    {"model_number", 11, nullptr},
    // opservt.m (195), of opserv.m
    {"excise_included", 2, nullptr},
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    // opservpg.m (504), of opserv.m
    {"svanald", 12, nullptr},
    {"svanale", 12, nullptr},
    {"svanalf", 12, nullptr},
    // opservp.m (584), of opserv.m
    {"sv_exp_rev_code", 22, nullptr},
    // opservvc.m (510), of opserv.m
    {"assess_value", 8, nullptr},
    // oplistt.m (251), of oplist.m
    {"excise_included", 2, nullptr},
    // opcommc.m (308), of opcomm.m
    {"attach_comment_to", 2, nullptr},
    // opdtconc.m (309), of opdtcon.m
    {"attach_comment_to", 2, nullptr},
    // opsadet.m (157), of opsadet.m
    {"sainvno", 12, nullptr},
    {"saqty", 8, nullptr},
    {"saval", 8, nullptr},
    {"sacost", 8, nullptr},
    {"salstval", 8, nullptr},
    {"sacomm", 8, nullptr},
    {"sainvref", 10, nullptr},
    {"sastref", 10, nullptr},
    {"sagrpref", 10, nullptr},
    {"saalpha", 10, nullptr},
    {"saterr", 8, nullptr},
    {"saindc", 8, nullptr},
    {"sagrid", 8, nullptr},
    {"saanala", 12, nullptr},
    {"saanalb", 12, nullptr},
    {"saanalc", 12, nullptr},
    {"sahdtranco", 33, nullptr},
    {"sadttranco", 33, nullptr},
    {"saunit", 8, nullptr},
    {"saunitop", 2, nullptr},
    {"saunitfac", 8, nullptr},
    {"exclude_details", 1, nullptr},
    {"contract_number", 16, nullptr},
    {"coverage_group", 11, nullptr},
    {"model_number", 11, nullptr},
    {"serial_number", 21, nullptr},
    {"usage_type", 11, nullptr},
    {"charge_type", 11, nullptr},
    // opsadetpg.m (511), of opsadet.m
    {"saanald", 12, nullptr},
    {"saanale", 12, nullptr},
    {"saanalf", 12, nullptr},
    // opsadts.m (870), of opsadet.m
    {"surcharge", 8, nullptr},
    {"assessable_value", 8, nullptr},
    // oplttrc.m (269), of oplttrm.m
    {"amount", 8, nullptr},
    {"balance_ind", 2, nullptr},
    {"payment_type", 5, nullptr},
    {"status", 2, nullptr},
    // soheadt.m (314), of sohead.m
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    // sodett.m (315), of sodet.m
    {"use_code", 11, nullptr},
    {"excise_code", 4, nullptr},
    {"excise_inclusive", 2, nullptr},
    {"excise_exempt", 2, nullptr},
    {"number_in_pack", 4, nullptr},
    {"excise_amount", 8, nullptr},
    {"excise_rate", 8, nullptr},
    {"assessed_value", 8, nullptr},
    // sodetcv.m (508), of sodet.m
    {"assess_value", 8, nullptr},
    // sodetpr.m (1157), of sodet.m
    {"proj_code", 22, nullptr},
    // poheadx1.m (481), of pohead.m
    {"fax", 31, nullptr},
    // pohdct.m (530), of pohead.m
    {"contract_no", 11, nullptr},
    {"del_terms", 11, nullptr},
    {"rate_source", 1, nullptr},
    // pohdrt.m (569), of pohead.m
    {"typenum", 22, nullptr},
    {"type_description", 42, nullptr},
    // poheadeu.m (893), of pohead.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // poheadc.m (1167), of pohead.m
    {"act_comm_year", 3, nullptr},
    {"act_comm_period", 3, nullptr},
    // podetx1.m (471), of podet.m
    {"vat_account", 17, nullptr},
    {"debit_account", 17, nullptr},
    {"credit_account", 17, nullptr},
    {"vat_percent", 8, nullptr},
    {"non_rec_percent", 8, nullptr},
    {"vat_value", 8, nullptr},
    {"non_recov_value", 8, nullptr},
    // podetpg.m (500), of podet.m
    {"analysis_a", 11, nullptr},
    {"analysis_b", 11, nullptr},
    {"analysis_c", 11, nullptr},
    {"analysis_d", 11, nullptr},
    {"analysis_e", 11, nullptr},
    {"analysis_f", 11, nullptr},
    {"delivery_qty_tol", 31, nullptr},
    {"invoice_price_tol", 31, nullptr},
    {"invoice_qty_tol", 31, nullptr},
    {"invoice_value_tol", 31, nullptr},
    // poddrw.m (592), of podet.m
    {"drawing_number", 22, nullptr},
    {"revision_number", 12, nullptr},
    // poinvhg.m (216), of poinvh.m
    {"def_ret_code", 4, nullptr},
    {"vat_register", 4, nullptr},
    {"vat_type", 2, nullptr},
    {"normal_register", 4, nullptr},
    // poinvht.m (232), of poinvh.m
    {"excise_code", 4, nullptr},
    // poinvhc.m (261), of poinvh.m
    {"payment_category", 5, nullptr},
    // poinvhx1.m (398), of poinvh.m
    {"analysis", 33, nullptr},
    // poinvhat.m (542), of poinvh.m
    {"stax_code", 12, nullptr},
    {"stax_amount", 24, nullptr},
    // poinvhe.m (918), of poinvh.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // poinvhas.m (938), of poinvh.m
    {"stax_amountf", 24, nullptr},
    // poinvdg.m (215), of poinvd.m
    {"retention_code", 4, nullptr},
    {"retention_type", 11, nullptr},
    // poinvdt.m (231), of poinvd.m
    {"excise_code", 4, nullptr},
    {"excise_line", 2, nullptr},
    {"excise_exempt", 2, nullptr},
    {"excise_amount", 8, nullptr},
    // poinvdx1.m (399), of poinvd.m
    {"analysis", 33, nullptr},
    // poinvdi.m (532), of poinvd.m
    {"more_to_invoice", 2, nullptr},
    // poinvfa.m (669), of poinvd.m
    {"fatemp_flag", 2, nullptr},
    {"fatemp_number", 10, nullptr},
    // ponlcodg.m (217), of ponlcode.m
    {"retention_code", 4, nullptr},
    {"retention_type", 11, nullptr},
    {"non_recov_vat", 8, nullptr},
    // ponlcodrx.m (470), of ponlcode.m
    {"recovvat", 8, nullptr},
    // ponliv.m (1212), of ponlcode.m
    {"entered", 8, nullptr},
    {"goodsvalue", 8, nullptr},
    {"vatvalue", 8, nullptr},
    // poservt.m (225), of poserv.m
    {"use_type", 11, nullptr},
    {"excise_type", 11, nullptr},
    // poservpg.m (499), of poserv.m
    {"pgroupd", 12, nullptr},
    {"pgroupe", 12, nullptr},
    {"pgroupf", 12, nullptr},
    // poservp.m (585), of poserv.m
    {"sv_exp_rev_code", 22, nullptr},
    // poreqlp.m (255), of poreq.m
    {"ipi_tax_code", 4, nullptr},
    {"icms_tax_code", 4, nullptr},
    {"delivery_state", 3, nullptr},
    {"ipi_on_icms", 2, nullptr},
    {"use_code", 3, nullptr},
    {"orig_transit_code", 2, nullptr},
    {"transit_code", 2, nullptr},
    {"comments", 31, nullptr},
    // poreqad.m (413), of poreq.m
    {"del_addr_code", 11, nullptr},
    // poreqx1.m (451), of poreq.m
    {"consolidated", 2, nullptr},
    {"location", 11, nullptr},
    // poreqx.m (568), of poreq.m
    {"typenum", 22, nullptr},
    {"type_description", 42, nullptr},
    // poreqe.m (906), of poreq.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // poreqad2.m (1071), of poreq.m
    {"del_addr_source", 2, nullptr},
    {"del_addr_name", 34, nullptr},
    {"del_addr_line[0]", 65, nullptr},
    {"del_addr_line[1]", 65, nullptr},
    {"del_addr_line[2]", 65, nullptr},
    {"del_addr_line[3]", 65, nullptr},
    {"del_addr_line[4]", 65, nullptr},
    // poreqc.m (1166), of poreq.m
    {"act_comm_year", 3, nullptr},
    {"act_comm_period", 3, nullptr},
    // poreqdlp.m (257), of poreqd.m
    {"icms_line", 2, nullptr},
    {"icms_tax_type", 2, nullptr},
    {"ipi_tax_type", 2, nullptr},
    {"nom_of_merchandise", 36, nullptr},
    {"ipi_amount", 8, nullptr},
    {"icms_amount", 8, nullptr},
    {"icms_discount", 8, nullptr},
    {"ipi_tax_rate", 8, nullptr},
    {"icms_tax_rate", 8, nullptr},
    {"icms_disc_rate", 8, nullptr},
    {"old_line_value", 8, nullptr},
    {"old_price", 8, nullptr},
    {"old_warehouse", 3, nullptr},
    {"old_product", 21, nullptr},
    {"line_discount", 8, nullptr},
    {"use_code", 3, nullptr},
    // poreqdx1.m (472), of poreqd.m
    {"vat_account", 17, nullptr},
    {"debit_account", 17, nullptr},
    {"credit_account", 17, nullptr},
    {"vat_percent", 8, nullptr},
    {"non_rec_percent", 8, nullptr},
    {"vat_value", 8, nullptr},
    {"non_recov_value", 8, nullptr},
    // poreqdpg.m (501), of poreqd.m
    {"product_group_a", 11, nullptr},
    {"product_group_b", 11, nullptr},
    {"product_group_c", 11, nullptr},
    {"product_group_d", 11, nullptr},
    {"product_group_e", 11, nullptr},
    {"product_group_f", 11, nullptr},
    // poreqdiv.m (1211), of poreqd.m
    {"vat_code", 4, nullptr},
    {"vat_inc", 2, nullptr},
    // poschad.m (415), of posched.m
    {"del_addr_code", 11, nullptr},
    // poschx1.m (454), of posched.m
    {"consolidated", 2, nullptr},
    {"location", 11, nullptr},
    // poschdc.m (552), of posched.m
    {"payment_terms", 5, nullptr},
    {"delivery_terms", 11, nullptr},
    {"cross_references", 55, nullptr},
    {"complete", 1, nullptr},
    {"suspended_reason", 11, nullptr},
    {"print_status", 1, nullptr},
    {"last_activity_date", 4, nullptr},
    {"contract_rate", 8, nullptr},
    // poschede.m (907), of posched.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // poschad2.m (1072), of posched.m
    {"del_addr_source", 2, nullptr},
    {"del_addr_name", 34, nullptr},
    {"del_addr_line[0]", 65, nullptr},
    {"del_addr_line[1]", 65, nullptr},
    {"del_addr_line[2]", 65, nullptr},
    {"del_addr_line[3]", 65, nullptr},
    {"del_addr_line[4]", 65, nullptr},
    // pouserx1.m (452), of pouser.m
    {"location", 11, nullptr},
    {"budget_check", 2, nullptr},
    {"location_use", 2, nullptr},
    // pouserx2.m (556), of pouser.m
    {"allow_contract", 1, nullptr},
    {"contract_limit", 8, nullptr},
    // pousert.m (625), of pouser.m
    {"rinvtotvaltol", 31, nullptr},
    {"rinvvaltol", 31, nullptr},
    {"rinvprtol", 31, nullptr},
    {"rinvqtytol", 31, nullptr},
    {"rdelqtytol", 31, nullptr},
    {"rconcalltol", 31, nullptr},
    // pouserchk.m (645), of pouser.m
    {"location_check", 2, nullptr},
    {"prod_grp_check", 2, nullptr},
    // stockr.m (153), of stock.m
    {"model_number", 11, nullptr},
    // stockt.m (194), of stock.m
    {"excise_included", 2, nullptr},
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    // stockxpg.m (480), of stock.m
    {"stanald", 11, nullptr},
    {"stanale", 11, nullptr},
    {"stanalf", 11, nullptr},
    {"delivery_qty_tol", 31, nullptr},
    {"call_off_qty_tol", 31, nullptr},
    {"consumer_unit", 11, nullptr},
    // stockvc.m (507), of stock.m
    {"assess_value", 8, nullptr},
    // stockrs.m (551), of stock.m
    {"reserved_qty", 8, nullptr},
    // stockf.m (601), of stock.m
    {"fa_integration", 2, nullptr},
    // stkvax.m (629), of stock.m
    {"plan", 22, nullptr},
    {"approved", 2, nullptr},
    {"revision", 12, nullptr},
    {"percent", 8, nullptr},
    {"batpass", 8, nullptr},
    {"qtypass", 8, nullptr},
    // stocksu.m (829), of stock.m
    {"stesupdt", 10, nullptr},
    {"stsup2", 24, nullptr},
    {"stsup2dt", 10, nullptr},
    {"stesup2dt", 10, nullptr},
    // stockpr.m (832), of stock.m
    {"material_category", 12, nullptr},
    // stockex.m (1000), of stock.m
    {"exp_days", 8, nullptr},
    // stockar.m (889), of stock.m
    {"orig_stkey", 24, nullptr},
    // stockwp.m (1090), of stock.m
    {"recover", 2, nullptr},
    {"structure", 11, nullptr},
    // stockrv.m (1153), of stock.m
    {"proj_res_qty", 8, nullptr},
    {"po_review", 2, nullptr},
    {"so_review", 2, nullptr},
    {"wo_review", 2, nullptr},
    // stkwhmt.m (310), of stkwh.m
    {"currency", 4, nullptr},
    {"company", 9, nullptr},
    {"central_local", 2, nullptr},
    {"value_dp", 4, nullptr},
    // stkwhus.m (1014), of stkwh.m
    {"address_code", 11, nullptr},
    // stkwhwp.m (1078), of stkwh.m
    {"packing_company", 9, nullptr},
    // stkhstc.m (320), of stkhst.m
    {"company", 9, nullptr},
    {"transfer_price", 8, nullptr},
    {"transfer_price_loc", 8, nullptr},
    {"currency", 4, nullptr},
    {"invoice_status", 2, nullptr},
    // stkhstt.m (520), of stkhst.m
    {"txntime", 12, nullptr},
    {"pallet_number", 21, nullptr},
    // sthsts.m (949), of stkhst.m
    {"nett_price", 8, nullptr},
    {"gross_price", 8, nullptr},
    {"nvat_amount", 8, nullptr},
    {"nvat_rate", 8, nullptr},
    {"svat_amount", 8, nullptr},
    {"svat_rate", 8, nullptr},
    {"tot_vat", 8, nullptr},
    // stkhstsr.m (1156), of stkhst.m
    {"project_code", 22, nullptr},
    // stquea.m (448), of stque.m
    {"lotno", 10, nullptr},
    {"pallet_number", 21, nullptr},
    {"status_code", 11, nullptr},
    {"stock_held_flag", 2, nullptr},
    {"held_reason_code", 11, nullptr},
    // stquet.m (519), of stque.m
    {"txntime", 11, nullptr},
    // stqmmi.m (547), of stque.m
    {"cost_for_customs", 8, nullptr},
    // stnlrfx.m (458), of stnlref.m
    {"wo_fin_mat", 18, nullptr},
    {"wo_fin_lab", 18, nullptr},
    {"wo_fin_ovh", 18, nullptr},
    {"wo_fin_out", 18, nullptr},
    {"wo_rework_mat", 18, nullptr},
    {"wo_rework_lab", 18, nullptr},
    {"wo_rework_ovh", 18, nullptr},
    {"wo_rework_out", 18, nullptr},
    {"wo_issues_mat", 18, nullptr},
    {"wo_issues_lab", 18, nullptr},
    {"wo_issues_ovh", 18, nullptr},
    {"wo_issues_out", 18, nullptr},
    {"wo_dekit_mat", 18, nullptr},
    {"wo_dekit_lab", 18, nullptr},
    {"wo_dekit_ovh", 18, nullptr},
    {"wo_dekit_out", 18, nullptr},
    {"plan_var_mat", 18, nullptr},
    {"plan_var_lab", 18, nullptr},
    {"plan_var_ovh", 18, nullptr},
    {"plan_var_out", 18, nullptr},
    {"alt_plan_var_mat", 18, nullptr},
    {"alt_plan_var_lab", 18, nullptr},
    {"alt_plan_var_ovh", 18, nullptr},
    {"alt_plan_var_out", 18, nullptr},
    {"sup_plan_var_mat", 18, nullptr},
    {"sup_plan_var_lab", 18, nullptr},
    {"sup_plan_var_ovh", 18, nullptr},
    {"sup_plan_var_out", 18, nullptr},
    {"actual_var_mat", 18, nullptr},
    {"actual_var_lab", 18, nullptr},
    {"actual_var_ovh", 18, nullptr},
    {"actual_var_out", 18, nullptr},
    {"alt_actual_var_mat", 18, nullptr},
    {"alt_actual_var_lab", 18, nullptr},
    {"alt_actual_var_ovh", 18, nullptr},
    {"alt_actual_var_out", 18, nullptr},
    {"sup_actual_var_mat", 18, nullptr},
    {"sup_actual_var_lab", 18, nullptr},
    {"sup_actual_var_ovh", 18, nullptr},
    {"sup_actual_var_out", 18, nullptr},
    {"po_ppv_acc", 18, nullptr},
    {"po_pev_acc", 18, nullptr},
    {"po_pqv_acc", 18, nullptr},
    // stnlrefi.m (644), of stnlref.m
    {"op_int_desp_acc", 18, nullptr},
    {"op_int_rets_acc", 18, nullptr},
    // sttkhxpg.m (483), of sttakeh.m
    {"chanald", 24, nullptr},
    {"chanale", 24, nullptr},
    {"chanalf", 24, nullptr},
    // slcashpt.m (489), of slcash.m
    {"receipt_type", 11, nullptr},
    // slcasha.m (536), of slcash.m
    {"wtax_doc_ref", 36, nullptr},
    {"wtax_code", 12, nullptr},
    {"wtax_amount", 24, nullptr},
    // slcashb.m (882), of slcash.m
    {"advxref", 62, nullptr},
    // slcashe.m (902), of slcash.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // slcashw.m (936), of slcash.m
    {"wtax_amountf", 24, nullptr},
    {"wtax_exch", 24, nullptr},
    // slcashmc.m (990), of slcash.m
    {"trn_currency", 4, nullptr},
    {"trn_amount", 8, nullptr},
    {"trn_alloc", 8, nullptr},
    {"trn_unalloc", 8, nullptr},
    {"trn_discount", 8, nullptr},
    {"trn_charge", 8, nullptr},
    {"trn_write_off", 8, nullptr},
    {"trn_withhold_tax", 24, nullptr},
    {"acc_alloc", 8, nullptr},
    {"acc_write_off", 8, nullptr},
    {"alloc_currency", 4, nullptr},
    {"alloc_trn", 248, "using_da0848_raw"},
    {"alloc_orig", 248, "using_da0848_raw"},
    {"item_currency", 124, "using_da0848_raw"},
    {"trn_acc_rate1", 8, nullptr},
    {"trn_acc_rate2", 8, nullptr},
    {"trn_acc_op1", 2, nullptr},
    {"trn_acc_op2", 2, nullptr},
    {"bank_account", 17, nullptr},
    {"bank_currency", 4, nullptr},
    {"bank_amount", 8, nullptr},
    {"calc_bank_amount", 2, nullptr},
    {"trn_bank_rate1", 8, nullptr},
    {"trn_bank_rate2", 8, nullptr},
    {"trn_bank_op1", 2, nullptr},
    {"trn_bank_op2", 2, nullptr},
    // slcashdmc.m (1158), of slcash.m
    {"alloc_trn", 248, nullptr},
    {"alloc_orig", 248, nullptr},
    {"item_currency", 124, nullptr},
    // slrefde.m (903), of slrefd.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // slrefdmc.m (991), of slrefd.m
    {"trn_currency", 4, nullptr},
    {"trn_amount", 8, nullptr},
    {"trn_alloc", 8, nullptr},
    {"trn_unalloc", 8, nullptr},
    {"trn_discount", 8, nullptr},
    {"trn_charge", 8, nullptr},
    {"trn_write_off", 8, nullptr},
    {"trn_withhold_tax", 24, nullptr},
    {"acc_alloc", 8, nullptr},
    {"acc_write_off", 8, nullptr},
    {"alloc_currency", 4, nullptr},
    {"alloc_trn", 248, nullptr},
    {"alloc_orig", 248, nullptr},
    {"item_currency", 124, nullptr},
    {"trn_acc_rate1", 8, nullptr},
    {"trn_acc_rate2", 8, nullptr},
    {"trn_acc_op1", 2, nullptr},
    {"trn_acc_op2", 2, nullptr},
    {"bank_account", 17, nullptr},
    {"bank_currency", 4, nullptr},
    {"bank_amount", 8, nullptr},
    {"calc_bank_amount", 2, nullptr},
    {"trn_bank_rate1", 8, nullptr},
    {"trn_bank_rate2", 8, nullptr},
    {"trn_bank_op1", 2, nullptr},
    {"trn_bank_op2", 2, nullptr},
    // slinthe.m (904), of slinth.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // slcxtxt.m (971), of slctxt.m
    {"xprin", 4, nullptr},
    // plcasha.m (543), of plcash.m
    {"wtax_doc_ref", 36, nullptr},
    {"wtax_code", 12, nullptr},
    {"wtax_amount", 24, nullptr},
    // plcashe.m (898), of plcash.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // plcashw.m (937), of plcash.m
    {"wtax_amountf", 24, nullptr},
    {"wtax_exch", 24, nullptr},
    // plcashmc.m (994), of plcash.m
    {"trn_currency", 4, nullptr},
    {"trn_amount", 8, nullptr},
    {"trn_alloc", 8, nullptr},
    {"trn_unalloc", 8, nullptr},
    {"trn_discount", 8, nullptr},
    {"trn_write_off", 8, nullptr},
    {"trn_withhold_tax", 24, nullptr},
    {"acc_alloc", 8, nullptr},
    {"acc_write_off", 8, nullptr},
    {"alloc_currency", 4, nullptr},
    {"alloc_trn", 248, nullptr},
    {"alloc_orig", 248, nullptr},
    {"item_currency", 124, nullptr},
    {"trn_acc_rate1", 8, nullptr},
    {"trn_acc_rate2", 8, nullptr},
    {"trn_acc_op1", 2, nullptr},
    {"trn_acc_op2", 2, nullptr},
    {"bank_account", 17, nullptr},
    {"bank_currency", 4, nullptr},
    {"bank_amount", 8, nullptr},
    {"calc_bank_amount", 2, nullptr},
    {"trn_bank_rate1", 8, nullptr},
    {"trn_bank_rate2", 8, nullptr},
    {"trn_bank_op1", 2, nullptr},
    {"trn_bank_op2", 2, nullptr},
    // plpyaumc.m (999), of plpyaud.m
    {"payment_currency", 4, nullptr},
    {"list_created", 9, nullptr},
    // cbtrnhmc.m (989), of cbtranh.m
    {"trn_mc_extension", 2, nullptr},
    {"trn_currency", 4, nullptr},
    {"trn_amount", 8, nullptr},
    {"stat_mc_extension", 2, nullptr},
    {"stat_trn_currency", 4, nullptr},
    {"stat_trn_amount", 8, nullptr},
    // pdrecc.m (1004), of pdrec.m
    {"cshcur", 4, nullptr},
    {"loc_chq_amt", 8, nullptr},
    {"loc_unaloc_amt", 8, nullptr},
    {"exch_rate", 8, nullptr},
    {"exch_diff", 8, nullptr},
    // pdpayc.m (1006), of pdpay.m
    {"cshcur", 4, nullptr},
    {"loc_chq_amt", 8, nullptr},
    {"loc_unaloc_amt", 8, nullptr},
    {"exch_rate", 8, nullptr},
    {"exch_diff", 8, nullptr},
    // pdarcrc.m (1008), of pdarcre.m
    {"cshcur", 4, nullptr},
    {"loc_chq_amt", 8, nullptr},
    {"loc_unaloc_amt", 8, nullptr},
    {"exch_rate", 8, nullptr},
    {"exch_diff", 8, nullptr},
    // pdarcpc.m (1010), of pdarcpa.m
    {"cshcur", 4, nullptr},
    {"loc_chq_amt", 8, nullptr},
    {"loc_unaloc_amt", 8, nullptr},
    {"exch_rate", 8, nullptr},
    {"exch_diff", 8, nullptr},
    // cmilett.m (573), of cmilett.m
    {"payment_type", 5, nullptr},
    {"due_date", 10, nullptr},
    {"discount_ind", 2, nullptr},
    {"letter_status", 2, nullptr},
    {"short_name", 4, nullptr},
    {"charge_code", 3, nullptr},
    {"payment_cat", 5, nullptr},
    {"create_letter", 2, nullptr},
    {"spare", 10, nullptr},
    {"amount", 8, nullptr},
    {"open_amount", 8, nullptr},
    // cmilette.m (951), of cmilett.m
    {"base_amount", 8, nullptr},
    {"base_open_amt", 8, nullptr},
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    {"currency_code", 4, nullptr},
    // cmplltr.m (580), of cmpllet.m
    {"supplier_ref", 21, nullptr},
    // cmpllete.m (950), of cmpllet.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // cmptypex.m (1018), of cmpaytyp.m
    {"ledger", 2, nullptr},
    {"risk_days", 4, nullptr},
    {"cmclose", 2, nullptr},
    {"one_to_one", 2, nullptr},
    {"allow_override", 2, nullptr},
    // cmptypex2.m (1208), of cmpaytyp.m
    {"payment_group", 2, nullptr},
    {"group_default", 2, nullptr},
    // nlprx.m (628), of nlmast.m
    {"post_type", 2, nullptr},
    // nltrane.m (897), of nltran.m
    {"txn_rate1", 8, nullptr},
    {"txn_rate2", 8, nullptr},
    {"txn_op1", 2, nullptr},
    {"txn_op2", 2, nullptr},
    {"rep_rate1", 8, nullptr},
    {"rep_rate2", 8, nullptr},
    {"rep_op1", 2, nullptr},
    {"rep_op2", 2, nullptr},
    // nltrnvp.m (1028), of nltran.m
    {"second_ref", 11, nullptr},
    {"account", 9, nullptr},
    // nlcohise.m (908), of nlcohis.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // nlcohsgx.m (985), of nlcohisg.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // nlrdefc.m (917), of nlrdefh.m
    {"currency_code", 128, nullptr},
    {"currency_type", 128, nullptr},
    {"currency_year", 128, nullptr},
    {"currency_period", 128, nullptr},
    {"currency_date", 320, nullptr},
    // nlrdefc.m (917), of nlrdefh1.m
    {"currency_code", 128, nullptr},
    {"currency_type", 128, nullptr},
    {"currency_year", 128, nullptr},
    {"currency_period", 128, nullptr},
    {"currency_date", 320, nullptr},
    // iectcs.m (422), of iectcs.m
    {"source_co", 3, nullptr},
    {"target_co", 4, nullptr},
    {"next_co", 4, nullptr},
    {"mapping_co", 4, nullptr},
    {"period_map", 3, nullptr},
    {"account_map", 5, nullptr},
    // iectcsx1.m (581), of iectcs.m
    {"expense_map", 5, nullptr},
    // iectcc.m (423), of iectcc.m
    {"source_co", 3, nullptr},
    {"target_co", 3, nullptr},
    {"ie_control_co", 4, nullptr},
    {"mapping_co", 4, nullptr},
    {"period_map", 3, nullptr},
    {"account_map", 5, nullptr},
    {"short_name", 4, nullptr},
    // iectccx1.m (582), of iectcc.m
    {"expense_map", 5, nullptr},
    // ieauhdr.m (416), of ieauhdr.m
    {"trans_seqno", 11, nullptr},
    {"trans_type", 4, nullptr},
    {"trans_key", 33, nullptr},
    {"sent_from_seqno", 11, nullptr},
    {"orig_create_date", 9, nullptr},
    {"orig_source_co", 4, nullptr},
    {"curr_source_co", 4, nullptr},
    {"curr_target_co", 4, nullptr},
    {"final_dest_co", 4, nullptr},
    {"sent_from_co", 4, nullptr},
    {"mapping_co", 4, nullptr},
    {"iec_ref_co", 4, nullptr},
    {"mapped_indicator", 2, nullptr},
    {"period_map", 3, nullptr},
    {"account_map", 5, nullptr},
    {"trans_status", 1, nullptr},
    {"route_status", 1, nullptr},
    {"trans_type_2", 4, nullptr},
    {"fail_status", 5, nullptr},
    {"auto_approval_date", 9, nullptr},
    {"in_ascii_file", 13, nullptr},
    {"create_date", 9, nullptr},
    {"out_ascii_file", 13, nullptr},
    {"out_ascii_date", 9, nullptr},
    {"orig_trans_seqno", 11, nullptr},
    {"short_name", 4, nullptr},
    {"gen_trans_key", 33, nullptr},
    // ieauhdrx1.m (583), of ieauhdr.m
    {"expense_map", 5, nullptr},
    {"in_ascii_ext", 18, nullptr},
    {"out_ascii_ext", 18, nullptr},
    // iecodetx1.m (588), of iecodet.m
    {"analysis", 410, nullptr},
    // famastc.m (600), of famast.m
    {"model_ser_no", 32, nullptr},
    {"customer_loc", 10, nullptr},
    {"system_number", 12, nullptr},
    {"component_number", 12, nullptr},
    {"contract_number", 16, nullptr},
    // famastct.m (1125), of famast.m
    {"entry_date", 12, nullptr},
    {"entry_period", 8, nullptr},
    {"transfer_date", 12, nullptr},
    {"transfer_period", 8, nullptr},
    {"disposal_date", 12, nullptr},
    {"disposal_period", 8, nullptr},
    {"disp_entry_period", 8, nullptr},
    {"last_adj_period", 8, nullptr},
    // fatempa.m (624), of fatemp.m
    {"fat_module", 4, nullptr},
    {"fat_orderkey", 16, nullptr},
    {"fat_approved", 2, nullptr},
    {"fat_disp_date", 10, nullptr},
    {"fat_proceeds", 8, nullptr},
    {"fat_contract", 16, nullptr},
    {"fat_system", 12, nullptr},
    {"fat_component", 12, nullptr},
    {"fat_model_no", 12, nullptr},
    {"fat_serial_no", 22, nullptr},
    {"fat_template_type", 2, nullptr},
    // rbgar.m (139), of rbgar.m
    {"gl_rule_code", 11, nullptr},
    {"criterion", 33, nullptr},
    {"spread_method", 2, nullptr},
    // rbgarx.m (830), of rbgar.m
    {"invoiced_only", 2, nullptr},
    // rbihise.m (909), of rbihist.m
    {"eff_date", 4, nullptr},
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    {"total_value_alt", 8, nullptr},
    {"alt_currcode", 4, nullptr},
    // cesurch.m (868), of ceexcod.m
    {"surcharge", 8, nullptr},
    {"sur_description", 31, nullptr},
    {"sur_gl_code", 17, nullptr},
    {"sur_perc_ind", 2, nullptr},
    // cencure.m (892), of cencur.m
    {"currency_pair_key", 7, nullptr},
    {"significant_digits", 4, nullptr},
    {"cross_currency", 4, nullptr},
    {"cross_date", 4, nullptr},
    {"fixed_indicator", 2, nullptr},
    {"fixed_date", 4, nullptr},
    {"sub_denomination", 2, nullptr},
    {"obsolete_indicator", 2, nullptr},
    {"price_decplaces", 4, nullptr},
    // cecurtab.m (924), of cecurtab.m
    {"active", 2, nullptr},
    {"gl_table", 2, nullptr},
    {"conv_types", 6, nullptr},
    {"table_sel_danum", 5, nullptr},
    {"table_sel_key", 11, nullptr},
    {"sel_range_len", 4, nullptr},
    {"row_sel_type", 2, nullptr},
    {"row_sel_table", 21, nullptr},
    {"row_sel_column", 21, nullptr},
    {"row_sel_offset", 4, nullptr},
    {"row_sel_length", 4, nullptr},
    {"archive_file", 11, nullptr},
    {"multi_comp", 2, nullptr},
    {"read_index", 4, nullptr},
    // cecurcol.m (925), of cecurcol.m
    {"column_type", 2, nullptr},
    {"conv_types", 6, nullptr},
    {"col_array_start", 4, nullptr},
    {"col_array_end", 4, nullptr},
    {"value_qual_type", 2, nullptr},
    {"value_qualifier", 41, nullptr},
    {"curr_round_type", 2, nullptr},
    {"col_arr_start_ansi", 4, nullptr},
    {"col_arr_end_ansi", 4, nullptr},
    // cecurjn.m (926), of cecurjn.m
    {"join_table", 21, nullptr},
    {"join_key_start_col", 21, nullptr},
    {"join_key_len", 4, nullptr},
    {"join_key_index", 4, nullptr},
    {"omjoin", 2, nullptr},
    // cecuraud.m (927), of cecuraud.m
    {"audit_level", 2, nullptr},
    {"column_type", 2, nullptr},
    {"orig_code", 21, nullptr},
    {"new_code", 21, nullptr},
    {"orig_value", 8, nullptr},
    {"new_value", 8, nullptr},
    {"conv_user", 9, nullptr},
    {"conv_date", 9, nullptr},
    {"conv_time", 9, nullptr},
    {"conv_result", 4, nullptr},
    {"conv_message", 21, nullptr},
    // cecurfnc.m (928), of cecurfnc.m
    {"conv_types", 6, nullptr},
    {"function_type", 2, nullptr},
    {"function_name", 21, nullptr},
    // cecurfnd.m (929), of cecurfnd.m
    {"function_type", 2, nullptr},
    {"description", 41, nullptr},
    // cecurblh.m (930), of cecurblh.m
    {"balance_column", 21, nullptr},
    {"col_array_start", 4, nullptr},
    {"col_array_end", 4, nullptr},
    {"conv_types", 6, nullptr},
    {"scope", 2, nullptr},
    {"method", 2, nullptr},
    {"key_length", 4, nullptr},
    {"curr_round_type", 2, nullptr},
    {"col_arr_start_ansi", 4, nullptr},
    {"col_arr_end_ansi", 4, nullptr},
    // cecurbld.m (931), of cecurbld.m
    {"sum_table", 21, nullptr},
    {"sum_column", 21, nullptr},
    {"add_only_once", 2, nullptr},
    {"col_array_start", 4, nullptr},
    {"col_array_end", 4, nullptr},
    {"col_arr_start_ansi", 4, nullptr},
    {"col_arr_end_ansi", 4, nullptr},
    {"sum_operator", 2, nullptr},
    // cecucod.m (1021), of cecucod.m
    // cecutyp.m (1022), of cecutyp.m
    // cecuop.m (1023), of cecuop.m
    {"currconv", 2, nullptr},
    // cecupai.m (1024), of cecupai.m
    {"significant_digits", 4, nullptr},
    {"cross_currency", 4, nullptr},
    {"cross_date", 4, nullptr},
    {"fixed_indicator", 2, nullptr},
    {"fixed_date", 4, nullptr},
    {"sub_denomination", 2, nullptr},
    // ceaddru.m (1012), of ceaddr.m
    {"geo_code", 12, nullptr},
    {"in_city_ind", 2, nullptr},
    // cewtaxaa.m (935), of cewtaxa.m
    {"inv_amountf", 8, nullptr},
    {"tax_amountf", 8, nullptr},
    {"ex_rate", 8, nullptr},
    {"curr_code", 4, nullptr},
    // cestaxaa.m (934), of cestaxa.m
    {"inv_amountf", 8, nullptr},
    {"tax_amountf", 8, nullptr},
    {"ex_rate", 8, nullptr},
    {"curr_code", 4, nullptr},
    // cheqlan.m (1025), of cheqlan.m
    // tlheadh.m (637), of tlhead.m
    {"footer_flag", 2, nullptr},
    {"footer_marker", 21, nullptr},
    {"marker_start", 4, nullptr},
    {"marker_length", 4, nullptr},
    {"total_line", 24, nullptr},
    {"total_start", 24, nullptr},
    {"total_length", 24, nullptr},
    // pystaxni.m (1160), of pytaxni.m
    {"epstx_ind", 2, nullptr},
    {"epstx_hist", 24, nullptr},
    {"eptc_hist2", 72, nullptr},
    {"eptc_period2", 48, nullptr},
    // pyglobx.m (1161), of pyglobal.m
    {"pgcslthresh", 8, nullptr},
    {"pgcslrate", 8, nullptr},
    // pyglobx2.m (1204), of pyglobal.m
    {"pgstat3", 120, nullptr},
    {"pgstat4", 120, nullptr},
    {"pgstat5", 120, nullptr},
    {"pgstat6", 120, nullptr},
    {"nom_car_charge", 8, nullptr},
    {"rebate", 2, nullptr},
    // pycarx.m (1195), of pycar.m
    {"fueltype", 2, nullptr},
    {"emissions", 8, nullptr},
    {"accessories_pr", 8, nullptr},
    // pypensx.m (1202), of pypensn.m
    {"pecontdayee", 4, nullptr},
    {"pecontdayer", 4, nullptr},
    {"pemincontrib", 8, nullptr},
    // polistv.m (1210), of polist.m
    {"vatcode", 4, nullptr},
    // posivax.m (630), of posinf.m
    {"siplan", 22, nullptr},
    {"siapproved", 2, nullptr},
    {"sirating", 36, nullptr},
    {"sirevision", 12, nullptr},
    {"sicycle", 8, nullptr},
    {"sibatch", 8, nullptr},
    {"sipercent", 8, nullptr},
    {"sibatpass", 8, nullptr},
    {"siqtypass", 8, nullptr},
    // povhste.m (919), of povhst.m
    {"plan_rate1", 8, nullptr},
    {"plan_rate2", 8, nullptr},
    {"plan_op1", 2, nullptr},
    {"plan_op2", 2, nullptr},
    {"order_rate1", 8, nullptr},
    {"order_rate2", 8, nullptr},
    {"order_op1", 2, nullptr},
    {"order_op2", 2, nullptr},
    {"receipt_rate1", 8, nullptr},
    {"receipt_rate2", 8, nullptr},
    {"receipt_op1", 2, nullptr},
    {"receipt_op2", 2, nullptr},
    {"invoice_rate1", 8, nullptr},
    {"invoice_rate2", 8, nullptr},
    {"invoice_op1", 2, nullptr},
    {"invoice_op2", 2, nullptr},
    // porcdnq.m (515), of porecp2.m
    {"delivery_note_qty", 8, nullptr},
    {"rctime", 11, nullptr},
    // porecaux.m (602), of porecp2.m
    {"deb_due_date", 10, nullptr},
    {"supp_ret_no", 21, nullptr},
    // padmmi.m (545), of poadmat.m
    {"custom_ind", 20, nullptr},
    // porcmmi.m (546), of porcdet.m
    {"custom_ind", 20, nullptr},
    // porcdtx.m (605), of porcdet.m
    {"supp_ret_no", 21, nullptr},
    {"deb_due_date", 10, nullptr},
    // pordetsx.m (914), of porcdet.m
    {"status", 2, nullptr},
    // porcdete.m (942), of porcdet.m
    {"exrate1", 80, nullptr},
    {"exrate2", 80, nullptr},
    {"exop1", 20, nullptr},
    {"exop2", 20, nullptr},
    // poschddc.m (554), of poschedd.m
    {"line_start_date", 4, nullptr},
    {"line_end_date", 4, nullptr},
    {"contract_call_off_tol", 31, nullptr},
    {"delivery_qty_tol", 31, nullptr},
    {"invoice_price_tol", 31, nullptr},
    {"invoice_quantity_tol", 31, nullptr},
    {"invoice_value_tol", 31, nullptr},
    {"suspended", 1, nullptr},
    {"complete", 1, nullptr},
    {"status_reason", 11, nullptr},
    {"description", 41, nullptr},
    // porecsux.m (604), of porcsup.m
    {"supp_ret_no", 21, nullptr},
    {"deb_due_date", 10, nullptr},
    // pobhrefp.m (1207), of pobhref.m
    {"year_period", 6, nullptr},
    // podbdete.m (920), of podbdet.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // porche.m (940), of porchd.m
    {"exrate1", 80, nullptr},
    {"exrate2", 80, nullptr},
    {"exop1", 20, nullptr},
    {"exop2", 20, nullptr},
    // porchste.m (941), of porchst.m
    {"exrate1", 80, nullptr},
    {"exrate2", 80, nullptr},
    {"exop1", 20, nullptr},
    {"exop2", 20, nullptr},
    // poresvdp.m (983), of poresvd.m
    {"proj_code", 22, nullptr},
    {"exprev_code", 22, nullptr},
    {"inv_no", 22, nullptr},
    {"comment", 32, nullptr},
    {"ord_date", 10, nullptr},
    // stkaudt.m (518), of stkaud.m, stkaudh.m
    {"txntime", 11, nullptr},
    // stauds.m (922), of stkaud.m, stkaudh.m
    {"line_status", 10, nullptr},
    {"posted_quantity", 80, nullptr},
    {"jobcode", 140, nullptr},
    {"expense_head", 80, nullptr},
    {"expense_det", 80, nullptr},
    // stkaudt.m (518), of scaud.m, scaudh.m
    {"txntime", 11, nullptr},
    // stkpgtx.m (531), of stkpg.m
    {"delivery_qty_tol", 31, nullptr},
    {"call_off_qty_tol", 31, nullptr},
    // sttkdsta.m (565), of sttaked.m
    {"cdstatcode", 11, nullptr},
    {"cdheldflg", 2, nullptr},
    {"cdheldcode", 11, nullptr},
    {"pallet_number", 21, nullptr},
    // astockr.m (653), of astock.m
    {"model_number", 11, nullptr},
    // astockt.m (654), of astock.m
    {"excise_included", 2, nullptr},
    {"excise_type", 11, nullptr},
    {"use_type", 11, nullptr},
    // astxpg.m (883), of astock.m
    {"stanald", 11, nullptr},
    {"stanale", 11, nullptr},
    {"stanalf", 11, nullptr},
    {"delivery_qty_tol", 31, nullptr},
    {"call_off_qty_tol", 31, nullptr},
    {"consumer_unit", 11, nullptr},
    // astvc.m (884), of astock.m
    {"assess_value", 8, nullptr},
    // astrs.m (885), of astock.m
    {"reserved_qty", 8, nullptr},
    // astf.m (886), of astock.m
    {"fa_integration", 2, nullptr},
    // astvax.m (887), of astock.m
    {"plan", 22, nullptr},
    {"approved", 2, nullptr},
    {"revision", 12, nullptr},
    {"percent", 8, nullptr},
    {"batpass", 8, nullptr},
    {"qtypass", 8, nullptr},
    // astsu.m (888), of astock.m
    {"stesupdt", 10, nullptr},
    {"stsup2", 24, nullptr},
    {"stsup2dt", 10, nullptr},
    {"stesup2dt", 10, nullptr},
    // astckpr.m (660), of astock.m
    {"material_category", 12, nullptr},
    // astkar.m (890), of astock.m
    {"orig_stkey", 24, nullptr},
    // astkwp.m (1091), of astock.m
    {"recover", 2, nullptr},
    {"structure", 11, nullptr},
    // stockrv.m (1153), of astock.m
    {"proj_res_qty", 8, nullptr},
    {"po_review", 2, nullptr},
    {"so_review", 2, nullptr},
    {"wo_review", 2, nullptr},
    // stpridpg.m (948), of stprid.m
    {"stanala", 12, nullptr},
    {"stanalb", 12, nullptr},
    {"stanalc", 12, nullptr},
    // stpridps.m (1175), of stprid.m
    {"qty_to_post", 8, nullptr},
    {"trans_status", 2, nullptr},
    // stprihps.m (1173), of stprih.m
    {"postings", 4, nullptr},
    // stpripps.m (1174), of stprip.m
    {"project_status", 2, nullptr},
    // scsupwp.m (1105), of scsupp.m
    {"country", 11, nullptr},
    // opmemt.m (516), of opmem.m
    {"txntime", 11, nullptr},
    // bmmemt.m (513), of bmmem.m
    {"txntime", 11, nullptr},
    // stmemt.m (517), of stmem.m
    {"txntime", 11, nullptr},
    // bmmatpg.m (521), of bmmat.m
    {"mtanald", 12, nullptr},
    {"mtanale", 12, nullptr},
    {"mtanalf", 12, nullptr},
    // bmmatpr.m (846), of bmmat.m
    {"material_category", 12, nullptr},
    // bmwodpr.m (839), of bmwod.m
    {"material_expense", 22, nullptr},
    {"overhead_expense", 22, nullptr},
    {"labour_expense", 22, nullptr},
    {"outwork_expense", 22, nullptr},
    // bmwohpr.m (838), of bmwoh.m
    {"project", 22, nullptr},
    {"expense_source", 2, nullptr},
    {"material_expense", 22, nullptr},
    {"overhead_expense", 22, nullptr},
    {"labour_expense", 22, nullptr},
    {"outwork_expense", 22, nullptr},
    // bmwohso.m (1038), of bmwoh.m
    {"sales_order_line", 16, nullptr},
    // wsroutp.m (842), of wsroutd.m
    {"op_expense [0]", 22, nullptr},
    {"op_expense [1]", 22, nullptr},
    {"op_expense [2]", 22, nullptr},
    {"op_expense [3]", 22, nullptr},
    {"op_expense [4]", 22, nullptr},
    {"mc_resource", 12, nullptr},
    {"setup_resource", 12, nullptr},
    {"run_resource", 12, nullptr},
    // wsmcpr.m (833), of wsmc.m
    {"expense [0]", 22, nullptr},
    {"expense [1]", 22, nullptr},
    {"expense [2]", 22, nullptr},
    {"resource_code", 12, nullptr},
    // wsempr.m (834), of wsem.m
    {"expense [0]", 22, nullptr},
    {"expense [1]", 22, nullptr},
    {"resource_code", 12, nullptr},
    // wswcpr.m (835), of wswc.m
    {"expense [0]", 22, nullptr},
    {"expense [1]", 22, nullptr},
    {"expense [2]", 22, nullptr},
    {"resource_code", 12, nullptr},
    // wsskpr.m (836), of wssk.m
    {"expense [0]", 22, nullptr},
    {"expense [1]", 22, nullptr},
    {"resource_code", 12, nullptr},
    // wswoppr.m (844), of wswop.m
    {"op_expense[0]", 22, nullptr},
    {"op_expense[1]", 22, nullptr},
    {"op_expense[2]", 22, nullptr},
    {"op_expense[3]", 22, nullptr},
    {"op_expense[4]", 22, nullptr},
    {"mc_resource", 12, nullptr},
    {"setup_resource", 12, nullptr},
    {"run_resource", 12, nullptr},
    // wsoppr.m (841), of wsop.m
    {"op_expense [0]", 22, nullptr},
    {"op_expense [1]", 22, nullptr},
    {"op_expense [2]", 22, nullptr},
    {"op_expense [3]", 22, nullptr},
    {"op_expense [4]", 22, nullptr},
    {"mc_resource", 12, nullptr},
    {"setup_resource", 12, nullptr},
    {"run_resource", 12, nullptr},
    // prbhx.m (1138), of prbh.m
    {"pbom_yorn", 2, nullptr},
    // prer.m (335), of prer.m
    {"prerkey_string", 21, nullptr},
    {"prerkey2_string", 11, nullptr},
    {"exp_rev_ind", 2, nullptr},
    {"description", 41, nullptr},
    {"active_periods", 10, nullptr},
    {"chargeable", 2, nullptr},
    {"int_analysis", 22, nullptr},
    // prerj.m (977), of prer.m
    {"wip_ria_journ", 2, nullptr},
    // prpj.m (339), of prpj.m
    {"prpjkey_string", 21, nullptr},
    {"prpjkey2_string", 41, nullptr},
    {"prpjkey3_string", 21, nullptr},
    {"prpjkey4_string", 11, nullptr},
    {"description", 41, nullptr},
    {"project_status", 11, nullptr},
    {"contract", 9, nullptr},
    {"customer", 9, nullptr},
    {"cost_centre", 17, nullptr},
    {"pl_balance", 2, nullptr},
    {"chargeable", 2, nullptr},
    {"post_status", 2, nullptr},
    {"start_date", 9, nullptr},
    {"end_date", 9, nullptr},
    {"integration_anal", 22, nullptr},
    {"integration_code", 25, nullptr},
    {"warn_on_code", 2, nullptr},
    {"key_resources", 66, nullptr},
    {"analysis", 410, nullptr},
    {"project_unit", 11, nullptr},
    {"level_ind", 4, nullptr},
    // prpjx1.m (578), of prpj.m
    {"owning_company", 4, nullptr},
    {"authoriser", 9, nullptr},
    // prpjj.m (978), of prpj.m
    {"wip_journal", 2, nullptr},
    {"ria_journal", 2, nullptr},
    {"wip_cont_acc", 18, nullptr},
    {"ria_cont_acc", 18, nullptr},
    // prpj.m (596), of prpj.m
    {"prpjkey_string", 21, nullptr},
    {"prpjkey2_string", 41, nullptr},
    {"prpjkey3_string", 21, nullptr},
    {"prpjkey4_string", 11, nullptr},
    {"description", 41, nullptr},
    {"project_status", 11, nullptr},
    {"contract", 9, nullptr},
    {"customer", 9, nullptr},
    {"cost_centre", 17, nullptr},
    {"pl_balance", 2, nullptr},
    {"chargeable", 2, nullptr},
    {"post_status", 2, nullptr},
    {"start_date", 9, nullptr},
    {"end_date", 9, nullptr},
    {"integration_anal", 22, nullptr},
    {"integration_code", 25, nullptr},
    {"warn_on_code", 2, nullptr},
    {"key_resources", 66, nullptr},
    {"analysis", 410, nullptr},
    {"project_unit", 11, nullptr},
    {"level_ind", 4, nullptr},
    // prpjx1.m (597), of prpj.m
    {"owning_company", 4, nullptr},
    {"authoriser", 9, nullptr},
    // prpt.m (340), of prpt.m
    {"prptkey_string", 11, nullptr},
    {"description", 41, nullptr},
    {"res_prompt", 126, nullptr},
    {"def_contract", 9, nullptr},
    {"def_customer", 9, nullptr},
    {"def_cost_centre", 17, nullptr},
    {"def_pl_balance", 2, nullptr},
    {"def_chargeable", 2, nullptr},
    {"def_post_status", 2, nullptr},
    {"def_integration_anal", 22, nullptr},
    {"def_integration_code", 25, nullptr},
    {"def_warn_on_code", 2, nullptr},
    {"def_unit", 11, nullptr},
    // prpta.m (980), of prpt.m
    {"wip_journal", 2, nullptr},
    {"ria_journal", 2, nullptr},
    {"wip_cont_acc", 18, nullptr},
    {"ria_cont_acc", 18, nullptr},
    // prtr.m (354), of prtr.m
    {"prtrkey_string", 67, nullptr},
    {"prtrkey2_string", 21, nullptr},
    {"prtrkey3_string", 11, nullptr},
    {"prtrkey4_string", 11, nullptr},
    {"expense_code2", 21, nullptr},
    {"glcode", 17, nullptr},
    {"sec_reference", 11, nullptr},
    {"ref_name", 41, nullptr},
    {"description", 21, nullptr},
    {"source", 3, nullptr},
    {"analysis", 33, nullptr},
    {"status", 2, nullptr},
    {"remap", 2, nullptr},
    {"trans_date", 9, nullptr},
    {"post_date", 9, nullptr},
    {"resource_type", 11, nullptr},
    {"units", 11, nullptr},
    {"num_units", 8, nullptr},
    {"rate", 8, nullptr},
    {"amount", 8, nullptr},
    // prtra.m (670), of prtr.m
    {"transaction_type", 4, nullptr},
    {"authoriser", 9, nullptr},
    {"prod_serv_code", 21, nullptr},
    {"prod_serv_desc", 41, nullptr},
    {"empty_text", 31, nullptr},
    // prtrr.m (1068), of prtr.m
    {"recomkey", 104, nullptr},
    {"recogkey", 104, nullptr},
    {"workspace_amount", 8, nullptr},
    {"workspace_convert", 4, nullptr},
    {"workspace_units", 11, nullptr},
    {"workspace_amt_units", 8, nullptr},
    {"workspace_calc", 4, nullptr},
    {"conkey", 34, nullptr},
    {"ratecode", 11, nullptr},
    // prtrb.m (979), of prtr.m
    {"include_in_jrn", 2, nullptr},
    {"wip_ria_ind", 2, nullptr},
    // prtrpb.m (1137), of prtr.m
    {"link_id", 10, nullptr},
    // prar.m (387), of prar.m
    {"prarkey_string", 67, nullptr},
    {"prarkey2_string", 21, nullptr},
    {"prarkey3_string", 11, nullptr},
    {"prarkey4_string", 11, nullptr},
    {"expense_code2", 21, nullptr},
    {"glcode", 17, nullptr},
    {"sec_reference", 11, nullptr},
    {"ref_name", 41, nullptr},
    {"description", 21, nullptr},
    {"source", 3, nullptr},
    {"analysis", 33, nullptr},
    {"status", 2, nullptr},
    {"remap", 2, nullptr},
    {"trans_date", 9, nullptr},
    {"post_date", 9, nullptr},
    {"resource_type", 11, nullptr},
    {"units", 11, nullptr},
    {"num_units", 8, nullptr},
    {"rate", 8, nullptr},
    {"amount", 8, nullptr},
    // prara.m (671), of prar.m
    {"transaction_type", 4, nullptr},
    {"authoriser", 9, nullptr},
    {"prod_serv_code", 21, nullptr},
    {"prod_serv_desc", 41, nullptr},
    {"empty_text", 31, nullptr},
    // prco.m (385), of prco.m
    {"prcokey_string", 68, nullptr},
    {"prcokey2_string", 68, nullptr},
    {"prcokey3_string", 21, nullptr},
    {"prcokey4_string", 21, nullptr},
    {"transtype", 2, nullptr},
    {"source", 3, nullptr},
    {"fulfilled", 2, nullptr},
    {"gl_code", 17, nullptr},
    {"po_period", 3, nullptr},
    {"year", 3, nullptr},
    {"grninvno", 11, nullptr},
    {"description", 41, nullptr},
    {"currency", 4, nullptr},
    {"transdate", 4, nullptr},
    {"exrate", 8, nullptr},
    {"transvalue", 8, nullptr},
    {"basevalue", 8, nullptr},
    {"ostransvalue", 8, nullptr},
    {"osbasevalue", 8, nullptr},
    // prcoe.m (923), of prco.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // prcog.m (982), of prcog.m
    {"prcokey_string", 68, nullptr},
    {"prcokey2_string", 68, nullptr},
    {"prcokey3_string", 21, nullptr},
    {"prcokey4_string", 21, nullptr},
    {"transtype", 2, nullptr},
    {"source", 3, nullptr},
    {"fulfilled", 2, nullptr},
    {"gl_code", 17, nullptr},
    {"po_period", 3, nullptr},
    {"year", 3, nullptr},
    {"grninvno", 11, nullptr},
    {"description", 41, nullptr},
    {"currency", 4, nullptr},
    {"transdate", 4, nullptr},
    {"exrate", 8, nullptr},
    {"transvalue", 8, nullptr},
    {"basevalue", 8, nullptr},
    {"ostransvalue", 8, nullptr},
    {"osbasevalue", 8, nullptr},
    // prcoge.m (986), of prcog.m
    {"exrate1", 8, nullptr},
    {"exrate2", 8, nullptr},
    {"exop1", 2, nullptr},
    {"exop2", 2, nullptr},
    // rltshx.m (1111), of rlth.m
    {"effective_date", 10, nullptr},
    // rltax.m (1110), of rlta.m
    {"effective_date", 10, nullptr},
};

// The last two numbers are the first index into kFxColumns and the column count; each first index
// is the previous one plus its count, as 5 + 7 = 12 leads from slcustc.m to slcsttp.m. A table
// without columns, such as cecucod.m, repeats the index of its successor. The third value is the
// key area's length. The fourth, where not 0, equals that length plus all column lengths:
// pouserx2.m has 9 + 1 + 8 = 18, so it must change with them. Table numbers can repeat: 518, 917
// and 1153 each serve two definitions.
const FxExtensionSpec kFxExtensions[] = {
    {181, "using_op_partrel", 10, 0, true, 0, 1},  // slcustp.m
    {199, "using_india", 10, 0, false, 1, 3},  // slcustt.m
    {218, "using_da0370", 10, 0, false, 4, 1},  // slcustg.m
    {265, "using_da0417", 10, 0, false, 5, 7},  // slcustc.m
    {1029, "using_da0746_and_0820", 10, 0, false, 12, 10},  // slcsttp.m
    {304, "using_da0167", 10, 0, false, 22, 1},  // slcusti.m
    {526, "using_da0460_unless_0417", 10, 0, false, 23, 2},  // slcusta.m
    {529, "using_da0543", 10, 0, false, 25, 1},  // slcusthl.m
    {576, "ba_local_format", 10, 0, false, 26, 1},  // slcusto.m
    {594, "using_da0476", 10, 0, false, 27, 1},  // slcusth.m
    {643, "using_da0432", 10, 0, false, 28, 2},  // slcustloc.m
    {873, "using_da0689", 10, 0, false, 30, 6},  // slctax.m
    {874, "using_da0688", 10, 0, false, 36, 1},  // slcadv.m
    {891, "using_da0659", 10, 0, false, 37, 2},  // slcusteu.m
    {1192, "using_narr_079", 10, 0, false, 39, 2},  // slddebi.m
    {1013, "using_da0263", 10, 0, false, 41, 3},  // slcustu.m
    {1093, "syskey_yes(WP_INSTAL)", 10, 0, false, 44, 2},  // slcustw.m
    {1181, "syskey_yes(CK_INSTAL)", 10, 0, false, 46, 9},  // slcustck.m
    {219, "using_da0370", 30, 0, false, 55, 3},  // slinvg.m
    {266, "using_da0417", 30, 0, false, 58, 1},  // slinvc.m
    {305, "using_da0167", 30, 0, false, 59, 2},  // slinvi.m
    {509, "using_da0483", 30, 0, false, 61, 1},  // slinvvc.m
    {534, "using_da0460_unless_0417", 30, 0, false, 62, 1},  // slinva.m
    {540, "using_da0477_and_0417", 30, 0, false, 63, 1},  // slinvag.m
    {622, "using_da0476", 30, 0, false, 64, 2},  // slinvfa.m
    {894, "using_da0659", 30, 0, false, 66, 4},  // slinve.m
    {220, "using_da0370", 20, 0, false, 70, 3},  // slitemg.m
    {267, "using_da0417", 20, 0, false, 73, 1},  // slitemc.m
    {306, "using_da0167", 20, 0, false, 74, 4},  // slitemi.m
    {871, "using_da0688", 20, 0, false, 78, 1},  // slitema.m
    {905, "using_da0659", 20, 0, false, 79, 4},  // sliteme.m
    {992, "using_da0814_and_0659", 20, 0, false, 83, 15},  // slitemmc.m
    {412, "using_da0417", 12, 0, false, 98, 5},  // cmlettc.m
    {952, "using_da0417&using_da0659&using_da0766", 12, 0, false, 103, 4},  // cmlette.m
    {214, "using_da0370", 10, 0, false, 107, 8},  // plsuppg.m
    {226, "using_india", 10, 0, false, 115, 3},  // plsuppt.m
    {263, "using_da0417", 10, 0, false, 118, 5},  // plsuppc.m
    {282, "using_da0236", 10, 0, false, 123, 2},  // plsusf.m
    {527, "using_da0460_unless_0417", 10, 0, false, 125, 2},  // plsuppa.m
    {560, "using_da0534_w", 10, 0, false, 127, 1},  // plsuppcx.m
    {577, "ba_local_format", 10, 0, false, 128, 1},  // plsuppo.m
    {921, "using_da0659", 10, 0, false, 129, 1},  // plsuppeu.m
    {997, "using_da0813_and_0659", 10, 0, false, 130, 1},  // plsuppmc.m
    {1094, "syskey_yes(WP_INSTAL)", 10, 0, false, 131, 1},  // plsuppw.m
    {209, "using_da0370", 30, 0, false, 132, 9},  // plinvg.m
    {469, "using_da0237", 30, 0, true, 141, 2},  // plpifax.m
    {589, "using_da0417", 30, 0, false, 143, 1},  // plinvc.m
    {541, "using_da0460_unless_0417", 30, 0, false, 144, 1},  // plinva.m
    {899, "using_da0659", 30, 0, false, 145, 4},  // plinve.m
    {1188, "using_da0940", 30, 0, false, 149, 3},  // plinviv.m
    {211, "using_da0370", 20, 0, false, 152, 3},  // plitemg.m
    {264, "using_da0417|using_da0995", 20, 0, false, 155, 2},  // plitemc.m
    {567, "using_da0467|using_da0813_and_0659", 20, 0, false, 157, 1},  // plitemp.m
    {901, "using_da0659", 20, 0, false, 158, 4},  // pliteme.m
    {995, "using_da0813_and_0659", 20, 0, false, 162, 13},  // plitemmc.m
    {213, "using_da0370", 30, 0, false, 175, 9},  // plreghsg.m
    {900, "using_da0659", 30, 0, false, 184, 4},  // plreghse.m
    {230, "", 24, 0, false, 188, 1},  // cbtrnac.m
    {486, "using_da0235", 24, 0, false, 189, 1},  // cbtrpt.m
    {988, "using_da0813_and_0659|using_da0814_and_0659", 24, 0, false, 190, 6},  // cbtranmc.m
    {201, "using_da0370", 34, 0, false, 196, 3},  // cbbatchg.m
    {487, "using_da0235", 34, 0, false, 199, 1},  // cbbatchp.m
    {912, "using_da0659", 34, 0, false, 200, 4},  // cbbatche.m
    {1187, "using_da0940", 34, 0, false, 204, 3},  // cbbatchiv.m
    {234, "using_da0417", 18, 0, false, 207, 1},  // cbbanke.m
    {272, "using_da0417", 18, 0, false, 208, 17},  // cbbankc.m
    {202, "using_da0370", 4, 0, false, 225, 6},  // cevatg.m
    {473, "using_da0361_and_0370", 4, 0, false, 231, 2},  // cevatrx.m
    {505, "using_da0483", 4, 0, false, 233, 1},  // cevatcv.m
    {544, "using_da0515", 4, 0, false, 234, 2},  // cevatmmi.m
    {1186, "using_da0940", 4, 0, false, 236, 1},  // cevati.m
    {475, "using_da0370", 55, 0, false, 237, 2},  // cevatrgi.m
    {910, "using_da0659", 55, 0, false, 239, 4},  // cevatrge.m
    {300, "using_da0331_unless_vl|using_da0417", 11, 0, true, 243, 10},  // cecontx.m
    {206, "using_da0370", 16, 0, false, 253, 1},  // nljrng.m
    {424, "syskey_yes(IE_INSTAL)", 16, 0, false, 254, 21},  // nljrnie.m
    {575, "using_da0594|using_ie", 16, 0, false, 275, 22},  // nljrnauth.m
    {896, "using_da0659", 16, 0, false, 297, 8},  // nljrne.m
    {1178, "syskey_yes(NLVATLINES)", 16, 0, false, 305, 1},  // nljrngv.m
    {302, "using_da0331_unless_vl", 38, 0, true, 306, 8},  // nlxdifx.m
    {179, "using_op_partrel", 12, 0, true, 314, 1},  // opheadp.m
    {207, "using_da0370", 12, 0, false, 315, 1},  // opheadg.m
    {252, "using_india", 12, 0, false, 316, 2},  // opheadt.m
    {262, "using_da0417", 12, 0, false, 318, 1},  // opheadc.m
    {533, "using_da0460_unless_0417", 12, 0, false, 319, 2},  // opheada.m
    {634, "using_da0476|using_da0263", 12, 0, false, 321, 2},  // opheadf.m
    {663, "project_installed(DA0611)", 12, 0, false, 323, 6},  // opheadn.m
    {869, "using_da0690", 12, 0, false, 329, 2},  // opheads.m
    {872, "using_da0688", 12, 0, false, 331, 1},  // ophadv.m
    {947, "using_da0687", 12, 0, false, 332, 1},  // opheadu.m
    {895, "using_da0659", 12, 0, false, 333, 5},  // opheadeu.m
    {939, "using_da0525_and_0460", 12, 0, false, 338, 1},  // opheadas.m
    {1015, "using_da0263", 12, 0, false, 339, 8},  // opheadus.m
    {1001, "using_da0740", 12, 0, false, 347, 1},  // ophdlot.m
    {1026, "using_da0820", 12, 0, false, 348, 1},  // ophdrpc.m
    {1034, "using_da0746_and_0820", 12, 0, false, 349, 2},  // ophdtp.m
    {155, "using_rb", 16, 0, false, 351, 10},  // opdetr.m
    {180, "using_op_partrel", 16, 0, true, 361, 1},  // opdetp.m
    {196, "using_da0408", 16, 0, true, 362, 1},  // opdetco.m
    {253, "using_india", 16, 0, true, 363, 8},  // opdett.m
    {307, "using_da0431", 16, 0, false, 371, 1},  // opdetc.m
    {503, "using_da0512|project_installed(DA0609)|using_da0263", 16, 0, false, 372, 5},  // opdetpg.m
    {506, "using_da0483", 16, 0, false, 377, 1},  // opdetcv.m
    {548, "using_da0515", 16, 0, false, 378, 3},  // opdmmi.m
    {633, "using_da0476|using_da0263", 16, 0, false, 381, 9},  // opdetfa.m
    {664, "project_installed(DA0611)", 16, 0, false, 390, 2},  // opdetn.m
    {875, "using_da0690", 16, 0, false, 392, 3},  // opdets.m
    {1033, "using_da0746_and_0820", 16, 0, false, 395, 2},  // opdttp.m
    {1016, "using_da0263", 16, 0, false, 397, 3},  // opdetus.m
    {154, "using_rb", 22, 0, false, 400, 1},  // opservr.m
    {195, "using_india", 22, 0, true, 401, 3},  // opservt.m
    {504, "using_da0512|using_da0263", 22, 0, false, 404, 3},  // opservpg.m
    {584, "using_da0588", 22, 0, false, 407, 1},  // opservp.m
    {510, "using_da0483", 22, 0, false, 408, 1},  // opservvc.m
    {251, "using_india", 34, 0, false, 409, 1},  // oplistt.m
    {308, "using_da0431", 8, 0, false, 410, 1},  // opcommc.m
    {309, "using_da0431", 25, 0, false, 411, 1},  // opdtconc.m
    {157, "", 43, 0, false, 412, 28},  // opsadet.m
    {511, "using_da0512", 43, 0, false, 440, 3},  // opsadetpg.m
    {870, "using_da0690", 43, 0, false, 443, 2},  // opsadts.m
    {269, "using_da0417", 14, 0, false, 445, 4},  // oplttrc.m
    {314, "using_india", 16, 0, false, 449, 2},  // soheadt.m
    {315, "using_india", 20, 0, false, 451, 8},  // sodett.m
    {508, "using_da0483", 20, 0, false, 459, 1},  // sodetcv.m
    {1157, "using_pr_da0558", 20, 0, false, 460, 1},  // sodetpr.m
    {481, "using_da0537", 12, 0, false, 461, 1},  // poheadx1.m
    {530, "using_da0533|using_da0534", 12, 0, false, 462, 3},  // pohdct.m
    {569, "using_da0569", 12, 0, false, 465, 2},  // pohdrt.m
    {893, "using_da0659", 12, 0, false, 467, 4},  // poheadeu.m
    {1167, "using_da0585", 12, 0, false, 471, 2},  // poheadc.m
    {471, "using_da0361_and_0370", 16, 0, false, 473, 7},  // podetx1.m
    {500, "using_da0512|using_da0533", 16, 206, false, 480, 10},  // podetpg.m
    {592, "project_installed(DA0596)", 16, 0, false, 490, 2},  // poddrw.m
    {216, "using_da0370", 20, 0, false, 492, 4},  // poinvhg.m
    {232, "using_india", 20, 0, false, 496, 1},  // poinvht.m
    {261, "using_da0417", 20, 0, false, 497, 1},  // poinvhc.m
    {398, "using_plabcanal", 20, 0, false, 498, 1},  // poinvhx1.m
    {542, "using_da0460_unless_0417", 20, 0, false, 499, 2},  // poinvhat.m
    {918, "using_da0659", 20, 0, false, 501, 4},  // poinvhe.m
    {938, "using_da0525_and_0460", 20, 0, false, 505, 1},  // poinvhas.m
    {215, "using_da0370", 24, 0, false, 506, 2},  // poinvdg.m
    {231, "using_india", 24, 0, false, 508, 4},  // poinvdt.m
    {399, "using_plabcanal", 24, 0, false, 512, 1},  // poinvdx1.m
    {532, "using_da0533", 24, 26, false, 513, 1},  // poinvdi.m
    {669, "using_da0617", 24, 0, false, 514, 2},  // poinvfa.m
    {217, "using_da0370", 30, 0, false, 516, 3},  // ponlcodg.m
    {470, "using_da0361_and_0370", 30, 0, false, 519, 1},  // ponlcodrx.m
    {1212, "using_da0940", 30, 0, false, 520, 3},  // ponliv.m
    {225, "using_india", 22, 0, false, 523, 2},  // poservt.m
    {499, "using_da0512", 22, 0, true, 525, 3},  // poservpg.m
    {585, "using_da0588", 22, 0, false, 528, 1},  // poservp.m
    {255, "legal_paper_type", 11, 0, false, 529, 8},  // poreqlp.m
    {413, "using_da0238", 11, 0, false, 537, 1},  // poreqad.m
    {451, "using_da0361|using_da0682", 11, 0, false, 538, 2},  // poreqx1.m
    {568, "using_da0569", 11, 0, false, 540, 2},  // poreqx.m
    {906, "using_da0659", 11, 0, false, 542, 4},  // poreqe.m
    {1071, "using_da0769", 11, 0, false, 546, 7},  // poreqad2.m
    {1166, "using_da0585", 11, 0, false, 553, 2},  // poreqc.m
    {257, "legal_paper_type", 15, 0, false, 555, 16},  // poreqdlp.m
    {472, "using_da0361_and_0370", 15, 0, false, 571, 7},  // poreqdx1.m
    {501, "using_da0512", 15, 0, false, 578, 6},  // poreqdpg.m
    {1211, "using_da0940", 15, 0, false, 584, 2},  // poreqdiv.m
    {415, "using_da0238", 11, 0, false, 586, 1},  // poschad.m
    {454, "using_da0361", 11, 0, false, 587, 2},  // poschx1.m
    {552, "using_da0534_w", 11, 107, false, 589, 8},  // poschdc.m
    {907, "using_da0659&using_da0534_w", 11, 0, false, 597, 4},  // poschede.m
    {1072, "using_da0769", 11, 0, false, 601, 7},  // poschad2.m
    {452, "using_da0361", 9, 0, false, 608, 3},  // pouserx1.m
    {556, "using_da0534_w", 9, 18, false, 611, 2},  // pouserx2.m
    {625, "using_da0616", 9, 195, false, 613, 6},  // pousert.m
    {645, "using_da0432", 9, 0, false, 619, 2},  // pouserchk.m
    {153, "using_rb|using_da0476", 24, 0, false, 621, 1},  // stockr.m
    {194, "using_india", 24, 0, true, 622, 3},  // stockt.m
    {480, "using_da0512|using_da0658|using_da0533|using_da0263", 24, 0, false, 625, 6},  // stockxpg.m
    {507, "using_da0483", 24, 0, false, 631, 1},  // stockvc.m
    {551, "using_da0481", 24, 0, false, 632, 1},  // stockrs.m
    {601, "using_da0476", 24, 0, false, 633, 1},  // stockf.m
    {629, "using_da0199", 24, 0, false, 634, 6},  // stkvax.m
    {829, "using_da0650", 24, 0, false, 640, 4},  // stocksu.m
    {832, "using_bm_pr", 24, 0, false, 644, 1},  // stockpr.m
    {1000, "using_da0740", 24, 0, false, 645, 1},  // stockex.m
    {889, "using_da0551_w", 24, 0, false, 646, 1},  // stockar.m
    {1090, "syskey_yes(WP_INSTAL)", 24, 0, false, 647, 2},  // stockwp.m
    {1153, "using_pr_da0558", 24, 0, false, 649, 4},  // stockrv.m
    {310, "using_da0398", 4, 0, true, 653, 4},  // stkwhmt.m
    {1014, "using_da0263", 4, 0, false, 657, 1},  // stkwhus.m
    {1078, "syskey_yes(WP_INSTAL)", 4, 0, false, 658, 1},  // stkwhwp.m
    {320, "using_da0398", 36, 0, true, 659, 5},  // stkhstc.m
    {520, "using_da0526|using_da0405", 36, 0, false, 664, 2},  // stkhstt.m
    {949, "using_da0702", 36, 0, true, 666, 7},  // sthsts.m
    {1156, "using_pr_da0558", 36, 0, false, 673, 1},  // stkhstsr.m
    {448, "using_da0545|using_da0405", 30, 85, false, 674, 5},  // stquea.m
    {519, "using_da0526", 30, 0, false, 679, 1},  // stquet.m
    {547, "using_da0515", 30, 0, false, 680, 1},  // stqmmi.m
    {458, "using_da0501|using_da0403", 4, 0, false, 681, 43},  // stnlrfx.m
    {644, "using_da0432", 4, 0, false, 724, 2},  // stnlrefi.m
    {483, "using_da0512", 8, 0, false, 726, 3},  // sttkhxpg.m
    {489, "using_da0235", 30, 0, false, 729, 1},  // slcashpt.m
    {536, "using_da0460_unless_0417", 30, 0, false, 730, 3},  // slcasha.m
    {882, "using_da0688", 30, 0, false, 733, 1},  // slcashb.m
    {902, "using_da0659", 30, 0, false, 734, 4},  // slcashe.m
    {936, "using_da0525_and_0460", 30, 0, false, 738, 2},  // slcashw.m
    {990, "using_da0814_and_0659", 30, 0, false, 740, 26},  // slcashmc.m
    {1158, "using_da0848_raw", 30, 0, false, 766, 3},  // slcashdmc.m
    {903, "using_da0659", 30, 0, false, 769, 4},  // slrefde.m
    {991, "using_da0814_and_0659", 30, 0, false, 773, 26},  // slrefdmc.m
    {904, "using_da0659", 12, 0, false, 799, 4},  // slinthe.m
    {971, "using_da0720", 12, 0, false, 803, 1},  // slcxtxt.m
    {543, "using_da0460_unless_0417", 30, 0, false, 804, 3},  // plcasha.m
    {898, "using_da0659", 30, 0, false, 807, 4},  // plcashe.m
    {937, "using_da0525_and_0460", 30, 0, false, 811, 2},  // plcashw.m
    {994, "using_da0813_and_0659", 30, 0, false, 813, 25},  // plcashmc.m
    {999, "using_da0813_and_0659", 3, 0, false, 838, 2},  // plpyaumc.m
    {989, "using_da0813_and_0659|using_da0814_and_0659", 26, 0, false, 840, 6},  // cbtrnhmc.m
    {1004, "", 20, 0, true, 846, 5},  // pdrecc.m
    {1006, "", 20, 0, true, 851, 5},  // pdpayc.m
    {1008, "", 20, 0, true, 856, 5},  // pdarcrc.m
    {1010, "", 20, 0, true, 861, 5},  // pdarcpc.m
    {573, "", 23, 0, false, 866, 11},  // cmilett.m
    {951, "using_da0417&using_da0659&using_da0766", 23, 0, false, 877, 7},  // cmilette.m
    {580, "using_da0417", 7, 0, false, 884, 1},  // cmplltr.m
    {950, "using_da0417&using_da0659&using_da0766", 7, 0, false, 885, 4},  // cmpllete.m
    {1018, "using_da0417|using_da0995", 5, 0, false, 889, 5},  // cmptypex.m
    {1208, "using_da0995", 5, 0, false, 894, 2},  // cmptypex2.m
    {628, "project_installed(DA0567)", 18, 0, true, 896, 1},  // nlprx.m
    {897, "using_da0659", 41, 0, false, 897, 8},  // nltrane.m
    {1028, "using_da0838_or_0789", 41, 0, false, 905, 2},  // nltrnvp.m
    {908, "using_da0659", 44, 0, false, 907, 4},  // nlcohise.m
    {985, "using_da0659", 44, 0, false, 911, 4},  // nlcohsgx.m
    {917, "using_da0659", 12, 0, false, 915, 5},  // nlrdefc.m
    {917, "using_da0659", 12, 0, false, 920, 5},  // nlrdefc.m
    {422, "", 0, 0, false, 925, 6},  // iectcs.m
    {581, "using_ie", 7, 0, false, 931, 1},  // iectcsx1.m
    {423, "", 0, 0, false, 932, 7},  // iectcc.m
    {582, "using_ie", 10, 0, false, 939, 1},  // iectccx1.m
    {416, "", 0, 0, false, 940, 27},  // ieauhdr.m
    {583, "using_ie", 11, 0, false, 967, 3},  // ieauhdrx1.m
    {588, "using_ie", 4, 0, false, 970, 1},  // iecodetx1.m
    {600, "using_da0476", 16, 0, false, 971, 5},  // famastc.m
    {1125, "syskey_yes(FACENTURY)", 16, 0, false, 976, 8},  // famastct.m
    {624, "using_da0476", 10, 0, false, 984, 11},  // fatempa.m
    {139, "", 0, 0, false, 995, 3},  // rbgar.m
    {830, "using_da0674", 11, 0, false, 998, 1},  // rbgarx.m
    {909, "using_da0659", 11, 0, false, 999, 7},  // rbihise.m
    {868, "using_da0690", 4, 0, false, 1006, 4},  // cesurch.m
    {892, "using_da0659", 11, 0, true, 1010, 9},  // cencure.m
    {924, "", 21, 0, false, 1019, 14},  // cecurtab.m
    {925, "", 41, 0, false, 1033, 9},  // cecurcol.m
    {926, "", 44, 0, false, 1042, 5},  // cecurjn.m
    {927, "", 206, 0, false, 1047, 11},  // cecuraud.m
    {928, "", 44, 0, false, 1058, 3},  // cecurfnc.m
    {929, "", 21, 0, false, 1061, 2},  // cecurfnd.m
    {930, "", 24, 0, false, 1063, 10},  // cecurblh.m
    {931, "", 44, 0, false, 1073, 8},  // cecurbld.m
    {1021, "", 0, 0, false, 1081, 0},  // cecucod.m
    {1022, "", 0, 0, false, 1081, 0},  // cecutyp.m
    {1023, "", 7, 0, false, 1081, 1},  // cecuop.m
    {1024, "", 7, 0, false, 1082, 6},  // cecupai.m
    {1012, "using_da0263", 11, 0, false, 1088, 2},  // ceaddru.m
    {935, "using_da0525_and_0460", 11, 0, false, 1090, 4},  // cewtaxaa.m
    {934, "using_da0525_and_0460", 11, 0, false, 1094, 4},  // cestaxaa.m
    {1025, "", 0, 0, false, 1098, 0},  // cheqlan.m
    {637, "using_da0675", 11, 0, false, 1098, 7},  // tlheadh.m
    {1160, "", 14, 160, false, 1105, 4},  // pystaxni.m
    {1161, "", 8, 24, false, 1109, 2},  // pyglobx.m
    {1204, "", 8, 498, false, 1111, 6},  // pyglobx2.m
    {1195, "", 9, 27, false, 1117, 3},  // pycarx.m
    {1202, "", 12, 28, false, 1120, 3},  // pypensx.m
    {1210, "using_da0940", 34, 0, false, 1123, 1},  // polistv.m
    {630, "using_da0199", 34, 0, false, 1124, 9},  // posivax.m
    {919, "using_da0659", 19, 0, false, 1133, 16},  // povhste.m
    {515, "using_da0533|using_da0526", 13, 32, false, 1149, 2},  // porcdnq.m
    {602, "using_da0615", 13, 44, false, 1151, 2},  // porecaux.m
    {545, "using_da0515", 7, 0, false, 1153, 1},  // padmmi.m
    {546, "using_da0515", 20, 0, false, 1154, 1},  // porcmmi.m
    {605, "using_da0615", 20, 0, false, 1155, 2},  // porcdtx.m
    {914, "using_master_db", 20, 0, false, 1157, 1},  // pordetsx.m
    {942, "using_da0659", 20, 0, false, 1158, 4},  // porcdete.m
    {554, "using_da0534_w", 21, 0, false, 1162, 11},  // poschddc.m
    {604, "using_da0615", 24, 0, false, 1173, 2},  // porecsux.m
    {1207, "using_da0585", 7, 0, false, 1175, 1},  // pobhrefp.m
    {920, "using_da0659", 26, 0, false, 1176, 4},  // podbdete.m
    {940, "using_da0659", 6, 0, false, 1180, 4},  // porche.m
    {941, "using_da0659", 6, 0, false, 1184, 4},  // porchste.m
    {983, "using_da0585", 18, 0, false, 1188, 5},  // poresvdp.m
    {518, "using_da0526", 12, 0, false, 1193, 1},  // stkaudt.m
    {922, "using_master_db", 12, 0, true, 1194, 5},  // stauds.m
    {518, "using_da0526", 12, 0, false, 1199, 1},  // stkaudt.m
    {531, "using_da0533", 12, 74, false, 1200, 2},  // stkpgtx.m
    {565, "syskey_val(STLIFOFIFO)&(using_da0545|using_da0405)", 20, 65, false, 1202, 4},  // sttkdsta.m
    {653, "using_rb|using_da0476", 24, 0, false, 1206, 1},  // astockr.m
    {654, "using_india", 24, 0, false, 1207, 3},  // astockt.m
    {883, "using_da0512|using_da0658", 24, 0, false, 1210, 6},  // astxpg.m
    {884, "using_da0483", 24, 0, false, 1216, 1},  // astvc.m
    {885, "using_da0481", 24, 0, false, 1217, 1},  // astrs.m
    {886, "using_da0476", 24, 0, false, 1218, 1},  // astf.m
    {887, "using_da0199", 24, 0, false, 1219, 6},  // astvax.m
    {888, "using_da0650", 24, 0, false, 1225, 4},  // astsu.m
    {660, "using_bm_pr", 24, 0, false, 1229, 1},  // astckpr.m
    {890, "using_da0551_w", 24, 0, false, 1230, 1},  // astkar.m
    {1091, "syskey_yes(WP_INSTAL)", 24, 0, false, 1231, 2},  // astkwp.m
    {1153, "using_pr_da0558", 24, 0, false, 1233, 4},  // stockrv.m
    {948, "using_da0654", 15, 0, false, 1237, 3},  // stpridpg.m
    {1175, "using_da0930", 15, 0, false, 1240, 2},  // stpridps.m
    {1173, "using_da0930", 7, 0, false, 1242, 1},  // stprihps.m
    {1174, "using_da0930", 11, 0, false, 1243, 1},  // stpripps.m
    {1105, "syskey_yes(WP_INSTAL)", 10, 0, false, 1244, 1},  // scsupwp.m
    {516, "using_da0526", 36, 0, false, 1245, 1},  // opmemt.m
    {513, "using_da0526", 36, 0, false, 1246, 1},  // bmmemt.m
    {517, "using_da0526", 36, 0, false, 1247, 1},  // stmemt.m
    {521, "using_da0512", 22, 0, false, 1248, 3},  // bmmatpg.m
    {846, "using_bm_pr", 22, 0, false, 1251, 1},  // bmmatpr.m
    {839, "using_bm_pr", 16, 0, false, 1252, 4},  // bmwodpr.m
    {838, "using_bm_pr", 12, 0, false, 1256, 6},  // bmwohpr.m
    {1038, "using_da0746_and_0820", 12, 0, false, 1262, 1},  // bmwohso.m
    {842, "using_ws_pr", 30, 0, false, 1263, 8},  // wsroutp.m
    {833, "using_ws_pr", 12, 0, false, 1271, 4},  // wsmcpr.m
    {834, "using_ws_pr", 12, 0, false, 1275, 3},  // wsempr.m
    {835, "using_ws_pr", 12, 0, false, 1278, 4},  // wswcpr.m
    {836, "using_ws_pr", 12, 0, false, 1282, 3},  // wsskpr.m
    {844, "using_ws_pr", 16, 0, false, 1285, 8},  // wswoppr.m
    {841, "using_ws_pr", 12, 0, false, 1293, 8},  // wsoppr.m
    {1138, "using_da0552", 5, 0, false, 1301, 1},  // prbhx.m
    {335, "", 0, 0, false, 1302, 7},  // prer.m
    {977, "using_da0715", 21, 0, false, 1309, 1},  // prerj.m
    {339, "", 0, 0, false, 1310, 21},  // prpj.m
    {578, "using_ie|using_da0594", 21, 0, false, 1331, 2},  // prpjx1.m
    {978, "using_da0715", 21, 0, false, 1333, 4},  // prpjj.m
    {596, "", 0, 0, false, 1337, 21},  // prpj.m
    {597, "using_ie|using_da0594", 21, 0, false, 1358, 2},  // prpjx1.m
    {340, "", 0, 0, false, 1360, 13},  // prpt.m
    {980, "using_da0715", 11, 0, false, 1373, 4},  // prpta.m
    {354, "", 0, 0, false, 1377, 20},  // prtr.m
    {670, "project_installed(DA0589)", 67, 0, false, 1397, 5},  // prtra.m
    {1068, "using_pr_da0554", 67, 355, false, 1402, 9},  // prtrr.m
    {979, "using_da0715", 67, 0, false, 1411, 2},  // prtrb.m
    {1137, "using_da0552", 67, 0, false, 1413, 1},  // prtrpb.m
    {387, "", 0, 0, false, 1414, 20},  // prar.m
    {671, "project_installed(DA0589)", 67, 0, false, 1434, 5},  // prara.m
    {385, "", 0, 0, false, 1439, 19},  // prco.m
    {923, "using_da0659", 68, 0, false, 1458, 4},  // prcoe.m
    {982, "", 0, 0, false, 1462, 19},  // prcog.m
    {986, "using_da0659", 68, 0, false, 1481, 4},  // prcoge.m
    {1111, "using_da0789", 11, 0, false, 1485, 1},  // rltshx.m
    {1110, "using_da0789", 116, 0, false, 1486, 1},  // rltax.m
};

const FxDefinitionSpec kFxDefinitions[] = {
    {"slcust.m", {18, -1}, 1759, 1759, kFxDiskFixed, 10, false, false, nullptr, nullptr, nullptr, 0, 18},
    {"slinv.m", {156, -1}, 1376, 1376, kFxDiskFixed, 30, false, false, nullptr, nullptr, nullptr, 18, 8},
    {"slitem.m", {76, -1}, 443, 443, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 26, 6},
    {"cmletts.m", {271, -1}, 382, 382, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 32, 2},
    {"plsupp.m", {19, -1}, 1369, 1369, kFxDiskFixed, 10, false, false, nullptr, nullptr, nullptr, 34, 10},
    {"plinv.m", {208, -1}, 1393, 1393, kFxDiskFixed, 30, false, false, nullptr, nullptr, nullptr, 44, 6},
    {"plitem.m", {210, -1}, 428, 428, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 50, 5},
    {"plreghst.m", {212, -1}, 1393, 1393, kFxDiskFixed, 30, false, false, nullptr, nullptr, nullptr, 55, 2},
    {"cbtran.m", {229, -1}, 194, 194, kFxDiskFixed, 24, false, false, nullptr, nullptr, nullptr, 57, 3},
    {"cbbatch.m", {200, -1}, 1632, 1632, kFxDiskFixed, 34, false, false, nullptr, nullptr, nullptr, 60, 4},
    {"cbbank.m", {233, -1}, 842, 842, kFxDiskFixed, 18, false, false, nullptr, nullptr, nullptr, 64, 2},
    {"cevat.m", {3, -1}, 258, 258, kFxDiskFixed, 4, false, false, nullptr, nullptr, nullptr, 66, 5},
    {"cevatrg.m", {224, -1}, 280, 280, kFxDiskFixed, 55, false, false, nullptr, nullptr, nullptr, 71, 2},
    {"cecont.m", {299, -1}, 113, 113, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 73, 1},
    {"nljrn.m", {205, -1}, 3487, 1303, kFxDiskAnsisql, 16, false, false, nullptr, nullptr, nullptr, 74, 5},
    {"nlexdiff.m", {301, -1}, 138, 138, kFxDiskFixed, 38, false, false, nullptr, nullptr, nullptr, 79, 1},
    {"ophead.m", {44, -1}, 1542, 1542, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 80, 16},
    {"opdet.m", {45, -1}, 899, 899, kFxDiskFixed, 16, false, false, nullptr, nullptr, nullptr, 96, 13},
    {"opserv.m", {7, -1}, 204, 204, kFxDiskFixed, 22, false, false, nullptr, nullptr, nullptr, 109, 5},
    {"oplist.m", {12, -1}, 120, 120, kFxDiskFixed, 34, false, false, nullptr, nullptr, nullptr, 114, 1},
    {"opcomm.m", {23, -1}, 292, 292, kFxDiskFixed, 8, false, false, nullptr, nullptr, nullptr, 115, 1},
    {"opdtcon.m", {6, -1}, 120, 120, kFxDiskFixed, 25, false, false, nullptr, nullptr, nullptr, 116, 1},
    {"opsadet.m", {157, -1}, 361, 361, kFxDiskFixed, 43, true, false, "KeysSAD", nullptr, nullptr, 117, 3},
    {"oplttrm.m", {268, -1}, 26, 26, kFxDiskFixed, 14, false, false, nullptr, nullptr, nullptr, 120, 1},
    {"sohead.m", {73, -1}, 672, 672, kFxDiskFixed, 16, false, false, nullptr, nullptr, nullptr, 121, 1},
    {"sodet.m", {74, -1}, 677, 677, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 122, 3},
    {"pohead.m", {48, -1}, 1613, 1613, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 125, 5},
    {"podet.m", {47, -1}, 640, 640, kFxDiskFixed, 16, false, false, nullptr, nullptr, nullptr, 130, 3},
    {"poinvh.m", {50, -1}, 499, 499, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 133, 7},
    {"poinvd.m", {49, -1}, 231, 231, kFxDiskFixed, 24, false, false, nullptr, nullptr, nullptr, 140, 5},
    {"ponlcode.m", {27, -1}, 85, 85, kFxDiskFixed, 30, false, false, nullptr, nullptr, nullptr, 145, 3},
    {"poserv.m", {22, -1}, 293, 293, kFxDiskFixed, 22, false, false, nullptr, nullptr, nullptr, 148, 3},
    {"poreq.m", {70, -1}, 1083, 1083, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 151, 7},
    {"poreqd.m", {256, -1}, 316, 316, kFxDiskFixed, 15, false, false, nullptr, nullptr, nullptr, 158, 4},
    {"posched.m", {414, -1}, 135, 135, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 162, 5},
    {"pouser.m", {26, -1}, 167, 167, kFxDiskFixed, 9, false, false, nullptr, nullptr, nullptr, 167, 4},
    {"stock.m", {8, -1}, 1734, 1734, kFxDiskFixed, 24, false, false, nullptr, nullptr, nullptr, 171, 13},
    {"stkwh.m", {15, -1}, 669, 669, kFxDiskFixed, 4, false, false, nullptr, nullptr, nullptr, 184, 3},
    {"stkhst.m", {319, -1}, 330, 330, kFxDiskFixed, 36, false, false, nullptr, nullptr, nullptr, 187, 4},
    {"stque.m", {65, -1}, 388, 388, kFxDiskFixed, 30, false, false, nullptr, nullptr, nullptr, 191, 3},
    {"stnlref.m", {457, -1}, 292, 292, kFxDiskFixed, 4, false, false, nullptr, nullptr, nullptr, 194, 2},
    {"sttakeh.m", {482, -1}, 488, 488, kFxDiskFixed, 8, false, false, nullptr, nullptr, nullptr, 196, 1},
    {"slcash.m", {488, -1}, 1952, 1266, kFxDiskAnsisql, 30, false, false, nullptr, nullptr, nullptr, 197, 7},
    {"slrefd.m", {793, -1}, 1952, 1266, kFxDiskAnsisql, 30, false, false, nullptr, nullptr, nullptr, 204, 2},
    {"slinth.m", {317, -1}, 150, 150, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 206, 1},
    {"slctxt.m", {789, -1}, 84, 84, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 207, 1},
    {"plcash.m", {409, -1}, 1814, 1256, kFxDiskAnsisql, 30, false, false, nullptr, nullptr, nullptr, 208, 4},
    {"plpyaud.m", {566, -1}, 44, 44, kFxDiskFixed, 3, false, false, nullptr, nullptr, nullptr, 212, 1},
    {"cbtranh.m", {406, -1}, 225, 225, kFxDiskFixed, 26, false, false, nullptr, nullptr, nullptr, 213, 1},
    {"pdrec.m", {1003, -1}, 1096, 1096, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 214, 1},
    {"pdpay.m", {1005, -1}, 906, 906, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 215, 1},
    {"pdarcre.m", {1007, -1}, 1096, 1096, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 216, 1},
    {"pdarcpa.m", {1009, -1}, 906, 906, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 217, 1},
    {"cmilett.m", {573, -1}, 82, 82, kFxDiskFixed, 23, true, false, "KeysCMILT", nullptr, nullptr, 218, 2},
    {"cmpllet.m", {579, -1}, 266, 266, kFxDiskFixed, 7, false, false, nullptr, nullptr, nullptr, 220, 2},
    {"cmpaytyp.m", {275, -1}, 63, 63, kFxDiskFixed, 5, false, false, nullptr, nullptr, nullptr, 222, 2},
    {"nlmast.m", {244, -1}, 1192, 1192, kFxDiskFixed, 18, false, false, nullptr, nullptr, nullptr, 224, 1},
    {"nltran.m", {242, -1}, 403, 403, kFxDiskFixed, 41, false, false, nullptr, nullptr, "NltranExtensionKey", 225, 2},
    {"nlcohis.m", {725, -1}, 286, 286, kFxDiskFixed, 44, false, false, nullptr, nullptr, nullptr, 227, 1},
    {"nlcohisg.m", {981, -1}, 286, 286, kFxDiskFixed, 44, false, false, nullptr, nullptr, nullptr, 228, 1},
    {"nlrdefh.m", {916, -1}, 3050, 3050, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 229, 1},
    {"nlrdefh1.m", {729, -1}, 1882, 1882, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 230, 1},
    {"iectcs.m", {422, -1}, 23, 23, kFxDiskFixed, 7, true, false, nullptr, nullptr, nullptr, 231, 2},
    {"iectcc.m", {423, -1}, 26, 26, kFxDiskFixed, 10, true, false, nullptr, nullptr, nullptr, 233, 2},
    {"ieauhdr.m", {416, -1}, 218, 218, kFxDiskFixed, 11, true, false, nullptr, nullptr, nullptr, 235, 2},
    {"iecodet.m", {421, -1}, 70, 70, kFxDiskFixed, 4, false, false, nullptr, nullptr, nullptr, 237, 1},
    {"famast.m", {149, -1}, 642, 642, kFxDiskFixed, 16, false, false, nullptr, nullptr, nullptr, 238, 2},
    {"fatemp.m", {623, -1}, 500, 500, kFxDiskFixed, 10, false, false, nullptr, nullptr, nullptr, 240, 1},
    {"rbgar.m", {139, -1}, 46, 46, kFxDiskFixed, 11, true, true, nullptr, nullptr, nullptr, 241, 2},
    {"rbihist.m", {127, -1}, 67, 67, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 243, 1},
    {"ceexcod.m", {191, -1}, 74, 74, kFxDiskFixed, 4, false, false, nullptr, nullptr, nullptr, 244, 1},
    {"cencur.m", {66, -1}, 112, 112, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 245, 1},
    {"cecurtab.m", {924, -1}, 120, 120, kFxDiskFixed, 0, true, false, "KeysCURRTB", nullptr, nullptr, 246, 1},
    {"cecurcol.m", {925, -1}, 110, 110, kFxDiskFixed, 0, true, false, "KeysCURRC", nullptr, nullptr, 247, 1},
    {"cecurjn.m", {926, -1}, 96, 96, kFxDiskFixed, 0, true, false, "KeysCURRJ", nullptr, nullptr, 248, 1},
    {"cecuraud.m", {927, -1}, 320, 320, kFxDiskFixed, 0, true, false, "KeysCURRA", "KeysCURRATail", nullptr, 249, 1},
    {"cecurfnc.m", {928, -1}, 73, 73, kFxDiskFixed, 0, true, false, "KeysCURRF", nullptr, nullptr, 250, 1},
    {"cecurfnd.m", {929, -1}, 64, 64, kFxDiskFixed, 0, true, false, "KeysCURRD", nullptr, nullptr, 251, 1},
    {"cecurblh.m", {930, -1}, 77, 77, kFxDiskFixed, 0, true, false, "KeysCURRBH", nullptr, nullptr, 252, 1},
    {"cecurbld.m", {931, -1}, 106, 106, kFxDiskFixed, 0, true, false, "KeysCURRBD", nullptr, nullptr, 253, 1},
    {"cecucod.m", {1021, -1}, 75, 75, kFxDiskFixed, 0, true, true, nullptr, nullptr, nullptr, 254, 1},
    {"cecutyp.m", {1022, -1}, 37, 37, kFxDiskFixed, 0, true, true, nullptr, nullptr, nullptr, 255, 1},
    {"cecuop.m", {1023, -1}, 9, 9, kFxDiskFixed, 0, true, false, "KeysCUOP", nullptr, nullptr, 256, 1},
    {"cecupai.m", {1024, -1}, 27, 27, kFxDiskFixed, 0, true, false, "KeysCUPAI", nullptr, nullptr, 257, 1},
    {"ceaddr.m", {59, -1}, 429, 429, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 258, 1},
    {"cewtaxa.m", {537, -1}, 84, 84, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 259, 1},
    {"cestaxa.m", {525, -1}, 71, 71, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 260, 1},
    {"cheqlan.m", {1025, -1}, 45, 45, kFxDiskFixed, 0, true, true, nullptr, nullptr, nullptr, 261, 1},
    {"tlhead.m", {635, -1}, 196, 196, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 262, 1},
    {"pytaxni.m", {759, -1}, 146, 146, kFxDiskFixed, 14, false, false, nullptr, nullptr, nullptr, 263, 1},
    {"pyglobal.m", {764, -1}, 506, 506, kFxDiskFixed, 8, false, false, nullptr, nullptr, nullptr, 264, 2},
    {"pycar.m", {753, -1}, 18, 18, kFxDiskFixed, 9, false, false, nullptr, nullptr, nullptr, 266, 1},
    {"pypensn.m", {769, -1}, 898, 898, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 267, 1},
    {"polist.m", {11, -1}, 120, 120, kFxDiskFixed, 34, false, false, nullptr, nullptr, nullptr, 268, 1},
    {"posinf.m", {28, -1}, 153, 153, kFxDiskFixed, 34, false, false, nullptr, nullptr, nullptr, 269, 1},
    {"povhst.m", {459, -1}, 384, 384, kFxDiskFixed, 19, false, false, nullptr, nullptr, nullptr, 270, 1},
    {"porecp2.m", {514, -1}, 416, 416, kFxDiskFixed, 13, false, false, nullptr, nullptr, nullptr, 271, 2},
    {"poadmat.m", {549, -1}, 203, 203, kFxDiskFixed, 7, false, false, nullptr, nullptr, nullptr, 273, 1},
    {"porcdet.m", {550, -1}, 910, 910, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 274, 4},
    {"poschedd.m", {553, -1}, 180, 180, kFxDiskFixed, 21, false, false, nullptr, nullptr, nullptr, 278, 1},
    {"porcsup.m", {603, -1}, 67, 67, kFxDiskFixed, 24, false, false, nullptr, nullptr, nullptr, 279, 1},
    {"pobhref.m", {642, -1}, 76, 76, kFxDiskFixed, 7, false, false, nullptr, nullptr, nullptr, 280, 1},
    {"podbdet.m", {735, -1}, 318, 318, kFxDiskFixed, 26, false, false, nullptr, nullptr, nullptr, 281, 1},
    {"porchd.m", {741, -1}, 1070, 1070, kFxDiskFixed, 6, false, false, nullptr, nullptr, nullptr, 282, 1},
    {"porchst.m", {742, -1}, 1070, 1070, kFxDiskFixed, 6, false, false, nullptr, nullptr, nullptr, 283, 1},
    {"poresvd.m", {743, -1}, 168, 168, kFxDiskFixed, 18, false, false, nullptr, nullptr, nullptr, 284, 1},
    {"stkaud.m", {64, 648}, 2914, 1902, kFxDiskStockAudit, 12, false, false, nullptr, nullptr, nullptr, 285, 2},
    {"scaud.m", {859, 880}, 2914, 1902, kFxDiskStockAudit, 12, false, false, nullptr, nullptr, nullptr, 287, 1},
    {"stkpg.m", {447, -1}, 674, 674, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 288, 1},
    {"sttaked.m", {564, -1}, 218, 218, kFxDiskFixed, 20, false, false, nullptr, nullptr, nullptr, 289, 1},
    {"astock.m", {652, -1}, 1734, 1734, kFxDiskFixed, 24, false, false, nullptr, nullptr, nullptr, 290, 12},
    {"stprid.m", {811, -1}, 120, 120, kFxDiskFixed, 15, false, false, nullptr, nullptr, nullptr, 302, 2},
    {"stprih.m", {812, -1}, 131, 131, kFxDiskFixed, 7, false, false, nullptr, nullptr, nullptr, 304, 1},
    {"stprip.m", {813, -1}, 62, 62, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 305, 1},
    {"scsupp.m", {856, -1}, 737, 737, kFxDiskFixed, 10, false, false, nullptr, nullptr, nullptr, 306, 1},
    {"opmem.m", {46, -1}, 204, 204, kFxDiskFixed, 36, false, false, nullptr, nullptr, nullptr, 307, 1},
    {"bmmem.m", {512, -1}, 204, 204, kFxDiskFixed, 36, false, false, nullptr, nullptr, nullptr, 308, 1},
    {"stmem.m", {63, -1}, 204, 204, kFxDiskFixed, 36, false, false, nullptr, nullptr, nullptr, 309, 1},
    {"bmmat.m", {476, -1}, 370, 370, kFxDiskFixed, 22, false, false, nullptr, nullptr, nullptr, 310, 2},
    {"bmwod.m", {468, -1}, 412, 412, kFxDiskFixed, 16, false, false, nullptr, nullptr, nullptr, 312, 1},
    {"bmwoh.m", {837, -1}, 820, 820, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 313, 2},
    {"wsroutd.m", {436, -1}, 260, 260, kFxDiskFixed, 30, false, false, nullptr, nullptr, nullptr, 315, 1},
    {"wsmc.m", {463, -1}, 356, 356, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 316, 1},
    {"wsem.m", {464, -1}, 346, 346, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 317, 1},
    {"wswc.m", {465, -1}, 274, 274, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 318, 1},
    {"wssk.m", {466, -1}, 268, 268, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 319, 1},
    {"wswop.m", {467, -1}, 620, 620, kFxDiskFixed, 16, false, false, nullptr, nullptr, nullptr, 320, 1},
    {"wsop.m", {840, -1}, 208, 208, kFxDiskFixed, 12, false, false, nullptr, nullptr, nullptr, 321, 1},
    {"prbh.m", {333, -1}, 66, 66, kFxDiskFixed, 5, false, false, nullptr, nullptr, nullptr, 322, 1},
    {"prer.m", {335, -1}, 109, 109, kFxDiskFixed, 21, true, false, nullptr, nullptr, nullptr, 323, 2},
    {"prpj.m", {339, -1}, 745, 745, kFxDiskFixed, 21, true, false, nullptr, nullptr, nullptr, 325, 3},
    {"prpj.m", {596, -1}, 745, 745, kFxDiskFixed, 21, true, false, nullptr, nullptr, nullptr, 328, 2},
    {"prpt.m", {340, -1}, 279, 279, kFxDiskFixed, 11, true, false, nullptr, nullptr, nullptr, 330, 2},
    {"prtr.m", {354, -1}, 325, 325, kFxDiskFixed, 67, true, false, nullptr, nullptr, nullptr, 332, 5},
    {"prar.m", {387, -1}, 325, 325, kFxDiskFixed, 67, true, false, nullptr, nullptr, nullptr, 337, 2},
    {"prco.m", {385, -1}, 308, 308, kFxDiskFixed, 68, true, false, nullptr, nullptr, nullptr, 339, 2},
    {"prcog.m", {982, -1}, 308, 308, kFxDiskFixed, 68, true, false, nullptr, nullptr, nullptr, 341, 2},
    {"rlth.m", {327, -1}, 548, 548, kFxDiskFixed, 11, false, false, nullptr, nullptr, nullptr, 343, 1},
    {"rlta.m", {368, -1}, 734, 734, kFxDiskFixed, 116, false, false, nullptr, nullptr, nullptr, 344, 1},
};

// The counts are taken here because the arrays get their bounds from their initializers; code that
// sees only a declaration without a bound cannot apply sizeof to them. Dividing by the element
// size keeps the count right when entries are added. It must equal the end of the last extension's
// range: rltax.m starts at 1486 and has one column, so 1487. A different result means that an
// index or a count in kFxExtensions no longer fits the pool.
const int kFxColumnCount = static_cast<int>(sizeof kFxColumns / sizeof kFxColumns[0]);
// This counts rows, not distinct table numbers, because a table shared by two definitions has a
// row for each. It must equal the end of the last definition's run: rlta.m starts at 344 with one
// extension, which gives 345.
const int kFxExtensionCount = static_cast<int>(sizeof kFxExtensions / sizeof kFxExtensions[0]);
// The array has no end marker, so a search through the definitions needs this count as its limit.
// It counts rows too, so both prpj.m entries are included.
const int kFxDefinitionCount = static_cast<int>(sizeof kFxDefinitions / sizeof kFxDefinitions[0]);

}  // namespace tp
