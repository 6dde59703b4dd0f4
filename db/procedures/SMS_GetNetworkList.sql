-- The networks to choose from, "All Networks" (2) among them.
SELECT NetworkID, NetworkName AS Network, Country
FROM Networks
ORDER BY NetworkName, NetworkID;
