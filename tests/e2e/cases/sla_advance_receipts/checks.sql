SELECT CASE WHEN sum(CASE WHEN item_type = 'CSH' AND open_indicator = 'O' AND abs(os_trans + 500) < 0.005
                               AND rtrim(customer) = 'CUST01' AND rtrim(item_ref) = 'ADV1' THEN 1
                          WHEN item_type = 'CSH' AND open_indicator = 'O' AND abs(os_trans + 200) < 0.005
                               AND rtrim(customer) = 'CUST02' AND rtrim(item_ref) = 'ADV2' THEN 1
                          ELSE 0 END) = 2
            THEN 'advances are open items' ELSE 'advance items wrong' END AS items
FROM "slfiles/slitem.m";
SELECT CASE WHEN count(*) = 2 THEN 'advances marked' ELSE 'advance markers wrong' END AS marked
FROM "slfiles/slitema.m" WHERE advance_flag = 'A';
SELECT CASE WHEN abs(sum(current_balance)) < 0.005 THEN 'ledger balances to zero' ELSE 'ledger out of balance' END AS ledger
FROM "nlfiles/nlmast.m";
SELECT CASE WHEN abs(m.current_balance - 700) < 0.005 THEN 'bank carries the advances' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" m WHERE rtrim(m.nominal_code) = '1200';
SELECT CASE WHEN count(*) = 0 THEN 'second batch left unposted' ELSE 'second batch posted' END AS second
FROM "slfiles/slitem.m" WHERE rtrim(item_ref) IN ('ADV3', 'ADV4');
SELECT CASE WHEN sum(CASE WHEN batch = 'A00001' AND post_flag = 'Y' THEN 1
                          WHEN batch = 'A00002' AND post_flag = 'N' THEN 1 ELSE 0 END) = 4
            THEN 'posted flags right' ELSE 'posted flags wrong' END AS flags
FROM "slfiles/slcash.m";
