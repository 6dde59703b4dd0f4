-- One row, also for an empty queue.
SELECT COALESCE(SUM(CASE WHEN Status = 0 THEN 1 ELSE 0 END), 0) AS Pending,
       COALESCE(SUM(CASE WHEN Status = 2 AND IsDead = 0 THEN 1 ELSE 0 END), 0) AS Retry,
       COALESCE(SUM(IsDead), 0) AS Dead
FROM GWQueueView
WHERE Direction = :Direction;
