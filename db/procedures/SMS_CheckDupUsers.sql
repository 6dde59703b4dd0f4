-- The users of the same type that already hold one of the given values.
-- Names, aliases, addresses and logon names are compared without regard to
-- case, mobile numbers exactly; an empty value matches nothing.
SELECT RecID, UserID, UserName, DisplayName, Alias, Description, Email, Mobile,
       Department, LogonName, POP3User, HTTPUser, Administrator, AcctDisabled,
       UserType
FROM Users
WHERE UserType = :UserType
  AND ((CAST(:UserName AS VARCHAR) <> '' AND lower(UserName) = lower(CAST(:UserName AS VARCHAR)))
    OR (CAST(:Alias AS VARCHAR) <> '' AND lower(Alias) = lower(CAST(:Alias AS VARCHAR)))
    OR (CAST(:Email AS VARCHAR) <> '' AND lower(Email) = lower(CAST(:Email AS VARCHAR)))
    OR (CAST(:Mobile AS VARCHAR) <> '' AND Mobile = CAST(:Mobile AS VARCHAR))
    OR (CAST(:LogonName AS VARCHAR) <> '' AND lower(LogonName) = lower(CAST(:LogonName AS VARCHAR))))
ORDER BY RecID;
