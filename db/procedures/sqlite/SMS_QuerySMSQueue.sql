-- Due: ready or waiting for retry, not dead, and its send time reached.
SELECT SMSQID, Created, DTReceived, Source, MessageID, ParentID, DataCoding,
       Content, FromAddress, FromName, ToAddress, Subject, Body, RawData,
       Direction, Connector, SendDT, Status, StatusName, LastError, Segment,
       Retries, ECL
FROM SMSQueueView
WHERE Direction = :Direction
  AND Status IN (0, 2) AND IsDead = 0
  AND (SendDT IS NULL OR SendDT <= datetime('now', 'localtime'))
ORDER BY SMSQID;
