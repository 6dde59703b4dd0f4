-- Replaces the value of one item only while it still holds the value the
-- caller read: two processes that encrypt a secret again at the same time
-- never encrypt it twice.
UPDATE Configuration
SET ConfValue = CAST(:NewValue AS VARCHAR)
WHERE ConfID = :ConfID AND ConfValue = CAST(:OldValue AS VARCHAR);
