DELETE FROM GWQueue
WHERE GWQID IN (SELECT GWQID FROM GWQueueView
                WHERE Direction = :Direction AND IsDead = 1);
