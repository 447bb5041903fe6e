SELECT CASE WHEN sum(CASE WHEN item_ref IN ('E00001', 'E00003', 'E00006') AND status = 'C' AND os_trans = 0 THEN 1
                          WHEN item_ref = 'E00002' AND status = 'O' AND abs(os_trans + 3.50) < 0.005 THEN 1
                          ELSE 0 END) = 4
            THEN 'paid items settled' ELSE 'paid items wrong' END AS items
FROM "plfiles/plitem.m" WHERE item_ref IN ('E00001', 'E00002', 'E00003', 'E00006');
SELECT CASE WHEN count(*) = 0 THEN 'outstanding fell by the payments' ELSE 'outstanding wrong' END AS outstanding
FROM (SELECT supplier, sum(doc_value) AS gross FROM "plfiles/plinv.m"
      WHERE page_no = '001' GROUP BY supplier) i
JOIN (SELECT supplier, -sum(os_trans) AS open FROM "plfiles/plitem.m" GROUP BY supplier) o
  ON o.supplier = i.supplier
JOIN (SELECT supplier, sum(cash_value) AS paid FROM "plfiles/plcash.m" GROUP BY supplier) p
  ON p.supplier = i.supplier
WHERE abs(o.open - (i.gross - p.paid)) > 0.005;
SELECT CASE WHEN count(*) = 3 AND abs(sum(t.amount) + 48) < 0.005 AND abs(max(b.balance) + 48) < 0.005
            THEN 'cash book took the payments' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m" t, "cbfiles/cbbank.m" b WHERE b.bank LIKE 'BANK1%';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance + i.gross - 48) < 0.005
            THEN 'control account carries invoices less payments' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m,
     (SELECT sum(doc_value) AS gross FROM "plfiles/plinv.m" WHERE page_no = '001') i
WHERE rtrim(m.nominal_code) = '2100';
SELECT CASE WHEN count(*) = 0 THEN 'every batch row posted' ELSE 'batch rows left unposted' END AS rows
FROM "plfiles/plcash.m" WHERE post_flag <> 'Y';
