-- A held item that is not marked for deletion; a marked one is gone for the
-- client.
SELECT GWQID, DTReceived, Subject, Content, MessageID, FromName, FromAddress,
       ToAddress, Body
FROM GWQueue
WHERE GWQID = :GWQID AND Status = 4 AND SessionID IS NOT NULL;
