-- CostID 0 adds a cost item; any other value rewrites that item.
INSERT INTO Costs (CostName, StartTime, EndTime, CostValue, NetworkID, Direction, Enabled)
SELECT CAST(:CostName AS VARCHAR), CAST(:StartTime AS VARCHAR), CAST(:EndTime AS VARCHAR),
       :CostValue, CAST(:NetworkID AS SMALLINT), CAST(:Direction AS VARCHAR),
       COALESCE(CAST(:Enabled AS SMALLINT), 0)
WHERE CAST(:CostID AS SMALLINT) = 0;
UPDATE Costs
SET CostName = CAST(:CostName AS VARCHAR),
    StartTime = CAST(:StartTime AS VARCHAR),
    EndTime = CAST(:EndTime AS VARCHAR),
    CostValue = :CostValue,
    NetworkID = CAST(:NetworkID AS SMALLINT),
    Direction = CAST(:Direction AS VARCHAR),
    Enabled = COALESCE(CAST(:Enabled AS SMALLINT), Enabled)
WHERE CostID = CAST(:CostID AS SMALLINT) AND CostID <> 0;
