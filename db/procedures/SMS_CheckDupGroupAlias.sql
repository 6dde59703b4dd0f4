-- The users of that type whose e-mail address has the alias as its name part
-- (the text before "@", or the whole address without one), without regard to
-- case.
SELECT RecID, UserID, UserName, DisplayName, Alias, Email, Mobile, UserType
FROM Users
WHERE UserType = :UserType
  AND CAST(:Alias AS VARCHAR) <> ''
  AND (lower(substr(Email, 1, length(CAST(:Alias AS VARCHAR)) + 1)) = lower(CAST(:Alias AS VARCHAR)) || '@'
       OR (Email NOT LIKE '%@%' AND lower(Email) = lower(CAST(:Alias AS VARCHAR))))
ORDER BY RecID;
