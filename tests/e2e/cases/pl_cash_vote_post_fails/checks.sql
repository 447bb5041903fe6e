SELECT CASE WHEN sum(CASE WHEN item_ref IN ('E00001', 'E00002', 'E00003', 'E00006') AND status = 'O'
                               AND abs(os_trans - trans_amt) < 0.005 THEN 1 ELSE 0 END) = 4
             AND sum(CASE WHEN item_type <> 'INV' THEN 1 ELSE 0 END) = 0
            THEN 'items untouched' ELSE 'items changed' END AS items
FROM "plfiles/plitem.m";
SELECT CASE WHEN abs(max(balance)) < 0.005 THEN 'bank untouched' ELSE 'bank moved' END AS bank
FROM "cbfiles/cbbank.m" WHERE bank LIKE 'BANK1%';
SELECT CASE WHEN abs(m.current_balance + i.gross) < 0.005
            THEN 'control account carries the invoices only' ELSE 'control account wrong' END AS control
FROM "nlfiles/nlmast.m" m,
     (SELECT sum(doc_value) AS gross FROM "plfiles/plinv.m" WHERE page_no = '001') i
WHERE rtrim(m.nominal_code) = '2100';
SELECT CASE WHEN abs(current_balance) < 0.005 THEN 'bank account untouched' ELSE 'bank account posted' END AS nlbank
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '1200';
SELECT CASE WHEN count(*) > 0 AND sum(CASE WHEN post_flag = 'Y' THEN 1 ELSE 0 END) = 0
            THEN 'batch still unposted' ELSE 'batch rows posted' END AS rows
FROM "plfiles/plcash.m";
SELECT CASE WHEN sum(CASE WHEN posted = 'Y' THEN 1 ELSE 0 END) = 0 AND count(*) = 4
            THEN 'vote entries unposted' ELSE 'vote entries posted' END AS entries
FROM "nlfiles/vlbatch.m";
SELECT CASE WHEN count(*) = 4 AND sum(abs(current_balance)) < 0.005
            THEN 'vote ledger untouched' ELSE 'vote ledger posted' END AS votes
FROM "vlfiles/nl/nlmast.m";
