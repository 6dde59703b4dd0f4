-- The list shows the status as text ("Dead" for a dead item) in Status and
-- keeps the number in StatusCode.
SELECT GWQID, Created, DTReceived, Source, MessageID, Content, FromAddress,
       FromName, ToAddress, Subject, Body, Direction, RawData, Transport,
       StatusName AS Status, Status AS StatusCode, StatusName, Retries, LastTry
FROM GWQueueView
WHERE Direction = :Direction
ORDER BY GWQID;
