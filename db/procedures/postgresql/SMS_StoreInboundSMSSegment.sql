-- As SMS_WriteSMSSegment, but a part whose message id is already in the
-- queue (the same part offered again), or in the log of what the rules have
-- handled, counts as stored and adds nothing.
SELECT pg_advisory_xact_lock(hashtext('SMSQueue:' || CAST(:MessageID AS VARCHAR)));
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
                       WHERE MessageID = CAST(:MessageID AS VARCHAR) AND Direction = CAST(:Direction AS VARCHAR))
           AND NOT EXISTS (SELECT 1 FROM TransLog
                           WHERE MessageID = CAST(:MessageID AS VARCHAR) AND Direction = CAST(:Direction AS VARCHAR)))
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
