-- The list shows the status as text ("Dead" for a dead item) in Status and
-- keeps the number in StatusCode.
SELECT SMSQID, Created, DTReceived, Source, MessageID, ParentID, DataCoding,
       Content, FromAddress, FromName, ToAddress, Subject, Body, RawData,
       Direction, Connector, SendDT, StatusName AS Status, Status AS StatusCode,
       StatusName, LastError, Segment, Retries, ECL
FROM SMSQueueView
WHERE Direction = :Direction
ORDER BY SMSQID;
