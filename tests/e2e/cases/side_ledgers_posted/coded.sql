SELECT 'approval kept in the history' FROM (SELECT COUNT(*) AS h FROM "plfiles/plreghst.m") x WHERE h = 2;
SELECT 'rows posted' FROM (SELECT COUNT(*) AS n FROM "plfiles/plinv.m" WHERE invoice_no = 'R1' AND posting_ind <> 'Y') x WHERE n = 0;
SELECT 'registration reversed' FROM (SELECT current_balance AS b FROM "nlfiles/nlmast.m" WHERE nominal_code = '5000') x WHERE b = 130;
SELECT 'coded lines posted' FROM (SELECT (SELECT current_balance FROM "nlfiles/nlmast.m" WHERE nominal_code = '5001') AS a, (SELECT current_balance FROM "nlfiles/nlmast.m" WHERE nominal_code = '5002') AS b) x WHERE a = 110 AND b = 40;
SELECT 'ledger balances to zero' FROM (SELECT SUM(current_balance) AS s FROM "nlfiles/nlmast.m") x WHERE s = 0;
