-- Retry (2) counts an attempt; an empty SendDT, LastError or Subject keeps
-- the stored value.
UPDATE SMSQueue
SET Status = :Status,
    SendDT = COALESCE(datetime(:SendDT), SendDT),
    LastError = COALESCE(NULLIF(:LastError, ''), LastError),
    Subject = COALESCE(NULLIF(:Subject, ''), Subject),
    Retries = Retries + CASE WHEN CAST(:Status AS INTEGER) = 2 THEN 1 ELSE 0 END
WHERE SMSQID = :ItemID;
