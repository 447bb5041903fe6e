SELECT CASE WHEN count(*) = 0 THEN 'bills carry each invoice with its charges' ELSE 'bills differ from the invoices' END AS carried
FROM (SELECT substr(document, 7, 8) AS customer, substr(document, 15, 10) AS invoice, doc_value AS gross
      FROM "slfiles/slinv.m" WHERE line_no = '/001') i
LEFT JOIN (SELECT substr(cust_doc, 1, 8) AS customer, substr(cust_doc, 9, 10) AS invoice, sum(amount) AS billed
           FROM "cmfiles/cmletts.m" GROUP BY substr(cust_doc, 1, 8), substr(cust_doc, 9, 10)) b
  ON rtrim(b.customer) = rtrim(i.customer) AND rtrim(b.invoice) = rtrim(i.invoice)
WHERE rtrim(i.customer) <> 'CUST03' AND (b.billed IS NULL OR abs(b.billed - i.gross) > 0.005);
SELECT CASE WHEN count(*) = 4 AND abs(sum(amount) - 1010) < 0.005 AND max(amount) < 400.005
            THEN 'bills split at the maximum' ELSE 'bills not split' END AS split
FROM "cmfiles/cmletts.m" WHERE rtrim(substr(cust_doc, 1, 8)) = 'CUST01';
SELECT CASE WHEN count(*) = 6 AND abs(sum(os_trans) - 1090.8) < 0.005
            THEN 'one bill item per bill' ELSE 'bill items wrong' END AS items
FROM "slfiles/slitem.m" WHERE substr(item_ref, 1, 2) = 'CP';
SELECT CASE WHEN count(*) = 2 AND abs(sum(os_trans)) < 0.005
            THEN 'invoice items closed at zero' ELSE 'invoice items open' END AS own
FROM "slfiles/slitem.m" WHERE substr(item_ref, 1, 2) <> 'CP' AND rtrim(customer) <> 'CUST03';
SELECT CASE WHEN count(*) = 1 AND abs(sum(os_trans) - 120) < 0.005
            THEN 'instalment customer keeps an open item' ELSE 'instalment customer wrong' END AS third
FROM "slfiles/slitem.m" WHERE rtrim(customer) = 'CUST03';
SELECT CASE WHEN abs(m.current_balance + 10.8) < 0.005
            THEN 'charges invoiced' ELSE 'charges missing' END AS charges
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '4900';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - 120) < 0.005
            THEN 'control account cleared of the bills' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1100';
SELECT CASE WHEN abs(a.current_balance - 545.4) < 0.005 AND abs(u.current_balance - 545.4) < 0.005
            THEN 'bill accounts carry the bills' ELSE 'bill accounts wrong' END AS accounts
FROM "nlfiles/nlmast.m" a, "nlfiles/nlmast.m" u
WHERE rtrim(a.nominal_code) = '1210' AND rtrim(u.nominal_code) = '1220';
