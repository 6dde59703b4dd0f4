-- The password digest is left out: only the logon checks read it.
SELECT RecID, UserID, UserName, DisplayName, Alias, Description, Email, Mobile,
       Department, LogonName, POP3User, HTTPUser, Administrator, AcctDisabled,
       UserType
FROM Users
WHERE RecID = :RecID;
