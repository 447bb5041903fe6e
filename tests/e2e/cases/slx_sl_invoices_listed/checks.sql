SELECT CASE WHEN count(*) = 0 THEN 'items match the invoices' ELSE 'items differ' END AS items
FROM (SELECT substr(document, 7, 8) AS customer, sum(doc_value) AS gross
      FROM "slfiles/slinv.m" WHERE line_no = '/001' GROUP BY substr(document, 7, 8)) i
LEFT JOIN (SELECT customer, sum(os_trans) AS open FROM "slfiles/slitem.m" GROUP BY customer) o
  ON rtrim(o.customer) = rtrim(i.customer)
WHERE o.open IS NULL OR abs(o.open - i.gross) > 0.005;
SELECT CASE WHEN abs(sum(os_trans) - 203.5) < 0.005 AND count(*) = 5
            THEN 'open items total the gross' ELSE 'open items wrong' END AS total
FROM "slfiles/slitem.m";
SELECT CASE WHEN count(*) = 0 THEN 'balances match the items' ELSE 'balances differ' END AS balances
FROM (SELECT customer, sum(base_amt - vat_amt) AS net FROM "slfiles/slitem.m" GROUP BY customer) o
JOIN "slfiles/slcust.m" s ON rtrim(s.customer) = rtrim(o.customer)
WHERE abs(s.amount_817 - o.net) > 0.005 OR abs(s.amount_825 - o.net) > 0.005;
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN count(*) = 0 THEN 'every page posted' ELSE 'pages left unposted' END AS pages
FROM "slfiles/slinv.m" WHERE fa_letter <> 'Y';
SELECT CASE WHEN abs(m.current_balance - 203.5) < 0.005
            THEN 'control account carries the gross total' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1100';
SELECT CASE WHEN abs(m.current_balance + 33.5) < 0.005
            THEN 'VAT account carries the VAT' ELSE 'VAT account wrong' END AS vat
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '2200';
