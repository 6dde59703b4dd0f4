SELECT RecID, GroupID, GroupName, Alias, Description, AllowBroadcast, GroupType
FROM Groups
WHERE RecID = :RecID;
