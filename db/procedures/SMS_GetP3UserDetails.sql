-- Logon names are matched without regard to case. Only users allowed to
-- collect mail by POP3, with a password set, can log on.
SELECT RecID, UserID, UserName, DisplayName, Email, LogonName, UserPassword,
       POP3User, AcctDisabled, UserType
FROM Users
WHERE CAST(:LogonName AS VARCHAR) <> '' AND lower(LogonName) = lower(CAST(:LogonName AS VARCHAR))
  AND POP3User <> 0 AND UserPassword <> ''
ORDER BY RecID;
