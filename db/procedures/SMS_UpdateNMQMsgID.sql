UPDATE NMQ SET MessageID = :MessageID
WHERE TargetAddress = CASE WHEN substr(:TargetAddress, 1, 1) = '+' THEN substr(:TargetAddress, 2)
                           ELSE :TargetAddress END
  AND Counter = :Counter;
