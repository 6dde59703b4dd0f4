-- The oldest and the newest entry of the transaction log (Null when empty).
SELECT MIN(DTCreated) AS Oldest, MAX(DTCreated) AS Newest FROM TransLog;
