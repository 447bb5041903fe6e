#!/usr/bin/env python3
# Writes JRN200.TXT (200 balanced journals in fixed columns, 2 to 35 lines
# each, so that journals run over several pages on both row layouts) and
# checks.sql (the nominal balances the journals must leave, as plain SQL).
import random

rng = random.Random(20260110)
lines, totals = [], {}
for j in range(1, 201):
    lines.append('H' + f'E{j:04d}'.ljust(10) + '10/01/26' + f'Journal {j}'.ljust(20) + ' ' + '   ' + '01')
    n = rng.choice([1, 1, 2, 3, 12, 34])
    amounts = [rng.randint(1, 500000) for _ in range(n)]
    entries = [(f'{5000 + rng.randint(0, 99)}', a) for a in amounts]
    entries.append((f'{5000 + rng.randint(0, 99)}', -sum(amounts)))
    for code, cents in entries:
        totals[code] = totals.get(code, 0) + cents
        value = f'{cents / 100:.2f}'
        lines.append('D' + code.ljust(16) + f'line of journal {j}'.ljust(20)[:20] + '   ' + value.rjust(20))
with open('JRN200.TXT', 'w') as f:
    f.write('\n'.join(lines) + '\n')
values = ',\n  '.join(f"('{c}', {t / 100:.2f})" for c, t in sorted(totals.items()))
with open('checks.sql', 'w') as f:
    f.write(f'''WITH e(code, amount) AS (VALUES
  {values})
SELECT CASE WHEN count(*) = 0 THEN 'balances equal the journal lines' ELSE 'balances differ' END AS balances
FROM "nlfiles/nlmast.m" m LEFT JOIN e ON e.code = rtrim(m.nominal_code)
WHERE abs(m.current_balance - coalesce(e.amount, 0)) > 0.005;
SELECT CASE WHEN count(*) = 0 THEN 'no journal left unposted' ELSE 'journals left unposted' END AS left_over
FROM "nlfiles/nljrn.m";
SELECT CASE WHEN count(*) = 200 THEN 'every journal registered posted' ELSE 'register wrong' END AS register
FROM "nlfiles/nljreg.m" WHERE state = 'P';
''')
