-- ExtItem names the column as "TransLogExt." and its name; only the columns
-- that exist are written, each by its own branch, never by pasting the name.
INSERT INTO TransLogExt (MessageID)
SELECT :MessageID
WHERE :ExtItem IN ('TransLogExt.ExtData1', 'TransLogExt.ExtData2')
ON CONFLICT (MessageID) DO NOTHING;
UPDATE TransLogExt
SET ExtData1 = CASE WHEN :ExtItem = 'TransLogExt.ExtData1' THEN :ItemData ELSE ExtData1 END,
    ExtData2 = CASE WHEN :ExtItem = 'TransLogExt.ExtData2' THEN :ItemData ELSE ExtData2 END
WHERE MessageID = :MessageID;
