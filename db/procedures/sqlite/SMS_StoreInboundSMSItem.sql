-- A received message is stored once: an inbound item that already carries the
-- message id (the same message offered again, or a file-queue file whose
-- removal failed) counts as stored, and so does one the rules have already
-- handled and logged (the modem offers it again when a kill came between the
-- commit and its deletion on the modem). Two statements, so that the write
-- lock is taken before the look-up.
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, FromName, ToAddress, Subject, Body, RawData,
                      Direction, Connector, SendDT, Status, Segment, Retries)
SELECT datetime(:DTReceived), :Source, :MessageID, :DataCoding, :Content,
       :FromAddress, :FromName, :ToAddress, :Subject, :Body, :RawData,
       :Direction, NULLIF(:Connector, ''), datetime(:SendDT), 0, 0, 0
WHERE :MessageID = ''
   OR (NOT EXISTS (SELECT 1 FROM SMSQueue WHERE MessageID = :MessageID AND Direction = :Direction)
       AND NOT EXISTS (SELECT 1 FROM TransLog WHERE MessageID = :MessageID AND Direction = :Direction));
SELECT changes() AS Stored;
