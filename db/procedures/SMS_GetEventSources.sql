-- The sources of the event log for the filter's pick list.
SELECT DISTINCT Source FROM EventLog
WHERE Source IS NOT NULL AND Source <> ''
ORDER BY Source;
