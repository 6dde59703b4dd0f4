-- TesselServer database, SQLite. Batches end at lines holding only GO.
PRAGMA journal_mode = WAL;
GO
CREATE TABLE Version (
    Release  INTEGER NOT NULL,
    Version  INTEGER NOT NULL,
    Revision INTEGER NOT NULL
);
GO
INSERT INTO Version (Release, Version, Revision) VALUES (1, 0, 0);
GO
CREATE TABLE Configuration (
    ConfID    INTEGER PRIMARY KEY AUTOINCREMENT,
    ConfCat   VARCHAR(255) NOT NULL,
    ConfName  VARCHAR(255) NOT NULL,
    ConfValue VARCHAR(255)
);
GO
