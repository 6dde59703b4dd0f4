-- The oldest and the newest entry of the event log (Null when it is empty).
SELECT MIN(EventDT) AS Oldest, MAX(EventDT) AS Newest FROM EventLog;
