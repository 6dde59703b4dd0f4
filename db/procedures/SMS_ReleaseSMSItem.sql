-- An item claimed by a pass and handed to no connector goes back to the
-- status it had; one whose outcome moved it on already is left alone.
UPDATE SMSQueue SET Status = :Status
WHERE SMSQID = :ItemID AND Status = 1;
