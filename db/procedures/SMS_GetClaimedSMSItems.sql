-- The items of a direction in flight (Queued): at a takeover, those claimed
-- by whoever held the queue before.
SELECT SMSQID FROM SMSQueue
WHERE Direction = :Direction AND Status = 1
ORDER BY SMSQID
LIMIT 100000;
