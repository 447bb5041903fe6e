SELECT count(*) || ' purchase items' FROM "plfiles/plitem.m";
SELECT count(*) || ' sales items' FROM "slfiles/slitem.m";
SELECT CASE WHEN count(*) = 0 THEN 'every invoice page posted' ELSE 'invoice pages left unposted' END
FROM (SELECT posting_ind AS p FROM "plfiles/plinv.m" UNION ALL SELECT fa_letter FROM "slfiles/slinv.m") x
WHERE p <> 'Y';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN count(*) = 7 THEN 'every party account moved' ELSE 'accounts not moved' END
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) IN ('1100', '1200', '2100', '2200', '4000', '5000', '5100')
AND current_balance <> 0;
SELECT invoice_no || ' ' || processed FROM "plfiles/plisqlh.m" ORDER BY invoice_no;
SELECT invoice_no || ' ' || processed FROM "slfiles/slisqlh.m" ORDER BY invoice_no;
SELECT count(*) || ' suppliers' FROM "plfiles/plsupp.m";
SELECT count(*) || ' customers' FROM "slfiles/slcust.m";
