SELECT CASE WHEN count(*) = 1 AND min(letter_no) = '000045' AND abs(sum(amount) - 100) < 0.005
                 AND coalesce(max(rtrim(bank)), '') = ''
            THEN 'bill raised without a presenting bank' ELSE 'bill of the second run wrong' END AS nobank
FROM "cmfiles/cmpllet.m" WHERE rtrim(substr(supp_doc, 9, 10)) = 'BIL-0100';
SELECT CASE WHEN count(*) = 3 AND min(bank) = '01' THEN 'first bills keep their bank' ELSE 'first bills changed' END AS kept
FROM "cmfiles/cmpllet.m" WHERE rtrim(substr(supp_doc, 9, 10)) = 'BIL-0900';
SELECT CASE WHEN abs(c.current_balance + 400) < 0.005 AND abs(b.current_balance + 1210) < 0.005
            THEN 'each bill moved once' ELSE 'bill account wrong' END AS moved
FROM "nlfiles/nlmast.m" c, "nlfiles/nlmast.m" b
WHERE rtrim(c.nominal_code) = '2100' AND rtrim(b.nominal_code) = '2150';
SELECT CASE WHEN count(*) = 1 AND min(status) = 'O' AND abs(sum(os_trans) + 100) < 0.005
                 AND abs(sum(trans_amt) + 200) < 0.005
            THEN 'a short billing leaves the rest open' ELSE 'short billing wrong' END AS short
FROM "plfiles/plitem.m" WHERE rtrim(supplier) = 'BILL03' AND substr(item_ref, 1, 2) <> 'CP';
SELECT CASE WHEN count(*) = 1 AND abs(sum(amount) - 100) < 0.005
            THEN 'half billed' ELSE 'half billing wrong' END AS half
FROM "cmfiles/cmpllet.m" WHERE rtrim(substr(supp_doc, 1, 8)) = 'BILL03';
