-- Refused with an integrity failure naming Prefixes or Costs while rows of
-- those tables still refer to the network.
DELETE FROM Networks WHERE NetworkID = :NetworkID;
