SELECT CASE WHEN count(*) = 1 AND abs(sum(os_trans) + 100) < 0.005 THEN 'invoice posted' ELSE 'invoice missing' END AS invoices
FROM "plfiles/plitem.m" WHERE item_ref = 'E00001' AND status = 'O';
