-- An item the rules are done with leaves the queue. It fails when the item
-- is no longer there (another rules host took it): what the rules wrote for
-- it must not be kept.
WITH gone AS (DELETE FROM GWQueue WHERE GWQID = :ItemID RETURNING GWQID)
SELECT CAST(CASE WHEN EXISTS (SELECT 1 FROM gone) THEN '1'
                 ELSE 'the item is no longer in the queue' END AS INTEGER);
