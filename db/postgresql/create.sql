-- TesselServer database, PostgreSQL. Batches end at lines holding only GO;
-- each batch is one statement.
-- Dates are local time (timestamp without time zone); money is NUMERIC.
CREATE TABLE Version (
    Release  INTEGER NOT NULL,
    Version  INTEGER NOT NULL,
    Revision INTEGER NOT NULL
);
GO
INSERT INTO Version (Release, Version, Revision) VALUES (1, 0, 0);
GO
CREATE TABLE Configuration (
    ConfID    SERIAL PRIMARY KEY,
    ConfCat   VARCHAR(255) NOT NULL,
    ConfName  VARCHAR(255) NOT NULL,
    ConfValue VARCHAR(255)
);
GO
CREATE INDEX IX_Configuration_CatName ON Configuration (ConfCat, ConfName);
GO

-- SMS queue ---------------------------------------------------------------
CREATE TABLE SMSQueueStatus (
    StatusNum  SMALLINT PRIMARY KEY,
    StatusName VARCHAR(50) NOT NULL
);
GO
INSERT INTO SMSQueueStatus (StatusNum, StatusName) VALUES
    (0, 'Pending'), (1, 'Queued'), (2, 'Waiting for retry'),
    (7, 'Handed off'), (8, 'Segment');
GO
CREATE TABLE SMSQueue (
    SMSQID      SERIAL PRIMARY KEY,
    Created     TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0),
    DTReceived  TIMESTAMP(0),
    Source      VARCHAR(255),
    MessageID   VARCHAR(255),
    ParentID    VARCHAR(32),
    DataCoding  VARCHAR(255),
    Content     VARCHAR(255),
    FromAddress VARCHAR(255),
    FromName    VARCHAR(255),
    ToAddress   VARCHAR(4096),
    Subject     VARCHAR(255),
    Body        TEXT,
    RawData     VARCHAR(255),
    Direction   VARCHAR(1) NOT NULL CHECK (Direction IN ('I', 'O')),
    Connector   SMALLINT,
    SendDT      TIMESTAMP(0),
    Status      SMALLINT NOT NULL DEFAULT 0,
    LastError   SMALLINT,
    Segment     SMALLINT NOT NULL DEFAULT 0,
    Retries     INTEGER NOT NULL DEFAULT 0
);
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
            ELSE COALESCE(s.StatusName, CAST(q.Status AS VARCHAR)) END AS StatusName,
       CASE WHEN substr(q.ToAddress, 1, 4) = 'ECL_' THEN 1 ELSE 0 END AS ECL
FROM SMSQueue q LEFT JOIN SMSQueueStatus s ON s.StatusNum = q.Status;
GO
CREATE TABLE SMSSegmentCache (
    SegCacheID       SERIAL PRIMARY KEY,
    SMSQID           INTEGER NOT NULL REFERENCES SMSQueue (SMSQID) ON DELETE CASCADE,
    Created          TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0),
    SegmentHash      VARCHAR(32) NOT NULL,
    SegmentReference SMALLINT,
    SegmentCount     SMALLINT,
    SegmentNumber    SMALLINT,
    DTReceived       TIMESTAMP(0),
    Source           VARCHAR(255),
    MessageID        VARCHAR(255),
    DataCoding       VARCHAR(50),
    Content          VARCHAR(255),
    FromAddress      VARCHAR(255),
    ToAddress        VARCHAR(4000),
    Body             TEXT,
    RawData          VARCHAR(255),
    Direction        VARCHAR(1) NOT NULL CHECK (Direction IN ('I', 'O')),
    Connector        SMALLINT,
    Status           SMALLINT
);
GO
CREATE INDEX IX_SMSSegmentCache_Hash ON SMSSegmentCache (SegmentHash);
GO
CREATE INDEX IX_SMSSegmentCache_Item ON SMSSegmentCache (SMSQID);
GO
-- The ids of received messages stored in the last 14 days, written with each
-- store: a message offered again after its item was handled and removed
-- (with no transaction log to show it) is still known. The stores prune it.
CREATE TABLE SMSReceivedIDs (
    MessageID VARCHAR(255) PRIMARY KEY,
    Received  TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0)
);
GO
CREATE INDEX IX_SMSReceivedIDs_Received ON SMSReceivedIDs (Received);
GO

