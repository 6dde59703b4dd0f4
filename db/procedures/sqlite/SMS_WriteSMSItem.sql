-- A new item starts ready (status 0) with no retries.
INSERT INTO SMSQueue (DTReceived, Source, MessageID, DataCoding, Content,
                      FromAddress, FromName, ToAddress, Subject, Body, RawData,
                      Direction, Connector, SendDT, Status, Segment, Retries)
VALUES (datetime(:DTReceived), :Source, :MessageID, :DataCoding, :Content,
        :FromAddress, :FromName, :ToAddress, :Subject, :Body, :RawData,
        :Direction, NULLIF(:Connector, ''), datetime(:SendDT), 0, 0, 0);
