// The files of a convert run into -o DIR, several at once.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_BATCH_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_BATCH_H

#include <vector>

#include "commands/convert/convert_options.h"
#include "commands/convert/convert_plan.h"
#include "commands/convert/convert_reporter.h"

// Converts every job on up to `threads` threads, the largest inputs first;
// a file that fails is reported on `reporter` and the others go on.
// Returns the exit code: 0 when every file was written, else 1.
int ConvertBatch(Plan& plan, const std::vector<Job>& jobs, size_t threads, Reporter* reporter);

#endif
