-- The recipient addresses of the transaction log for the filter's pick list.
SELECT DISTINCT ToAddress AS Value, ToAddress AS Caption FROM TransLog
WHERE ToAddress IS NOT NULL AND ToAddress <> ''
ORDER BY ToAddress;
