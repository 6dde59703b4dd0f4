-- Runs the one SQL statement it is given (the administration program's log
-- views and the connection checks).
EXECUTE IMMEDIATE :SQLString;
