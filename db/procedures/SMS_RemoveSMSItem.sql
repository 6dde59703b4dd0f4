-- The item's cached part goes with it (ON DELETE CASCADE).
DELETE FROM SMSQueue WHERE SMSQID = :ItemID;
