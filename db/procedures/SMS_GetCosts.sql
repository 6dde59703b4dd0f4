-- "E" (or nothing) lists every item, enabled or not, for the cost editor.
-- "I" and "O" give the enabled items that price such a message: those of
-- that direction and those of either. The items of a network come before
-- the items of all networks (2), so they take precedence in the cost lookup.
SELECT c.CostID, c.CostName, n.NetworkName AS Network, c.NetworkID, c.StartTime,
       c.EndTime, c.CostValue, c.Currency, c.Direction, c.Enabled
FROM Costs c
JOIN Networks n ON n.NetworkID = c.NetworkID
WHERE CAST(:Direction AS VARCHAR) IN ('', 'E')
   OR (CAST(:Direction AS VARCHAR) IN ('I', 'O') AND c.Enabled <> 0
       AND c.Direction IN (CAST(:Direction AS VARCHAR), 'E'))
ORDER BY CASE WHEN c.NetworkID = 2 THEN 1 ELSE 0 END, c.NetworkID, c.StartTime, c.CostID;
