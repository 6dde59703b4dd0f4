UPDATE GWQueue SET ToAddress = :ToAddress WHERE GWQID = :ItemID;
