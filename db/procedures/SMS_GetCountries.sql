-- The countries of the networks, without the reserved ones of networks 1 and
-- 2 that the network editor refuses.
SELECT DISTINCT Country
FROM Networks
WHERE NetworkID > 2 AND Country IS NOT NULL AND Country <> ''
ORDER BY Country;
