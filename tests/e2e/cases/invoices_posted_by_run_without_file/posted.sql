SELECT CASE WHEN count(*) = 0 THEN 'every purchase page posted' ELSE 'purchase pages left unposted' END AS pl
FROM "plfiles/plinv.m" WHERE posting_ind <> 'Y';
SELECT CASE WHEN count(*) = 0 THEN 'every sales page posted' ELSE 'sales pages left unposted' END AS sl
FROM "slfiles/slinv.m" WHERE fa_letter <> 'Y';
SELECT CASE WHEN count(*) = 3 THEN 'three purchase items' ELSE 'purchase items wrong' END AS plitems
FROM "plfiles/plitem.m";
SELECT CASE WHEN count(*) = 3 THEN 'three sales items' ELSE 'sales items wrong' END AS slitems
FROM "slfiles/slitem.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN count(*) > 0 THEN 'the ledger was posted' ELSE 'nothing in the ledger' END AS posted
FROM "nlfiles/nlmast.m" WHERE current_balance <> 0;
