-- Key and status arrive as text. Every change records the attempt time;
-- retry (2) counts an attempt.
UPDATE GWQueue
SET Status = CAST(CAST(:Status AS VARCHAR) AS SMALLINT),
    LastTry = LOCALTIMESTAMP(0),
    Retries = Retries + CASE WHEN CAST(CAST(:Status AS VARCHAR) AS SMALLINT) = 2 THEN 1 ELSE 0 END
WHERE GWQID = CAST(CAST(:ItemID AS VARCHAR) AS INTEGER);
