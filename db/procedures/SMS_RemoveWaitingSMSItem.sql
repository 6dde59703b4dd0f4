-- Removes an outbound item unless a pass has it in flight (Queued), and gives
-- back the recipients it still had. No row: it was sent or removed
-- meanwhile, or is being sent. Its cached part goes with it.
DELETE FROM SMSQueue
WHERE SMSQID = :ItemID AND Direction = 'O' AND Status <> 1
RETURNING ToAddress;