-- Gateway (e-mail) queue, which also holds the POP3 mail drops ---------------
CREATE TABLE GWQueueStatus (
    StatusNum  SMALLINT PRIMARY KEY,
    StatusName VARCHAR(50) NOT NULL
);
GO
INSERT INTO GWQueueStatus (StatusNum, StatusName) VALUES
    (0, 'Pending'), (1, 'Sent'), (2, 'Waiting for retry'),
    (4, 'Held by POP3 session'), (5, 'Marked for deletion'),
    (6, 'Retrieved, to be deleted');
GO
CREATE TABLE GWQueue (
    GWQID       SERIAL PRIMARY KEY,
    Created     TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0),
    DTReceived  VARCHAR(255),
    Source      VARCHAR(255),
    MessageID   VARCHAR(255),
    Content     VARCHAR(255),
    FromAddress VARCHAR(255),
    FromName    VARCHAR(255),
    ToAddress   VARCHAR(4096),
    Subject     VARCHAR(255),
    Body        TEXT,
    Direction   VARCHAR(1) NOT NULL CHECK (Direction IN ('I', 'O')),
    RawData     VARCHAR(255),
    Transport   SMALLINT,
    Status      SMALLINT NOT NULL DEFAULT 0,
    Retries     INTEGER NOT NULL DEFAULT 0,
    LastTry     TIMESTAMP(0),
    SessionID   VARCHAR(32),
    LockDT      TIMESTAMP(0)
);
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
    MailKey  VARCHAR(64) PRIMARY KEY,
    Received TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0)
);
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
            ELSE COALESCE(s.StatusName, CAST(q.Status AS VARCHAR)) END AS StatusName
FROM GWQueue q LEFT JOIN GWQueueStatus s ON s.StatusNum = q.Status;
GO

-- Reply numbering -----------------------------------------------------------
CREATE TABLE NMQCounter (
    TargetAddress VARCHAR(255) PRIMARY KEY,
    Counter       INTEGER NOT NULL
);
GO
CREATE TABLE NMQ (
    TargetAddress VARCHAR(255) NOT NULL,
    Counter       INTEGER NOT NULL,
    MessageID     VARCHAR(32) NOT NULL,
    Written       TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0),
    PRIMARY KEY (TargetAddress, Counter)
);
GO

-- Event log -----------------------------------------------------------------
CREATE TABLE EventTypes (
    TypeNum  INTEGER PRIMARY KEY,
    TypeName VARCHAR(50) NOT NULL
);
GO
INSERT INTO EventTypes (TypeNum, TypeName) VALUES
    (0, 'Emergency'), (1, 'Alert'), (2, 'Critical'), (3, 'Error'),
    (4, 'Warning'), (5, 'Notice'), (6, 'Information'), (7, 'Debug');
GO
CREATE TABLE EventLog (
    EventID   SERIAL PRIMARY KEY,
    EventDT   TIMESTAMP(0) NOT NULL,
    EventType INTEGER NOT NULL,
    Source    VARCHAR(255),
    Event     VARCHAR(4096)
);
GO
CREATE INDEX IX_EventLog_EventDT ON EventLog (EventDT, EventID);
GO

-- Transaction log -----------------------------------------------------------
CREATE TABLE TransLogTypes (
    TypeNum  SMALLINT PRIMARY KEY,
    TypeName VARCHAR(50) NOT NULL
);
GO
INSERT INTO TransLogTypes (TypeNum, TypeName) VALUES
    (0, 'Outbound message'), (1, 'Reply'), (3, 'Inbound message');
