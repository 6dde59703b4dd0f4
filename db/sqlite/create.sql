-- TesselServer database, SQLite. Batches end at lines holding only GO; each
-- batch is one statement.
-- Tables are STRICT so that a value of the wrong type is refused instead of
-- being stored as text; widths are checked because SQLite ignores VARCHAR(n).
-- Dates are local time as text 'YYYY-MM-DD HH:MM:SS'. Money is kept as exact
-- decimal text with '.' as the point, never as a binary float.
PRAGMA journal_mode = WAL;
GO
CREATE TABLE Version (
    Release  INTEGER NOT NULL,
    Version  INTEGER NOT NULL,
    Revision INTEGER NOT NULL
) STRICT;
GO
INSERT INTO Version (Release, Version, Revision) VALUES (1, 0, 0);
GO
CREATE TABLE Configuration (
    ConfID    INTEGER PRIMARY KEY AUTOINCREMENT,
    ConfCat   TEXT NOT NULL CHECK (length(ConfCat) <= 255),
    ConfName  TEXT NOT NULL CHECK (length(ConfName) <= 255),
    ConfValue TEXT CHECK (length(ConfValue) <= 255)
) STRICT;
GO
CREATE INDEX IX_Configuration_CatName ON Configuration (ConfCat, ConfName);
GO

-- SMS queue ---------------------------------------------------------------
CREATE TABLE SMSQueueStatus (
    StatusNum  INTEGER PRIMARY KEY,
    StatusName TEXT NOT NULL
) STRICT;
GO
INSERT INTO SMSQueueStatus (StatusNum, StatusName) VALUES
    (0, 'Pending'), (1, 'Queued'), (2, 'Waiting for retry'),
    (7, 'Handed off'), (8, 'Segment');
GO
CREATE TABLE SMSQueue (
    SMSQID      INTEGER PRIMARY KEY AUTOINCREMENT,
    Created     TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    DTReceived  TEXT CHECK (DTReceived IS NULL OR datetime(DTReceived) IS DTReceived),
    Source      TEXT CHECK (length(Source) <= 255),
    MessageID   TEXT CHECK (length(MessageID) <= 255),
    ParentID    TEXT CHECK (length(ParentID) <= 32),
    DataCoding  TEXT CHECK (length(DataCoding) <= 255),
    Content     TEXT CHECK (length(Content) <= 255),
    FromAddress TEXT CHECK (length(FromAddress) <= 255),
    FromName    TEXT CHECK (length(FromName) <= 255),
    ToAddress   TEXT CHECK (length(ToAddress) <= 4096),
    Subject     TEXT CHECK (length(Subject) <= 255),
    Body        TEXT,
    RawData     TEXT CHECK (length(RawData) <= 255),
    Direction   TEXT NOT NULL CHECK (Direction IN ('I', 'O')),
    Connector   INTEGER CHECK (Connector BETWEEN -32768 AND 32767),
    SendDT      TEXT CHECK (SendDT IS NULL OR datetime(SendDT) IS SendDT),
    Status      INTEGER NOT NULL DEFAULT 0 CHECK (Status BETWEEN -32768 AND 32767),
    LastError   INTEGER CHECK (LastError BETWEEN -32768 AND 32767),
    Segment     INTEGER NOT NULL DEFAULT 0 CHECK (Segment BETWEEN -32768 AND 32767),
    Retries     INTEGER NOT NULL DEFAULT 0
) STRICT;
GO
-- The due items of a direction in queue order, so that a scan with a limit
-- stops after its rows instead of reading and sorting the whole queue.
CREATE INDEX IX_SMSQueue_Due ON SMSQueue (Direction, SMSQID)
    WHERE Status = 0 OR (Status = 2 AND Retries < 5);
