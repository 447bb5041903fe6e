SELECT CASE WHEN count(*) = 1 AND max(i.open_indicator) = 'C' AND abs(max(i.os_base)) < 0.005
                 AND abs(max(m.trn_uamount)) < 0.005
            THEN 'invoice settled in both currencies' ELSE 'invoice wrong' END AS invoice
FROM "slfiles/slitem.m" i JOIN "slfiles/slitemmc.m" m ON rtrim(substr(m.base_key, 9, 10)) = rtrim(i.item_ref)
WHERE rtrim(i.item_ref) = 'INV1';
SELECT CASE WHEN count(*) = 1 AND abs(max(i.base_amt) + 80) < 0.005 AND abs(max(i.trans_amt) + 100) < 0.005
                 AND max(rtrim(m.trn_currency)) = 'USD' AND abs(max(m.trn_amount) + 100) < 0.005
            THEN 'receipt item in pounds and dollars' ELSE 'receipt item wrong' END AS receipt
FROM "slfiles/slitem.m" i JOIN "slfiles/slitemmc.m" m ON rtrim(substr(m.base_key, 9, 10)) = rtrim(i.item_ref)
WHERE rtrim(i.item_ref) = 'R1' AND i.item_type = 'CSH';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - 80) < 0.005 THEN 'bank carries 80 pounds' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1200';
SELECT CASE WHEN abs(m.current_balance + 5) < 0.005 THEN 'exchange difference of 5 pounds' ELSE 'exchange difference wrong' END AS exch
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '7100';
SELECT CASE WHEN count(*) = 1 THEN 'one cash-book line in dollars' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN count(*) = 1 AND max(post_flag) = 'Y' THEN 'receipt row posted' ELSE 'receipt row wrong' END AS rows
FROM "slfiles/slcash.m";
SELECT CASE WHEN count(*) = 1 AND max(rtrim(currency_1)) = 'USD' AND abs(max(amount_1) - 100) < 0.005
                 AND max(rtrim(currency_2)) = 'USD' AND abs(max(amount_2) - 100) < 0.005
                 AND max(rtrim(substr(xref_key, 24, 10))) = 'INV1'
            THEN 'cross-reference in dollars' ELSE 'cross-reference currency wrong' END AS xref
FROM "slfiles/slxrefmc.m";
