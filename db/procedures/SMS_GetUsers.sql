-- The users of a type whose account is enabled.
SELECT RecID, UserID, UserName, DisplayName, Alias, Description, Email, Mobile,
       Department, LogonName, POP3User, HTTPUser, Administrator, AcctDisabled,
       UserType
FROM Users
WHERE UserType = :UserType AND AcctDisabled = 0
ORDER BY UserName, RecID;
