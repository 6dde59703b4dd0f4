INSERT INTO TransLog (TransDT, MessageID, ParentID, Content, MessageType,
                      FromAddress, FromName, ToAddress, ToName, Subject, Body,
                      Direction, Network, Cost, Type, Status, Encrypted,
                      Department)
VALUES (CAST(NULLIF(CAST(:TransDT AS VARCHAR), '') AS TIMESTAMP(0)),
        :MessageID, :ParentID, :Content,
        CAST(NULLIF(CAST(:MessageType AS VARCHAR), '') AS SMALLINT),
        :FromAddress, :FromName, :ToAddress, :ToName, :Subject, :Body,
        :Direction, :Network, CAST(CAST(:Cost AS VARCHAR) AS NUMERIC(19, 4)),
        CAST(NULLIF(CAST(:Type AS VARCHAR), '') AS SMALLINT),
        CAST(NULLIF(CAST(:Status AS VARCHAR), '') AS SMALLINT),
        CAST(:Encrypted AS SMALLINT), :Department);
