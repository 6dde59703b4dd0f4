-- Logon names are matched without regard to case. Only users allowed on the
-- web interface, with a password set, can log on there.
SELECT RecID, UserID, UserName, DisplayName, Alias, Description, Email, Mobile,
       Department, LogonName, POP3User, HTTPUser, Administrator, AcctDisabled,
       UserType, UserPassword
FROM Users
WHERE CAST(:LogonName AS VARCHAR) <> '' AND lower(LogonName) = lower(CAST(:LogonName AS VARCHAR))
  AND HTTPUser <> 0 AND UserPassword <> ''
ORDER BY RecID;
