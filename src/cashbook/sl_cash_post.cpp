// Sales-ledger cash posting: the run (set-up, the gates that refuse a
// batch, the transaction, the document loop and the end of the run).
#include "cashbook/sl_cash_post.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cashbook/cb_posting.h"
#include "cashbook/payment_schedules.h"
#include "cashbook/posting_steps.h"
#include "cashbook/side_postings.h"
#include "cashbook/slc_engine.h"
#include "cashbook/slc_refund_print.h"
#include "cashbook/sla_advances.h"
#include "foundation/calendar.h"
#include "foundation/closeall.h"
#include "foundation/currency_codes.h"
#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "framework/dates.h"
#include "framework/db.h"
#include "framework/files.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/program.h"
#include "framework/report.h"
#include "framework/screen.h"
#include "framework/screen_driver.h"
#include "framework/syskeys.h"
#include "framework/text.h"
#include "nominal/conlist.h"
#include "nominal/posting_file.h"
#include "nominal/posting_routine.h"
#include "posting/sl_credit_check.h"
#include "table/extension_rows.h"
#include "table/handles.h"
#include "table/row_fields.h"
#include "table/rowops.h"

namespace tp {

namespace {

using rowf::Field;

// Runs one batch of sales-ledger receipts or refunds from start to commit. slcpst_b_main fills an
// engine and calls Run, which sets up keys and tables, opens a transaction, passes the gates that
// can refuse the batch, and then lets DocumentLoop post document by document. EndOfRun feeds the
// collected lines to the nominal ledger, the vote ledger and the cash book in that order, and
// commits only if every step succeeded. The outcome is left in these totals, which Run resets at
// its start and callers read afterwards.
SlcpstTotals g_totals;
// While set, EndOfRun copies the text of the posting files into the totals before it removes them.
bool g_keep_text = false;

// The cash-book bank row's suspense accounts (17 bytes each).
constexpr int kBankPaySuspense = 662;
constexpr int kBankRecSuspense = 680;

// Periods are compared as strings further on, which works only at equal width: "9" sorts after
// "10", but "09" sorts before it. An empty value stays empty.
std::string Pad2(std::string s) { return s.size() == 1 ? "0" + s : s; }

std::string ReadText(const std::string& path) {
  std::string text;
  // A file that cannot be opened yields an empty text, not an error.
  if (FILE* f = fw::topen(path.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f) != nullptr) text += buffer;
    fw::tclose(f);
  }
  return text;
}

// The lines a consolidation list holds, each ended by "\n".
std::string ListText(llist* list) {
  std::string text;
  if (list->state != kListCreated) return text;
  char record[kConlistRecordSize];
  // The flag is 1 for the first read and 0 for those after it, which continue from there.
  for (int flag = 1; conlist_read_line(flag, record, list) != 0; flag = 0) {
    text += record;
    text += "\n";
  }
  return text;
}

// A batch reference joins the name of the vote work table: letters and
// digits only (blanks after them allowed).
bool SafeBatch(const std::string& batch) {
  // Trailing blanks are cut off first because slcpst_b_main pads short references to six
  // characters. "SC12  " passes, "SC 12 " fails on its inner blank, and a reference of blanks
  // alone is refused.
  size_t end = batch.find_last_not_of(' ');
  if (end == std::string::npos) return false;
  for (size_t i = 0; i <= end; ++i) {
    // The cast matters: isalnum is undefined for a negative char, which an accented letter can be.
    if (!std::isalnum(static_cast<unsigned char>(batch[i]))) return false;
  }
  return true;
}

}  // namespace

std::string SlcEngine::Key(const char* name) const { return syskey_val(name, "01"); }
// Only the exact value "YES" switches a feature on; anything else counts as no.
bool SlcEngine::Yes(const char* name) const { return Key(name) == "YES"; }

// An unattended run has nobody to close a pop-up and would wait on it, so its messages go to the
// log.
void SlcEngine::Tell(const char* id, const char* arg) {
  if (unattended) {
    fw::printlog(fw::fmsg(id, arg, nullptr), nullptr);
  } else {
    fw::fpopmsg(id, arg, nullptr);
  }
}

// A refused document only raises the error count shown in the totals; it does not stop the batch.
void SlcEngine::Refuse() { ++errors; }

// ---------------------------------------------------------------------------
// Set-up

