// One file of a convert run, from its input to its complete output.
#ifndef ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_FILE_H
#define ZIZAVAZ_TOOLS_COMMANDS_CONVERT_CONVERT_FILE_H

#include "commands/convert/convert_options.h"
#include "commands/convert/convert_plan.h"
#include "commands/convert/convert_reporter.h"

// Converts one file; fails through ToolError. With `bar` the file's own
// progress bar is drawn (a run of one file); notes go to `reporter`. The
// rows stream through in bands: read ahead on a thread of their own,
// translated here, and written as they come, the TIFF strips deflated on
// the plan's pool. OUT and the --check mask appear only when complete.
void ConvertFile(Plan& plan, const Job& job, bool bar, Reporter* reporter);

#endif
