SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) + 115) < 0.005 AND max(rtrim(reference)) = '100001'
            THEN 'cash book took the cheque' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(current_balance - 50) < 0.005 THEN 'page one posted to 5000' ELSE '5000 wrong' END AS first_code
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '5000';
SELECT CASE WHEN abs(current_balance - 15) < 0.005 THEN 'page two posted to 4000' ELSE '4000 wrong' END AS second_page
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '4000';
SELECT CASE WHEN abs(current_balance + 115) < 0.005 THEN 'bank credited by the total' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '1200';
SELECT CASE WHEN count(*) = 1 THEN 'control row y' ELSE 'control row wrong' END AS control
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = '' AND post_state = 'y';
