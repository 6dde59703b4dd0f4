-- The statuses of the transaction log with their names; entries without a
-- status offer nothing to choose.
SELECT DISTINCT t.Status AS Value, COALESCE(s.StatusName, '') AS Caption
FROM TransLog t LEFT JOIN TransLogStatus s ON t.Status = s.StatusNum
WHERE t.Status IS NOT NULL
ORDER BY Value;
