SELECT CASE WHEN count(*) = 0 THEN 'no open items' ELSE 'open items written' END AS items
FROM "plfiles/plitem.m";
SELECT CASE WHEN count(*) > 0 AND sum(CASE WHEN posting_ind = 'N' THEN 1 ELSE 0 END) = count(*)
            THEN 'batch still unposted' ELSE 'batch rows posted' END AS rows
FROM "plfiles/plinv.m";
SELECT CASE WHEN sum(abs(current_balance)) < 0.005 THEN 'nominal ledger untouched' ELSE 'nominal ledger posted' END AS ledger
FROM "nlfiles/nlmast.m";
