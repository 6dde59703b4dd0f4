-- What the message size and the unique id need: the header fields and the
-- length of the body in characters, without the body itself.
SELECT GWQID, DTReceived, Subject, Content, MessageID, FromName, FromAddress,
       ToAddress, COALESCE(length(Body), 0) AS BodyLength
FROM GWQueue
WHERE GWQID = :GWQID AND Status = 4 AND SessionID IS NOT NULL;
