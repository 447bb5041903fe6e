SELECT CASE WHEN sum(CASE WHEN item_ref IN ('S1001', 'S1002', 'S1003') AND open_indicator = 'C'
                               AND abs(os_trans) < 0.005 AND abs(os_base) < 0.005 THEN 1 ELSE 0 END) = 3
            THEN 'settled items closed' ELSE 'settled items wrong' END AS settled
FROM "slfiles/slitem.m";
SELECT CASE WHEN sum(CASE WHEN item_type = 'CSH' AND rtrim(customer) = 'CUST01' AND open_indicator = 'C'
                               AND abs(base_amt + 156) < 0.005 THEN 1
                          WHEN item_type = 'CSH' AND rtrim(customer) = 'CUST02' AND open_indicator = 'O'
                               AND abs(os_trans + 10.5) < 0.005 THEN 1 ELSE 0 END) = 2
            THEN 'receipts are items' ELSE 'receipt items wrong' END AS receipts
FROM "slfiles/slitem.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - (203.5 - 226)) < 0.005
            THEN 'control account carries invoices less receipts' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1100';
SELECT CASE WHEN abs(m.current_balance - 226) < 0.005
            THEN 'bank carries the receipts' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1200';
SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) - 226) < 0.005
            THEN 'one cash-book line for the batch' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN count(*) = 0 THEN 'every batch row posted' ELSE 'batch rows left unposted' END AS rows
FROM "slfiles/slcash.m" WHERE post_flag <> 'Y';
