-- The next due items after AfterID (0: from the start), oldest first, at most
-- MaxItems of them: a poll takes a large queue in turns, each turn going on
-- from the last item of the one before. Due as in SMS_QuerySMSQueue, written
-- so that the index of due items serves it in order. The fields a sender
-- needs, from the table itself: a due item is never dead, and no status
-- name is looked up for each of a busy queue's scans.
SELECT SMSQID, MessageID, Source, Content, FromName, ToAddress, Subject, Body,
       Status, Retries
FROM SMSQueue
WHERE Direction = :Direction
  AND (Status = 0 OR (Status = 2 AND Retries < 5))
  AND SMSQID > :AfterID
  AND (SendDT IS NULL OR SendDT <= datetime('now', 'localtime'))
ORDER BY SMSQID
LIMIT :MaxItems;