GO
CREATE TABLE TransLogStatus (
    StatusNum  SMALLINT PRIMARY KEY,
    StatusName VARCHAR(50) NOT NULL
);
GO
INSERT INTO TransLogStatus (StatusNum, StatusName) VALUES
    (0, 'Pending Delivery'), (1, 'Delivered'), (11, 'Removed by operator'),
    (20, 'Failed'), (21, 'Refused: sender not authorised'),
    (22, 'Refused: not routable'), (23, 'Refused: recipient not listed'),
    (24, 'Refused: unsupported content');
GO
CREATE TABLE TransLog (
    TransID     SERIAL PRIMARY KEY,
    DTCreated   TIMESTAMP(0) NOT NULL DEFAULT LOCALTIMESTAMP(0),
    TransDT     TIMESTAMP(0),
    MessageID   VARCHAR(32),
    ParentID    VARCHAR(32),
    Content     VARCHAR(255),
    MessageType SMALLINT,
    FromAddress VARCHAR(255),
    FromName    VARCHAR(255),
    ToAddress   VARCHAR(255),
    ToName      VARCHAR(255),
    Subject     VARCHAR(512),
    Body        TEXT,
    Direction   VARCHAR(1) CHECK (Direction IN ('I', 'O')),
    Network     VARCHAR(255),
    Cost        NUMERIC(19, 4) NOT NULL DEFAULT 0,
    Type        SMALLINT,
    Status      SMALLINT,
    Encrypted   SMALLINT NOT NULL DEFAULT 0,
    Department  VARCHAR(255)
);
GO
CREATE INDEX IX_TransLog_Message ON TransLog (MessageID, Direction);
GO
CREATE INDEX IX_TransLog_Created ON TransLog (DTCreated, TransID);
GO
CREATE TABLE TransLogExt (
    MessageID VARCHAR(32) PRIMARY KEY,
    ExtData1  VARCHAR(255),
    ExtData2  VARCHAR(255)
);
GO

-- Directory -----------------------------------------------------------------
CREATE TABLE Users (
    RecID         SERIAL PRIMARY KEY,
    UserID        VARCHAR(32) NOT NULL UNIQUE,
    UserName      VARCHAR(255),
    DisplayName   VARCHAR(255),
    Alias         VARCHAR(255),
    Description   VARCHAR(255),
    Email         VARCHAR(255),
    Mobile        VARCHAR(255),
    Department    VARCHAR(255),
    LogonName     VARCHAR(255),
    UserPassword  VARCHAR(50),
    POP3User      SMALLINT NOT NULL DEFAULT 0,
    HTTPUser      SMALLINT NOT NULL DEFAULT 0,
    Administrator SMALLINT NOT NULL DEFAULT 0,
    AcctDisabled  SMALLINT NOT NULL DEFAULT 0,
    UserType      SMALLINT NOT NULL DEFAULT 0
);
GO
CREATE INDEX IX_Users_LogonName ON Users (lower(LogonName));
GO
CREATE INDEX IX_Users_Email ON Users (lower(Email));
GO
CREATE TABLE Groups (
    RecID          SERIAL PRIMARY KEY,
    GroupID        VARCHAR(32) NOT NULL UNIQUE,
    GroupName      VARCHAR(255),
    Alias          VARCHAR(255),
    Description    VARCHAR(255),
    AllowBroadcast SMALLINT NOT NULL DEFAULT 0,
    GroupType      SMALLINT NOT NULL DEFAULT 0
);
GO
CREATE TABLE UsersGroups (
    UserID  VARCHAR(32) NOT NULL REFERENCES Users (UserID) ON DELETE CASCADE,
    GroupID VARCHAR(32) NOT NULL REFERENCES Groups (GroupID) ON DELETE CASCADE,
    PRIMARY KEY (UserID, GroupID)
);
GO
CREATE INDEX IX_UsersGroups_Group ON UsersGroups (GroupID);
GO

