SELECT CASE WHEN abs(sum(base_amount)) < 0.005 AND count(*) = 5 THEN 'vote transactions sum to zero' ELSE 'vote transactions wrong' END AS trans
FROM "vlfiles/nl/nltran.m";
SELECT CASE WHEN count(*) = 0 THEN 'each vote equals its postings' ELSE 'vote balances wrong' END AS balances
FROM "vlfiles/nl/nlmast.m" m
WHERE abs(m.current_balance - (SELECT coalesce(sum(t.base_amount), 0) FROM "vlfiles/nl/nltran.m" t
                               WHERE rtrim(t.nominal_code) = rtrim(m.nominal_code))) > 0.005;
SELECT CASE WHEN sum(CASE WHEN rtrim(nominal_code) = 'V100' AND abs(current_balance - 27) < 0.005 THEN 1
                          WHEN rtrim(nominal_code) = 'V200' AND abs(current_balance - 21) < 0.005 THEN 1
                          WHEN rtrim(nominal_code) = 'V900' AND abs(current_balance + 48) < 0.005 THEN 1
                          ELSE 0 END) = 3
            THEN 'votes charged and bank credited' ELSE 'votes wrong' END AS votes
FROM "vlfiles/nl/nlmast.m";
SELECT CASE WHEN sum(CASE WHEN posted = 'Y' THEN 1 ELSE 0 END) = 3
             AND sum(CASE WHEN posted = 'N' AND entry_key LIKE 'PPPC0002%' THEN 1 ELSE 0 END) = 1
            THEN 'batch entries posted once' ELSE 'entries wrong' END AS entries
FROM "nlfiles/vlbatch.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'company ledger balances to zero' ELSE 'company ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
