-- An empty RecID adds the group; otherwise the group with that RecID is
-- changed. On a change GroupID stays as it is and an empty GroupName keeps
-- the stored one (the editor sends it empty for a stored group).
INSERT INTO Groups (GroupID, GroupName, Alias, Description, AllowBroadcast, GroupType)
SELECT CAST(:GroupID AS VARCHAR), CAST(:GroupName AS VARCHAR), CAST(:Alias AS VARCHAR),
       CAST(:Description AS VARCHAR), COALESCE(CAST(:AllowBroadcast AS SMALLINT), 0),
       COALESCE(CAST(:GroupType AS SMALLINT), 0)
WHERE CAST(:RecID AS VARCHAR) = '';
UPDATE Groups
SET GroupName      = COALESCE(NULLIF(CAST(:GroupName AS VARCHAR), ''), GroupName),
    Alias          = CAST(:Alias AS VARCHAR),
    Description    = CAST(:Description AS VARCHAR),
    AllowBroadcast = COALESCE(CAST(:AllowBroadcast AS SMALLINT), AllowBroadcast),
    GroupType      = COALESCE(CAST(:GroupType AS SMALLINT), GroupType)
WHERE RecID = CAST(NULLIF(CAST(:RecID AS VARCHAR), '') AS INTEGER);
