UPDATE "cbfiles/cbbank.m" SET rec_suspense = '1210', pay_suspense = '1200' WHERE rtrim(bank) = 'BANK1';
SELECT CASE WHEN count(*) = 1 THEN 'suspense set' ELSE 'suspense not set' END AS bank
FROM "cbfiles/cbbank.m" WHERE rec_suspense = '1210';
