SELECT u.RecID, u.UserID, u.UserName, u.DisplayName, u.Alias, u.Email, u.Mobile,
       u.AcctDisabled, u.UserType
FROM UsersGroups ug
JOIN Users u ON u.UserID = ug.UserID
WHERE ug.GroupID = CAST(:GroupID AS VARCHAR)
ORDER BY u.UserName, u.RecID;
