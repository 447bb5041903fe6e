SELECT CASE WHEN count(*) = 3 AND abs(sum(amount) - 900) < 0.005 AND abs(max(amount) - 400) < 0.005
                 AND abs(min(amount) - 100) < 0.005 AND min(series_no) = '001' AND max(series_no) = '003'
                 AND min(letter_no) = '000042' AND max(letter_no) = '000044'
            THEN 'three bills split at the maximum' ELSE 'bills wrong' END AS bills
FROM "cmfiles/cmpllet.m" WHERE rtrim(substr(supp_doc, 1, 8)) = 'BILL01';
SELECT CASE WHEN count(*) = 3 AND abs(sum(os_trans) + 900) < 0.005 AND abs(sum(trans_amt) + 900) < 0.005
                 AND min(item_type) = 'COP' AND max(item_type) = 'COP' AND min(status) = 'O'
                 AND min(rtrim(control_acc)) = '2150' AND max(rtrim(control_acc)) = '2150'
            THEN 'one CP item per bill' ELSE 'bill items wrong' END AS items
FROM "plfiles/plitem.m" WHERE substr(item_ref, 1, 2) = 'CP';
SELECT CASE WHEN count(*) = 1 AND min(status) = 'C' AND abs(sum(os_trans)) < 0.005 AND abs(sum(trans_amt) + 900) < 0.005
            THEN 'invoice item closed' ELSE 'invoice item open' END AS own
FROM "plfiles/plitem.m" WHERE rtrim(supplier) = 'BILL01' AND substr(item_ref, 1, 2) <> 'CP';
SELECT CASE WHEN count(*) = 3 AND abs(sum(amount1) - 900) < 0.005 AND abs(sum(amount2) + 900) < 0.005
                 AND min(rtrim(account1)) = '2100' AND min(rtrim(account2)) = '2150'
            THEN 'an audit row per bill' ELSE 'audit rows wrong' END AS audit
FROM "cmfiles/cmpltaud.m";
SELECT CASE WHEN count(*) = 6 AND sum(CASE WHEN item_type = 'INV' THEN 1 ELSE 0 END) = 3
                 AND sum(CASE WHEN item_type = 'COP' THEN 1 ELSE 0 END) = 3
            THEN 'cross-references both ways' ELSE 'cross-references wrong' END AS xref
FROM "plfiles/plxref.m" WHERE rtrim(supplier) = 'BILL01';
SELECT CASE WHEN count(*) = 1 AND min(status) = 'O' AND abs(sum(os_trans) + 300) < 0.005
            THEN 'refusing supplier keeps its open item' ELSE 'refusing supplier wrong' END AS refused
FROM "plfiles/plitem.m" WHERE rtrim(supplier) = 'BILL02';
SELECT CASE WHEN count(*) = 0 THEN 'refusing supplier has no bills' ELSE 'refusing supplier has bills' END AS none
FROM "cmfiles/cmpllet.m" WHERE rtrim(substr(supp_doc, 1, 8)) = 'BILL02';
SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) - 300) < 0.005 AND abs(sum(open_amount) - 300) < 0.005
            THEN 'refusing supplier has its schedule' ELSE 'schedule wrong' END AS schedule
FROM "cmfiles/cmilett.m" WHERE substr(letter_key, 1, 1) = 'P' AND rtrim(substr(letter_key, 2, 8)) = 'BILL02';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(c.current_balance + 300) < 0.005 AND abs(b.current_balance + 900) < 0.005
            THEN 'bills moved to the bill account' ELSE 'bill account wrong' END AS moved
FROM "nlfiles/nlmast.m" c, "nlfiles/nlmast.m" b
WHERE rtrim(c.nominal_code) = '2100' AND rtrim(b.nominal_code) = '2150';
