-- Cached parts received more than ItemTimeOut minutes ago, oldest first.
SELECT SMSQID, SegCacheID, SegmentHash, SegmentReference, SegmentCount,
       SegmentNumber, COALESCE(DTReceived, Created) AS DTReceived, Created,
       Source, MessageID, DataCoding, Content, FromAddress, ToAddress, Body,
       RawData, Direction, Connector, Status
FROM SMSSegmentCache
WHERE Direction = :Direction
  AND COALESCE(DTReceived, Created)
      < LOCALTIMESTAMP(0) - make_interval(mins => CAST(:ItemTimeOut AS INTEGER))
ORDER BY COALESCE(DTReceived, Created), SegCacheID;
