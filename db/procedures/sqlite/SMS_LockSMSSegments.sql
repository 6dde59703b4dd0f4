-- Called first inside the batch that joins a set of parts. On SQLite the
-- batch already holds the database's write lock, so nothing more is needed.
SELECT 1 AS Locked;
