-- The memberships of the user go with it.
DELETE FROM UsersGroups WHERE UserID IN (SELECT UserID FROM Users WHERE RecID = :RecID);
DELETE FROM Users WHERE RecID = :RecID;
