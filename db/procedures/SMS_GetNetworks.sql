SELECT NetworkID, NetworkName, Country
FROM Networks
ORDER BY NetworkName, NetworkID;
