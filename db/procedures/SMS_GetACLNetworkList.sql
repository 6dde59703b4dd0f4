-- The list entries of that category and name whose value is a PrefixID (as
-- decimal text), each with its prefix and network.
SELECT c.ConfID, p.Prefix, n.NetworkName, n.Country, p.PrefixID, p.NetworkID
FROM Configuration c
JOIN Prefixes p ON CAST(p.PrefixID AS VARCHAR) = c.ConfValue
JOIN Networks n ON n.NetworkID = p.NetworkID
WHERE c.ConfCat = CAST(:ConfCat AS VARCHAR) AND c.ConfName = CAST(:ConfName AS VARCHAR)
ORDER BY c.ConfID;