GO
-- Received messages are stored once: the inbound writers look their id up
-- first. Only inbound items are looked up by id, so outbound ones (every
-- message the rules hand on) cost the index nothing. Written "<> 'O'" so
-- that no statement comparing Direction with a value has SQLite plan it
-- again for each value.
CREATE INDEX IX_SMSQueue_Received ON SMSQueue (MessageID) WHERE Direction <> 'O';
GO
-- The one place that says which SMS items are dead: retried five times.
CREATE VIEW SMSQueueView AS
SELECT q.SMSQID, q.Created, q.DTReceived, q.Source, q.MessageID, q.ParentID,
       q.DataCoding, q.Content, q.FromAddress, q.FromName, q.ToAddress,
       q.Subject, q.Body, q.RawData, q.Direction, q.Connector, q.SendDT,
       q.Status, q.LastError, q.Segment, q.Retries,
       CASE WHEN q.Status = 2 AND q.Retries >= 5 THEN 1 ELSE 0 END AS IsDead,
       CASE WHEN q.Status = 2 AND q.Retries >= 5 THEN 'Dead'
            ELSE COALESCE(s.StatusName, CAST(q.Status AS TEXT)) END AS StatusName,
       CASE WHEN substr(q.ToAddress, 1, 4) = 'ECL_' THEN 1 ELSE 0 END AS ECL
FROM SMSQueue q LEFT JOIN SMSQueueStatus s ON s.StatusNum = q.Status;
GO
CREATE TABLE SMSSegmentCache (
    SegCacheID       INTEGER PRIMARY KEY AUTOINCREMENT,
    SMSQID           INTEGER NOT NULL REFERENCES SMSQueue (SMSQID) ON DELETE CASCADE,
    Created          TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    SegmentHash      TEXT NOT NULL CHECK (length(SegmentHash) <= 32),
    SegmentReference INTEGER CHECK (SegmentReference BETWEEN -32768 AND 32767),
    SegmentCount     INTEGER CHECK (SegmentCount BETWEEN -32768 AND 32767),
    SegmentNumber    INTEGER CHECK (SegmentNumber BETWEEN -32768 AND 32767),
    DTReceived       TEXT CHECK (DTReceived IS NULL OR datetime(DTReceived) IS DTReceived),
    Source           TEXT CHECK (length(Source) <= 255),
    MessageID        TEXT CHECK (length(MessageID) <= 255),
    DataCoding       TEXT CHECK (length(DataCoding) <= 50),
    Content          TEXT CHECK (length(Content) <= 255),
    FromAddress      TEXT CHECK (length(FromAddress) <= 255),
    ToAddress        TEXT CHECK (length(ToAddress) <= 4000),
    Body             TEXT,
    RawData          TEXT CHECK (length(RawData) <= 255),
    Direction        TEXT NOT NULL CHECK (Direction IN ('I', 'O')),
    Connector        INTEGER CHECK (Connector BETWEEN -32768 AND 32767),
    Status           INTEGER CHECK (Status BETWEEN -32768 AND 32767)
) STRICT;
GO
CREATE INDEX IX_SMSSegmentCache_Hash ON SMSSegmentCache (SegmentHash);
GO
CREATE INDEX IX_SMSSegmentCache_Item ON SMSSegmentCache (SMSQID);
GO
-- The ids of received messages stored in the last 14 days, written with each
-- store: a message offered again after its item was handled and removed
-- (with no transaction log to show it) is still known. The stores prune it.
CREATE TABLE SMSReceivedIDs (
    MessageID TEXT NOT NULL PRIMARY KEY CHECK (length(MessageID) <= 255),
    Received  TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
) STRICT, WITHOUT ROWID;
GO
CREATE INDEX IX_SMSReceivedIDs_Received ON SMSReceivedIDs (Received);
GO

-- Gateway (e-mail) queue, which also holds the POP3 mail drops ---------------
CREATE TABLE GWQueueStatus (
    StatusNum  INTEGER PRIMARY KEY,
    StatusName TEXT NOT NULL
) STRICT;
GO
INSERT INTO GWQueueStatus (StatusNum, StatusName) VALUES
    (0, 'Pending'), (1, 'Sent'), (2, 'Waiting for retry'),
    (4, 'Held by POP3 session'), (5, 'Marked for deletion'),
    (6, 'Retrieved, to be deleted');
