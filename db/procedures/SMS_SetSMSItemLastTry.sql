-- Retry (2) with one attempt left at most: a send whose outcome is unknown
-- may have gone out, so it is not tried again as often as a refused one.
-- The item is dead after its next failure, at five retries as
-- SMS_ScanSMSQueue counts them.
UPDATE SMSQueue
SET Status = 2,
    Retries = CASE WHEN Retries < 4 THEN 4 ELSE Retries + 1 END
WHERE SMSQID = :ItemID;
