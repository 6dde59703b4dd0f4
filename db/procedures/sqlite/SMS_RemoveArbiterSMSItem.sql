-- An item the rules are done with leaves the queue. It fails when the item
-- is no longer there (another rules host took it): what the rules wrote for
-- it must not be kept. SQLite raises errors only in triggers; a text that
-- is no JSON fails the call instead.
DELETE FROM SMSQueue WHERE SMSQID = :ItemID;
SELECT json(CASE WHEN changes() = 0 THEN 'the item is no longer in the queue' ELSE '1' END);
