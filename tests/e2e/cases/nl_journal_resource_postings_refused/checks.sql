SELECT CASE WHEN count(*) = 0 THEN 'no balance moved' ELSE 'balances moved' END AS balances
FROM "nlfiles/nlmast.m" WHERE abs(current_balance) > 0.005;
