-- Every network of the transaction log, the empty one for entries without.
SELECT DISTINCT COALESCE(Network, '') AS Value, COALESCE(Network, '') AS Caption FROM TransLog
ORDER BY Value;
