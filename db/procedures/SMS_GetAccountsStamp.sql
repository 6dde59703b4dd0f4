-- The count of the changes to users, groups and memberships, as text.
SELECT CAST(Changes AS VARCHAR(20)) AS Stamp FROM AccountsChanges;
