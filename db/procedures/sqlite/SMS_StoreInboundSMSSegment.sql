-- As SMS_WriteSMSSegment, but a part whose message id is already in the
-- queue (the same part offered again), in the log of what the rules have
-- handled or in the record of ids stored in the last 14 days counts as stored
-- and adds nothing. The id is recorded as SMS_StoreInboundSMSItem records it.
-- The id is looked up among inbound items only: the index of their ids
-- holds the items whose direction is not 'O'.
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, ToAddress, Body, RawData, Direction,
                      Connector, Status, Segment, Retries)
SELECT datetime(:DTReceived), :Source, :MessageID, :DataCoding, :Content,
       :FromAddress, :ToAddress, :Body, :RawData, :Direction,
       NULLIF(:Connector, ''), :Status, 1, 0
WHERE :MessageID = ''
   OR (NOT EXISTS (SELECT 1 FROM SMSQueue WHERE Direction <> 'O' AND MessageID = :MessageID AND Direction = :Direction)
       AND NOT EXISTS (SELECT 1 FROM TransLog WHERE MessageID = :MessageID AND Direction = :Direction)
       AND NOT EXISTS (SELECT 1 FROM SMSReceivedIDs WHERE MessageID = :MessageID));
INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount,
                             SegmentNumber, DTReceived, Source, MessageID,
                             DataCoding, Content, FromAddress, ToAddress, Body,
                             RawData, Direction, Connector, Status)
SELECT last_insert_rowid(), :SegmentHash, :SegmentReference, :SegmentCount,
       :SegmentNumber, datetime(:DTReceived), :Source, :MessageID,
       :DataCoding, :Content, :FromAddress, :ToAddress, :Body,
       :RawData, :Direction, NULLIF(:Connector, ''), :Status
WHERE changes() = 1;
INSERT OR IGNORE INTO SMSReceivedIDs (MessageID) SELECT :MessageID WHERE :MessageID <> '';
DELETE FROM SMSReceivedIDs
WHERE MessageID IN (SELECT MessageID FROM SMSReceivedIDs
                    WHERE Received < datetime('now', 'localtime', '-14 days')
                    ORDER BY Received LIMIT 10);
