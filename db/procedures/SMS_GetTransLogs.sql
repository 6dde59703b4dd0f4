SELECT t.TransID, t.DTCreated, t.TransDT, t.MessageID, t.ParentID, t.Content,
       t.MessageType, t.FromAddress, t.FromName, t.ToAddress, t.ToName,
       t.Subject, t.Body, t.Direction, t.Network, t.Cost, t.Type, t.Status,
       t.Encrypted, t.Department, ty.TypeName, st.StatusName
FROM TransLog t
LEFT JOIN TransLogTypes ty ON ty.TypeNum = t.Type
LEFT JOIN TransLogStatus st ON st.StatusNum = t.Status
ORDER BY t.DTCreated DESC, t.TransID DESC;
