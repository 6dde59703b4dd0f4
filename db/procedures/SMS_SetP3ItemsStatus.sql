-- Sets the status of every item the session holds; with ClearItems (not 0)
-- the hold ends as well.
UPDATE GWQueue
SET Status = :Status,
    SessionID = CASE WHEN :ClearItems <> 0 THEN NULL ELSE SessionID END,
    LockDT = CASE WHEN :ClearItems <> 0 THEN NULL ELSE LockDT END
WHERE SessionID = CAST(:SessionID AS VARCHAR);
