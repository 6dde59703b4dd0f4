-- The members of the group whose alias is the given text, without regard to
-- case.
SELECT u.RecID, u.UserID, u.UserName, u.DisplayName, u.Alias, u.Email, u.Mobile,
       u.AcctDisabled, u.UserType, g.GroupID, g.GroupName
FROM Groups g
JOIN UsersGroups ug ON ug.GroupID = g.GroupID
JOIN Users u ON u.UserID = ug.UserID
WHERE CAST(:Alias AS VARCHAR) <> '' AND lower(g.Alias) = lower(CAST(:Alias AS VARCHAR))
ORDER BY u.UserName, u.RecID;
