-- The entries of the message in that direction whose recipient is ToAddress,
-- or one of the ";"-separated recipients in it. An empty TransDT keeps the
-- stored one.
UPDATE TransLog
SET Status = :Status,
    TransDT = COALESCE(datetime(:TransDT), TransDT),
    Cost = CAST(:Cost AS TEXT)
WHERE MessageID = :MessageID
  AND Direction = :Direction
  AND (ToAddress = :ToAddress
       OR instr(';' || :ToAddress || ';', ';' || ToAddress || ';') > 0);
