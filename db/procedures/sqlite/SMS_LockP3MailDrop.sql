-- Gives the session the outbound items of the address that no other session
-- holds (status 4, SessionID, LockDT). A POP3 session lasts at most ten
-- minutes, so a hold older than fifteen belongs to a session that died: its
-- items are taken over unmarked, and nothing of that session is deleted.
-- Writers take turns, so two sessions never get the same item.
UPDATE GWQueue
SET Status = 4, SessionID = :SessionID, LockDT = datetime('now', 'localtime')
WHERE Direction = 'O'
  AND :EmailAddress <> '' AND :SessionID <> ''
  AND lower(ToAddress) = lower(:EmailAddress)
  AND (Status = 0
       OR (Status IN (4, 5, 6) AND SessionID IS NOT :SessionID
           AND (LockDT IS NULL OR LockDT < datetime('now', 'localtime', '-15 minutes'))));
