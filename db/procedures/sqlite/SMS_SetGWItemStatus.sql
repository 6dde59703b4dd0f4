-- Key and status arrive as text. Every change records the attempt time;
-- retry (2) counts an attempt.
UPDATE GWQueue
SET Status = :Status,
    LastTry = datetime('now', 'localtime'),
    Retries = Retries + CASE WHEN CAST(:Status AS INTEGER) = 2 THEN 1 ELSE 0 END
WHERE GWQID = :ItemID;
