-- A received mail, stored as SMS_WriteGWItem stores an inbound item, once:
-- a mail whose key (its Message-ID with its sender and recipients) was
-- stored in the last 14 days is the same mail sent again, because its client
-- never got the answer, and counts as stored without a second item. Mail
-- without a key is always stored.
INSERT INTO GWQueue (DTReceived, Source, MessageID, Content, FromAddress,
                     FromName, ToAddress, Subject, Body, Direction, RawData,
                     Transport, Status, Retries)
SELECT :DTReceived, :Source, :MessageID, :Content, :FromAddress,
       :FromName, :ToAddress, :Subject, :Body, 'I', :RawData,
       :Transport, 0, 0
WHERE :MailKey = ''
   OR NOT EXISTS (SELECT 1 FROM GWReceivedIDs WHERE MailKey = :MailKey);
INSERT OR IGNORE INTO GWReceivedIDs (MailKey) SELECT :MailKey WHERE :MailKey <> '';
-- Driven by the index of the times: while no key is old enough, the list of
-- the ten oldest is never built.
DELETE FROM GWReceivedIDs
WHERE Received < datetime('now', 'localtime', '-14 days')
  AND +MailKey IN (SELECT MailKey FROM GWReceivedIDs
                   WHERE Received < datetime('now', 'localtime', '-14 days')
                   ORDER BY Received LIMIT 10);
