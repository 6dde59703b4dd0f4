-- A received message is stored once: an inbound item that already carries the
-- message id (the same message offered again, or a file-queue file whose
-- removal failed) counts as stored, and so does one the rules have already
-- handled, known by its log entry or, with the log off, by the record of ids
-- stored in the last 14 days (the modem offers it again when a kill came
-- between the commit and its deletion on the modem). The id is recorded with
-- the store; a few ids past that age go each time, so the record keeps its
-- size.
-- The id is looked up among inbound items only: the index of their ids
-- holds the items whose direction is not 'O'.
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, FromName, ToAddress, Subject, Body, RawData,
                      Direction, Connector, SendDT, Status, Segment, Retries)
SELECT datetime(:DTReceived), :Source, :MessageID, :DataCoding, :Content,
       :FromAddress, :FromName, :ToAddress, :Subject, :Body, :RawData,
       :Direction, NULLIF(:Connector, ''), datetime(:SendDT), 0, 0, 0
WHERE :MessageID = ''
   OR (NOT EXISTS (SELECT 1 FROM SMSQueue WHERE Direction <> 'O' AND MessageID = :MessageID AND Direction = :Direction)
       AND NOT EXISTS (SELECT 1 FROM TransLog WHERE MessageID = :MessageID AND Direction = :Direction)
       AND NOT EXISTS (SELECT 1 FROM SMSReceivedIDs WHERE MessageID = :MessageID));
INSERT OR IGNORE INTO SMSReceivedIDs (MessageID) SELECT :MessageID WHERE :MessageID <> '';
DELETE FROM SMSReceivedIDs
WHERE MessageID IN (SELECT MessageID FROM SMSReceivedIDs
                    WHERE Received < datetime('now', 'localtime', '-14 days')
                    ORDER BY Received LIMIT 10);
