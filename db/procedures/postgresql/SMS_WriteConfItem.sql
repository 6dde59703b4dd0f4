-- Two writers of the same new setting must not both add a row: writers of
-- one category and name take turns until the transaction ends.
SELECT pg_advisory_xact_lock(hashtext(CAST(:ConfCat AS VARCHAR) || chr(10) || CAST(:ConfName AS VARCHAR)));
-- A setting (NoUpdate 0) is one row: its value is replaced, or the row is
-- added when there is none yet. A list entry (NoUpdate not 0) is always a
-- row of its own beside the others of its category and name.
UPDATE Configuration
SET ConfValue = CAST(:ConfValue AS VARCHAR)
WHERE ConfCat = CAST(:ConfCat AS VARCHAR) AND ConfName = CAST(:ConfName AS VARCHAR)
  AND CAST(:NoUpdate AS SMALLINT) = 0;
INSERT INTO Configuration (ConfCat, ConfName, ConfValue)
SELECT CAST(:ConfCat AS VARCHAR), CAST(:ConfName AS VARCHAR), CAST(:ConfValue AS VARCHAR)
WHERE CAST(:NoUpdate AS SMALLINT) <> 0
   OR NOT EXISTS (SELECT 1 FROM Configuration
                  WHERE ConfCat = CAST(:ConfCat AS VARCHAR) AND ConfName = CAST(:ConfName AS VARCHAR));
