-- The transaction log view. Every filter value is a parameter; the switches
-- are 0 or 1. An empty network also matches entries without one.
SELECT t.TransID, t.DTCreated, t.TransDT, t.FromAddress, t.FromName, t.ToAddress,
       t.ToName, t.Subject, t.Direction, t.Network, t.Cost,
       y.TypeName, s.StatusName
FROM TransLog t
LEFT JOIN TransLogStatus s ON t.Status = s.StatusNum
LEFT JOIN TransLogTypes y ON t.Type = y.TypeNum
WHERE (:ByFromName = 0 OR t.FromName = :FromName)
  AND (:ByFromAddress = 0 OR t.FromAddress = :FromAddress)
  AND (:ByToAddress = 0 OR t.ToAddress = :ToAddress)
  AND (:ByNetwork = 0 OR COALESCE(t.Network, '') = :Network)
  AND (:ByStatus = 0 OR t.Status = :Status)
  AND (:Between = 0 OR (t.DTCreated >= :StartDT AND t.DTCreated <= :EndDT))
ORDER BY CASE WHEN :Ascending <> 0 THEN t.DTCreated END ASC,
         CASE WHEN :Ascending <> 0 THEN t.TransID END ASC,
         t.DTCreated DESC, t.TransID DESC
LIMIT :MaxRows;
