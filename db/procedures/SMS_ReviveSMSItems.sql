-- Dead items and items waiting for retry start afresh.
UPDATE SMSQueue SET Status = 0, Retries = 0
WHERE Direction = :Direction AND Status = 2;
