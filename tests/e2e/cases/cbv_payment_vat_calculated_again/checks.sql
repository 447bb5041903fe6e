SELECT CASE WHEN abs(current_balance - 20) < 0.005 THEN 'standard VAT calculated again' ELSE 'standard VAT wrong' END AS standard
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '2200';
SELECT CASE WHEN abs(current_balance - 5) < 0.005 THEN 'lower VAT calculated again' ELSE 'lower VAT wrong' END AS lower_rate
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '2201';
SELECT CASE WHEN abs(current_balance + 225) < 0.005 THEN 'bank credited by the total' ELSE 'bank wrong' END AS bank
FROM "nlfiles/nlmast.m" WHERE rtrim(nominal_code) = '1200';
SELECT CASE WHEN count(*) = 1 THEN 'control row y' ELSE 'control row wrong' END AS control
FROM "cbfiles/cbbatch.m" WHERE batch_no = '00000001' AND rtrim(doc_no) = '' AND post_state = 'y';
