-- The entries of the message in that direction whose recipient is ToAddress,
-- or one of the ";"-separated recipients in it. An empty TransDT keeps the
-- stored one.
UPDATE TransLog
SET Status = CAST(:Status AS SMALLINT),
    TransDT = COALESCE(CAST(NULLIF(CAST(:TransDT AS VARCHAR), '') AS TIMESTAMP(0)), TransDT),
    Cost = CAST(CAST(:Cost AS VARCHAR) AS NUMERIC(19, 4))
WHERE MessageID = :MessageID
  AND Direction = :Direction
  AND (ToAddress = :ToAddress
       OR strpos(';' || CAST(:ToAddress AS VARCHAR) || ';', ';' || ToAddress || ';') > 0);
