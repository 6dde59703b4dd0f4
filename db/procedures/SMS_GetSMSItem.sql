SELECT SMSQID, Created, DTReceived, Source, MessageID, ParentID, DataCoding,
       Content, FromAddress, FromName, ToAddress, Subject, Body, RawData,
       Direction, Connector, SendDT, Status, StatusName, LastError, Segment,
       Retries, ECL
FROM SMSQueueView
WHERE SMSQID = :SMSQID;
