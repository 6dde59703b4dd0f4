-- A cleared record (32 zeros) answers nothing.
SELECT MessageID FROM NMQ
WHERE TargetAddress = CASE WHEN substr(:TargetAddress, 1, 1) = '+' THEN substr(:TargetAddress, 2)
                           ELSE :TargetAddress END
  AND Counter = :Counter
  AND MessageID <> '00000000000000000000000000000000';
