SELECT RecID, UserID, UserName, DisplayName, Alias, Description, Email, Mobile,
       Department, LogonName, POP3User, HTTPUser, Administrator, AcctDisabled,
       UserType
FROM Users
WHERE UserType = :UserType
ORDER BY UserName, RecID;
