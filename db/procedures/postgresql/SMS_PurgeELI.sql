-- Removes entries older than the configured number of days (Router,
-- Purge_EventLog_Days); without a positive whole number nothing goes.
DELETE FROM EventLog
WHERE EventDT < (SELECT LOCALTIMESTAMP(0) - make_interval(days => CAST(ConfValue AS INTEGER))
                 FROM Configuration
                 WHERE ConfCat = 'Router' AND ConfName = 'Purge_EventLog_Days'
                   AND CASE WHEN ConfValue ~ '^[0-9]{1,6}$'
                            THEN CAST(ConfValue AS INTEGER) ELSE 0 END > 0
                 ORDER BY ConfID LIMIT 1);
