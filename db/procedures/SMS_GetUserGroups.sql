SELECT g.RecID, g.GroupID, g.GroupName, g.Alias, g.Description, g.AllowBroadcast, g.GroupType
FROM UsersGroups ug
JOIN Groups g ON g.GroupID = ug.GroupID
WHERE ug.UserID = CAST(:UserID AS VARCHAR)
ORDER BY g.GroupName, g.RecID;
