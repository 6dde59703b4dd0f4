DELETE FROM Configuration
WHERE ConfCat = CAST(:ConfCat AS VARCHAR) AND ConfName = CAST(:ConfName AS VARCHAR);
