-- How many changes the tables of a subject ('Accounts', 'Lookups') have had,
-- as text; no row for a subject that is not counted.
SELECT CAST(Changes AS VARCHAR(20)) AS Changes
FROM ChangeCounts
WHERE Subject = CAST(:Subject AS VARCHAR);
