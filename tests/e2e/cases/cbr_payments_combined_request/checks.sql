SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) + 120) < 0.005
                 AND min(rtrim(reference)) = '100001'
            THEN 'cash book took the cheque' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN count(*) = 1 THEN 'control row y' ELSE 'control row wrong' END AS control
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = '' AND post_state = 'y';
SELECT CASE WHEN count(*) = 1 THEN 'item from the request' ELSE 'item wrong' END AS item
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = 'PAY1';
