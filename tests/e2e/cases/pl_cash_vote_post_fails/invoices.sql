SELECT CASE WHEN count(*) = 4 THEN 'invoices posted' ELSE 'invoices missing' END AS invoices
FROM "plfiles/plitem.m"
WHERE item_ref IN ('E00001', 'E00002', 'E00003', 'E00006') AND status = 'O';
