-- Only items held by a POP3 session are mail-drop items; the rest of the
-- gateway queue is left alone.
UPDATE GWQueue SET Status = :Status WHERE GWQID = :ItemID AND SessionID IS NOT NULL;
