-- Removes the item only while it is still dead; no row changed means it was
-- revived or removed meanwhile. Its cached part goes with it.
DELETE FROM SMSQueue
WHERE SMSQID = :ItemID
  AND SMSQID IN (SELECT SMSQID FROM SMSQueueView WHERE SMSQID = :ItemID AND IsDead = 1);
