UPDATE SMSQueue
SET ToAddress = :ToAddress, Body = :Body, Segment = :Segment, Status = :Status
WHERE SMSQID = :SMSQID;