GO
CREATE TABLE GWQueue (
    GWQID       INTEGER PRIMARY KEY AUTOINCREMENT,
    Created     TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    DTReceived  TEXT CHECK (length(DTReceived) <= 255),
    Source      TEXT CHECK (length(Source) <= 255),
    MessageID   TEXT CHECK (length(MessageID) <= 255),
    Content     TEXT CHECK (length(Content) <= 255),
    FromAddress TEXT CHECK (length(FromAddress) <= 255),
    FromName    TEXT CHECK (length(FromName) <= 255),
    ToAddress   TEXT CHECK (length(ToAddress) <= 4096),
    Subject     TEXT CHECK (length(Subject) <= 255),
    Body        TEXT,
    Direction   TEXT NOT NULL CHECK (Direction IN ('I', 'O')),
    RawData     TEXT CHECK (length(RawData) <= 255),
    Transport   INTEGER CHECK (Transport BETWEEN -32768 AND 32767),
    Status      INTEGER NOT NULL DEFAULT 0 CHECK (Status BETWEEN -32768 AND 32767),
    Retries     INTEGER NOT NULL DEFAULT 0,
    LastTry     TEXT CHECK (LastTry IS NULL OR datetime(LastTry) IS LastTry),
    SessionID   TEXT CHECK (length(SessionID) <= 32),
    LockDT      TEXT CHECK (LockDT IS NULL OR datetime(LockDT) IS LockDT)
) STRICT;
GO
CREATE INDEX IX_GWQueue_DirStatus ON GWQueue (Direction, Status);
GO
-- Only items held by a session are looked up by it: the others (most of
-- the queue) are not kept in the index.
CREATE INDEX IX_GWQueue_Held ON GWQueue (SessionID) WHERE SessionID IS NOT NULL;
GO
-- The keys of received mail stored in the last 14 days (see
-- SMS_StoreReceivedMail): a mail sent again after its item was handled and
-- removed is still known. The stores prune it.
CREATE TABLE GWReceivedIDs (
    MailKey  TEXT NOT NULL PRIMARY KEY CHECK (length(MailKey) <= 64),
    Received TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
) STRICT, WITHOUT ROWID;
GO
CREATE INDEX IX_GWReceivedIDs_Received ON GWReceivedIDs (Received);
GO
-- The one place that says which gateway items are dead: retried five times.
CREATE VIEW GWQueueView AS
SELECT q.GWQID, q.Created, q.DTReceived, q.Source, q.MessageID, q.Content,
       q.FromAddress, q.FromName, q.ToAddress, q.Subject, q.Body, q.Direction,
       q.RawData, q.Transport, q.Status, q.Retries, q.LastTry, q.SessionID,
       q.LockDT,
       CASE WHEN q.Status = 2 AND q.Retries >= 5 THEN 1 ELSE 0 END AS IsDead,
       CASE WHEN q.Status = 2 AND q.Retries >= 5 THEN 'Dead'
            ELSE COALESCE(s.StatusName, CAST(q.Status AS TEXT)) END AS StatusName
FROM GWQueue q LEFT JOIN GWQueueStatus s ON s.StatusNum = q.Status;
GO

-- Reply numbering -----------------------------------------------------------
-- Every message sent takes a number and records it: the rows are kept in
-- the order of their key alone, one tree to write instead of a table and
-- its key's index.
CREATE TABLE NMQCounter (
    TargetAddress TEXT PRIMARY KEY CHECK (length(TargetAddress) <= 255),
    Counter       INTEGER NOT NULL
) STRICT, WITHOUT ROWID;
GO
CREATE TABLE NMQ (
    TargetAddress TEXT NOT NULL CHECK (length(TargetAddress) <= 255),
    Counter       INTEGER NOT NULL,
    MessageID     TEXT NOT NULL CHECK (length(MessageID) <= 32),
    Written       TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    PRIMARY KEY (TargetAddress, Counter)
) STRICT, WITHOUT ROWID;
GO

