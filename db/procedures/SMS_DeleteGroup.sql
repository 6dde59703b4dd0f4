-- The memberships of the group go with it.
DELETE FROM UsersGroups WHERE GroupID IN (SELECT GroupID FROM Groups WHERE RecID = :RecID);
DELETE FROM Groups WHERE RecID = :RecID;
