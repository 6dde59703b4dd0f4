-- The groups whose alias is the given text, without regard to case.
SELECT RecID, GroupID, GroupName, Alias, Description, AllowBroadcast, GroupType
FROM Groups
WHERE CAST(:Alias AS VARCHAR) <> '' AND lower(Alias) = lower(CAST(:Alias AS VARCHAR))
ORDER BY RecID;
