-- How many changes the tables of each subject have had, as text: 'Accounts'
-- (users, groups, memberships) and 'Lookups' (networks, prefixes, costs).
-- Read before every pass, so in no order: the table alone is one page, its
-- index of subjects another.
SELECT Subject, CAST(Changes AS VARCHAR(20)) AS Changes
FROM ChangeCounts;
