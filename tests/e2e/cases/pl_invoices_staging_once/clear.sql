-- The demo company's own staged invoices are not this case's.
DELETE FROM "plfiles/plisqlh.m";
DELETE FROM "plfiles/plisqld.m";
