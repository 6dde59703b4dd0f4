SELECT GWQID, Created, DTReceived, Source, MessageID, Content, FromAddress,
       FromName, ToAddress, Subject, Body, Direction, RawData, Transport,
       Status, StatusName, Retries, LastTry
FROM GWQueueView
WHERE GWQID = :ItemID;
