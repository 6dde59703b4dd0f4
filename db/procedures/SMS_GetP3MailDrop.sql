-- The items of the address held by the session, in a fixed order for the
-- whole session.
SELECT GWQID, DTReceived, Subject, Content, MessageID, FromName, FromAddress,
       ToAddress, Status
FROM GWQueue
WHERE SessionID = CAST(:SessionID AS VARCHAR)
  AND lower(ToAddress) = lower(CAST(:EmailAddress AS VARCHAR))
  AND Status IN (4, 5, 6)
ORDER BY GWQID;