bool SlcEngine::SetUp() {
  fw::setapp("sl", refund ? "refund_entry" : "cash_entry", 10);
  phase4 = intphase_check() == 0;
  da0167 = using_da0167() != 0;
  conversion = using_da0659() != 0;
  pay_mode = using_da0814_and_0659() != 0;
  da0331 = using_da0331_unless_vl() != 0;
  local_dec = tp::local_dec();
  // The two signs are opposite: a receipt has sign 1 and item_sign -1, a refund the reverse.
  sign = refund ? -1 : 1;
  item_sign = refund ? 1 : -1;
  work_dir = Key("WORKDD");
  if (!phase4) {
    postfiles_init(&split_files);
    char name[32];
    // The modulo keeps the number to five digits: 1234567 gives "sln34567". This is the common
    // stem from which the split files get their names.
    std::snprintf(name, sizeof name, "sln%05d", fw::uniqueno() % 100000);
    base_name = fw::evalpath(work_dir, name);
  }
  vote = Yes("VL_INSTAL");
  vote_enhanced = vote && Key("VLDETAIL") == "ENHANCED";
  wht = using_da0460_unless_0417() != 0;
  wht_diff = wht && using_da0525_and_0460() != 0;
  if (wht_diff) wht_diff_account = Key("SLNLWEXD");
  sl_dir = Key("SLFILESDD");
  multi = Yes("SLMULTCOMP");
  sl_year = Key("SLYEAR");
  sl_curr_type = Key("SLCURRTYPE");
  base_curr = Key("BASECURR");
  if (refund) cheq_lang = Yes("CHEQLANG");
  sl_period = Pad2(Key("SLPERIOD"));
  nl_post = Yes("NL_INSTAL") && Yes("SLNLPOST");
  claw = Yes("OPCLAWVAT");
  // The nominal keys are read only when the run posts to the nominal ledger; the gates in Run that
  // use them stand under the same condition.
  if (nl_post) {
    nl_period = Pad2(Key("NLPERIOD"));
    nl_year = Key("NLYEAR");
    nl_base_curr = Key("NLBASECURR");
    if (claw) claw_account = Key("SLNLCLAW");
    if (phase4) {
      p4_control = Key("SLNLCONTRL");
      p4_discount = Key("SLNLDISCNT");
      p4_exchange = Key("SLNLEXCHD");
    }
  }
  cb_post = Yes("CB_INSTAL") && Yes("SLCBPOST");
  if (cb_post) cb_period = Pad2(Key("CBPERIOD"));
  bills = Yes("CM_INSTAL");
  if (!phase4) {
    cont_post = Key("SLCONTPOST");
    // Any value other than these two leaves both flags false, and the nominal lines then carry no
    // party, document date or analysis codes.
    per_transaction = cont_post == "TRANSACTION";
    per_item = cont_post == "ITEM";
  }
  const int method_key = syskey_int("SLCONTMETH", "00");
  item_controls = method_key == 1 || method_key == 2 || method_key == 5;
  suspense = cb_post && Yes("CBSUSPENSE");
  da0370 = using_da0370() != 0;
  if (da0370) {
    vat_part = Key("VATREGPART");
    // Values outside the known set are folded into "NONE", so later code has to deal with four
    // cases only. The rounding key below is treated likewise.
    if (vat_part != "ALL" && vat_part != "PART" && vat_part != "END") vat_part = "NONE";
    vat_round = Key("CEVATROUND");
    if (vat_round != "BASE" && vat_round != "TRANSACTION") vat_round = "NONE";
    prot_seq = Yes("VATPROTSEQ");
    pend_vat = syskey_val("CEPENDVAT", "01");
  }
  schedules = refund && Yes("PG_INSTAL");
  advance = slc_advance_batch(batch);

  // The vote work table: the key of every document posted.
  if (vote) {
    // The table is named after the trimmed batch reference plus "V": "SC12  " gives "SC12V". Run
    // has already refused a reference without letters or digits, so the search for the last
    // non-blank character always finds one.
    vote_path = fw::evalpath(work_dir, (batch.substr(0, batch.find_last_not_of(' ') + 1) + "V").c_str());
    // The table is made before the transaction begins, so a rollback does not remove it. Each way
    // out of Run therefore has to drop it by name.
    if (fw::dbi_create(vote_path.c_str(), 0, 26, -1, 1, 0, 24, 0, 0) < 0 ||
        (vote_table = fw::dbi_open(vote_path.c_str(), fw::kOpenUpdate)) < 0) {
      Tell("post_tables_missing");
      return false;
    }
  }
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  if (!phase4 || claw) {
    cash_detail =
        AOpen(fw::evalpath(sl_dir, "slcashd.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  customers =
      AOpen(fw::evalpath(sl_dir, "slcust.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  if (pay_mode) {
    pay_amounts =
        AOpen(fw::evalpath(sl_dir, "slcashx.m").c_str(), nullptr, fw::kOpenRead, nullptr, 1, 0);
  }
  if (refund) {
    cash = AOpen(fw::evalpath(sl_dir, "slrefd.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  } else {
    // A caller may hand over its own open handle of the receipts table; a negative one makes the
    // run open the table itself. Refunds ignore the handle, as they live in another table.
    cash = passed_handle >= 0 ? passed_handle
                              : AOpen(fw::evalpath(sl_dir, "slcash.m").c_str(), nullptr,
                                      fw::kOpenUpdate, nullptr, 1, 0);
  }
  ce_cencur_handle(1, fw::kOpenRead);
  // The documents and the customers are the tables checked here; the open-item table is checked in
  // Run just before the documents are posted.
  if (cash < 0 || customers < 0) {
    Tell("post_tables_missing");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The run

int SlcEngine::Run() {
  // The totals outlive the engine, so they are cleared here, or a batch refused early would show
  // the figures of the run before it.
  g_totals = SlcpstTotals{};
  totals_out = &g_totals;
  // This check must come before SetUp, which builds a file name from the batch reference. The
  // application is set here because SetUp, which normally does it, has not run yet.
  if (!SafeBatch(batch)) {
    fw::setapp("sl", refund ? "refund_entry" : "cash_entry", 10);
    Tell("invalid_batch_ref", batch.c_str());
    g_totals.ended = "invalid_batch_ref";
    return 0;
  }
  // The transaction has not begun, so there is nothing to commit or roll back, only tables to
  // close and the work table to drop.
  if (!SetUp()) {
    close_all();
    if (!vote_path.empty()) fw::dbi_drop(vote_path.c_str(), 0);
    return 0;
  }
  // From here on an early return must go through stop, which ends the transaction and takes away
  // the files and the form.
  fw::dbi_beginx();
  if (!unattended) fw::openform("cash_posting");

  // The batch's first row, read with lock.
  std::vector<char> first(slcrow::kRowLength + 8, '\0');
  std::vector<char> x(slcash::kExtLength + 8, '\0');
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch.c_str());
  ARead(cash, fw::kReadDirect, key, 1, 0, nullptr, 0);
  slcash_sql_readx_next(cash, key, 0, first.data(), x.data(), refund ? 1 : 0);
  // The common way out for a batch refused before its first document. Each resource is tested
  // before it is released, so it can be called at whatever point the gates have reached. A null id
  // ends the run without a message.
  auto stop = [&](const char* id, const char* arg) {
    if (log >= 0) {
      fw::endprint("sys_form1");
      fw::sysclose(log);
      log = -1;
    }
    if (cb_file != nullptr) fw::tclose(cb_file);
    cb_file = nullptr;
    if (!cb_name.empty()) fw::tremove(cb_name.c_str());
    if (nl_file != nullptr) fw::tclose(nl_file);
    nl_file = nullptr;
    if (!nl_name.empty()) fw::tremove(nl_name.c_str());
    if (refund) slc_refund_print_end(this);
    if (!unattended) fw::closform("cash_posting");
    close_all();
    // No document has been posted when stop is used, so the transaction is simply closed with a
    // commit. The message comes after it, so the transaction is not held open while a pop-up waits
    // for the user.
    fw::dbi_commitx();
    if (id != nullptr) Tell(id, arg);
    g_totals.ended = id != nullptr ? id : "";
    if (!vote_path.empty()) fw::dbi_drop(vote_path.c_str(), 0);
    if (totals_made) sumcurr_close(&totals);
    return 0;
  };
  // The read returns the next row in key order, which may belong to a later batch; comparing the
  // first six characters tells the two apart.
  if (*fw::Geterrcode() < 0 || std::strncmp(first.data(), batch.c_str(), 6) != 0) {
    return stop("batch_not_found", batch.c_str());
  }
  {
    char again[kMaxKeyLength + 1];
    std::snprintf(again, sizeof again, "%.28s", first.data());
    std::vector<char> locked(slcrow::kRowLength + 8, '\0');
    // The first row is read again by its 28-character key with lock, just to learn whether another
    // user holds it. The lock is released right away, before the form waits for a key.
    slcash_sql_readx(cash, again, 1, locked.data(), nullptr, refund ? 1 : 0);
    if (*fw::Geterrcode() == -8 || *fw::Geterrcode() == -6) {
      return stop("record_locked", std::string(first.data(), 28).c_str());
    }
    fw::dbi_unlock(cash);
  }
  if (!phase4) company = batch.substr(2, 1);

  if (!unattended) {
    if (nl_post) fw::putfield("cash_posting", "nlfile_msg", fw::fmsg("nlfile_msg", nullptr), nullptr);
    // A difference between the ledger periods is only shown to the user, who can still accept; it
    // does not refuse the batch.
    if (nl_post && nl_period != sl_period) {
      fw::putfield("cash_posting", "slper_nlper_diff",
                   fw::fmsg("slper_nlper_diff", nl_period.c_str(), sl_period.c_str(), nullptr),
                   nullptr);
    }
    if (cb_post) fw::putfield("cash_posting", "cbfile_msg", fw::fmsg("cbfile_msg", nullptr), nullptr);
    if (cb_post && cb_period != sl_period) {
      fw::putfield("cash_posting", "slper_cbper_diff",
                   fw::fmsg("slper_cbper_diff", cb_period.c_str(), sl_period.c_str(), nullptr),
                   nullptr);
    }
    fw::fkeys(fw::fmsg("keymsg11", nullptr), nullptr);
    fw::allowkey(1, 9, 0);
    const int k = fw::getkey(0);
    fw::allowkey(0);
    // Any key but accept ends the run quietly, with nothing posted.
    if (k != fw::kKeyAccept) return stop(nullptr, nullptr);
  }

  // Bank, date and method are taken from the first row and hold for the whole batch.
  batch_bank = Field(first.data(), slcrow::kBank, 4);
  batch_date = Field(first.data(), slcrow::kCashDate, 10);
  method = static_cast<char>(std::toupper(static_cast<unsigned char>(first[slcrow::kMethod])));
  if (refund && !slc_refund_print_begin(this)) return stop(nullptr, nullptr);

  // The nominal bank account and the accounts of the single file.
  if (nl_post) {
    nlmast = AOpen(fw::evalpath(Key("NLFILESDD"), "nlmast.m").c_str(), nullptr, fw::kOpenRead,
                   nullptr, 1, 0);
    if (nlmast < 0) return stop("nlfile_not_available", nullptr);
    // The string comparison relies on both periods having two digits. Nominal period "12" against
    // sales period "01" gives 'N'; nominal "04" against sales "05" gives a blank. The flag goes
    // into the header of the single nominal file.
    if (nl_period != sl_period) year_ind = nl_period > sl_period ? 'N' : ' ';
    // The key name ends in the batch's bank code, so each bank has its own nominal account.
    // Refunds look it up under the "PLNLBANK" prefix.
    const std::string bank_key = (refund ? "PLNLBANK" : "SLNLBANK") + batch_bank;
    if (!syskey_exists(bank_key.c_str())) return stop("syskey_not_found", bank_key.c_str());
    nl_bank = Key(bank_key.c_str());
    // Tests for an account by reading its key without asking for the row. The key is copied first
    // because the read takes a writable buffer.
    auto exists = [&](std::string* account) {
      char k[kMaxKeyLength + 1];
      std::snprintf(k, sizeof k, "%s", account->c_str());
      return ARead(nlmast, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0;
    };
    if (phase4) {
      if (multi && !company.empty()) {
        for (std::string* a : {&p4_control, &nl_bank, &p4_discount, &p4_exchange}) {
          if (!a->empty()) (*a)[0] = company[0];
        }
      }
      if (!exists(&p4_control)) return stop("control_account", p4_control.c_str());
    }
    if (!exists(&nl_bank)) return stop("bank_code_nl", nl_bank.c_str());
    if (phase4) {
      if (!exists(&p4_discount)) return stop("discount_not_on_nl", p4_discount.c_str());
      if (!exists(&p4_exchange)) return stop("exch_diff_not_nl", p4_exchange.c_str());
    }
    if (claw && !exists(&claw_account)) return stop("claw_ac_not_nl", claw_account.c_str());
    if (!phase4) {
      cecont = AOpen(fw::evalpath(Key("CEFILESDD"), "cecont.m").c_str(), nullptr, fw::kOpenRead,
                     nullptr, 1, 0);
    }
  }
  sumcurr_create(&totals);
  // Tells stop that the totals now exist and have to be closed.
  totals_made = true;
  // One group number is drawn for the run, and the nominal and cash-book lines both carry it.
  if (nl_post || cb_post) group_no = nl_group_no("sl");

  // The cash-book bank.
  if (cb_post) {
    const int banks = AOpen(fw::evalpath(cb_files_dd(), "cbbank.m").c_str(), nullptr,
                            fw::kOpenRead, nullptr, 1, 0);
    if (banks < 0) return stop("cbfile_not_found", nullptr);
    const std::string bank_key = "CBBANK" + batch_bank;
    // The bank table has its own local handle, so it is closed here before the refusal, and again
    // right after the row is read.
    if (!syskey_exists(bank_key.c_str())) {
      fw::dbi_close(banks);
      return stop("cbbank_not_found", nullptr);
    }
    cb_bank = Key(bank_key.c_str());
    char bkey[kMaxKeyLength + 1];
    std::snprintf(bkey, sizeof bkey, "%s", cb_bank.c_str());
    std::vector<char> bank(cbbankrow::kRowLength + 8, '\0');
    const bool found =
        ARead(banks, fw::kReadDirect, bkey, 1, 0, bank.data(), cbbankrow::kRowLength) >= 0;
    fw::dbi_close(banks);
    if (!found) return stop("cb_acc_not_found", nullptr);
    // With CBSUSPENSE the bank's suspense account (payments for refunds,
    // receipts otherwise) takes the place of the nominal bank account when
    // the nominal ledger has it.
    if (suspense && nlmast >= 0) {
      const std::string account =
          Field(bank.data(), refund ? kBankPaySuspense : kBankRecSuspense, 17);
      char k[kMaxKeyLength + 1];
      std::snprintf(k, sizeof k, "%s", account.c_str());
      // An empty suspense account, or one the nominal ledger does not have, leaves the account
      // found above in force; the batch is not refused for it.
      if (!account.empty() && ARead(nlmast, fw::kReadDirect, k, 1, 0, nullptr, 0) >= 0) {
        nl_bank = account;
      }
    }
    // In payment-currency mode the extension of the first row is compared with the currency in the
    // bank row, and the batch is refused if they do not match.
    if (pay_mode &&
        !BankCurrencyMatches(x.data(), Field(bank.data(), cbbankrow::kCurrency, 4))) {
      return stop("bank_curr_changed", nullptr);
    }
  }

  // The run log and the posting files.
  fw::gettime(fw::Getsyspdate(), fw::Getsystime(), fw::Getsysdate());
  log = fw::sysopen();
  fw::useprint("sys_form1", log);
  fw::printfld("posting", "batch_no", batch.c_str(), "date", fw::Getsysdate(), "time",
               fw::Getsystime(), "stchq_msg",
               method == 'C' && !first_cheque.empty() ? fw::fmsg("stchq_prompt", nullptr) : "",
               "stchqno", method == 'C' ? first_cheque.c_str() : "", nullptr);
  if (cb_post) {
    char name[32];
    std::snprintf(name, sizeof name, "slc%d.t", fw::uniqueno() % 100000);
    cb_name = fw::evalpath(work_dir, name);
    cb_file = fw::topen(cb_name.c_str(), "w");
    // In payment-currency mode this heading has to be the first line of the file, ahead of the
    // document lines. CashBookBatch writes it anew when it replaces the contents.
    if (pay_mode && cb_file != nullptr) std::fputs(" EMUHEADER\n", cb_file);
  }
  // Only the older generation writes one nominal file; otherwise NlLine opens split files as the
  // periods turn up.
  if (nl_post && phase4) {
    char name[32];
    std::snprintf(name, sizeof name, "sln%d.t", fw::uniqueno() % 100000);
    nl_name = fw::evalpath(work_dir, name);
    nl_file = fw::topen(nl_name.c_str(), "w");
  }
  if ((cb_post && cb_file == nullptr) || (nl_post && phase4 && nl_file == nullptr)) {
    // A posting file cannot be made (its directory is missing or cannot be
    // written): its ledger would be left out of the run, so nothing is
    // posted.
    g_totals.failed_step = PostStep::kPostingFile;
    post_step_failed_log(batch, PostStep::kPostingFile);
    return stop(nullptr, nullptr);
  }
  items = AOpen(fw::evalpath(sl_dir, "slitem.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  // Advance items are written with their extension inside a document's
  // savepoint: its table is made and opened before the first one.
  if (advance && items >= 0) file_open_ext_handles(76);  // slitem.m
  index = AOpen(fw::evalpath(sl_dir, "slinvx.m").c_str(), nullptr, fw::kOpenUpdate, nullptr, 1, 0);
  if (items < 0) return stop("post_tables_missing", nullptr);

  DocumentLoop();
  if (!run_abort.empty()) {
    // The run cannot go on (a settled item that cannot be read or stays
    // locked): nothing of it stays.
    if (cb_file != nullptr) fw::tclose(cb_file);
    if (!cb_name.empty()) fw::tremove(cb_name.c_str());
    if (nl_file != nullptr) fw::tclose(nl_file);
    if (!nl_name.empty()) fw::tremove(nl_name.c_str());
    postfiles_abort(&split_files);
    split_conlists_release(split_files);
    // The names form a table of groups and periods in which unused slots are empty, so only files
    // that were named are removed.
    for (auto& names : split_files.names) {
      for (auto& name : names) {
        if (!name.empty()) fw::tremove(name.c_str());
      }
    }
    fw::endprint("sys_form1");
    fw::sysclose(log);
    if (!unattended) fw::closform("cash_posting");
    close_all();
    // The rollback undoes what the documents wrote. The files above and the vote table below lie
    // outside the transaction and are removed one by one.
    fw::dbi_abortx();
    if (refund) slc_refund_print_discard(this);
    if (!vote_path.empty()) fw::dbi_drop(vote_path.c_str(), 0);
    sumcurr_close(&totals);
    // The reason for the abort and the counts so far are kept for the caller, although nothing was
    // posted in the end.
    g_totals.ended = run_abort;
    g_totals.documents = documents;
    g_totals.errors = errors;
    // The run ends on an error: exit status 1.
    if (run_abort == "cash_post_aborted") fw::finish(1);
    return 0;
  }
  EndOfRun();
  // The result is -1 only when the run was committed. A refusal, an abort and a failed step all
  // give 0, so the totals have to be read to tell them apart.
  return g_totals.committed ? -1 : 0;
}

// Visits each document of the batch once. The row key is batch (6), customer (8), reference (10)
// and a line suffix such as "/001"; only the first line starts a document, and the loop then jumps
// past the others.
void SlcEngine::DocumentLoop() {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", batch.c_str());
  ARead(cash, fw::kReadDirect, key, 1, 0, nullptr, 0);
  std::vector<char> row(slcrow::kRowLength + 8, '\0');
  for (;;) {
    // Releases the row locked by the previous pass, which also covers the passes that ended early
    // with continue.
    fw::dbi_unlock(cash);
    std::fill(row.begin(), row.end(), '\0');
    slcash_sql_readx_next(cash, key, 0, row.data(), nullptr, refund ? 1 : 0);
    // Ends the loop when there are no more rows or when the next row belongs to another batch.
    if (*fw::Geterrcode() < 0 || std::strncmp(row.data(), batch.c_str(), 6) != 0) break;
    const std::string doc(row.data(), 24);
    auto skip_document = [&]() {
      // Positions the table behind the last possible line of the document: after
      // "SC1234CUST0001REF0000001/999" the next read finds the following document.
      std::snprintf(key, sizeof key, "%s/999", doc.c_str());
      ARead(cash, fw::kReadDirect, key, 1, 0, nullptr, 0);
    };
    // The row again, with lock: a row another user holds skips its document.
    {
      char again[kMaxKeyLength + 1];
      std::snprintf(again, sizeof again, "%.28s", row.data());
      std::vector<char> locked(slcrow::kRowLength + 8, '\0');
      slcash_sql_readx(cash, again, 1, locked.data(), nullptr, refund ? 1 : 0);
      if (*fw::Geterrcode() == -8 || *fw::Geterrcode() == -6) {
        skip_document();
        continue;
      }
    }
    if (std::strncmp(row.data() + 24, "/001", 4) != 0) continue;
    const char flag = static_cast<char>(std::toupper(static_cast<unsigned char>(row[slcrow::kPostFlag])));
    // The older generation posts whatever is not yet marked 'Y', a blank included; the other takes
    // only rows marked 'N'.
    if (phase4 ? flag == 'Y' : flag != 'N') continue;
    customer = Field(row.data(), 6, 8);
    customer_row.assign(slcustpost::kRowLength + 8, '\0');
    char ckey[kMaxKeyLength + 1];
    std::snprintf(ckey, sizeof ckey, "%s", customer.c_str());
    // Here a customer that cannot be read is logged and its document passed over before it is
    // counted, so it appears neither among the documents nor among the errors.
    if (!phase4 && ARead(customers, fw::kReadDirect, ckey, 1, 0, customer_row.data(),
                         slcustpost::kRowLength) < 0) {
      fw::printlog(fw::fmsg("cust_err", customer.c_str(), nullptr), nullptr);
      skip_document();
      continue;
    }
    if (phase4) {
      ARead(customers, fw::kReadDirect, ckey, 1, 0, customer_row.data(), slcustpost::kRowLength);
    }
    // Counted before posting, so the number of documents includes those that are then refused.
    ++documents;
    fw::dbi_unlock(cash);
    if (!Document(row.data())) Refuse();
    // A set run_abort ends the loop at once, unlike a refusal; Run then closes the tables and
    // rolls everything back.
    if (!run_abort.empty()) return;
    skip_document();
  }
  fw::dbi_unlock(cash);
}

// Posts what the loop collected, ledger by ledger, and then either commits or rolls back the whole
// run. Failures are noted in steps and not returned at once, so files, forms and work tables are
// cleaned up in one place whatever went wrong.
void SlcEngine::EndOfRun() {
  // 1. The vote work table is closed (it is read by the vote posting).
  if (vote_table >= 0) {
    fw::dbi_close(vote_table);
    vote_table = -1;
  }
  // A step that fails stops the later ones: the run is rolled back below.
  PostSteps steps;
  // 2. Refunds paid by payment schedule.
  if (refund && !slc_refund_schedule(this)) steps.Fail(PostStep::kPaymentSchedule);
  // 3. The cash-book lines of the batch.
  if (cb_post && cb_file != nullptr) CashBookBatch();
  // 4. The nominal lines.
  if (nl_post) WriteNominal();
  fw::endprint("sys_form1");
  fw::sysclose(log);
  log = -1;
  // Stays true when the nominal ledger is not posted, so only a real refusal counts as a failure.
  bool nl_ok = true;
  if (nl_post) {
    fw::dbi_close(nlmast);
    nlmast = -1;
    if (!unattended) fw::putfield("cash_posting", "notice", fw::fmsg("posting_to_nl", nullptr), nullptr);
    close_all();
    // The handles are dead after close_all; setting them to -1 keeps a later step from using a
    // number that may by then belong to another table.
    cash = items = customers = index = cecont = cash_detail = pay_amounts = -1;
    // The run posts document after document: the nominal routine keeps its
    // tables open until the run's close-all.
    nl_post_keep_tables();
    if (phase4) {
      if (nl_file != nullptr) fw::tclose(nl_file);
      nl_file = nullptr;
      if (g_keep_text) g_totals.nl_text += ReadText(nl_name);
      // Here 0 means success, while postfiles_close in the other branch reports success with a
      // nonzero value, hence the opposite tests.
      nl_ok = nl_post_file(nl_name.c_str(), "") == 0;
      fw::tremove(nl_name.c_str());
    } else {
      postfiles_abort(&split_files);
      if (g_keep_text) {
        for (int g = 0; g < kSplitGroups; ++g) {
          for (int p = 0; p < kSplitPeriods; ++p) {
            const std::string& name = split_files.names[g][p];
            if (name.empty()) continue;
            g_totals.nl_text += ReadText(name);
            g_totals.nl_listed += ListText(&conlists.lists[g][p]);
          }
        }
      }
      nl_ok = postfiles_close(&split_files, "") != 0;
      split_conlists_release(split_files);
      for (auto& names : split_files.names) {
        for (auto& name : names) {
          if (!name.empty()) fw::tremove(name.c_str());
        }
      }
    }
    fw::setapp("sl", refund ? "refund_entry" : "cash_entry", 10);
  }
  if (!nl_ok) steps.Fail(PostStep::kNominal);
  // The vote work table is made before the transaction and dropped in it:
  // a rolled-back run drops it again, or the batch's next run could not
  // make it.
  const std::string made_vote_path = vote_path;
  // 5. The vote ledger.
  if (vote) {
    // A batch whose reference begins with "SC" is posted to the vote ledger as type "SR", any
    // other as "SP".
    const char* type = batch.compare(0, 2, "SC") == 0 ? "SR" : "SP";
    g_totals.vote_type = type;
    // The posting is skipped once an earlier step has failed, but the work table is dropped either
    // way.
    if (steps.ok()) {
      const int voted = vote_enhanced ? vl_posting_run(type, batch.c_str(), last_period.c_str())
                                      : vl_post(type, batch.c_str(), last_bank.c_str());
      if (voted != 0) steps.Fail(PostStep::kVoteLedger);
    }
    fw::setapp("sl", refund ? "refund_entry" : "cash_entry", 10);
    fw::dbi_drop(vote_path.c_str(), 0);
    // The emptied name marks the table as dropped; the rollback path below uses the copy saved
    // above.
    vote_path.clear();
  }
  // 6. The cash book.
  if (cb_file != nullptr) {
    fw::tclose(cb_file);
    cb_file = nullptr;
    if (g_keep_text) g_totals.cb_text = ReadText(cb_name);
    // The cash book is posted last and only if the steps before it succeeded.
    if (steps.ok()) {
      close_all();
      if (batch_posting(cb_name.c_str()) != 0) steps.Fail(PostStep::kCashBook);
      fw::setapp("sl", refund ? "refund_entry" : "cash_entry", 10);
    }
    // The file is gone once posted; a file kept for refused lines belongs
    // to a run that is rolled back, and the batch posts again in full.
    fw::tremove(cb_name.c_str());
  }
  // The totals.
  const double r = refund ? -1 : 1;
  char b[8][32];
  std::snprintf(b[0], 32, "%10d", documents);
  std::snprintf(b[1], 32, "%20.5f", r * run_cash);
  std::snprintf(b[2], 32, "%20.5f", r * run_discount);
  // The total posted adds cash, discount, exchange difference and tax: 100, 2, 0.5 and 0 give
  // 102.50000.
  std::snprintf(b[3], 32, "%20.5f", r * (run_cash + run_discount + run_exch + run_tax));
  std::snprintf(b[4], 32, "%20.5f", r * run_exch);
  std::snprintf(b[5], 32, "%10d", errors);
  std::snprintf(b[6], 32, "%20.5f", r * run_tax);
  const std::string tax = wht ? fw::fmsg("tax_prompt", b[6], nullptr) : "";
  if (!unattended) {
    fw::putfield("cash_posting", "no_of_records", b[0], "total_cash", b[1], "total_disc", b[2],
                 "total_posted", b[3], "total_exch_diff", b[4], nullptr);
    // The form shows the error count only when there is one; the log below always prints it.
    if (errors > 0) fw::putfield("cash_posting", "no_of_errors", b[5], nullptr);
  }
  log = fw::sysopen();
  fw::useprint("sys_form1", log);
  fw::printfld("totals", "no_of_records", b[0], "total_cash", b[1], "total_discount", b[2],
               "total_posted", b[3], "total_exch_diff", b[4], "no_of_errors", b[5], "time_posted",
               fw::Getsystime(), "lastchq_msg",
               refund && !first_cheque.empty() ? fw::fmsg("lastchq_prompt", nullptr) : "",
               "lastchqno", last_cheque.c_str(), "tax_prompt", tax.c_str(), nullptr);
  fw::endprint("sys_form1");
  fw::sysclose(log);
  log = -1;
  g_totals.documents = documents;
  g_totals.errors = errors;
  g_totals.posted = posted;
  // These figures keep the sign of the run and are not turned round like the printed ones. They
  // are filled in before the outcome is known, so committed has to be checked before relying on
  // them.
  g_totals.cash = run_cash;
  g_totals.discount = run_discount;
  g_totals.exch_diff = run_exch;
  g_totals.tax = run_tax;
  g_totals.bank_base = run_bank_base;
  g_totals.bank_pay = run_bank_pay;
  sumcurr_close(&totals);
  totals_made = false;
  // The refund counter is stored only after the other steps have succeeded, and a failure here
  // still leads to the rollback below.
  if (steps.ok() && refund && !slc_refund_store_counter(this)) {
    steps.Fail(PostStep::kPaymentSchedule);
  }
  if (!steps.ok()) {
    // A posting step failed (the nominal ledger refused the run's postings,
    // or the vote ledger or the cash book could not be posted): nothing of
    // the run may stay, or the sales ledger and the other ledgers would
    // disagree.
    close_all();
    // The tables are closed first, then the run is rolled back. The vote table's drop is undone
    // with it, which is why it is dropped once more.
    fw::dbi_abortx();
    if (!made_vote_path.empty()) fw::dbi_drop(made_vote_path.c_str(), 0);
    g_totals.failed_step = steps.failed();
    // A nominal failure has its own message; the other steps are logged by name.
    if (!nl_ok) {
      fw::printlog(fw::fmsg("nl_post_failed", batch.c_str(), nullptr), nullptr);
    } else {
      post_step_failed_log(batch, steps.failed());
    }
    if (refund) slc_refund_print_discard(this);
    if (!unattended) fw::closform("cash_posting");
    return;
  }
  // 7. The posted key (a company without it gets it).
  const char* posted_key = refund ? "SLREFPOST" : "SLCSHPOST";
  if (!syskey_put(posted_key, "YES")) fw::syskey_write(posted_key, "YES");
  // 9. Commit.
  close_all();
  // The posted key is written before this point so that it stands or falls with the run. The user
  // is asked to press return only afterwards, when the transaction is no longer open.
  fw::dbi_commitx();
  g_totals.committed = true;
  if (refund) slc_refund_print_end(this);
  if (!unattended) {
    fw::poplist(fw::fmsg("press_return", nullptr), nullptr);
    fw::closform("cash_posting");
  }
}

// Gives a reference to the shared totals, not a copy: the next run overwrites what it shows.
const SlcpstTotals& slcpst_last_totals() { return g_totals; }
void slcpst_keep_text(bool keep) { g_keep_text = keep; }

// Entry point for one batch. A mode beginning with 'R' means refunds, anything else, null
// included, means receipts. A handle of -1 means a user is present; any other value makes the run
// unattended, even a negative one, which only leaves the table to be opened here.
int slcpst_b_main(const char* batch, const char* mode, int handle) {
  SlcEngine engine;
  char b[8];
  // Pads or cuts the reference to exactly six characters, so "SC12" becomes "SC12  " and matches
  // the start of the row keys. A null batch becomes six blanks, which Run refuses.
  std::snprintf(b, sizeof b, "%-6.6s", batch != nullptr ? batch : "");
  engine.batch = b;
  engine.refund = mode != nullptr && mode[0] == 'R';
  engine.passed_handle = handle;
  engine.unattended = handle != -1;
  // Run switches the current application several times; saving it here and restoring it below
  // gives the caller its own back.
  fw::saveapp();
  const int result = engine.Run();
  fw::restapp();
  return result;
}

}  // namespace tp
