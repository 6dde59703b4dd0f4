-- A key of 0 or empty is not searched by.
SELECT SMSQID, SegCacheID, SegmentHash, SegmentReference, SegmentCount,
       SegmentNumber, DTReceived, Created, Source, MessageID, DataCoding,
       Content, FromAddress, ToAddress, Body, RawData, Direction, Connector,
       Status
FROM SMSSegmentCache
WHERE SegCacheID = :SegCacheID
   OR SMSQID = :SMSQID
   OR (SegmentHash = :SegmentHash AND :SegmentHash <> '')
ORDER BY SegmentHash, SegmentNumber, SegCacheID;
