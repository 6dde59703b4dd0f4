-- TesselServer database, PostgreSQL. Batches end at lines holding only GO.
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
