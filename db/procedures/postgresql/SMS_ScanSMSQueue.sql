-- The next due items after AfterID (0: from the start), oldest first, at most
-- MaxItems of them: a poll takes a large queue in turns, each turn going on
-- from the last item of the one before. Due as in SMS_QuerySMSQueue, written
-- so that the index of due items serves it in order.
SELECT SMSQID, Created, DTReceived, Source, MessageID, ParentID, DataCoding,
       Content, FromAddress, FromName, ToAddress, Subject, Body, RawData,
       Direction, Connector, SendDT, Status, StatusName, LastError, Segment,
       Retries, ECL
FROM SMSQueueView
WHERE Direction = :Direction
  AND (Status = 0 OR (Status = 2 AND Retries < 5))
  AND SMSQID > :AfterID
  AND (SendDT IS NULL OR SendDT <= LOCALTIMESTAMP(0))
ORDER BY SMSQID
LIMIT :MaxItems;
