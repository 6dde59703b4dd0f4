-- The sender names of the transaction log for the filter's pick list.
SELECT DISTINCT FromName AS Value, FromName AS Caption FROM TransLog
WHERE FromName IS NOT NULL AND FromName <> ''
ORDER BY FromName;
