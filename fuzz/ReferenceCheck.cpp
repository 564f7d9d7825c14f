// The fuzz targets' references against their outside sources: Table 3-7 and the
// platform's own Windows-1252 (glibc's iconv, or Windows itself under Wine).
#include "OrnReference.h"

#include <cstdio>

int main()
{
    const std::string sError = ornref::VerifyReferences();
    if (!sError.empty()) {
        std::fprintf(stderr, "reference_check: %s\n", sError.c_str());
        return 1;
    }
    std::printf("reference_check: references agree with Table 3-7 and Windows-1252\n");
    return 0;
}
