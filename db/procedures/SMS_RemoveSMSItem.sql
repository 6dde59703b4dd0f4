-- The cached part of the item goes with it (ON DELETE CASCADE).
DELETE FROM SMSQueue WHERE SMSQID = :ItemID;
