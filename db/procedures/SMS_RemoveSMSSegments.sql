-- A key of 0 or empty is not searched by.
DELETE FROM SMSSegmentCache
WHERE SegCacheID = :SegCacheID
   OR SMSQID = :SMSQID
   OR (SegmentHash = :SegmentHash AND :SegmentHash <> '');
