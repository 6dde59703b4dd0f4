-- Every item of a category and name, oldest first: the value of a setting is
-- the first row, a list is all of them.
SELECT ConfID, ConfCat, ConfName, ConfValue
FROM Configuration
WHERE ConfCat = CAST(:ConfCat AS VARCHAR) AND ConfName = CAST(:ConfName AS VARCHAR)
ORDER BY ConfID;
