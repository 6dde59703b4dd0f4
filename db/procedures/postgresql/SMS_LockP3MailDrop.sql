-- Gives the session the outbound items of the address that no other session
-- holds (status 4, SessionID, LockDT). A POP3 session lasts at most ten
-- minutes, so a hold older than fifteen belongs to a session that died: its
-- items are taken over unmarked, and nothing of that session is deleted.
-- A second session waits for the row locks of the first and then sees the
-- rows held, so two sessions never get the same item.
UPDATE GWQueue
SET Status = 4, SessionID = CAST(:SessionID AS VARCHAR), LockDT = LOCALTIMESTAMP(0)
WHERE Direction = 'O'
  AND CAST(:EmailAddress AS VARCHAR) <> '' AND CAST(:SessionID AS VARCHAR) <> ''
  AND lower(ToAddress) = lower(CAST(:EmailAddress AS VARCHAR))
  AND (Status = 0
       OR (Status IN (4, 5, 6) AND SessionID IS DISTINCT FROM CAST(:SessionID AS VARCHAR)
           AND (LockDT IS NULL OR LockDT < LOCALTIMESTAMP(0) - INTERVAL '15 minutes')));
