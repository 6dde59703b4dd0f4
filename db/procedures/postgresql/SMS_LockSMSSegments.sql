-- Called first inside the batch that joins a set of parts: a second joiner of
-- the same set waits here until the first has committed, then finds the set
-- gone.
SELECT pg_advisory_xact_lock(hashtext('SMSSegmentCache:' || CAST(:SegmentHash AS VARCHAR)));
