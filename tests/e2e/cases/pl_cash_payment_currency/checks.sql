SELECT CASE WHEN count(*) = 1 AND max(rtrim(c.currency)) = 'USD' AND abs(max(c.cash_value) - 270) < 0.005
                 AND max(rtrim(m.trn_currency)) = 'EUR' AND abs(max(m.trn_amount) - 225) < 0.005
                 AND abs(max(m.bank_amount) - 180) < 0.005 AND max(c.post_flag) = 'Y'
            THEN 'batch row in dollars, extension in euros' ELSE 'batch row wrong' END AS batch_row
FROM "plfiles/plcash.m" c JOIN "plfiles/plcashmc.m" m ON substr(m.base_key, 1, 6) = c.batch;
SELECT CASE WHEN count(*) = 1 AND max(status) = 'C' AND abs(max(os_base)) < 0.005 AND abs(max(os_trans)) < 0.005
            THEN 'dollar invoice settled' ELSE 'dollar invoice wrong' END AS dollar_invoice
FROM "plfiles/plitem.m" WHERE rtrim(item_ref) = 'U201';
SELECT CASE WHEN count(*) = 1 AND max(i.status) = 'O' AND abs(max(i.os_base) + 80) < 0.005
                 AND abs(max(i.os_trans) + 120) < 0.005 AND max(rtrim(m.trn_currency)) = 'EUR'
                 AND abs(max(m.trn_uamount) + 100) < 0.005
                 AND abs(max(m.trn_uamount) / max(m.trn_amount) - max(i.os_base) / max(i.base_amt)) < 0.000001
            THEN 'euro invoice half paid in both currencies' ELSE 'euro invoice wrong' END AS euro_invoice
FROM "plfiles/plitem.m" i JOIN "plfiles/plitemmc.m" m ON rtrim(substr(m.base_key, 9, 10)) = rtrim(i.item_ref)
WHERE rtrim(i.item_ref) = 'E202';
SELECT CASE WHEN count(*) = 1 AND max(i.item_type) = 'PMT' AND max(i.status) = 'C'
                 AND abs(max(i.base_amt) - 180) < 0.005 AND abs(max(i.trans_amt) - 270) < 0.005
                 AND max(rtrim(i.currency)) = 'USD' AND max(m.mc_extension) = 'Y'
                 AND max(rtrim(m.trn_currency)) = 'EUR' AND abs(max(m.trn_amount) - 225) < 0.005
            THEN 'payment item in pounds, dollars and euros' ELSE 'payment item wrong' END AS payment_item
FROM "plfiles/plitem.m" i JOIN "plfiles/plitemmc.m" m ON rtrim(substr(m.base_key, 9, 10)) = rtrim(i.item_ref)
WHERE rtrim(i.supplier) = 'SUPPUS' AND rtrim(i.item_ref) LIKE 'PC%';
SELECT CASE WHEN count(*) = 2
                 AND sum(CASE WHEN rtrim(substr(xref_key, 24, 10)) = 'U201' AND rtrim(currency_1) = 'EUR'
                                   AND abs(amount_1 - 125) < 0.005 AND rtrim(currency_2) = 'USD'
                                   AND abs(amount_2 - 150) < 0.005 THEN 1
                              WHEN rtrim(substr(xref_key, 24, 10)) = 'E202' AND rtrim(currency_1) = 'EUR'
                                   AND abs(amount_1 - 100) < 0.005 AND rtrim(currency_2) = 'EUR'
                                   AND abs(amount_2 - 100) < 0.005 THEN 1 ELSE 0 END) = 2
            THEN 'cross-references in euros and the items'' currencies' ELSE 'cross-references wrong' END AS xref
FROM "plfiles/plxrefmc.m";
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(sum(CASE WHEN rtrim(nominal_code) = '2100' THEN current_balance ELSE 0 END) - 176) < 0.005
                 AND abs(sum(CASE WHEN rtrim(nominal_code) = '1200' THEN current_balance ELSE 0 END) + 180) < 0.005
                 AND abs(sum(CASE WHEN rtrim(nominal_code) = '7100' THEN current_balance ELSE 0 END) - 4) < 0.005
            THEN 'creditors 176, bank 180, exchange 4' ELSE 'nominal accounts wrong' END AS accounts
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN count(*) = 1 THEN 'one cash-book line' ELSE 'cash book wrong' END AS cashbook
FROM "cbfiles/cbtran.m";
