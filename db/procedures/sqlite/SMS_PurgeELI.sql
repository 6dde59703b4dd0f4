-- Removes entries older than the configured number of days (Router,
-- Purge_EventLog_Days); without a positive whole number nothing goes.
DELETE FROM EventLog
WHERE EventDT < (SELECT datetime('now', 'localtime', '-' || CAST(ConfValue AS INTEGER) || ' days')
                 FROM Configuration
                 WHERE ConfCat = 'Router' AND ConfName = 'Purge_EventLog_Days'
                   AND ConfValue <> '' AND ConfValue NOT GLOB '*[^0-9]*'
                   AND CAST(ConfValue AS INTEGER) > 0
                 ORDER BY ConfID LIMIT 1);
