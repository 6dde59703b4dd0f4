-- An empty RecID adds the user; otherwise the user with that RecID is
-- changed. On a change UserID stays as it is, and an empty UserName or
-- UserPassword keeps the stored one (the editor sends them empty when they
-- were not changed). A flag left out is 0 for a new user and unchanged
-- otherwise.
INSERT INTO Users (UserID, UserName, DisplayName, Alias, Description, Email,
                   Mobile, Department, LogonName, UserPassword, POP3User,
                   HTTPUser, Administrator, AcctDisabled, UserType)
SELECT CAST(:UserID AS VARCHAR), CAST(:UserName AS VARCHAR), CAST(:DisplayName AS VARCHAR),
       CAST(:Alias AS VARCHAR), CAST(:Description AS VARCHAR), CAST(:Email AS VARCHAR),
       CAST(:Mobile AS VARCHAR), CAST(:Department AS VARCHAR), CAST(:LogonName AS VARCHAR),
       CAST(:UserPassword AS VARCHAR),
       COALESCE(CAST(:POP3User AS SMALLINT), 0), COALESCE(CAST(:HTTPUser AS SMALLINT), 0),
       COALESCE(CAST(:Administrator AS SMALLINT), 0), COALESCE(CAST(:AcctDisabled AS SMALLINT), 0),
       COALESCE(CAST(:UserType AS SMALLINT), 0)
WHERE CAST(:RecID AS VARCHAR) = '';
UPDATE Users
SET UserName      = COALESCE(NULLIF(CAST(:UserName AS VARCHAR), ''), UserName),
    DisplayName   = CAST(:DisplayName AS VARCHAR),
    Alias         = CAST(:Alias AS VARCHAR),
    Description   = CAST(:Description AS VARCHAR),
    Email         = CAST(:Email AS VARCHAR),
    Mobile        = CAST(:Mobile AS VARCHAR),
    Department    = CAST(:Department AS VARCHAR),
    LogonName     = CAST(:LogonName AS VARCHAR),
    UserPassword  = COALESCE(NULLIF(CAST(:UserPassword AS VARCHAR), ''), UserPassword),
    POP3User      = COALESCE(CAST(:POP3User AS SMALLINT), POP3User),
    HTTPUser      = COALESCE(CAST(:HTTPUser AS SMALLINT), HTTPUser),
    Administrator = COALESCE(CAST(:Administrator AS SMALLINT), Administrator),
    AcctDisabled  = COALESCE(CAST(:AcctDisabled AS SMALLINT), AcctDisabled),
    UserType      = COALESCE(CAST(:UserType AS SMALLINT), UserType)
WHERE RecID = CAST(NULLIF(CAST(:RecID AS VARCHAR), '') AS INTEGER);
