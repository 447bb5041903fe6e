-- The invoices the demo company stages itself are not the ones of this case.
DELETE FROM "plfiles/plisqlh.m";
DELETE FROM "plfiles/plisqld.m";
