SELECT CASE WHEN count(*) = 2 AND abs(sum(amount) + 170) < 0.005
                 AND min(rtrim(reference)) = '100001' AND max(rtrim(reference)) = '100002'
            THEN 'cash book took the cheques' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(current_balance + 170) < 0.005 THEN 'bank credited by the total' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '1200';
SELECT CASE WHEN count(*) = 1 THEN 'audit row P' ELSE 'audit row wrong' END AS audit
FROM "cbfiles/cbbataud.m" WHERE batch_no = '00000001' AND event = 'P';
SELECT CASE WHEN count(*) = 1 THEN 'control row y' ELSE 'control row wrong' END AS control
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = '' AND post_state = 'y';
