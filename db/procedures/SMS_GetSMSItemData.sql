-- Queue items with their cached part, if any: by item, by cache row or by the
-- hash of the message. The first column is the key of the item. The items
-- are found first, each key on its own index: one condition joining the
-- three with OR over both tables reads the whole queue, once for every
-- received part.
SELECT q.SMSQID, q.Created, q.DTReceived, q.Source, q.MessageID, q.ParentID,
       q.DataCoding, q.Content, q.FromAddress, q.FromName,
       COALESCE(c.ToAddress, q.ToAddress) AS ToAddress, q.Subject,
       COALESCE(c.Body, q.Body) AS Body, q.RawData, q.Direction, q.Connector,
       q.SendDT, q.Status, q.StatusName, q.LastError, q.Segment, q.Retries,
       q.ECL, c.SegCacheID, c.SegmentHash, c.SegmentReference, c.SegmentCount,
       c.SegmentNumber
FROM SMSQueueView q
LEFT JOIN SMSSegmentCache c ON c.SMSQID = q.SMSQID
WHERE q.SMSQID IN (SELECT :SMSQID
                   UNION
                   SELECT SMSQID FROM SMSSegmentCache
                   WHERE SegCacheID = :SegCacheID
                      OR (SegmentHash = :SegmentHash AND :SegmentHash <> ''))
  AND (q.SMSQID = :SMSQID
       OR c.SegCacheID = :SegCacheID
       OR (c.SegmentHash = :SegmentHash AND :SegmentHash <> ''))
ORDER BY c.SegmentNumber, c.SegCacheID, q.SMSQID;
