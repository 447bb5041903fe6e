// Feature predicates: the one place where the library asks whether an
// optional behaviour is in force at this installation. Callers in every
// layer use them to choose code paths, tables, line formats and screens; the
// table extension definitions use them as the active flag of extension
// tables.
//
// Sources of the answers:
//  - numbered switches ("DA" and four digits, "DA0370"): the framework's
//    register of installed customisations (fw::IsProjectInstalled);
//  - system keys: module installation keys ("RB_INSTAL", "PR_INSTAL", ...)
//    and a few option keys, read with mode "00";
//  - the database: the master-database flag, the narrative code table and
//    two system-key rows read straight from "sysdir.m".
//
// Answers are ints; callers test for zero only. The values passed on differ
// by kind: a numbered switch gives whatever the framework answers; the
// system-key tests -1 or 0; combinations and text comparisons 1 or 0; rule
// checks -1 or 0; the cheque-layout and legal-paper predicates small codes.
//
// Cache cells: a cached predicate owns one cell that starts at its sentinel
// and keeps its answer for the rest of the run (installation changes take
// effect at the next run; the cells go back to their sentinels when the run
// ends):
//  - positive sentinel (1): the source is asked while the cell is above 0, so
//    an answer of zero or below is kept and a positive one asked again;
//  - minus 99, minus 3, minus 1, minus 2 and three: the source is asked while
//    the cell still holds its sentinel.
// A predicate without a cell asks its source on every call.
//
// Every predicate leaves the framework's error cell as it found it, except
// using_narr_079, which leaves the status of its closing call.
#ifndef TP_FOUNDATION_FEATURES_H_
#define TP_FOUNDATION_FEATURES_H_

