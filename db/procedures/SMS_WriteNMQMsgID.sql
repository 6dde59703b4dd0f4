-- A pair written again takes the new message.
INSERT INTO NMQ (TargetAddress, Counter, MessageID)
VALUES (CASE WHEN substr(:TargetAddress, 1, 1) = '+' THEN substr(:TargetAddress, 2)
             ELSE :TargetAddress END, :Counter, :MessageID)
ON CONFLICT (TargetAddress, Counter)
DO UPDATE SET MessageID = excluded.MessageID, Written = excluded.Written;
