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
WHERE CAST(:MailKey AS VARCHAR) = ''
   OR NOT EXISTS (SELECT 1 FROM GWReceivedIDs WHERE MailKey = CAST(:MailKey AS VARCHAR));
INSERT INTO GWReceivedIDs (MailKey)
SELECT CAST(:MailKey AS VARCHAR) WHERE CAST(:MailKey AS VARCHAR) <> ''
ON CONFLICT (MailKey) DO NOTHING;
-- Locked rows are another store's to prune.
DELETE FROM GWReceivedIDs
WHERE MailKey IN (SELECT MailKey FROM GWReceivedIDs
                  WHERE Received < LOCALTIMESTAMP(0) - INTERVAL '14 days'
                  ORDER BY Received LIMIT 10 FOR UPDATE SKIP LOCKED);