-- Event log -----------------------------------------------------------------
CREATE TABLE EventTypes (
    TypeNum  INTEGER PRIMARY KEY,
    TypeName TEXT NOT NULL
) STRICT;
GO
INSERT INTO EventTypes (TypeNum, TypeName) VALUES
    (0, 'Emergency'), (1, 'Alert'), (2, 'Critical'), (3, 'Error'),
    (4, 'Warning'), (5, 'Notice'), (6, 'Information'), (7, 'Debug');
GO
CREATE TABLE EventLog (
    EventID   INTEGER PRIMARY KEY AUTOINCREMENT,
    EventDT   TEXT NOT NULL CHECK (datetime(EventDT) IS EventDT),
    EventType INTEGER NOT NULL,
    Source    TEXT CHECK (length(Source) <= 255),
    Event     TEXT CHECK (length(Event) <= 4096)
) STRICT;
GO
CREATE INDEX IX_EventLog_EventDT ON EventLog (EventDT, EventID);
GO

-- Transaction log -----------------------------------------------------------
CREATE TABLE TransLogTypes (
    TypeNum  INTEGER PRIMARY KEY,
    TypeName TEXT NOT NULL
) STRICT;
GO
INSERT INTO TransLogTypes (TypeNum, TypeName) VALUES
    (0, 'Outbound message'), (1, 'Reply'), (3, 'Inbound message');
GO
CREATE TABLE TransLogStatus (
    StatusNum  INTEGER PRIMARY KEY,
    StatusName TEXT NOT NULL
) STRICT;
GO
INSERT INTO TransLogStatus (StatusNum, StatusName) VALUES
    (0, 'Pending Delivery'), (1, 'Delivered'), (11, 'Removed by operator'),
    (20, 'Failed'), (21, 'Refused: sender not authorised'),
    (22, 'Refused: not routable'), (23, 'Refused: recipient not listed'),
    (24, 'Refused: unsupported content');
GO
CREATE TABLE TransLog (
    TransID     INTEGER PRIMARY KEY AUTOINCREMENT,
    DTCreated   TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    TransDT     TEXT CHECK (TransDT IS NULL OR datetime(TransDT) IS TransDT),
    MessageID   TEXT CHECK (length(MessageID) <= 32),
    ParentID    TEXT CHECK (length(ParentID) <= 32),
    Content     TEXT CHECK (length(Content) <= 255),
    MessageType INTEGER CHECK (MessageType BETWEEN -32768 AND 32767),
    FromAddress TEXT CHECK (length(FromAddress) <= 255),
    FromName    TEXT CHECK (length(FromName) <= 255),
    ToAddress   TEXT CHECK (length(ToAddress) <= 255),
    ToName      TEXT CHECK (length(ToName) <= 255),
    Subject     TEXT CHECK (length(Subject) <= 512),
    Body        TEXT,
    Direction   TEXT CHECK (Direction IN ('I', 'O')),
    Network     TEXT CHECK (length(Network) <= 255),
    Cost        TEXT NOT NULL DEFAULT '0'
                CHECK ((Cost GLOB '[0-9]*' OR Cost GLOB '-[0-9]*')
                       AND substr(Cost, 2) NOT GLOB '*[^0-9.]*' AND Cost NOT GLOB '*.*.*'),
    Type        INTEGER CHECK (Type BETWEEN -32768 AND 32767),
    Status      INTEGER CHECK (Status BETWEEN -32768 AND 32767),
    Encrypted   INTEGER NOT NULL DEFAULT 0 CHECK (Encrypted BETWEEN -32768 AND 32767),
    Department  TEXT CHECK (length(Department) <= 255)
) STRICT;
GO
CREATE INDEX IX_TransLog_Message ON TransLog (MessageID, Direction);
GO
CREATE INDEX IX_TransLog_Created ON TransLog (DTCreated, TransID);
GO
CREATE TABLE TransLogExt (
    MessageID TEXT PRIMARY KEY CHECK (length(MessageID) <= 32),
    ExtData1  TEXT CHECK (length(ExtData1) <= 255),
    ExtData2  TEXT CHECK (length(ExtData2) <= 255)
) STRICT;
GO

