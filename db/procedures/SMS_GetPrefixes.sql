-- The network lookup takes the first prefix that matches, so the longest
-- (most specific) prefixes come first.
SELECT p.PrefixID, p.Prefix, n.NetworkName AS Network, p.NetworkID, p.LocalNetwork
FROM Prefixes p
JOIN Networks n ON n.NetworkID = p.NetworkID
ORDER BY length(p.Prefix) DESC, p.Prefix, p.PrefixID;
