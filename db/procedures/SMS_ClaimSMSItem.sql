-- Marks a due outbound item in flight (Queued) for the pass that claims it.
-- No row changes when it is no longer due: sent, dead, or claimed already.
UPDATE SMSQueue SET Status = 1
WHERE SMSQID = :ItemID AND Direction = 'O'
  AND (Status = 0 OR (Status = 2 AND Retries < 5));
