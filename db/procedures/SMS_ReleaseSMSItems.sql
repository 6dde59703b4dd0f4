-- Items left in flight by a service that ended before their outcome was
-- recorded go back to waiting.
UPDATE SMSQueue SET Status = 0
WHERE Direction = :Direction AND Status = 1;
