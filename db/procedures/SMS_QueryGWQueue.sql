-- Due: pending or waiting for retry and not dead; items held by a POP3
-- session are not due.
SELECT GWQID, Created, DTReceived, Source, MessageID, Content, FromAddress,
       FromName, ToAddress, Subject, Body, Direction, RawData, Transport,
       Status, StatusName, Retries, LastTry
FROM GWQueueView
WHERE Direction = :Direction AND Status IN (0, 2) AND IsDead = 0
ORDER BY GWQID;
