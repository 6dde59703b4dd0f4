-- Retry (2) counts an attempt; an empty SendDT, LastError or Subject keeps
-- the stored value.
UPDATE SMSQueue
SET Status = CAST(:Status AS SMALLINT),
    SendDT = COALESCE(CAST(NULLIF(CAST(:SendDT AS VARCHAR), '') AS TIMESTAMP(0)), SendDT),
    LastError = COALESCE(CAST(NULLIF(CAST(:LastError AS VARCHAR), '') AS SMALLINT), LastError),
    Subject = COALESCE(NULLIF(CAST(:Subject AS VARCHAR), ''), Subject),
    Retries = Retries + CASE WHEN CAST(:Status AS SMALLINT) = 2 THEN 1 ELSE 0 END
WHERE SMSQID = :ItemID;
