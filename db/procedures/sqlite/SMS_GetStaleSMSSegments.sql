-- Cached parts received more than ItemTimeOut minutes ago, oldest first.
SELECT SMSQID, SegCacheID, SegmentHash, SegmentReference, SegmentCount,
       SegmentNumber, COALESCE(DTReceived, Created) AS DTReceived, Created,
       Source, MessageID, DataCoding, Content, FromAddress, ToAddress, Body,
       RawData, Direction, Connector, Status
FROM SMSSegmentCache
WHERE Direction = :Direction
  AND COALESCE(DTReceived, Created)
      < datetime('now', 'localtime', '-' || CAST(:ItemTimeOut AS INTEGER) || ' minutes')
ORDER BY COALESCE(DTReceived, Created), SegCacheID;
