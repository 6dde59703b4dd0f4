-- Marks the due outbound items among ItemIDs (their SMSQIDs, separated by
-- ",") in flight (Queued) for the pass that claims them, and gives back the
-- SMSQIDs it marked. An item no longer due (sent, dead, or claimed already)
-- is left alone and not given.
UPDATE SMSQueue SET Status = 1
WHERE SMSQID = ANY (CAST(string_to_array(CAST(:ItemIDs AS VARCHAR), ',') AS INTEGER[]))
  AND Direction = 'O'
  AND (Status = 0 OR (Status = 2 AND Retries < 5))
RETURNING SMSQID;
