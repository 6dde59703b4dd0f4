-- A new item starts ready (status 0) with no retries.
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, FromName, ToAddress, Subject, Body, RawData,
                      Direction, Connector, SendDT, Status, Segment, Retries)
VALUES (CAST(NULLIF(CAST(:DTReceived AS VARCHAR), '') AS TIMESTAMP(0)),
        :Source, :MessageID, :DataCoding, :Content,
        :FromAddress, :FromName, :ToAddress, :Subject, :Body, :RawData,
        :Direction, CAST(NULLIF(CAST(:Connector AS VARCHAR), '') AS SMALLINT),
        CAST(NULLIF(CAST(:SendDT AS VARCHAR), '') AS TIMESTAMP(0)), 0, 0, 0);
