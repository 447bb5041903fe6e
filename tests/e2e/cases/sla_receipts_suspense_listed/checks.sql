SELECT CASE WHEN sum(CASE WHEN item_ref IN ('S1001', 'S1002', 'S1003') AND open_indicator = 'C'
                               AND abs(os_trans) < 0.005 AND abs(os_base) < 0.005 THEN 1 ELSE 0 END) = 3
            THEN 'settled items closed' ELSE 'settled items wrong' END AS settled
FROM "slfiles/slitem.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - 226) < 0.005
            THEN 'suspense carries the receipts' ELSE 'suspense wrong' END AS suspense
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1210';
SELECT CASE WHEN abs(m.current_balance) < 0.005
            THEN 'bank untouched' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1200';
SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) - 226) < 0.005
            THEN 'one cash-book line for the batch' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN count(*) = 0 THEN 'every batch row posted' ELSE 'batch rows left unposted' END AS rows
FROM "slfiles/slcash.m" WHERE post_flag <> 'Y';
