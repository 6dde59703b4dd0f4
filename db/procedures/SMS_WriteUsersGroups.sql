-- Adding a membership that is already there changes nothing.
INSERT INTO UsersGroups (UserID, GroupID)
VALUES (CAST(:UserID AS VARCHAR), CAST(:GroupID AS VARCHAR))
ON CONFLICT (UserID, GroupID) DO NOTHING;
