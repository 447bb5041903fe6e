UPDATE "cbfiles/cbbank.m" SET nl_code = '1200' WHERE bank LIKE 'BANK1%';
