-- An item that the upstream server took: it leaves the queue, but only if it
-- is still claimed by this relay pass.
DELETE FROM GWQueue WHERE GWQID = :ItemID AND Status = 3 AND SessionID = :Token;
