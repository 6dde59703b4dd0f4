-- The waiting queue item and its cache row are written in one transaction,
-- so a part is either stored twice or not at all. Segment 1 marks the item
-- as a part of a concatenated message.
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, ToAddress, Body, RawData, Direction,
                      Connector, Status, Segment, Retries)
VALUES (datetime(:DTReceived), :Source, :MessageID, :DataCoding, :Content,
        :FromAddress, :ToAddress, :Body, :RawData, :Direction,
        NULLIF(:Connector, ''), :Status, 1, 0);
INSERT INTO SMSSegmentCache (SMSQID, SegmentHash, SegmentReference, SegmentCount,
                             SegmentNumber, DTReceived, Source, MessageID,
                             DataCoding, Content, FromAddress, ToAddress, Body,
                             RawData, Direction, Connector, Status)
VALUES (last_insert_rowid(), :SegmentHash, :SegmentReference, :SegmentCount,
        :SegmentNumber, datetime(:DTReceived), :Source, :MessageID,
        :DataCoding, :Content, :FromAddress, :ToAddress, :Body,
        :RawData, :Direction, NULLIF(:Connector, ''), :Status);
