-- RecID is that of the user.
DELETE FROM UsersGroups WHERE UserID IN (SELECT UserID FROM Users WHERE RecID = :RecID);
