INSERT INTO EventLog (EventDT, EventType, Source, Event)
VALUES (datetime(:EventDT), :EventType, :Source, :Event);
