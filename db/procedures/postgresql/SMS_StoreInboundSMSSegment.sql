-- As SMS_WriteSMSSegment, but a part whose message id is already in the
-- queue (the same part offered again), in the log of what the rules have
-- handled or in the record of ids stored in the last 14 days counts as stored
-- and adds nothing. The id is recorded as SMS_StoreInboundSMSItem records it.
SELECT pg_advisory_xact_lock(hashtext('SMSQueue:' || CAST(:MessageID AS VARCHAR)));
-- The id is looked up among inbound items only: the index of their ids
-- holds the items whose direction is not 'O'.
WITH item AS (
    INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                          FromAddress, ToAddress, Body, RawData, Direction,
                          Connector, Status, Segment, Retries)
    SELECT CAST(NULLIF(CAST(:DTReceived AS VARCHAR), '') AS TIMESTAMP(0)),
           :Source, :MessageID, :DataCoding, :Content,
           :FromAddress, :ToAddress, :Body, :RawData, :Direction,
           CAST(NULLIF(CAST(:Connector AS VARCHAR), '') AS SMALLINT),
           CAST(:Status AS SMALLINT), 1, 0
    WHERE CAST(:MessageID AS VARCHAR) = ''
       OR (NOT EXISTS (SELECT 1 FROM SMSQueue
                       WHERE Direction <> 'O' AND MessageID = CAST(:MessageID AS VARCHAR)
                         AND Direction = CAST(:Direction AS VARCHAR))
           AND NOT EXISTS (SELECT 1 FROM TransLog
                           WHERE MessageID = CAST(:MessageID AS VARCHAR) AND Direction = CAST(:Direction AS VARCHAR))
           AND NOT EXISTS (SELECT 1 FROM SMSReceivedIDs WHERE MessageID = CAST(:MessageID AS VARCHAR)))
    RETURNING SMSQID, DTReceived, Source, MessageID, DataCoding, Content,
              FromAddress, ToAddress, Body, RawData, Direction, Connector, Status
)
INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount,
                             SegmentNumber, DTReceived, Source, MessageID,
                             DataCoding, Content, FromAddress, ToAddress, Body,
                             RawData, Direction, Connector, Status)
SELECT SMSQID, :SegmentHash, CAST(:SegmentReference AS SMALLINT),
       CAST(:SegmentCount AS SMALLINT), CAST(:SegmentNumber AS SMALLINT),
       DTReceived, Source, MessageID, DataCoding, Content, FromAddress,
       ToAddress, Body, RawData, Direction, Connector, Status
FROM item;
INSERT INTO SMSReceivedIDs (MessageID)
SELECT CAST(:MessageID AS VARCHAR) WHERE CAST(:MessageID AS VARCHAR) <> ''
ON CONFLICT (MessageID) DO NOTHING;
-- Locked rows are another store's to prune.
DELETE FROM SMSReceivedIDs
WHERE MessageID IN (SELECT MessageID FROM SMSReceivedIDs
                    WHERE Received < LOCALTIMESTAMP(0) - INTERVAL '14 days'
                    ORDER BY Received LIMIT 10 FOR UPDATE SKIP LOCKED);
