SELECT 'registration kept' FROM (SELECT (SELECT COUNT(*) FROM "plfiles/plreghst.m") AS h, (SELECT COUNT(*) FROM "plfiles/plinv.m" WHERE invoice_no = 'R1' AND posting_ind = 'N' AND flag_1249 = '1') AS n) x WHERE h = 1 AND n = 1;
SELECT 'registration posted once' FROM (SELECT current_balance AS b FROM "nlfiles/nlmast.m" WHERE nominal_code = '5000') x WHERE b = 230;
