/*
 * Returns malloc-family memory through the library's own call to free; null gives 0.
 */
#include "Ornlib.h"
#include "OrnPlatform.h"

extern "C" ORN_API int ORN_CALL OrnFreeMemory(void* pMem)
{
    if (!pMem)
        return 0;
    free(pMem);
    return 1;
}
