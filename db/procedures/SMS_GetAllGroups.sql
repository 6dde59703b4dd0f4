SELECT RecID, GroupID, GroupName, Alias, Description, AllowBroadcast, GroupType
FROM Groups
ORDER BY GroupName, RecID;
