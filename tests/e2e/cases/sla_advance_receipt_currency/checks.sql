SELECT CASE WHEN count(*) = 1 AND max(i.open_indicator) = 'O'
                 AND abs(max(i.base_amt) + 80) < 0.005 AND abs(max(i.trans_amt) + 100) < 0.005
                 AND abs(max(i.os_base) + 80) < 0.005 AND abs(max(i.os_trans) + 100) < 0.005
                 AND max(rtrim(m.trn_currency)) = 'USD'
                 AND abs(max(m.trn_amount) - max(i.trans_amt)) < 0.005
                 AND abs(max(m.trn_uamount) - max(i.os_trans)) < 0.005
            THEN 'advance is an open item in pounds and dollars' ELSE 'advance item wrong' END AS item
FROM "slfiles/slitem.m" i JOIN "slfiles/slitemmc.m" m ON rtrim(substr(m.base_key, 9, 10)) = rtrim(i.item_ref)
WHERE rtrim(i.item_ref) = 'ADV1' AND i.item_type = 'CSH';
SELECT CASE WHEN count(*) = 1 THEN 'advance marked' ELSE 'advance marker wrong' END AS marked
FROM "slfiles/slitema.m" WHERE advance_flag = 'A';
SELECT CASE WHEN abs(advance_balance + 80) < 0.005 THEN 'advance balance moved by 80 pounds'
            ELSE 'advance balance wrong' END AS balance
FROM "slfiles/slcust.m" WHERE rtrim(customer) = 'CUST01';
SELECT CASE WHEN abs(coalesce(advance_balance, 0)) < 0.005 THEN 'ordinary receipt moves no advance balance'
            ELSE 'ordinary receipt moved the advance balance' END AS ordinary
FROM "slfiles/slcust.m" WHERE rtrim(customer) = 'CUST02';
SELECT CASE WHEN count(*) = 1 AND max(rtrim(customer)) = 'CUST01' AND max(rtrim(item_ref)) = 'ADV1'
                 AND abs(max(amount) - 80) < 0.005
            THEN 'advance record keeps 80 pounds' ELSE 'advance record wrong' END AS record
FROM "slfiles/sladv.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - 130) < 0.005 THEN 'bank carries both receipts' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1200';
SELECT CASE WHEN count(*) = 2 AND min(post_flag) = 'Y' THEN 'every batch row posted' ELSE 'batch rows wrong' END AS rows
FROM "slfiles/slcash.m";
