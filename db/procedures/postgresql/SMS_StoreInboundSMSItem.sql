-- A received message is stored once: an inbound item that already carries the
-- message id (the same message offered again, or a file-queue file whose
-- removal failed) counts as stored, and so does one the rules have already
-- handled, known by its log entry or, with the log off, by the record of ids
-- stored in the last 14 days (the modem offers it again when a kill came
-- between the commit and its deletion on the modem). The id is recorded with
-- the store; a few ids past that age go each time, so the record keeps its
-- size. The lock on the id makes a second writer wait until the first has
-- committed, so its look-up sees the first item.
SELECT pg_advisory_xact_lock(hashtext('SMSQueue:' || CAST(:MessageID AS VARCHAR)));
-- The id is looked up among inbound items only: the index of their ids
-- holds the items whose direction is not 'O'.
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
                   WHERE Direction <> 'O' AND MessageID = CAST(:MessageID AS VARCHAR)
                     AND Direction = CAST(:Direction AS VARCHAR))
       AND NOT EXISTS (SELECT 1 FROM TransLog
                       WHERE MessageID = CAST(:MessageID AS VARCHAR) AND Direction = CAST(:Direction AS VARCHAR))
       AND NOT EXISTS (SELECT 1 FROM SMSReceivedIDs WHERE MessageID = CAST(:MessageID AS VARCHAR)));
INSERT INTO SMSReceivedIDs (MessageID)
SELECT CAST(:MessageID AS VARCHAR) WHERE CAST(:MessageID AS VARCHAR) <> ''
ON CONFLICT (MessageID) DO NOTHING;
-- Locked rows are another store's to prune.
DELETE FROM SMSReceivedIDs
WHERE MessageID IN (SELECT MessageID FROM SMSReceivedIDs
                    WHERE Received < LOCALTIMESTAMP(0) - INTERVAL '14 days'
                    ORDER BY Received LIMIT 10 FOR UPDATE SKIP LOCKED);
