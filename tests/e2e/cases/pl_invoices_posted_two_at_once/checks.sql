SELECT CASE WHEN count(*) = 0 THEN 'items match the invoices' ELSE 'items differ' END AS items
FROM (SELECT supplier, sum(doc_value) AS gross FROM "plfiles/plinv.m"
      WHERE page_no = '001' GROUP BY supplier) i
LEFT JOIN (SELECT supplier, -sum(os_trans) AS open FROM "plfiles/plitem.m" GROUP BY supplier) o
  ON o.supplier = i.supplier
WHERE o.open IS NULL OR abs(o.open - i.gross) > 0.005;
SELECT CASE WHEN count(*) = 0 THEN 'balances match the items' ELSE 'balances differ' END AS balances
FROM (SELECT supplier, sum(base_amt - vat_amt) AS net FROM "plfiles/plitem.m" GROUP BY supplier) o
JOIN "plfiles/plsupp.m" s ON rtrim(s.supplier) = rtrim(o.supplier)
WHERE abs(s.ytd_purchases - o.net) > 0.005 OR abs(s.cum_purchases - o.net) > 0.005 OR o.net >= 0;
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN count(*) = 0 THEN 'every page posted' ELSE 'pages left unposted' END AS pages
FROM "plfiles/plinv.m" WHERE posting_ind <> 'Y';
SELECT CASE WHEN abs(m.current_balance + i.gross) < 0.005 AND i.gross > 0
            THEN 'control account carries the gross total' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m,
     (SELECT sum(doc_value) AS gross FROM "plfiles/plinv.m" WHERE page_no = '001') i
WHERE rtrim(m.nominal_code) = '2100';
