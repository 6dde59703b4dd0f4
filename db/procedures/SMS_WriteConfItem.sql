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
