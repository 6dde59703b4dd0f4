UPDATE SMSQueue SET ToAddress = :ToAddress WHERE SMSQID = :ItemID;
