-- An item that the upstream server refused: one attempt more, then it waits
-- for the retry (dead after five).
UPDATE GWQueue
SET Status = 2, Retries = Retries + 1, LastTry = LOCALTIMESTAMP(0), SessionID = NULL, LockDT = NULL
WHERE GWQID = :ItemID AND Status = 3 AND SessionID = :Token;
