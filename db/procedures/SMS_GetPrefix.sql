-- The prefix rows holding exactly this text.
SELECT p.PrefixID, p.Prefix, n.NetworkName AS Network, p.NetworkID, p.LocalNetwork
FROM Prefixes p
JOIN Networks n ON n.NetworkID = p.NetworkID
WHERE p.Prefix = CAST(:Prefix AS VARCHAR)
ORDER BY p.PrefixID;
