SELECT CASE WHEN count(*) = 1 THEN 'item of the supplier chosen' ELSE 'item wrong' END AS item
FROM "cbfiles/cbbatch.m"
WHERE batch_no = '00000001' AND rtrim(party) = 'BOLT01' AND rtrim(name) = 'Bolt and Nut Co'
  AND rtrim(address1) = '7 Quay Side';
SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) + 75) < 0.005 THEN 'cash book took the cheque'
            ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
SELECT CASE WHEN count(*) = 1 THEN 'control row y' ELSE 'control row wrong' END AS control
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = '' AND post_state = 'y';
