-- The sender addresses of the transaction log for the filter's pick list.
SELECT DISTINCT FromAddress AS Value, FromAddress AS Caption FROM TransLog
WHERE FromAddress IS NOT NULL AND FromAddress <> ''
ORDER BY FromAddress;
