INSERT INTO TransLog (TransDT, MessageID, ParentID, Content, MessageType,
                      FromAddress, FromName, ToAddress, ToName, Subject, Body,
                      Direction, Network, Cost, Type, Status, Encrypted,
                      Department)
VALUES (datetime(:TransDT), :MessageID, :ParentID, :Content, NULLIF(:MessageType, ''),
        :FromAddress, :FromName, :ToAddress, :ToName, :Subject, :Body,
        :Direction, :Network, CAST(:Cost AS TEXT), NULLIF(:Type, ''), NULLIF(:Status, ''),
        :Encrypted, :Department);
