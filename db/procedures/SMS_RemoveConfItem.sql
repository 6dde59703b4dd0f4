DELETE FROM Configuration WHERE ConfID = :ConfID;
