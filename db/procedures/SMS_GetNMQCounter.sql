-- Hands out the next counter of an address, 1 to 999 and round again. The
-- upsert locks the row of the address until the transaction ends, so two callers
-- never get the same number. A leading "+" does not make another address:
-- replies arrive from the number without it. One statement, so that a batch
-- runs it without a savepoint of its own.
INSERT INTO NMQCounter (TargetAddress, Counter)
VALUES (CASE WHEN substr(:TargetAddress, 1, 1) = '+' THEN substr(:TargetAddress, 2)
             ELSE :TargetAddress END, 1)
ON CONFLICT (TargetAddress) DO UPDATE SET Counter = NMQCounter.Counter % 999 + 1
RETURNING Counter;
