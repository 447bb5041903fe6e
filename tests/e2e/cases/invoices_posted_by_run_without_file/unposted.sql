SELECT CASE WHEN count(*) > 0 THEN 'purchase pages left unposted' ELSE 'no purchase page unposted' END AS pl
FROM "plfiles/plinv.m" WHERE posting_ind <> 'Y';
SELECT CASE WHEN count(*) > 0 THEN 'sales pages left unposted' ELSE 'no sales page unposted' END AS sl
FROM "slfiles/slinv.m" WHERE fa_letter <> 'Y';
SELECT count(*) || ' items' AS items FROM "plfiles/plitem.m";
