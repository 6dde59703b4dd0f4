-- Deletes the items of the session that the client marked (5) or that were sent
-- while the server deletes what it sends (6).
DELETE FROM GWQueue WHERE SessionID = CAST(:SessionID AS VARCHAR) AND Status IN (5, 6);
