SELECT CASE WHEN count(*) = 2 THEN 'settled invoices closed' ELSE 'settled invoices open' END AS closed
FROM "slfiles/slitem.m" WHERE rtrim(item_ref) IN ('S1001', 'S1003') AND open_indicator = 'C'
  AND abs(os_trans) < 0.005;
SELECT CASE WHEN abs(os_trans - 39.5) < 0.005 AND open_indicator = 'O'
            THEN 'part-paid invoice open' ELSE 'part-paid invoice wrong' END AS part
FROM "slfiles/slitem.m" WHERE rtrim(item_ref) = 'S1002';
SELECT CASE WHEN count(*) = 2 AND abs(sum(trans_amt) + 176) < 0.005
            THEN 'journal items written' ELSE 'journal items wrong' END AS journals
FROM "slfiles/slitem.m" WHERE rtrim(item_type) = 'JRN';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - 39.5) < 0.005
            THEN 'control account reduced by the journals' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1100';
SELECT CASE WHEN abs(m.current_balance - 176) < 0.005
            THEN 'journal account carries the journals' ELSE 'journal account wrong' END AS jrn
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '4900';
SELECT CASE WHEN count(*) = 1 AND min(rtrim(doc_ref)) = 'J0003'
            THEN 'refused journal left unposted' ELSE 'posted flags wrong' END AS flags
FROM "slfiles/sljrn.m" WHERE post_flag = 'N';
