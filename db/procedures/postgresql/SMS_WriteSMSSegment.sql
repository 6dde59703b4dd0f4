-- The waiting queue item and its cache row are written by one statement, so
-- a part is either stored twice or not at all. Segment 1 marks the item as a
-- part of a concatenated message.
WITH item AS (
    INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                          FromAddress, ToAddress, Body, RawData, Direction,
                          Connector, Status, Segment, Retries)
    VALUES (CAST(NULLIF(CAST(:DTReceived AS VARCHAR), '') AS TIMESTAMP(0)),
            :Source, :MessageID, :DataCoding, :Content,
            :FromAddress, :ToAddress, :Body, :RawData, :Direction,
            CAST(NULLIF(CAST(:Connector AS VARCHAR), '') AS SMALLINT),
            CAST(:Status AS SMALLINT), 1, 0)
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
