-- RecID is that of the group.
DELETE FROM UsersGroups WHERE GroupID IN (SELECT GroupID FROM Groups WHERE RecID = :RecID);
