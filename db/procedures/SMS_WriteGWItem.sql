-- A new item starts pending (status 0) with no retries.
INSERT INTO GWQueue (DTReceived, Source, MessageID, Content, FromAddress,
                     FromName, ToAddress, Subject, Body, Direction, RawData,
                     Transport, Status, Retries)
VALUES (:DTReceived, :Source, :MessageID, :Content, :FromAddress,
        :FromName, :ToAddress, :Subject, :Body, :Direction, :RawData,
        :Transport, 0, 0);
