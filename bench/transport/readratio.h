#pragma once

// The queue scan read both ways on the same rows: through DataHandler
// (QuerySMSQueue) and through the sqlite3 library with the procedure's own
// statement. Returns how many times longer the data layer takes.
struct ReadRatio {
    int rows = 0;
    double layerRowsPerS = 0;
    double directRowsPerS = 0;
    double ratio = 0;
};

ReadRatio MeasureReadRatio(int rows, int rounds);
