SELECT CASE WHEN count(*) = 6000 AND count(DISTINCT supplier) = 6000
            THEN 'every supplier once' ELSE 'suppliers wrong' END AS suppliers
FROM "plfiles/plsupp.m" WHERE supplier LIKE 'N0%';
