SELECT CASE WHEN count(*) = 1 AND max(i.open_indicator) = 'C' AND abs(max(i.os_base)) < 0.005
                 AND abs(max(m.trn_uamount)) < 0.005
            THEN 'credit note refunded in both currencies' ELSE 'credit note wrong' END AS items
FROM "slfiles/slitem.m" i JOIN "slfiles/slitemmc.m" m ON rtrim(substr(m.base_key, 9, 10)) = rtrim(i.item_ref)
WHERE rtrim(i.item_ref) = 'CN1';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance + 19.2) < 0.005 THEN 'refund bank paid 19.20 pounds' ELSE 'refund bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1201';
SELECT CASE WHEN count(*) = 1 AND max(post_flag) = 'Y' AND max(rtrim(reference)) = '000100'
            THEN 'refund row posted with its cheque' ELSE 'refund row wrong' END AS rows
FROM "slfiles/slrefd.m";
