-- NetworkID 0 adds a network; any other value rewrites that network.
-- Networks also come with fixed numbers from scripts, so a new one takes the
-- number after the highest in use rather than a counter of its own.
INSERT INTO Networks (NetworkID, NetworkName, Country)
SELECT COALESCE(MAX(NetworkID), 0) + 1, CAST(:NetworkName AS VARCHAR), CAST(:Country AS VARCHAR)
FROM Networks
HAVING CAST(:NetworkID AS SMALLINT) = 0;
UPDATE Networks
SET NetworkName = CAST(:NetworkName AS VARCHAR), Country = CAST(:Country AS VARCHAR)
WHERE NetworkID = CAST(:NetworkID AS SMALLINT) AND NetworkID <> 0;
