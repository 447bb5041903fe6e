SELECT CASE WHEN count(*) = 0 THEN 'refused invoice has no bills' ELSE 'refused invoice has bills' END AS bills
FROM "cmfiles/cmletts.m" WHERE rtrim(substr(cust_doc, 1, 8)) = 'CUST04';
SELECT CASE WHEN count(*) = 0 THEN 'refused invoice has no items' ELSE 'refused invoice has items' END AS items
FROM "slfiles/slitem.m" WHERE rtrim(customer) = 'CUST04';
SELECT CASE WHEN count(*) = 1 THEN 'refused invoice stays unposted' ELSE 'refused invoice posted' END AS pages
FROM "slfiles/slinv.m" WHERE substr(document, 7, 6) = 'CUST04' AND fa_letter <> 'Y';