-- Directory -----------------------------------------------------------------
CREATE TABLE Users (
    RecID         INTEGER PRIMARY KEY AUTOINCREMENT,
    UserID        TEXT NOT NULL UNIQUE CHECK (length(UserID) <= 32),
    UserName      TEXT CHECK (length(UserName) <= 255),
    DisplayName   TEXT CHECK (length(DisplayName) <= 255),
    Alias         TEXT CHECK (length(Alias) <= 255),
    Description   TEXT CHECK (length(Description) <= 255),
    Email         TEXT CHECK (length(Email) <= 255),
    Mobile        TEXT CHECK (length(Mobile) <= 255),
    Department    TEXT CHECK (length(Department) <= 255),
    LogonName     TEXT CHECK (length(LogonName) <= 255),
    UserPassword  TEXT CHECK (length(UserPassword) <= 50),
    POP3User      INTEGER NOT NULL DEFAULT 0,
    HTTPUser      INTEGER NOT NULL DEFAULT 0,
    Administrator INTEGER NOT NULL DEFAULT 0,
    AcctDisabled  INTEGER NOT NULL DEFAULT 0,
    UserType      INTEGER NOT NULL DEFAULT 0
) STRICT;
GO
CREATE INDEX IX_Users_LogonName ON Users (LogonName COLLATE NOCASE);
GO
CREATE INDEX IX_Users_Email ON Users (Email COLLATE NOCASE);
GO
CREATE TABLE Groups (
    RecID          INTEGER PRIMARY KEY AUTOINCREMENT,
    GroupID        TEXT NOT NULL UNIQUE CHECK (length(GroupID) <= 32),
    GroupName      TEXT CHECK (length(GroupName) <= 255),
    Alias          TEXT CHECK (length(Alias) <= 255),
    Description    TEXT CHECK (length(Description) <= 255),
    AllowBroadcast INTEGER NOT NULL DEFAULT 0,
    GroupType      INTEGER NOT NULL DEFAULT 0
) STRICT;
GO
CREATE TABLE UsersGroups (
    UserID  TEXT NOT NULL REFERENCES Users (UserID) ON DELETE CASCADE,
    GroupID TEXT NOT NULL REFERENCES Groups (GroupID) ON DELETE CASCADE,
    PRIMARY KEY (UserID, GroupID)
) STRICT;
GO
CREATE INDEX IX_UsersGroups_Group ON UsersGroups (GroupID);
GO

-- Networks, prefixes and costs ----------------------------------------------
CREATE TABLE Networks (
    NetworkID   INTEGER PRIMARY KEY CHECK (NetworkID BETWEEN 1 AND 32767),
    NetworkName TEXT NOT NULL CHECK (length(NetworkName) <= 255),
    Country     TEXT CHECK (length(Country) <= 255)
) STRICT;
GO
-- 1 and 2 have fixed meanings (no prefix matched; every network); recipients
-- of 3 and 4 are routed to the e-mail and the XML carrier.
INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES
    (1, 'Unknown Network', 'UNKNOWN COUNTRY'),
    (2, 'All Networks', 'ALL COUNTRIES'),
    (3, 'E-mail Carrier Network', 'CARRIERS'),
    (4, 'XML Carrier Network', 'CARRIERS');
