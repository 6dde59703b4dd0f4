-- PrefixID 0 adds a prefix; any other value rewrites that prefix.
INSERT INTO Prefixes (Prefix, NetworkID, LocalNetwork)
SELECT CAST(:Prefix AS VARCHAR), CAST(:NetworkID AS SMALLINT), COALESCE(CAST(:LocalNetwork AS SMALLINT), 0)
WHERE CAST(:PrefixID AS SMALLINT) = 0;
UPDATE Prefixes
SET Prefix = CAST(:Prefix AS VARCHAR),
    NetworkID = CAST(:NetworkID AS SMALLINT),
    LocalNetwork = COALESCE(CAST(:LocalNetwork AS SMALLINT), LocalNetwork)
WHERE PrefixID = CAST(:PrefixID AS SMALLINT) AND PrefixID <> 0;
