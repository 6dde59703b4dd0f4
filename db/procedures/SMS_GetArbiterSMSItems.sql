-- The inbound SMS items waiting for the rules (status 0), oldest first, at
-- most MaxItems of them.
SELECT SMSQID, Created, DTReceived, Source, MessageID, ParentID, DataCoding,
       Content, FromAddress, FromName, ToAddress, Subject, Body, RawData,
       Direction, Connector, SendDT, Status, LastError, Segment, Retries
FROM SMSQueue
WHERE Direction = 'I' AND Status = 0
ORDER BY SMSQID
LIMIT :MaxItems;
