SELECT CASE WHEN count(DISTINCT rtrim(substr(page_key, 1, 10))) = 200 AND count(*) = 325
                 AND count(DISTINCT page_key) = 325
            THEN 'every journal once' ELSE 'journals wrong' END AS journals
FROM "nlfiles/nljrn.m";
