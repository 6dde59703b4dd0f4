-- The extension row goes with the last entry of its message.
DELETE FROM TransLogExt
WHERE MessageID = (SELECT MessageID FROM TransLog WHERE TransID = :ItemID)
  AND NOT EXISTS (SELECT 1 FROM TransLog o
                  WHERE o.MessageID = TransLogExt.MessageID AND o.TransID <> :ItemID);
DELETE FROM TransLog WHERE TransID = :ItemID;
