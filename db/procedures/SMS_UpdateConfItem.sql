UPDATE Configuration SET ConfValue = CAST(:ConfValue AS VARCHAR) WHERE ConfID = :ConfID;
