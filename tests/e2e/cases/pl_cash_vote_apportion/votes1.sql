SELECT CASE WHEN abs(sum(base_amount)) < 0.005 AND count(*) > 0 THEN 'vote transactions sum to zero' ELSE 'vote transactions wrong' END AS trans
FROM "vlfiles/nl/nltran.m";
SELECT CASE WHEN count(*) = 0 THEN 'each vote equals its postings' ELSE 'vote balances wrong' END AS balances
FROM "vlfiles/nl/nlmast.m" m
WHERE abs(m.current_balance - (SELECT coalesce(sum(t.base_amount), 0) FROM "vlfiles/nl/nltran.m" t
                               WHERE rtrim(t.nominal_code) = rtrim(m.nominal_code))) > 0.005;
SELECT CASE WHEN sum(CASE WHEN rtrim(nominal_code) = 'V100' AND abs(current_balance - 30) < 0.005 THEN 1
                          WHEN rtrim(nominal_code) = 'V200' AND abs(current_balance - 10) < 0.005 THEN 1
                          WHEN rtrim(nominal_code) = 'V900' AND abs(current_balance + 40) < 0.005 THEN 1
                          ELSE 0 END) = 3
            THEN 'votes carry the apportionment chosen' ELSE 'votes wrong' END AS votes
FROM "vlfiles/nl/nlmast.m";
SELECT CASE WHEN count(*) = 1 AND abs(sum(posted_total) - 40) < 0.005
             AND abs(sum(posted_1) - 30) < 0.005 AND abs(sum(posted_2) - 10) < 0.005
            THEN 'part payment kept' ELSE 'part payment wrong' END AS part
FROM "plfiles/plvlex.m";
SELECT CASE WHEN count(*) > 0 AND sum(CASE WHEN posting_ind = 'P' THEN 1 ELSE 0 END) = 0
            THEN 'invoice still open to votes' ELSE 'invoice flag wrong' END AS flag
FROM "plfiles/plinv.m" WHERE rtrim(invoice_no) = 'E00001';
