-- Whether a received message id is stored already, by the tests that
-- SMS_StoreInboundSMSItem and SMS_StoreInboundSMSSegment make before they
-- store: such a message offered again is not stored a second time.
-- Inbound items are those whose direction is not 'O' (the index of their ids).
SELECT CASE WHEN EXISTS (SELECT 1 FROM SMSQueue WHERE MessageID = :MessageID AND Direction <> 'O')
              OR EXISTS (SELECT 1 FROM TransLog WHERE MessageID = :MessageID AND Direction = 'I')
              OR EXISTS (SELECT 1 FROM SMSReceivedIDs WHERE MessageID = :MessageID)
            THEN 1 ELSE 0 END AS Received;
