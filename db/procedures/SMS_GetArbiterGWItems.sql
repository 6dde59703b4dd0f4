-- Users' e-mail waiting for the rules: inbound gateway items (direction
-- "I") that are pending, oldest first, at most MaxItems of them. The
-- system's own outgoing mail (direction "O") is never among them.
SELECT GWQID, Created, DTReceived, Source, MessageID, Content, FromAddress,
       FromName, ToAddress, Subject, Body, Direction, RawData, Transport,
       Status, Retries, LastTry
FROM GWQueue
WHERE Direction = 'I' AND Status = 0
ORDER BY GWQID
LIMIT :MaxItems;
