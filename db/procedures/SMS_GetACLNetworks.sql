-- Every prefix that a sender access list may name, with its network.
SELECT p.PrefixID, p.Prefix, n.NetworkName, n.Country, p.NetworkID
FROM Prefixes p
JOIN Networks n ON n.NetworkID = p.NetworkID
ORDER BY n.NetworkName, p.Prefix, p.PrefixID;
