// tess-cli generate [SELECTION]: makes (or finds) the selection's noise file and prints its path.
#include "tools/cli/Cli.h"

#include "platform/sys/Sys.h"

namespace cli {

int RunGenerate(Args args)
{
    Request request;
    CString path;
    if (const int status = GenerateFile(args, false, request, path); status != kExitOk) return status;
    std::printf("%s\n", sys::WideToUtf8(path.Str()).c_str());
    return kExitOk;
}

} // namespace cli
