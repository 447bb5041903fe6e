SELECT CASE WHEN count(*) = 2 THEN 'item on two rows' ELSE 'item rows wrong' END AS item_rows
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = 'PAY1';
