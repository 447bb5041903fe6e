#include "posting/vat_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/features.h"
#include "foundation/systemkeys.h"
#include "foundation/vat_codes.h"
#include "framework/db.h"
#include "framework/globals.h"
#include "framework/messages.h"
#include "framework/popups.h"
#include "framework/text.h"
#include "table/rowops.h"

namespace tp {

namespace {

constexpr int kSlots = 10;

std::string Trim(const char* text, size_t width) {
  std::string s(text, strnlen(text, width));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Blank(const char* text, size_t width) { return Trim(text, width).empty(); }

void Put(char* dest, size_t size, const std::string& text) {
  std::memset(dest, 0, size);
  std::memcpy(dest, text.data(), std::min(text.size(), size - 1));
}

double R6(double v) { return fw::veskround(v, 6); }
double R9(double v) { return fw::veskround(v, 9); }
bool Zero(double v) { return std::fabs(v) < 1e-12; }

// One entry of the analysis: a VAT code with its summed VAT.
struct Node {
  std::string code;
  std::string account;
  double entered = 0;         // VAT lines entered (check mode; contra: positive ones)
  double vat = 0;             // computed from the goods lines, unrounded
  double rate = 0;
  double nonrec_rate = 0;     // DA0370
  double nonrec = 0;          // DA0370: non-recoverable VAT of the goods lines
  double entered_nonrec = 0;  // DA0370
  double base_vat = 0;        // DA0370: base VAT of the rounding rule
  std::string round_rule;     // DA0370
  std::string pending;        // DA0370
  std::string contra;         // DA0370
  double entered_negative = 0;
  bool contra_node = false;
  // DA0361 with DA0370: the code's transfer accounts; 'D' or 'C' on the
  // debit and credit transfer nodes that follow the code's node.
  std::string podebit, pocredit;
  char transfer = '\0';
  // DA0370, charging non-recoverable VAT to the goods lines of a code with a
  // rounding rule: the recoverable and total VAT of all lines and of the
  // positive ones, and the rounded positive and negative net bases.
  double recov = 0, recov_pos = 0, total = 0, total_pos = 0;
  double pos_basis = 0, neg_basis = 0;
};

// The settings of one run.
struct Run {
  int list = -1;
  int decimals = 2;
  int cevat = -1;
  std::string letter;
  double goods_total = 0, discount = 0;
  std::string discount_flag;
  bool charge = false;
  int round_arg = 0;
  std::string round_mode, contra_mode, default_account;
  const InvoiceLineHooks* hooks = nullptr;
  bool write = true;
  bool da0370 = false, da0483 = false, da0659 = false, da0691 = false, supp_vat = false;
  bool da0361 = false;  // with DA0370: VAT transfer lines
  bool unknown_code = false;  // a goods line's VAT code is not in cevat.m
  std::vector<Node> nodes;
  double last_rate = 1;
  std::string last_currency;
  cur_conv last_conv{};  // the conversion record of the page last read (DA0659)

  double R(double v) const { return fw::veskround(v, decimals); }
};

// Reads VAT code `code` through the caller's handle (else the table layer),
// with its extension columns when `ext` is given.
bool ReadCode(const Run& run, const std::string& code, cevat_row* row, vat_code_x* ext) {
  if (code.empty()) return false;
  if (ext != nullptr) {
    *ext = vat_code_x{};
    if (!vat_code_read(code.c_str(), row, 0, 0, "", ext)) return false;
    return true;
  }
  if (run.cevat >= 0) {
    char key[8];
    std::snprintf(key, sizeof key, "%-3.3s", code.c_str());
    return ARead(run.cevat, fw::kReadDirect, key, 1, 0, row, sizeof *row) >= 0;
  }
  return vat_code_read(code.c_str(), row, 0, 0, "", nullptr) != 0;
}

void NodeInit(Run& run, Node& node) {
  cevat_row row{};
  vat_code_x ext{};
  const bool found = ReadCode(run, node.code, &row, run.da0370 ? &ext : nullptr);
  if (!found) {
    // An unknown code computes no VAT (rate 0) and gets no account; the
    // caller refuses the document.
    node.rate = 0;
    run.unknown_code = true;
    return;
  }
  node.account = Trim(row.account, sizeof row.account);
  node.rate = row.rate;
  if (run.da0370) {
    node.nonrec_rate = ext.non_recov_rate;
    auto choose = [&](const char* own) {
      std::string a = Trim(own, 17);
      if (a.empty()) a = run.default_account;
      if (a.empty()) a = node.account;
      return a;
    };
    node.pending = choose(ext.pending_account);
    node.contra = choose(ext.contra_account);
    cerrule_row rule{};
    if (vat_round_rule(node.code.c_str(), &rule, 0)) node.round_rule = Trim(ext.round_rule, 4);
    if (run.da0361) {
      node.podebit = Trim(ext.podebit, 17);
      node.pocredit = Trim(ext.pocredit, 17);
    }
  }
}

Node* NodeFind(Run& run, const std::string& code) {
  for (auto& n : run.nodes) {
    if (n.code == code && n.transfer == '\0' && !n.contra_node) return &n;
  }
  run.nodes.emplace_back();
  Node& node = run.nodes.back();
  node.code = code;
  NodeInit(run, node);
  return &node;
}

// The VAT of one amount, unrounded (the node sums these values).
double AmountVat(const Run& run, const Node& node, double amount) {
  if (Zero(node.rate)) return 0;
  if (run.discount_flag == "NO" && !Zero(R9(run.goods_total)) && !Zero(R9(amount))) {
    amount -= run.discount / run.goods_total * amount;
  }
  return amount * node.rate / 100;
}

// The transfer node of kind `kind` ('D' or 'C') of the code node at `at`:
// the node after it (debit) or after that (credit) when it is the code's,
// else a new one inserted there. Its index.
size_t TransferNode(Run& run, size_t at, char kind) {
  const size_t place = at + (kind == 'D' ? 1 : 2);
  if (place < run.nodes.size() && run.nodes[place].code == run.nodes[at].code &&
      run.nodes[place].transfer == kind) {
    return place;
  }
  const Node& owner = run.nodes[at];
  Node t;
  t.code = owner.code;
  t.round_rule = owner.round_rule;
  t.rate = owner.rate;
  t.nonrec_rate = owner.nonrec_rate;
  t.account = kind == 'D' ? owner.podebit : owner.pocredit;
  t.pending = owner.pending;
  t.contra = owner.contra;
  t.transfer = kind;
  const size_t where = std::min(place, run.nodes.size());
  run.nodes.insert(run.nodes.begin() + static_cast<std::ptrdiff_t>(where), t);
  return where;
}

// Adds one slot to its code's node; the non-recoverable part of its VAT
// (DA0370, when charging) goes into *nonrec_part.
void NodeAdd(Run& run, const std::string& code, char type, double amount, double slot_nonrec,
             double* nonrec_part) {
  Node* node = NodeFind(run, code);
  if (nonrec_part != nullptr) *nonrec_part = 0;
  if (type == 'V') {
    if (run.write) return;
    if (run.da0370 && run.contra_mode[0] == 'C') {
      if (R6(amount) < 0) {
        node->entered_negative += amount;
      } else {
        node->entered += amount;
      }
    } else {
      if (run.supp_vat && run.da0691) {
        cevat_row row{};
        if (ReadCode(run, node->code, &row, nullptr) && !Blank(row.replaced_by, 3)) {
          cevat_row supp{};
          if (ReadCode(run, Trim(row.replaced_by, 3), &supp, nullptr) && !Zero(supp.rate)) {
            amount = 100 / supp.rate * amount;
          }
        }
      }
      node->entered += amount;
    }
    if (run.da0370) node->entered_nonrec += slot_nonrec;
    return;
  }
  if (run.da0370) {
    if (type != 'G') return;
    const double net = run.charge ? run.R(amount - slot_nonrec) : amount;
    double vat = AmountVat(run, *node, net);
    double part = 0;
    if (run.charge) {
      if (!node->round_rule.empty()) {
        const double recov = vat - node->nonrec_rate / 100 * vat;
        node->recov += recov;
        node->total += vat;
        if (net > 0) {
          node->pos_basis = run.R(node->pos_basis + net);
          node->recov_pos += recov;
          node->total_pos += vat;
        } else {
          node->neg_basis = run.R(node->neg_basis + net);
        }
      }
      part = node->nonrec_rate / 100 * vat;
      if (nonrec_part != nullptr) *nonrec_part = part;
      vat -= part;
      node->nonrec += part;
    }
    node->vat += vat;
    if (run.da0361 && run.write && !node->podebit.empty()) {
      // The non-recoverable part moves from the transfer debit account to
      // the transfer credit account.
      const size_t at = static_cast<size_t>(node - run.nodes.data());
      const size_t debit = TransferNode(run, at, 'D');
      Node& d = run.nodes[debit];
      d.vat += part;
      d.entered += part;
      d.entered_nonrec -= part;
      d.nonrec -= part;
      const size_t credit = TransferNode(run, at, 'C');
      Node& c = run.nodes[credit];
      c.vat -= part;
      c.entered -= part;
      c.entered_nonrec += part;
      c.nonrec += part;
    }
    return;
  }
  node->vat += AmountVat(run, *node, amount);
}

void SlotClear(InvLinePage& p, int n) {
  std::memset(p.vat_codes[n], 0, sizeof p.vat_codes[n]);
  std::memset(p.types[n], 0, sizeof p.types[n]);
  std::memset(p.codes[n], 0, sizeof p.codes[n]);
  std::memset(p.descriptions[n], 0, sizeof p.descriptions[n]);
  std::memset(p.projects[n], 0, sizeof p.projects[n]);
  std::memset(p.expenses[n], 0, sizeof p.expenses[n]);
  p.vat_rates[n] = 0;
  p.values[n] = 0;
  p.base_values[n] = 0;
  p.non_rec_trans[n] = 0;
  p.non_rec_loc[n] = 0;
}

// The base amount of a document amount of page `p`.
double BaseOf(const Run& run, InvLinePage& p, double amount) {
  if (Blank(p.currency, sizeof p.currency)) return amount;
  if (Zero(R9(p.rate))) p.rate = 1;
  if (run.da0659) return cur_convert(amount, &p.conv, -1);
  return amount / p.rate;
}

void PositionOnDocument(const Run& run, const char* doc_key) {
  char key[kMaxKeyLength + 1];
  std::snprintf(key, sizeof key, "%s", doc_key);
  ARead(run.list, fw::kReadDirect, key, 1, 0, nullptr, 0);
}

// Adjusts `amount` by the node's rounding rule; its base amount goes into
// the node's base VAT.
void RoundByRule(const Run& run, Node& node, double* amount) {
  node.base_vat = 0;
  round_by_rule(amount, &node.base_vat, node.round_rule.c_str(), run.last_rate, local_dec(),
                run.decimals, run.round_mode.c_str(), run.last_currency.c_str(),
                run.da0659 ? &run.last_conv : nullptr);
}

// Sets the non-recoverable VAT of goods slot `n` to `share`, its amount to
// net + share and the base amounts to match.
void SlotNonrec(const Run& run, InvLinePage& p, int n, double net, double share) {
  p.non_rec_trans[n] = run.R(share);
  p.values[n] = run.R(net + share);
  p.base_values[n] = BaseOf(run, p, p.values[n]);
  p.non_rec_loc[n] = BaseOf(run, p, p.non_rec_trans[n]);
}

// Redistributes the non-recoverable VAT `pos` and `neg` of `node` over the
// goods lines of its code in proportion to their net amounts (the positive
// lines over `pos_basis`, the negative ones over `neg_basis`); what rounding
// leaves over goes to the last line of each group. Base amounts are
// converted with each page's own conversion record, not the shared current one.
void NonrecApportion(Run& run, const char* doc_key, const Node& node, double pos,
                     double pos_basis, double neg, double neg_basis) {
  double rem[2] = {pos, neg};
  std::string last_key[2];
  int last_slot[2] = {-1, -1};
  PositionOnDocument(run, doc_key);
  InvLinePage page{};
  while (run.hooks->next(run.list, &page) != 0) {
    bool changed = false;
    for (int n = 0; n < kSlots; ++n) {
      if (Blank(page.codes[n], sizeof page.codes[n]) || page.types[n][0] != 'G') continue;
      if (Trim(page.vat_codes[n], 3) != node.code) continue;
      const double net = run.R(page.values[n] - page.non_rec_trans[n]);
      const int group = page.non_rec_trans[n] < 0 ? 1 : 0;
      const double basis = group == 1 ? neg_basis : pos_basis;
      // A group without a basis shares nothing out; this holds for the
      // positive group as well, where a share would divide by zero.
      if (Zero(basis)) continue;
      const double share = run.R(net / basis * (group == 1 ? neg : pos));
      rem[group] = run.R(rem[group] - share);
      last_key[group] = Trim(page.page_key, sizeof page.page_key);
      last_slot[group] = n;
      if (!Zero(share - page.non_rec_trans[n])) {
        SlotNonrec(run, page, n, net, share);
        changed = true;
      }
    }
    if (changed) run.hooks->rewrite(run.list, &page);
  }
  for (int group = 0; group < 2; ++group) {
    if (Zero(rem[group]) || last_slot[group] < 0) continue;
    PositionOnDocument(run, doc_key);
    bool found = false;
    while (!found && run.hooks->next(run.list, &page) != 0) {
      found = Trim(page.page_key, sizeof page.page_key) == last_key[group];
    }
    if (!found) {
      fw::poplist("Can't find", last_key[group].c_str(), nullptr);
      continue;
    }
    const int n = last_slot[group];
    const double net = run.R(page.values[n] - page.non_rec_trans[n]);
    SlotNonrec(run, page, n, net, page.non_rec_trans[n] + rem[group]);
    run.hooks->rewrite(run.list, &page);
  }
}

// Rounding rules and non-recoverable VAT (switch DA0370): the VAT of a code
// with a rule is rounded by it; when the non-recoverable VAT is charged to
// the goods lines, the node's recoverable and non-recoverable VAT are made
// to agree with the rounded totals (redistributing the non-recoverable VAT
// over the goods lines in write mode), and the transfer nodes take the
// code's non-recoverable total.
void NonrecRound(Run& run, const char* doc_key) {
  double remembered_total = 0;
  std::string remembered_code;
  for (size_t i = 0; i < run.nodes.size(); ++i) {
    Node& node = run.nodes[i];
    if (node.round_rule.empty()) continue;
    if (!run.charge) {
      RoundByRule(run, node, &node.vat);
      continue;
    }
    if (node.transfer != '\0') {
      if (remembered_code.empty() || node.code[0] != remembered_code[0]) continue;
      const double sign = node.transfer == 'D' ? 1 : -1;
      node.vat = node.entered = run.R(sign * remembered_total);
      node.nonrec = node.entered_nonrec = run.R(-sign * remembered_total);
      continue;
    }
    node.recov = R9(node.recov);
    node.recov_pos = R9(node.recov_pos);
    node.total = R9(node.total);
    node.total_pos = R9(node.total_pos);
    node.vat = R9(node.vat);
    RoundByRule(run, node, &node.recov);
    RoundByRule(run, node, &node.recov_pos);
    RoundByRule(run, node, &node.total);
    RoundByRule(run, node, &node.total_pos);
    RoundByRule(run, node, &node.vat);
    const double t = run.R(node.total - node.recov);
    const double p = run.R(node.total_pos - node.recov_pos);
    const double n = run.R(t - p);
    const double d = run.R(t - node.nonrec);
    const double e = run.R(node.recov - node.vat);
    if (!Zero(d)) {
      if (run.write) {
        const Node copy = node;
        NonrecApportion(run, doc_key, copy, p, copy.pos_basis, n, copy.neg_basis);
      }
      run.nodes[i].nonrec = t;
    }
    if (!Zero(e)) {
      run.nodes[i].vat = run.nodes[i].recov;
      RoundByRule(run, run.nodes[i], &run.nodes[i].vat);
    }
    remembered_total = t;
    remembered_code = run.nodes[i].code;
  }
}

void Analyse(Run& run, const char* doc_key) {
  PositionOnDocument(run, doc_key);
  InvLinePage page{};
  while (run.hooks->next(run.list, &page) != 0) {
    if (run.da0659) *cur_conv_last() = page.conv;
    run.last_conv = page.conv;
    run.last_rate = page.rate;
    run.last_currency = Trim(page.currency, sizeof page.currency);
    for (int n = 0; n < kSlots; ++n) {
      if (Blank(page.codes[n], sizeof page.codes[n])) continue;
      const char type = page.types[n][0];
      const std::string code = Trim(page.vat_codes[n], 3);
      double nonrec_main = 0, nonrec_supp = 0;
      if (type == 'G' || !run.write) {
        double amount = page.values[n];
        cevat_row row{};
        bool has_row = false;
        bool basis = false;
        if (run.da0483) {
          vat_code_x ext{};
          has_row = ReadCode(run, code, &row, &ext);
          if (has_row && ext.vat_type == 'C' && type == 'G') {
            amount = page.vat_basis[n];
            basis = true;
          }
        }
        if (!basis && run.supp_vat && run.da0691) {
          if (!has_row) has_row = ReadCode(run, code, &row, nullptr);
          cevat_row supp{};
          if (has_row && !Blank(row.replaced_by, 3) &&
              ReadCode(run, Trim(row.replaced_by, 3), &supp, nullptr)) {
            amount = amount * supp.rate / 100;
          }
        }
        NodeAdd(run, code, type, amount, page.non_rec_trans[n], &nonrec_main);
      }
      if (run.supp_vat && type == 'G') {
        cevat_row row{};
        cevat_row supp{};
        if (ReadCode(run, code, &row, nullptr) && !Blank(row.replaced_by, 3) &&
            ReadCode(run, Trim(row.replaced_by, 3), &supp, nullptr)) {
          NodeAdd(run, Trim(row.replaced_by, 3), type, page.values[n], 0, &nonrec_supp);
        }
      }
      if (run.da0370 && run.write && run.charge && type == 'G') {
        page.values[n] += run.R(nonrec_main + nonrec_supp - page.non_rec_trans[n]);
        page.non_rec_trans[n] = run.R(nonrec_main + nonrec_supp);
        page.base_values[n] = BaseOf(run, page, page.values[n]);
        page.non_rec_loc[n] = BaseOf(run, page, page.non_rec_trans[n]);
      }
      if (run.write && (type == 'C' || type == 'D' || type == 'V')) SlotClear(page, n);
    }
    if (run.write) run.hooks->rewrite(run.list, &page);
  }
  if (run.da0370) {
    NonrecRound(run, doc_key);
    if (run.write && run.contra_mode[0] == 'C') {
      std::vector<Node> with_contra;
      for (const auto& node : run.nodes) {
        with_contra.push_back(node);
        Node contra = node;
        contra.account = node.contra;
        contra.vat = -node.vat;
        contra.base_vat = -node.base_vat;
        contra.entered = contra.nonrec = contra.entered_nonrec = contra.entered_negative = 0;
        contra.contra_node = true;
        with_contra.push_back(contra);
      }
      run.nodes = std::move(with_contra);
    }
  }
}

void SlotFill(const Run& run, InvLinePage& p, int n, const Node& node) {
  std::string account = node.account;
  if (run.da0370 && run.contra_mode[0] == 'P' && !node.contra_node) account = node.pending;
  if (!run.letter.empty() && !account.empty()) account[0] = run.letter[0];
  Put(p.codes[n], sizeof p.codes[n], account);
  const char* type = "V";
  if (run.da0361 && node.transfer == 'D') type = "D";
  if (run.da0361 && node.transfer == 'C') type = "C";
  Put(p.types[n], sizeof p.types[n], type);
  Put(p.vat_codes[n], sizeof p.vat_codes[n], node.code);
  p.values[n] = run.R(node.vat);
  p.vat_rates[n] = node.rate;
  if (run.da0370) p.non_rec_trans[n] = node.nonrec;
  if (Blank(p.currency, sizeof p.currency)) {
    p.base_values[n] = p.values[n];
    if (run.da0370) p.non_rec_loc[n] = p.non_rec_trans[n];
    return;
  }
  if (Zero(R9(p.rate))) p.rate = 1;
  // A transfer node is never passed through the rounding rule, so it has no
  // base VAT of its own: its base amount is converted like any other line.
  if (run.da0370 && !node.round_rule.empty() && node.transfer == '\0') {
    p.base_values[n] = node.base_vat;
  } else if (run.da0659) {
    p.base_values[n] = cur_convert(p.values[n], &p.conv, -1);
  } else {
    p.base_values[n] = p.values[n] / p.rate;
  }
  if (run.da0370) {
    p.non_rec_loc[n] = run.da0659 ? cur_convert(p.non_rec_trans[n], &p.conv, -1)
                                  : p.non_rec_trans[n] / p.rate;
  }
}

void Place(Run& run, const char* doc_key) {
  PositionOnDocument(run, doc_key);
  InvLinePage page{};
  if (run.hooks->next(run.list, &page) == 0) return;  // no page: nothing to place
  char document[32] = {};
  run.hooks->key_copy(page.page_key, document);
  int number = 0;
  run.hooks->key_seq(page.page_key, &number);
  bool stored = true;
  std::string template_key;
  auto new_page = [&] {
    template_key = std::string(page.page_key, strnlen(page.page_key, sizeof page.page_key));
    ++number;
    run.hooks->key_make(page.page_key, document, number);
    for (int n = 0; n < kSlots; ++n) SlotClear(page, n);
    stored = false;
  };
  for (const auto& node : run.nodes) {
    if (Zero(R6(node.vat)) && !(run.da0370 && !Zero(R6(node.nonrec)))) continue;
    for (;;) {
      int free_slot = -1;
      for (int n = 0; n < kSlots && free_slot < 0; ++n) {
        if (Blank(page.codes[n], sizeof page.codes[n])) free_slot = n;
      }
      if (free_slot >= 0) {
        SlotFill(run, page, free_slot, node);
        break;
      }
      if (stored) {
        run.hooks->rewrite(run.list, &page);
        InvLinePage next{};
        if (run.hooks->next(run.list, &next) != 0) {
          page = next;
          run.hooks->key_copy(page.page_key, document);
          run.hooks->key_seq(page.page_key, &number);
          stored = true;
          continue;
        }
      } else {
        run.hooks->write(run.list, &page, template_key.c_str());
      }
      new_page();
    }
  }
  if (stored) {
    run.hooks->rewrite(run.list, &page);
  } else {
    run.hooks->write(run.list, &page, template_key.c_str());
  }
}

// Shows the differences; true when one was shown.
bool CheckReport(Run& run) {
  auto amount = [&](const char* format, double v) {
    char text[48];
    std::snprintf(text, sizeof text, format, run.decimals, v);
    return std::string(text);
  };
  bool reported = false;
  for (auto& node : run.nodes) {
    node.vat = run.R(node.vat);
    if (run.da0370 && run.contra_mode[0] == 'C') {
      if (!Zero(R6(node.entered - node.vat)) || !Zero(R6(node.entered_negative + node.vat))) {
        fw::fpopmsg("contra_vat_incorrect", node.code.c_str(),
                    amount("%20.*f", node.entered).c_str(), amount("%20.*f", node.vat).c_str(),
                    amount("%20.*f", node.entered_negative).c_str(), nullptr);
        reported = true;
      }
    } else if (!Zero(R6(node.entered - node.vat))) {
      fw::fpopmsg("vat_check_incorrect", node.code.c_str(),
                  amount("%10.*f", node.entered).c_str(), amount("%10.*f", node.vat).c_str(),
                  nullptr);
      reported = true;
    }
    if (run.da0370 && run.charge && !reported && !Zero(R6(node.entered_nonrec - node.nonrec))) {
      fw::fpopmsg("non_rec_check_fail", node.code.c_str(),
                  amount("%20.*f", node.entered_nonrec).c_str(),
                  amount("%20.*f", node.nonrec).c_str(), nullptr);
      reported = true;
    }
  }
  if (!reported) fw::fpopmsg("vat_check_success", nullptr);
  return reported;
}

Run MakeRun(int list, int decimals, int cevat, const char* letter, double goods_total,
            double discount, const char* discount_flag, int charge, int round_arg,
            const char* round_mode, const char* contra_mode, const char* default_account,
            const InvoiceLineHooks* hooks, bool write) {
  Run run;
  run.list = list;
  run.decimals = decimals;
  run.cevat = cevat;
  run.letter = letter != nullptr ? Trim(letter, 1) : "";
  run.goods_total = goods_total;
  run.discount = discount;
  run.discount_flag = discount_flag != nullptr ? discount_flag : "";
  run.charge = charge != 0;
  run.round_arg = round_arg;
  run.round_mode = round_mode != nullptr ? round_mode : "";
  run.contra_mode = contra_mode != nullptr && contra_mode[0] != '\0' ? contra_mode : " ";
  run.default_account = default_account != nullptr ? Trim(default_account, 16) : "";
  run.hooks = hooks;
  run.write = write;
  run.da0370 = using_da0370() != 0;
  run.da0483 = using_da0483() != 0;
  run.da0659 = using_da0659() != 0;
  run.da0691 = using_da0691() != 0;
  run.supp_vat = syskey_yes("OPSUPPVAT", "00") != 0;
  run.da0361 = run.da0370 && using_da0361() != 0;
  return run;
}

}  // namespace

int vat_write_lines(int vat_table, int decimals, int cevat, const char* account_letter,
                    const char* doc_key, double goods_total, double discount,
                    const char* discount_flag, int charge_nonrec, int round_arg,
                    const char* round_mode, const char* contra_mode, const char* default_account,
                    const InvoiceLineHooks* hooks) {
  if (hooks == nullptr || doc_key == nullptr) return 0;
  Run run = MakeRun(vat_table, decimals, cevat, account_letter, goods_total, discount,
                    discount_flag, charge_nonrec, round_arg, round_mode, contra_mode,
                    default_account, hooks, true);
  const cur_conv saved = *cur_conv_last();
  Analyse(run, doc_key);
  Place(run, doc_key);
  *cur_conv_last() = saved;
  return run.unknown_code ? -1 : 0;
}

int vat_check_totals(int vat_table, int decimals, int cevat, const char* doc_key,
                     double goods_total, double discount, const char* discount_flag,
                     int charge_nonrec, int round_arg, const char* round_mode,
                     const char* contra_mode, const char* default_account,
                     const InvoiceLineHooks* hooks, int* differences) {
  if (differences != nullptr) *differences = 0;
  if (hooks == nullptr || doc_key == nullptr) return 0;
  Run run = MakeRun(vat_table, decimals, cevat, "", goods_total, discount, discount_flag,
                    charge_nonrec, round_arg, round_mode, contra_mode, default_account, hooks,
                    false);
  const cur_conv saved = *cur_conv_last();
  Analyse(run, doc_key);
  const bool reported = CheckReport(run);
  if (differences != nullptr) *differences = reported ? 1 : 0;
  *cur_conv_last() = saved;
  return run.unknown_code ? -1 : 0;
}

}  // namespace tp
