-- The entry with its extension columns; the oldest first when a message
-- has several entries in one direction.
SELECT t.TransID, t.DTCreated, t.TransDT, t.MessageID, t.ParentID, t.Content,
       t.MessageType, t.FromAddress, t.FromName, t.ToAddress, t.ToName,
       t.Subject, t.Body, t.Direction, t.Network, t.Cost, t.Type, t.Status,
       t.Encrypted, t.Department, e.ExtData1, e.ExtData2
FROM TransLog t
LEFT JOIN TransLogExt e ON e.MessageID = t.MessageID
WHERE t.MessageID = :MessageID AND t.Direction = :Direction
ORDER BY t.TransID;
