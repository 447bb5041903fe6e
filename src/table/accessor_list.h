// The tables that have typed accessors, one line per group, grouped by the
// directory system key of their tables. Each list is an X-macro: the caller
// defines X and expands the list.
//
//   TP_ACCESSOR_GROUPS(X)   X(prefix, table number, selection)
//     a group of seven members <prefix>_handle, _delete, _findkey, _read,
//     _rewrite, _unlock and _write; `selection` kPlainGroup, or
//     kSelectingGroup for the groups whose read, rewrite and write first
//     select every active extension table of the table.
//   TP_SWITCHED_ACCESSOR_GROUPS(X)   X(prefix, table number, extension table)
//     groups whose delete, read, rewrite and write move the extension table's
//     row with the main row while feature switch DA0789 is installed.
//   TP_NARRATIVE_READS(X)   X(type)
//     the read-shaped functions nacode_<type>_read over the codes of one
//     narrative type.
//
// The groups of rljx.m (847: read, findkey and delete only) and the
// extension-row set of prbh.m are declared by hand in table/accessors.h.
#ifndef TP_TABLE_ACCESSOR_LIST_H_
#define TP_TABLE_ACCESSOR_LIST_H_

#define TP_ACCESSOR_GROUPS(X)          \
  /* PRFILESDD */                      \
  X(prad, 329, kPlainGroup)            \
  X(prav, 331, kPlainGroup)            \
  X(prda, 330, kPlainGroup)            \
  X(prdv, 332, kPlainGroup)            \
  X(prco, 385, kSelectingGroup)        \
  X(prbt, 334, kPlainGroup)            \
  X(prbd, 346, kPlainGroup)            \
  X(prbl, 411, kPlainGroup)            \
  X(prbc, 345, kPlainGroup)            \
  X(prbx, 392, kPlainGroup)            \
  X(prbh, 333, kPlainGroup)            \
  X(prer, 335, kSelectingGroup)        \
  X(preg, 351, kPlainGroup)            \
  X(prig, 336, kPlainGroup)            \
  X(prid, 337, kPlainGroup)            \
  X(prnp, 338, kPlainGroup)            \
  X(prpj, 339, kSelectingGroup)        \
  X(prpt, 340, kSelectingGroup)        \
  X(prsh, 341, kPlainGroup)            \
  X(prsc, 364, kPlainGroup)            \
  X(prts, 342, kPlainGroup)            \
  X(prtv, 343, kPlainGroup)            \
  X(prvt, 344, kPlainGroup)            \
  X(prtr, 354, kSelectingGroup)        \
  X(prar, 387, kSelectingGroup)        \
  X(prsj, 355, kPlainGroup)            \
  X(prsg, 356, kPlainGroup)            \
  X(prst, 357, kPlainGroup)            \
  X(prse, 358, kPlainGroup)            \
  X(prbj, 359, kPlainGroup)            \
  X(prbg, 360, kPlainGroup)            \
  X(prbs, 361, kPlainGroup)            \
  X(prbe, 362, kPlainGroup)            \
  X(prbo, 363, kPlainGroup)            \
  X(prcog, 982, kSelectingGroup)       \
  X(prseg, 1041, kPlainGroup)          \
  X(prsgg, 1040, kPlainGroup)          \
  X(prsjg, 1039, kPlainGroup)          \
  X(prstg, 1042, kPlainGroup)          \
  X(prus, 1113, kPlainGroup)           \
  X(prusg, 1114, kPlainGroup)          \
  X(prusp, 1115, kPlainGroup)          \
  X(pruspa, 1116, kPlainGroup)         \
  X(prgp, 1117, kPlainGroup)           \
  X(prgpa, 1118, kPlainGroup)          \
  X(prpja, 1120, kPlainGroup)          \
  X(prcpj, 1121, kPlainGroup)          \
  X(prspj, 1122, kPlainGroup)          \
  X(prpjx2, 1119, kPlainGroup)         \
  /* GLOBALDD */                       \
  X(prpj_global, 596, kSelectingGroup) \
  /* NLFILESDD */                      \
  X(prjx, 352, kPlainGroup)            \
  X(prja, 393, kPlainGroup)            \
  X(nlcost, 246, kPlainGroup)          \
  X(nlacc, 245, kPlainGroup)           \
  X(nlmast, 244, kPlainGroup)          \
  X(nlforc, 292, kPlainGroup)          \
  X(nlcode, 241, kPlainGroup)          \
  X(nltran, 242, kPlainGroup)          \
  X(nljreg, 247, kPlainGroup)          \
  X(nlintco, 248, kPlainGroup)         \
  /* PLFILESDD */                      \
  X(prpi, 353, kPlainGroup)            \
  X(prih, 386, kPlainGroup)            \
  X(plsuppu, 1124, kPlainGroup)        \
  X(plsupp_gen, 19, kPlainGroup)       \
  /* SLFILESDD */                      \
  X(prsi, 367, kPlainGroup)            \
  X(slcustz, 1123, kPlainGroup)        \
  X(slcust_gen, 18, kPlainGroup)       \
  /* CBFILESDD */                      \
  X(prcb, 382, kPlainGroup)            \
  X(cbbatch, 200, kPlainGroup)         \
  X(cbtranh, 406, kPlainGroup)         \
  X(cbdisth, 407, kPlainGroup)         \
  X(cbchq, 408, kPlainGroup)           \
  X(cbbank, 233, kPlainGroup)          \
  /* STFILESDD */                      \
  X(stprmc, 831, kPlainGroup)          \
  X(stprtr, 845, kPlainGroup)          \
  /* RLFILESDD */                      \
  X(rlad, 347, kPlainGroup)            \
  X(rlav, 349, kPlainGroup)            \
  X(rlda, 348, kPlainGroup)            \
  X(rldv, 350, kPlainGroup)            \
  X(rlcl, 400, kPlainGroup)            \
  X(rlcp, 401, kPlainGroup)            \
  X(rldp, 394, kPlainGroup)            \
  X(rlfq, 402, kPlainGroup)            \
  X(rlfp, 403, kPlainGroup)            \
  X(rlid, 405, kPlainGroup)            \
  X(rlig, 404, kPlainGroup)            \
  X(rllc, 395, kPlainGroup)            \
  X(rlri, 321, kPlainGroup)            \
  X(rlrr, 322, kPlainGroup)            \
  X(rlra, 396, kPlainGroup)            \
  X(rlrs, 323, kPlainGroup)            \
  X(rlrg, 324, kPlainGroup)            \
  X(rlrt, 325, kPlainGroup)            \
  X(rltd, 326, kPlainGroup)            \
  X(rlar, 388, kPlainGroup)            \
  X(rlun, 328, kPlainGroup)            \
  X(rlrp, 369, kPlainGroup)            \
  X(rlpp, 370, kPlainGroup)            \
  X(rlgr, 371, kPlainGroup)            \
  X(rlgp, 372, kPlainGroup)            \
  X(rltr, 373, kPlainGroup)            \
  X(rltp, 374, kPlainGroup)            \
  X(rlcr, 375, kPlainGroup)            \
  X(rlcs, 376, kPlainGroup)            \
  X(rlbj, 377, kPlainGroup)            \
  X(rlbg, 378, kPlainGroup)            \
  X(rlbt, 379, kPlainGroup)            \
  X(rlbc, 380, kPlainGroup)            \
  X(rlsm, 666, kPlainGroup)            \
  X(rlup, 668, kPlainGroup)            \
  X(rlur, 667, kPlainGroup)

#define TP_SWITCHED_ACCESSOR_GROUPS(X) \
  X(rlth, 327, 1111)                   \
  X(rlta, 368, 1110)

#define TP_NARRATIVE_READS(X) \
  X(048)                      \
  X(049)                      \
  X(050)                      \
  X(051)

#endif  // TP_TABLE_ACCESSOR_LIST_H_
