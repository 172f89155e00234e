#pragma once

namespace tambrix {

// The period the log covers: the dates of its first and its last record, two-digit values.
struct DateRange {
    int bmonth = 1;
    int bday = 1;
    int byear = 80;
    int emonth = 1;
    int eday = 1;
    int eyear = 80;
};

}  // namespace tambrix
