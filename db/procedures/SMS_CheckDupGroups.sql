-- The groups that already hold the name or the alias, without regard to
-- case; an empty value matches nothing. Name clashes come first, since the
-- editor looks at the first row only.
SELECT RecID, GroupID, GroupName, Alias, Description, AllowBroadcast, GroupType
FROM Groups
WHERE (CAST(:GroupName AS VARCHAR) <> '' AND lower(GroupName) = lower(CAST(:GroupName AS VARCHAR)))
   OR (CAST(:Alias AS VARCHAR) <> '' AND lower(Alias) = lower(CAST(:Alias AS VARCHAR)))
ORDER BY CASE WHEN CAST(:GroupName AS VARCHAR) <> ''
                   AND lower(GroupName) = lower(CAST(:GroupName AS VARCHAR)) THEN 0 ELSE 1 END,
         RecID;