GO
CREATE TABLE Prefixes (
    PrefixID     INTEGER PRIMARY KEY AUTOINCREMENT CHECK (PrefixID BETWEEN 1 AND 32767),
    Prefix       TEXT NOT NULL CHECK (length(Prefix) <= 255),
    NetworkID    INTEGER NOT NULL REFERENCES Networks (NetworkID),
    LocalNetwork INTEGER NOT NULL DEFAULT 0
) STRICT;
GO
CREATE INDEX IX_Prefixes_Network ON Prefixes (NetworkID);
GO
CREATE TABLE Costs (
    CostID    INTEGER PRIMARY KEY AUTOINCREMENT CHECK (CostID BETWEEN 1 AND 32767),
    CostName  TEXT NOT NULL CHECK (length(CostName) <= 255),
    StartTime TEXT NOT NULL CHECK (StartTime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
    EndTime   TEXT NOT NULL CHECK (EndTime GLOB '[0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
    CostValue TEXT NOT NULL DEFAULT '0'
              CHECK ((CostValue GLOB '[0-9]*' OR CostValue GLOB '-[0-9]*')
                     AND substr(CostValue, 2) NOT GLOB '*[^0-9.]*' AND CostValue NOT GLOB '*.*.*'),
    Currency  TEXT CHECK (length(Currency) <= 50),
    NetworkID INTEGER NOT NULL REFERENCES Networks (NetworkID),
    Direction TEXT NOT NULL CHECK (Direction IN ('I', 'O', 'E')),
    Enabled   INTEGER NOT NULL DEFAULT 1
) STRICT;
GO
CREATE INDEX IX_Costs_Network ON Costs (NetworkID);
GO
-- SQLite's own foreign-key message names no table; callers look for the name
-- of the table that still refers to the network.
CREATE TRIGGER TR_Networks_InUseByPrefixes BEFORE DELETE ON Networks
WHEN EXISTS (SELECT 1 FROM Prefixes WHERE NetworkID = OLD.NetworkID)
BEGIN
    SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed: rows of table Prefixes refer to this network');
END;
GO
CREATE TRIGGER TR_Networks_InUseByCosts BEFORE DELETE ON Networks
WHEN EXISTS (SELECT 1 FROM Costs WHERE NetworkID = OLD.NetworkID)
BEGIN
    SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed: rows of table Costs refer to this network');
END;
GO
-- The changes to the users, groups and memberships ('Accounts') and to the
-- tables that price and route a number ('Lookups'), counted: a reader that
-- keeps such rows reads them again only when their count has moved.
CREATE TABLE ChangeCounts (
    Subject TEXT PRIMARY KEY CHECK (length(Subject) <= 50),
    Changes INTEGER NOT NULL DEFAULT 0
) STRICT;
GO
INSERT OR IGNORE INTO ChangeCounts (Subject, Changes) VALUES ('Accounts', 0), ('Lookups', 0);
GO
CREATE TRIGGER TR_Users_InsertCounted AFTER INSERT ON Users
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_Users_UpdateCounted AFTER UPDATE ON Users
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_Users_DeleteCounted AFTER DELETE ON Users
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_Groups_InsertCounted AFTER INSERT ON Groups
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_Groups_UpdateCounted AFTER UPDATE ON Groups
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_Groups_DeleteCounted AFTER DELETE ON Groups
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_UsersGroups_InsertCounted AFTER INSERT ON UsersGroups
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_UsersGroups_UpdateCounted AFTER UPDATE ON UsersGroups
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_UsersGroups_DeleteCounted AFTER DELETE ON UsersGroups
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Accounts';
END;
GO
CREATE TRIGGER TR_Networks_InsertCounted AFTER INSERT ON Networks
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Networks_UpdateCounted AFTER UPDATE ON Networks
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Networks_DeleteCounted AFTER DELETE ON Networks
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Prefixes_InsertCounted AFTER INSERT ON Prefixes
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Prefixes_UpdateCounted AFTER UPDATE ON Prefixes
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Prefixes_DeleteCounted AFTER DELETE ON Prefixes
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Costs_InsertCounted AFTER INSERT ON Costs
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Costs_UpdateCounted AFTER UPDATE ON Costs
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
CREATE TRIGGER TR_Costs_DeleteCounted AFTER DELETE ON Costs
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = 'Lookups';
END;
GO
