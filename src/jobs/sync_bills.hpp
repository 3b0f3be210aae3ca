#pragma once
// The settlement task: every period it sends up to 50 unsettled bill rows to
// the account server, takes the user's new balance and status from the reply
// and deletes the rows it sent. It never stops on a failure: a failed pass
// leaves the rows for the next one.
#include <chrono>
#include <stop_token>

namespace jobs {

// One pass; a stop request ends its call to the account server.
void syncBills(std::stop_token stop = {});

// Starts the task: the first pass one period after the call, then one period
// after the end of each pass. The thread is owned by global state, which
// stops and joins it on Reset; the process end stops it otherwise.
void DoJobs();

}  // namespace jobs
