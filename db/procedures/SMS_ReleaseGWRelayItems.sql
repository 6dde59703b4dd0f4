-- Items claimed by a relay pass that did not try them go back to waiting
-- (an empty Token: every claimed item, as after a relay that was killed).
UPDATE GWQueue
SET Status = 0, SessionID = NULL, LockDT = NULL
WHERE Status = 3 AND (SessionID = :Token OR :Token = '');
