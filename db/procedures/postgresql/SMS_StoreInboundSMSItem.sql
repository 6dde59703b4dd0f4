-- A received message is stored once: an inbound item that already carries the
-- message id (the same message offered again, or a file-queue file whose
-- removal failed) counts as stored, and so does one the rules have already
-- handled and logged (the modem offers it again when a kill came between the
-- commit and its deletion on the modem). The lock on the id makes a second
-- writer wait until the first has committed, so its look-up sees the first
-- item.
SELECT pg_advisory_xact_lock(hashtext('SMSQueue:' || CAST(:MessageID AS VARCHAR)));
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, FromName, ToAddress, Subject, Body, RawData,
                      Direction, Connector, SendDT, Status, Segment, Retries)
SELECT CAST(NULLIF(CAST(:DTReceived AS VARCHAR), '') AS TIMESTAMP(0)),
       :Source, :MessageID, :DataCoding, :Content,
       :FromAddress, :FromName, :ToAddress, :Subject, :Body, :RawData,
       :Direction, CAST(NULLIF(CAST(:Connector AS VARCHAR), '') AS SMALLINT),
       CAST(NULLIF(CAST(:SendDT AS VARCHAR), '') AS TIMESTAMP(0)), 0, 0, 0
WHERE CAST(:MessageID AS VARCHAR) = ''
   OR (NOT EXISTS (SELECT 1 FROM SMSQueue
                   WHERE MessageID = CAST(:MessageID AS VARCHAR) AND Direction = CAST(:Direction AS VARCHAR))
       AND NOT EXISTS (SELECT 1 FROM TransLog
                       WHERE MessageID = CAST(:MessageID AS VARCHAR) AND Direction = CAST(:Direction AS VARCHAR)));
