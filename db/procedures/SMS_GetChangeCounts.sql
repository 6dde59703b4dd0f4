-- How many changes the tables of each subject have had, as text: 'Accounts'
-- (users, groups, memberships) and 'Lookups' (networks, prefixes, costs).
SELECT Subject, CAST(Changes AS VARCHAR(20)) AS Changes
FROM ChangeCounts
ORDER BY Subject;
