SELECT CASE WHEN sum(CASE WHEN item_ref = 'S1004' AND open_indicator = 'C' AND abs(os_trans) < 0.005 THEN 1
                          WHEN item_ref = 'RF1' AND item_type = 'REF' AND abs(base_amt - 24) < 0.005 THEN 1
                          ELSE 0 END) = 2
            THEN 'credit note refunded' ELSE 'refund items wrong' END AS items
FROM "slfiles/slitem.m" WHERE rtrim(customer) = 'CUST03';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance + 24) < 0.005 THEN 'refund bank paid the refund' ELSE 'refund bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1201';
SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) + 24) < 0.005
            THEN 'one cash-book line for the refund' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN count(*) = 1 AND max(post_flag) = 'Y' AND max(rtrim(reference)) = '000100'
            THEN 'refund row posted with its cheque' ELSE 'refund row wrong' END AS rows
FROM "slfiles/slrefd.m";