-- Networks, prefixes and costs ----------------------------------------------
CREATE TABLE Networks (
    NetworkID   SMALLSERIAL PRIMARY KEY,
    NetworkName VARCHAR(255) NOT NULL,
    Country     VARCHAR(255)
);
GO
-- 1 and 2 have fixed meanings (no prefix matched; every network); recipients
-- of 3 and 4 are routed to the e-mail and the XML carrier.
INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES
    (1, 'Unknown Network', 'UNKNOWN COUNTRY'),
    (2, 'All Networks', 'ALL COUNTRIES'),
    (3, 'E-mail Carrier Network', 'CARRIERS'),
    (4, 'XML Carrier Network', 'CARRIERS');
GO
SELECT setval(pg_get_serial_sequence('networks', 'networkid'), 4);
GO
-- The constraint names carry the referring table's name with its case, which
-- the network editor looks for in the failure text.
CREATE TABLE Prefixes (
    PrefixID     SMALLSERIAL PRIMARY KEY,
    Prefix       VARCHAR(255) NOT NULL,
    NetworkID    SMALLINT NOT NULL,
    LocalNetwork SMALLINT NOT NULL DEFAULT 0,
    CONSTRAINT "FK_Prefixes_NetworkID" FOREIGN KEY (NetworkID) REFERENCES Networks (NetworkID)
);
GO
CREATE INDEX IX_Prefixes_Network ON Prefixes (NetworkID);
GO
CREATE TABLE Costs (
    CostID    SMALLSERIAL PRIMARY KEY,
    CostName  VARCHAR(255) NOT NULL,
    StartTime VARCHAR(8) NOT NULL CHECK (StartTime ~ '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'),
    EndTime   VARCHAR(8) NOT NULL CHECK (EndTime ~ '^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]$'),
    CostValue NUMERIC(19, 4) NOT NULL DEFAULT 0,
    Currency  VARCHAR(50),
    NetworkID SMALLINT NOT NULL,
    Direction VARCHAR(1) NOT NULL CHECK (Direction IN ('I', 'O', 'E')),
    Enabled   SMALLINT NOT NULL DEFAULT 1,
    CONSTRAINT "FK_Costs_NetworkID" FOREIGN KEY (NetworkID) REFERENCES Networks (NetworkID)
);
GO
CREATE INDEX IX_Costs_Network ON Costs (NetworkID);
GO
-- The changes to the users, groups and memberships ('Accounts') and to the
-- tables that price and route a number ('Lookups'), counted: a reader that
-- keeps such rows reads them again only when their count has moved.
CREATE TABLE ChangeCounts (
    Subject VARCHAR(50) PRIMARY KEY,
    Changes BIGINT NOT NULL DEFAULT 0
);
GO
INSERT INTO ChangeCounts (Subject, Changes) VALUES ('Accounts', 0), ('Lookups', 0) ON CONFLICT DO NOTHING;
GO
CREATE FUNCTION CountChange() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE ChangeCounts SET Changes = Changes + 1 WHERE Subject = TG_ARGV[0];
    RETURN NULL;
END
$$;
GO
CREATE TRIGGER TR_Users_Counted AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Users
FOR EACH STATEMENT EXECUTE FUNCTION CountChange('Accounts');
GO
CREATE TRIGGER TR_Groups_Counted AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Groups
FOR EACH STATEMENT EXECUTE FUNCTION CountChange('Accounts');
GO
CREATE TRIGGER TR_UsersGroups_Counted AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON UsersGroups
FOR EACH STATEMENT EXECUTE FUNCTION CountChange('Accounts');
GO
CREATE TRIGGER TR_Networks_Counted AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Networks
FOR EACH STATEMENT EXECUTE FUNCTION CountChange('Lookups');
GO
CREATE TRIGGER TR_Prefixes_Counted AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Prefixes
FOR EACH STATEMENT EXECUTE FUNCTION CountChange('Lookups');
GO
CREATE TRIGGER TR_Costs_Counted AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON Costs
FOR EACH STATEMENT EXECUTE FUNCTION CountChange('Lookups');
GO
