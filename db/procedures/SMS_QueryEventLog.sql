-- The event log view. Every filter value is a parameter; the switches are
-- 0 or 1 and an unused value is ignored. Ascending 1 gives the oldest first.
SELECT EventLog.EventID, EventLog.EventType, EventLog.EventDT AS DateTime,
       EventTypes.TypeName AS Severity, EventLog.Source, EventLog.Event AS Details
FROM EventLog LEFT JOIN EventTypes ON EventTypes.TypeNum = EventLog.EventType
WHERE ((EventLog.EventType = 0 AND :Type0 <> 0) OR (EventLog.EventType = 1 AND :Type1 <> 0)
    OR (EventLog.EventType = 2 AND :Type2 <> 0) OR (EventLog.EventType = 3 AND :Type3 <> 0)
    OR (EventLog.EventType = 4 AND :Type4 <> 0) OR (EventLog.EventType = 5 AND :Type5 <> 0)
    OR (EventLog.EventType = 6 AND :Type6 <> 0) OR (EventLog.EventType = 7 AND :Type7 <> 0))
  AND (:BySource = 0 OR EventLog.Source = :Source)
  AND (:Between = 0 OR (EventLog.EventDT >= :StartDT AND EventLog.EventDT <= :EndDT))
ORDER BY CASE WHEN :Ascending <> 0 THEN EventLog.EventDT END ASC,
         CASE WHEN :Ascending <> 0 THEN EventLog.EventID END ASC,
         EventLog.EventDT DESC, EventLog.EventID DESC
LIMIT :MaxRows;