namespace tp {

// Asks the framework whether the numbered switch `name` ("DA0370") is
// installed: the integer value of characters 3 to 6 of the name (a shorter
// name gives the digits present, no digits number 0) is handed to
// fw::IsProjectInstalled, whose answer is returned unchanged. The answer is
// kept for the run: features_reset_caches (called at the end of every run)
// forgets it, and so does a change of the environment's TALLYPORT_FEATURES.
// A switch list changed in the company's settings file is seen by the next
// run. `unused` has no effect. Keeps the error cell.
int project_installed(const char* name, int unused = 0);

// ---------------------------------------------------------------------------
// Numbered predicates: using_daNNNN answers project_installed("DANNNN").

// Asked on every call. (The DA0848 predicate of this group is
// using_da0848_raw; using_da0848 below wraps it.)
int using_da0199();
int using_da0234();
int using_da0237();
int using_da0243();
int using_da0263();
int using_da0361();
int using_da0383();
int using_da0388();
int using_da0389();
int using_da0405();
int using_da0421();
int using_da0432();
int using_da0464();
int using_da0514();
int using_da0538();
int using_da0552();
int using_da0553();
int using_da0555();
int using_da0556();
int using_da0567();
int using_da0584();
int using_da0585();
int using_da0586();
int using_da0588();
int using_da0592();
int using_da0593();
int using_da0594();
int using_da0620();
int using_da0650();
int using_da0654();
int using_da0659();
int using_da0674();
int using_da0675();
int using_da0682();
int using_da0684();
int using_da0685();
int using_da0686();
int using_da0687();
int using_da0688();
int using_da0689();
int using_da0690();
int using_da0691();
int using_da0692();
int using_da0693();
int using_da0694();
int using_da0695();
int using_da0696();
int using_da0697();
int using_da0698();
int using_da0699();
int using_da0700();
int using_da0701();
int using_da0702();
int using_da0703();
int using_da0704();
int using_da0705();
int using_da0706();
int using_da0707();
int using_da0708();
int using_da0709();
int using_da0710();
int using_da0711();
int using_da0712();
int using_da0713();
int using_da0714();
int using_da0715();
int using_da0716();
int using_da0717();
int using_da0718();
int using_da0719();
int using_da0720();
int using_da0721();
int using_da0722();
int using_da0723();
int using_da0724();
int using_da0725();
int using_da0726();
int using_da0727();
int using_da0728();
int using_da0729();
int using_da0730();
int using_da0731();
int using_da0732();
int using_da0733();
int using_da0734();
int using_da0735();
int using_da0736();
int using_da0737();
int using_da0738();
int using_da0739();
int using_da0740();
int using_da0741();
int using_da0742();
int using_da0743();
int using_da0744();
int using_da0745();
int using_da0747();
int using_da0748();
int using_da0749();
int using_da0750();
int using_da0751();
int using_da0752();
int using_da0753();
int using_da0754();
int using_da0755();
int using_da0756();
int using_da0757();
int using_da0758();
int using_da0759();
int using_da0760();
int using_da0761();
int using_da0762();
int using_da0763();
int using_da0764();
int using_da0765();
int using_da0766();
int using_da0767();
int using_da0768();
int using_da0769();
int using_da0770();
int using_da0771();
int using_da0772();
int using_da0773();
int using_da0774();
int using_da0775();
int using_da0776();
int using_da0777();
int using_da0778();
int using_da0779();
int using_da0780();
int using_da0781();
int using_da0782();
int using_da0783();
int using_da0784();
int using_da0785();
int using_da0786();
int using_da0787();
int using_da0788();
int using_da0789();
int using_da0790();
int using_da0791();
int using_da0792();
int using_da0793();
int using_da0794();
int using_da0795();
int using_da0796();
int using_da0797();
int using_da0798();
int using_da0799();
int using_da0800();
int using_da0801();
int using_da0802();
int using_da0803();
int using_da0804();
int using_da0805();
int using_da0806();
int using_da0807();
int using_da0808();
int using_da0809();
int using_da0810();
int using_da0811();
int using_da0812();
int using_da0815();
int using_da0816();
int using_da0817();
int using_da0818();
int using_da0819();
int using_da0820();
int using_da0821();
int using_da0822();
int using_da0823();
int using_da0824();
int using_da0825();
int using_da0826();
int using_da0827();
int using_da0828();
int using_da0829();
int using_da0830();
int using_da0831();
int using_da0832();
int using_da0833();
int using_da0834();
int using_da0835();
int using_da0836();
int using_da0837();
int using_da0839();
int using_da0840();
int using_da0841();
int using_da0842();
int using_da0843();
int using_da0844();
int using_da0845();
int using_da0846();
int using_da0847();
int using_da0848_raw();
int using_da0849();
int using_da0850();
int using_da0851();
int using_da0852();
int using_da0853();
int using_da0854();
int using_da0855();
int using_da0856();
int using_da0857();
int using_da0858();
int using_da0859();
int using_da0860();
int using_da0861();
int using_da0862();
int using_da0863();
int using_da0865();
int using_da0866();
int using_da0867();
int using_da0868();
int using_da0869();
int using_da0870();
int using_da0871();
int using_da0872();
int using_da0873();
int using_da0874();
int using_da0875();
int using_da0876();
int using_da0877();
int using_da0878();
int using_da0879();
int using_da0880();
int using_da0881();
int using_da0882();
int using_da0883();
int using_da0884();
int using_da0885();
int using_da0886();
int using_da0887();
int using_da0888();
int using_da0889();
int using_da0890();
int using_da0891();
int using_da0892();
int using_da0893();
int using_da0894();
int using_da0895();
int using_da0896();
int using_da0897();
int using_da0898();
int using_da0899();
int using_da0900();
int using_da0901();
int using_da0902();
int using_da0903();
int using_da0904();
int using_da0905();
int using_da0906();
int using_da0907();
int using_da0908();
int using_da0909();
int using_da0910();
int using_da0911();
int using_da0913();
int using_da0914();
int using_da0915();
int using_da0916();
int using_da0917();
int using_da0918();
int using_da0919();
int using_da0920();
int using_da0921();
int using_da0922();
int using_da0923();
int using_da0924();
int using_da0925();
int using_da0926();
int using_da0927();
int using_da0928();
int using_da0929();
int using_da0930();
int using_da0931();
int using_da0932();
int using_da0933();
int using_da0934();
int using_da0935();
int using_da0936();
int using_da0937();
int using_da0939();
int using_da0940();
int using_da0941();
int using_da0942();
int using_da0943();
int using_da0944();
int using_da0945();
int using_da0946();
int using_da0947();
int using_da0948();
int using_da0949();
int using_da0950();
int using_da0951();
int using_da0952();
int using_da0953();
int using_da0954();
int using_da0955();
int using_da0956();
int using_da0957();
int using_da0958();
int using_da0959();
int using_da0960();
int using_da0961();
int using_da0962();
int using_da0963();
int using_da0964();
int using_da0965();
int using_da0966();
int using_da0967();
int using_da0968();
int using_da0969();
int using_da0970();
int using_da0971();
int using_da0972();
int using_da0973();
int using_da0974();
int using_da0975();
int using_da0976();
int using_da0977();
int using_da0978();
int using_da0979();
int using_da0980();
int using_da0981();
int using_da0982();
int using_da0983();
int using_da0984();
int using_da0985();
int using_da0986();
int using_da0987();
int using_da0988();
int using_da0989();
int using_da0990();
int using_da0991();
int using_da0992();
int using_da0993();
int using_da0994();
int using_da0995();
int using_da0996();
int using_da0997();
int using_da0998();
int using_da0999();
int using_da1000();
int using_da1046();

// Positive sentinel: asked while the cell is above 0.
int using_da0167();
int using_da0223();
int using_da0236();
int using_da0238();
int using_da0304();
int using_da0349();
int using_da0355();
int using_da0370();
int using_da0398();
int using_da0399();
int using_da0408();
int using_da0414();
int using_da0417();
int using_da0418();
int using_da0431();
int using_da0450();
int using_da0465();
int using_da0467();
int using_da0476();
int using_da0481();
int using_da0483();
int using_da0512();
int using_da0515();
int using_da0526();
int using_da0537();
int using_da0543();
int using_da0545();
int using_da0551();
int using_da0569();
int using_da0613();
int using_da0614();
int using_da0615();
int using_da0616();
int using_da0617();
int using_da0618();
int using_da0668();
int using_da0669();

// Minus 99: asked once (while the cell holds -99).
int using_da0326();
int using_da0403();
int using_da0501();
int using_da0533();
int using_da0534();

// Minus 3: asked once (while the cell holds -3).
int using_da0235();
int using_da0382();
int using_da0658();

// Minus 1: asked once (while the cell holds -1).
int using_da0536();
int using_da0683();

// ---------------------------------------------------------------------------
// System-key and database predicates

// -1 when RB_INSTAL is "YES", else 0. Uncached.
int using_rb();
// 1 when LEGALPAPER holds "INDIA", else 0. Uncached.
int using_india();
// 1 when OP_INSTAL and OPPARTREL are both "YES" (OPPARTREL is read only when
// OP_INSTAL is "YES"), else 0. Uncached.
int using_op_partrel();
// -1 when ISUK2001 is "YES", else 0. Uncached.
int using_isuk2001();
// -1 when PLABCANAL is "YES", else 0. Uncached.
int using_plabcanal();
// -1 when CBTRHIST is "YES", else 0. Uncached.
int using_cbtrhist();
// The CHEQLAYOUT row of "sysdir.m": 2 when it exists holding "YES", 0 when it
// holds another value, 1 when the row is missing (or cannot be read). Cached
// (minus 2).
int using_cheqlayout();
// 1 when using_cheqlayout answers 2, else 0.
int using_cheqlayout_yes();
// The LEGALPAPER row of "sysdir.m": 1 for "INVOICE", 2 for "COMMERCIAL" (exact
// values, trailing blanks removed), 0 for any other value or a missing row.
// Cached (three).
int legal_paper_type();
// 1 when the current company is a master database (fw::ismasterdb), else 0.
int is_master_db();
// 1 when is_master_db answers non-zero or DA0651 is installed (asked only
// when the database is not the master), else 0. Positive sentinel.
int using_master_db();
// The same with DA0459. Positive sentinel.
int using_master_db_0459();
// -1 when narrative type "079" exists in "cenatype.m" and "cenacode.m" (in
// the directory of CEFILESDD) holds at least one code of that type, else 0.
// The code table is not opened when the type is missing. Leaves the status
// of closing the code table in the error cell. Uncached.
int using_narr_079();

// ---------------------------------------------------------------------------
// Module and posting chains: 1 or 0, positive sentinel (only "not in force"
// is remembered). Each condition is tested left to right and stops at the
// first false part.

// PR_INSTAL "YES" and DA0550 installed.
int using_pr_da0550();
// using_pr_da0550, BM_INSTAL "YES" and BMPRPOST "YES".
int using_bm_pr();
// using_bm_pr, WS_INSTAL "YES" and WSPRPOST "YES".
int using_ws_pr();
// using_ws_pr and WSRLPOST "YES".
int using_ws_rl();
// PR_INSTAL "YES" and DA0554 installed.
int using_pr_da0554();
// PR_INSTAL "YES" and DA0558 installed.
int using_pr_da0558();
// DA0246 installed, and either (NL_INSTAL "YES" and POCOMMST and POBUDGEXCD
// both not blank) or POUSERBUDG "YES". The switch's own answer is stored
// first and returned when it is zero.
int using_da0246_po_budget();

// ---------------------------------------------------------------------------
// Combinations of switches, tested left to right, stopping as soon as the
// result is known.

// 0 in module "vl" (fw::Get_module) without consulting the cell; otherwise
// DA0331's answer, kept under the positive sentinel.
int using_da0331_unless_vl();
// 1 when using_da0370 and DA0361 hold, else 0. Uncached.
int using_da0361_and_0370();
// 1 when using_da0417 and DA0477 hold, else 0. Positive sentinel.
int using_da0477_and_0417();
// 0 whenever using_da0417 holds (the cell is not consulted); otherwise DA0460's
// answer, kept under the positive sentinel.
int using_da0460_unless_0417();
// DA0525's answer when using_da0460_unless_0417 holds, else 0. Uncached.
int using_da0525_and_0460();
// DA0262's answer; when that is zero DA0526's; when that is zero too
// DA0615's. Cached (minus 99): the three switches are asked once.
int using_da0262_0526_0615();
// 1 when DA0746 and DA0820 hold, else 0. Uncached.
int using_da0746_and_0820();
// 1 when using_da0659 and DA0813 hold, else 0. Uncached.
int using_da0813_and_0659();
// 1 when using_da0659 and DA0814 hold, else 0. Uncached.
int using_da0814_and_0659();
// 1 when DA0838 or DA0789 holds, else 0. Uncached.
int using_da0838_or_0789();
// 1 when DA0938 or DA0789 holds, else 0. Uncached.
int using_da0938_or_0789();
// 1 when DA0514 and DA0864 hold, else 0. Uncached.
int using_da0514_and_0864();
// 1 when IE_INSTAL is "YES" and DA0582 holds, else 0. Uncached.
int using_ie();
// 1 when using_da0403, using_da0533 or using_da0534 holds, else 0.
int using_da0403_0533_0534();
// 1 when using_da0403 or using_da0501 holds, else 0.
int using_da0403_or_0501();

// ---------------------------------------------------------------------------
// Rule checks: refused combinations of switches. "Stop" ends the program
// (fw::aborterr with the message text); a pop-up shows the message and waits.

// DA0619's answer, kept under the positive sentinel. Stops with
// "da0514_da619_not_tog" when using_da0514 holds and the answer is non-zero.
int using_da0619_guarded();
// -1 when DA0383 and DA0421 are both installed; stops with
// "need_421_and_383" when DA0421 is installed without DA0383; else 0.
int using_da0421_and_0383();
// 0 when DA0277 is not installed; -1 when DA0282 is installed too; otherwise
// pops up "need_282_for_277" and answers 0.
int using_da0277_guarded();
// 0 when DA0282 is not installed; with DA0514 installed pops up
// "not_282_and_514" and answers 0; else with DA0619 installed pops up
// "not_282_and_619" and answers 0; otherwise -1.
int using_da0282_guarded();

// ---------------------------------------------------------------------------
// Wrappers: each answers exactly as the predicate it names.

int using_da0848();        // using_da0848_raw
int using_da0848_w();      // using_da0848
int using_da0512_w();      // using_da0512
int using_da0526_w();      // using_da0526
int using_pr_da0554_w();   // using_pr_da0554
int using_pr_da0554_w2();  // using_pr_da0554
int using_da0551_w();      // using_da0551
int using_da0534_w();      // using_da0534

// ---------------------------------------------------------------------------

// Puts every cache cell back to its sentinel, as at the start of a run.
// Registered with fw::onfinish when a cell is filled, so it runs when the run
// ends.
void features_reset_caches();

}  // namespace tp

#endif  // TP_FOUNDATION_FEATURES_H_
