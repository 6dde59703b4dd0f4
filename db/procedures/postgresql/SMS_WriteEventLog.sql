INSERT INTO EventLog (EventDT, EventType, Source, Event)
VALUES (CAST(CAST(:EventDT AS VARCHAR) AS TIMESTAMP(0)), :EventType, :Source, :Event);
