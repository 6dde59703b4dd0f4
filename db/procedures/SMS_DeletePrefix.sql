DELETE FROM Prefixes WHERE PrefixID = :PrefixID;
