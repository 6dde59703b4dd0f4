-- The mail gateway's relay claims up to Limit outbound items that are due
-- (waiting, or waiting for retry and not dead, RetryMinutes after the last
-- attempt) under its pass's Token and gets them back.
UPDATE GWQueue
SET Status = 3, SessionID = :Token, LockDT = LOCALTIMESTAMP(0)
WHERE GWQID IN (
    SELECT GWQID FROM GWQueue
    WHERE Direction = 'O'
      AND (Status = 0
           OR (Status = 2 AND Retries < 5
               AND (LastTry IS NULL
                    OR LastTry <= LOCALTIMESTAMP(0) - make_interval(mins => CAST(:RetryMinutes AS INTEGER)))))
    ORDER BY GWQID
    LIMIT :Limit
    FOR UPDATE SKIP LOCKED);
SELECT GWQID, DTReceived, Source, MessageID, Content, FromAddress, FromName,
       ToAddress, Subject, Body, Retries
FROM GWQueue
WHERE Status = 3 AND SessionID = :Token
ORDER BY GWQID;
