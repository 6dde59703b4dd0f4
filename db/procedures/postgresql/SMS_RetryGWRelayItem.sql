-- An item that the upstream server did not take: one attempt more, then it
-- waits for the retry (dead after five). ToAddress, when not empty, holds the
-- recipients still to be tried.
UPDATE GWQueue
SET ToAddress = CASE WHEN :ToAddress = '' THEN ToAddress ELSE :ToAddress END,
    Status = 2, Retries = Retries + 1, LastTry = LOCALTIMESTAMP(0), SessionID = NULL, LockDT = NULL
WHERE GWQID = :ItemID AND Status = 3 AND SessionID = :Token;
