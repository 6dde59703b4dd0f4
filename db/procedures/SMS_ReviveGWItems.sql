-- Dead items and items waiting for retry start afresh.
UPDATE GWQueue SET Status = 0, Retries = 0
WHERE Direction = :Direction AND Status = 2;
